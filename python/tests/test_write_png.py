# SPDX-License-Identifier: MIT
"""write_png: every kind and memory layout read back equal by Pillow (and by libpng,
through netpbm's pngtopam), palettes and
their transparency, errors naming the path and the reason, files that appear only
when complete, and the GIL let go while writing."""

import os
import shutil
import stat
import subprocess
import sys
import textwrap
import threading

import numpy as np
import pytest
from PIL import Image

import tgafilter
from conftest import in_threads

RNG = np.random.default_rng(5)
# Smooth with grain, and tall enough for several bands of rows.
_Y, _X = np.mgrid[0:301, 0:257]
PICTURE = np.clip(np.stack([_X, _Y, _X + _Y, 255 - _X], axis=2) % 256
                  + RNG.integers(0, 9, (301, 257, 4)), 0, 255).astype(np.uint8)

# (name, array, Pillow's mode)
KINDS = [
    ("gray", PICTURE[:, :, 0].copy(), "L"),
    ("gray-1-channel", PICTURE[:, :, :1].copy(), "L"),
    ("gray-alpha", PICTURE[:, :, :2].copy(), "LA"),
    ("rgb", PICTURE[:, :, :3].copy(), "RGB"),
    ("rgba", PICTURE.copy(), "RGBA"),
]

# Views of an array as NumPy makes them: none of them C-contiguous.
LAYOUTS = {
    "c-contiguous": lambda a: a,
    "fortran-order": np.asfortranarray,
    "rows-reversed": lambda a: a[::-1],
    "columns-reversed": lambda a: a[:, ::-1],
    "every-other-row-and-column": lambda a: a[::2, 1::2],
    "channels-reversed": lambda a: a[..., ::-1] if a.ndim == 3 else a.T,
    "a-window": lambda a: a[17:200, 33:101],
}


PALETTE_RGBA = np.array([[200, 10, 30, 255], [1, 2, 3, 0], [90, 80, 70, 128], [5, 250, 5, 255]], np.uint8)


def pillow_read(path):
    with Image.open(path) as im:
        im.load()
        return im.mode, np.asarray(im), im.info, im.getpalette()


def as_pillow_shape(a):
    return a[:, :, 0] if a.ndim == 3 and a.shape[2] == 1 else a


@pytest.mark.parametrize("layout", LAYOUTS, ids=list(LAYOUTS))
@pytest.mark.parametrize("name,pixels,mode", KINDS, ids=[k[0] for k in KINDS])
def test_every_kind_and_layout_reads_back_equal(tmp_path, name, pixels, mode, layout):
    view = LAYOUTS[layout](pixels)
    path = tmp_path / f"{name}.png"
    tgafilter.write_png(path, view)
    got_mode, got, _, _ = pillow_read(path)
    assert got_mode == mode
    assert np.array_equal(got, as_pillow_shape(view))


def libpng_read(path):
    """(height, width, 4) RGBA as libpng expands the file, through netpbm's pngtopam."""
    data = subprocess.run(["pngtopam", "-alphapam", str(path)], capture_output=True, check=True).stdout
    header, _, body = data.partition(b"ENDHDR\n")
    fields = dict(line.split(b" ", 1) for line in header.splitlines()[1:])
    width, height, depth = (int(fields[k]) for k in (b"WIDTH", b"HEIGHT", b"DEPTH"))
    assert fields[b"MAXVAL"] == b"255"
    return as_rgba(np.frombuffer(body, np.uint8, width * height * depth).reshape(height, width, depth))


def as_rgba(pixels, palette=None):
    if palette is not None:
        entries = np.concatenate([palette[:, :3], palette[:, 3:] if palette.shape[1] == 4
                                  else np.full((len(palette), 1), 255, np.uint8)], axis=1)
        return entries[pixels]
    if pixels.ndim == 2:
        pixels = pixels[:, :, None]
    colour = np.repeat(pixels[:, :, :1], 3, axis=2) if pixels.shape[2] <= 2 else pixels[:, :, :3]
    alpha = pixels[:, :, -1:] if pixels.shape[2] in (2, 4) else np.full(pixels.shape[:2] + (1,), 255, np.uint8)
    return np.concatenate([colour, alpha], axis=2)


# (name, pixels, palette)
LIBPNG_CASES = [(name, pixels, None) for name, pixels, _ in KINDS] + [
    ("indexed-rgba", PICTURE[:, :, 0] % 4, PALETTE_RGBA),
    ("indexed-rgb", PICTURE[:, :, 0] % 4, PALETTE_RGBA[:, :3].copy()),
]


@pytest.mark.skipif(shutil.which("pngtopam") is None, reason="no pngtopam (netpbm) to read through libpng")
@pytest.mark.parametrize("name,pixels,palette", LIBPNG_CASES, ids=[c[0] for c in LIBPNG_CASES])
def test_every_kind_reads_back_equal_through_libpng(tmp_path, name, pixels, palette):
    path = tmp_path / f"{name}.png"
    tgafilter.write_png(path, pixels[::-1], palette=palette)
    assert np.array_equal(libpng_read(path), as_rgba(as_pillow_shape(pixels[::-1]), palette))


@pytest.mark.parametrize("level", [0, 1, 9])
@pytest.mark.parametrize("threads", [1, 3])
def test_levels_and_threads(tmp_path, level, threads):
    path = tmp_path / "out.png"
    tgafilter.write_png(str(path), PICTURE[:, :, :3], level=level, threads=threads)
    assert np.array_equal(pillow_read(path)[1], PICTURE[:, :, :3])


@pytest.mark.parametrize("shape", [(1, 1), (1, 1, 4), (1, 4000, 3), (3000, 1, 2)])
def test_thin_pictures(tmp_path, shape):
    pixels = RNG.integers(0, 256, shape, dtype=np.uint8)
    tgafilter.write_png(tmp_path / "out.png", pixels)
    assert np.array_equal(pillow_read(tmp_path / "out.png")[1], as_pillow_shape(pixels))


# (name, palette, the transparency Pillow reports: tRNS's bytes, the index of
# the one clear entry before opaque ones, or None for no tRNS)
PALETTES = [
    ("rgb", np.array([[255, 0, 0], [0, 255, 0], [0, 0, 255]], np.uint8), None),
    ("rgba-opaque", np.array([[1, 2, 3, 255], [4, 5, 6, 255]], np.uint8), None),
    ("rgba-first-clear", np.array([[1, 2, 3, 0], [4, 5, 6, 255], [7, 8, 9, 255]], np.uint8), 0),
    ("rgba-last-clear", np.array([[1, 2, 3, 255], [4, 5, 6, 255], [7, 8, 9, 0]], np.uint8), 2),
    ("rgba-middle", np.array([[1, 2, 3, 255], [4, 5, 6, 100], [7, 8, 9, 255]], np.uint8), b"\xff\x64"),
    ("one-entry", np.array([[9, 9, 9]], np.uint8), None),
    ("256-entries", np.stack([np.arange(256)] * 3 + [255 - np.arange(256)], axis=1).astype(np.uint8),
     bytes(255 - np.arange(256, dtype=np.uint8))),
]


@pytest.mark.parametrize("name,palette,trns", PALETTES, ids=[p[0] for p in PALETTES])
def test_indices_with_a_palette(tmp_path, name, palette, trns):
    indices = (PICTURE[:, :, 0] % len(palette)).astype(np.uint8)
    path = tmp_path / f"{name}.png"
    tgafilter.write_png(path, indices[::-1], palette=palette)
    mode, got, info, got_palette = pillow_read(path)
    assert mode == "P"
    assert np.array_equal(got, indices[::-1])
    assert got_palette[:3 * len(palette)] == palette[:, :3].flatten().tolist()
    assert info.get("transparency") == trns
    # With (height, width, 1) indices too.
    tgafilter.write_png(path, indices[:, :, None], palette=palette)
    assert np.array_equal(pillow_read(path)[1], indices)


BAD_PIXELS = [
    ("float", np.zeros((4, 4, 3)), TypeError, "must be uint8, not float64"),
    ("int16", np.zeros((4, 4), np.int16), TypeError, "must be uint8, not int16"),
    ("bool", np.zeros((4, 4), bool), TypeError, "must be uint8, not bool"),
    ("list", [[1, 2], [3, 4]], TypeError, "must be uint8, not int64"),
    ("one-dimension", np.zeros(16, np.uint8), ValueError, r"shape \(16,\)"),
    ("five-channels", np.zeros((4, 4, 5), np.uint8), ValueError, r"shape \(4, 4, 5\)"),
    ("four-dimensions", np.zeros((4, 4, 3, 1), np.uint8), ValueError, r"shape \(4, 4, 3, 1\)"),
    ("no-rows", np.zeros((0, 4, 3), np.uint8), ValueError, "each side is 1 to 2"),
    ("no-columns", np.zeros((4, 0), np.uint8), ValueError, "each side is 1 to 2"),
]


@pytest.mark.parametrize("name,pixels,error,match", BAD_PIXELS, ids=[b[0] for b in BAD_PIXELS])
def test_bad_pixels_are_refused_and_nothing_is_written(tmp_path, name, pixels, error, match):
    with pytest.raises(error, match=match):
        tgafilter.write_png(tmp_path / "out.png", pixels)
    assert os.listdir(tmp_path) == []


INDICES = np.zeros((4, 4), np.uint8)
BAD_ARGUMENTS = [
    ("palette-float", dict(palette=np.zeros((2, 3))), TypeError, "palette must be uint8"),
    ("palette-no-entries", dict(palette=np.zeros((0, 3), np.uint8)), ValueError, r"shape \(0, 3\)"),
    ("palette-257", dict(palette=np.zeros((257, 3), np.uint8)), ValueError, r"shape \(257, 3\)"),
    ("palette-2-columns", dict(palette=np.zeros((4, 2), np.uint8)), ValueError, r"shape \(4, 2\)"),
    ("palette-with-rgb", dict(pixels=np.zeros((4, 4, 3), np.uint8), palette=np.zeros((4, 3), np.uint8)),
     ValueError, "indices are"),
    ("index-past-the-palette", dict(pixels=np.full((4, 4), 2, np.uint8), palette=np.zeros((2, 3), np.uint8)),
     ValueError, "index 2 in row 0 names no entry of the palette's 2"),
    ("level-10", dict(level=10), ValueError, "compression level 10"),
    ("level-negative", dict(level=-1), ValueError, "compression level -1"),
    ("level-float", dict(level=4.5), TypeError, ""),
    ("no-threads", dict(threads=0), ValueError, "threads=0"),
]


@pytest.mark.parametrize("name,arguments,error,match", BAD_ARGUMENTS, ids=[b[0] for b in BAD_ARGUMENTS])
def test_bad_arguments_are_refused_and_nothing_is_written(tmp_path, name, arguments, error, match):
    arguments = dict(arguments)
    pixels = arguments.pop("pixels", INDICES)
    with pytest.raises(error, match=match):
        tgafilter.write_png(tmp_path / "out.png", pixels, **arguments)
    assert os.listdir(tmp_path) == []


def unwritable(tmp_path):
    (tmp_path / "file").write_bytes(b"")
    (tmp_path / "folder").mkdir()
    return [
        ("no-such-folder", tmp_path / "none" / "out.png", FileNotFoundError, "No such file or directory"),
        ("file-as-folder", tmp_path / "file" / "out.png", NotADirectoryError, "Not a directory"),
        ("folder-as-file", tmp_path / "folder", IsADirectoryError, "Is a directory"),
    ]


@pytest.mark.parametrize("case", range(3), ids=["no-such-folder", "file-as-folder", "folder-as-file"])
def test_an_unwritable_path_raises_oserror_with_the_path_and_the_reason(tmp_path, case):
    _, path, error, reason = unwritable(tmp_path)[case]
    with pytest.raises(error) as caught:
        tgafilter.write_png(path, PICTURE)
    assert caught.value.filename == str(path) and caught.value.strerror == reason
    assert str(path) in str(caught.value) and reason in str(caught.value)
    assert sorted(os.listdir(tmp_path)) == ["file", "folder"] and os.listdir(tmp_path / "folder") == []


@pytest.mark.skipif(os.geteuid() == 0, reason="root writes into any folder")
def test_a_folder_without_write_permission(tmp_path):
    folder = tmp_path / "locked"
    folder.mkdir()
    folder.chmod(0o500)
    try:
        with pytest.raises(PermissionError, match="Permission denied") as caught:
            tgafilter.write_png(folder / "out.png", PICTURE)
        assert caught.value.filename == str(folder / "out.png")
    finally:
        folder.chmod(0o700)


def test_a_failed_write_leaves_the_old_file_and_nothing_else(tmp_path):
    """Past the process's file size limit the write fails half way (EFBIG)."""
    path = tmp_path / "kept.png"
    tgafilter.write_png(path, PICTURE[:, :, 0])
    before = path.read_bytes()
    script = textwrap.dedent(f"""
        import resource, signal, sys
        import numpy as np
        import tgafilter
        signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
        resource.setrlimit(resource.RLIMIT_FSIZE, (4096, resource.RLIM_INFINITY))
        pixels = np.random.default_rng(1).integers(0, 256, (400, 400, 3), dtype=np.uint8)
        try:
            tgafilter.write_png({str(path)!r}, pixels)
        except OSError as e:
            print(type(e).__name__, e.errno, e.filename, e.strerror)
    """)
    out = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True, check=True,
                         env=dict(os.environ))
    assert out.stdout.split(maxsplit=3) == ["OSError", "27", str(path), "File too large\n"], out
    assert path.read_bytes() == before
    assert os.listdir(tmp_path) == ["kept.png"]


def test_a_replaced_file_keeps_its_mode_and_a_new_one_follows_the_umask(tmp_path):
    path = tmp_path / "out.png"
    path.write_bytes(b"old")
    path.chmod(0o640)
    tgafilter.write_png(path, PICTURE)
    assert stat.S_IMODE(path.stat().st_mode) == 0o640
    assert np.array_equal(pillow_read(path)[1], PICTURE)
    old = os.umask(0o077)
    try:
        tgafilter.write_png(tmp_path / "new.png", PICTURE)
    finally:
        os.umask(old)
    assert stat.S_IMODE((tmp_path / "new.png").stat().st_mode) == 0o600


def test_a_symlink_has_its_target_replaced(tmp_path):
    target = tmp_path / "target.png"
    target.write_bytes(b"old")
    (tmp_path / "link.png").symlink_to(target)
    tgafilter.write_png(tmp_path / "link.png", PICTURE)
    assert (tmp_path / "link.png").is_symlink()
    assert np.array_equal(pillow_read(target)[1], PICTURE)


def test_a_file_named_dash_is_a_file(tmp_path, monkeypatch):
    monkeypatch.chdir(tmp_path)
    tgafilter.write_png("-", PICTURE)
    assert np.array_equal(pillow_read(tmp_path / "-")[1], PICTURE)


def test_writing_to_a_fifo_holds_no_gil(tmp_path):
    """The writer waits in open() for a reader, which only this thread can be."""
    fifo = tmp_path / "pipe.png"
    os.mkfifo(fifo)
    failures = []

    def writer():
        try:
            tgafilter.write_png(fifo, PICTURE)
        except BaseException as e:  # reported below
            failures.append(e)

    t = threading.Thread(target=writer)
    t.start()
    with open(fifo, "rb") as f:
        data = f.read()
    t.join()
    assert failures == []
    (tmp_path / "copy.png").write_bytes(data)
    assert np.array_equal(pillow_read(tmp_path / "copy.png")[1], PICTURE)


def test_many_threads_at_once(tmp_path):
    def work(i):
        for _ in range(3):
            tgafilter.write_png(tmp_path / f"{i}.png", PICTURE[:, i:], threads=2)
            assert np.array_equal(pillow_read(tmp_path / f"{i}.png")[1], PICTURE[:, i:])

    assert in_threads(8, work) == []

# SPDX-License-Identifier: MIT
"""The Pillow plugin in Pillow itself: registration, modes and palettes (with
alpha), info, lazy load, the corpora beside their references and beside
Pillow's own reader."""

import io
import subprocess
import sys
import textwrap

import numpy as np
import pytest
from PIL import Image, ImageFile, UnidentifiedImageError

import tgafilter
import tgafilter.pillow
from conftest import (ENTRIES, as_rgba, assert_matches_ref, assert_matches_rgba_ref, decodable, gradient,
                      rgb16, tga_bytes)

tgafilter.pillow.register()

PICTURE = gradient(12, 9)
PALETTE = np.array([[200, 10, 20], [0, 255, 0], [1, 2, 3]], np.uint8)
INDICES = (np.arange(12 * 9).reshape(12, 9) % 3).astype(np.uint8)


# Pillow's modes by the file's kind (image type, run-length bit aside, and
# depth); alpha is the rules' (255 where they say opaque).
TRUE_COLOUR, GRAY, COLOUR_MAPPED = 2, 3, 1
MODE_BY_KIND = {(TRUE_COLOUR, 32): "RGBA", (TRUE_COLOUR, 24): "RGB", (TRUE_COLOUR, 15): "RGB",
                (GRAY, 16): "LA", (GRAY, 8): "L"}
ALPHA_ENTRY_BITS = (16, 32)


def expected_mode(facts):
    """(mode, palette mode) that the plugin must give."""
    kind = facts.image_type & 7
    if kind == COLOUR_MAPPED and facts.palette is not None:
        rgba = facts.colormap.bits in ALPHA_ENTRY_BITS
        if facts.depth == 8 and facts.palette_size <= 256:
            return "P", "RGBA" if rgba else "RGB"
        return ("RGBA" if rgba else "RGB"), None
    if kind == COLOUR_MAPPED:
        return "L", None  # indices without a map
    if (kind, facts.depth) == (TRUE_COLOUR, 16):
        return ("RGBA" if facts.has_alpha else "RGB"), None
    return MODE_BY_KIND[kind, facts.depth], None


@pytest.mark.parametrize("entry", ENTRIES)
def test_corpus_through_pillow_equals_reference(entry):
    entry = decodable(entry)
    with Image.open(entry.path) as im:
        assert im.format == "TGA" and isinstance(im, tgafilter.pillow.TgaFilterImageFile)
        facts = tgafilter.info(entry.path)
        mode, palette_mode = expected_mode(facts)
        assert im.mode == mode
        if palette_mode:
            assert im.palette.mode == palette_mode  # before load, as after
            assert len(im.getpalette()) == 3 * facts.palette_size
            assert len(im.getpalette(palette_mode)) == len(palette_mode) * facts.palette_size
            assert im.palette.mode == palette_mode
        assert_matches_ref(np.asarray(im.convert("RGB")), entry)
        if entry.alpha is not None:
            assert_matches_rgba_ref(np.asarray(im.convert("RGBA")), entry)


ENTRY_BITS_PILLOW_IGNORES = 15  # its reader makes no palette of 15-bit entries
# Where the rules and Pillow's reader part on alpha: it takes the stored
# alpha of 32-bit pixels and 16-bit gray whatever the rules say.
ALPHA_PILLOW_TAKES = {(TRUE_COLOUR, 32), (GRAY, 16)}


@pytest.mark.parametrize("entry", ENTRIES)
def test_corpus_beside_pillows_own_reader(entry):
    """Mode, size, palette length, info keys and pixels as Pillow's reader
    gives them, but for the differences named here (python/README.md lists them)."""
    entry = decodable(entry)
    from PIL import TgaImagePlugin
    with open(entry.path, "rb") as f:
        try:
            theirs = TgaImagePlugin.TgaImageFile(f)
            theirs.load()
        except (SyntaxError, OSError, ValueError) as e:
            pytest.skip(f"Pillow alone refuses it: {e}")
        facts = tgafilter.info(entry.path)
        with Image.open(entry.path) as ours:
            for key in ("orientation", "compression", "id_section"):
                assert ours.info.get(key) == theirs.info.get(key), key
            # and the keys Pillow's PNG reader gives for what the file says about itself
            texts, aspect, gamma = facts.metadata.png
            extra = {k for k, _ in texts} | ({"aspect"} if aspect else set()) | ({"gamma"} if gamma else set())
            assert sorted(set(ours.info) - extra) == sorted(theirs.info)
            assert (ours.mode, ours.size) == (theirs.mode, theirs.size)
            colour_differs = facts.colormap is not None and facts.colormap.bits == ENTRY_BITS_PILLOW_IGNORES
            if ours.mode == "P":
                if colour_differs:
                    assert len(theirs.getpalette()) == 3 * 256  # its default palette
                else:
                    assert len(ours.getpalette()) == len(theirs.getpalette())
            a, b = (np.asarray(im.convert("RGBA")).astype(np.int16) for im in (ours, theirs))
            if not colour_differs:
                assert np.abs(a[..., :3] - b[..., :3]).max() <= entry.tolerance
            if facts.has_alpha or (facts.image_type & 7, facts.depth) not in ALPHA_PILLOW_TAKES:
                assert np.array_equal(a[..., 3], b[..., 3])
            else:
                assert (a[..., 3] == 255).all()  # the rules say opaque; Pillow shows what is stored


# The modes of made files: (name, file, mode, palette mode, RGBA picture).
PICTURE_RGBA = np.concatenate([PICTURE, ((np.arange(12 * 9) * 37) % 256).reshape(12, 9, 1)],
                              axis=2).astype(np.uint8)
OPAQUE = np.full((12, 9, 1), 255, np.uint8)
PALETTE_RGBA = np.array([[200, 10, 20, 0], [0, 255, 0, 128], [1, 2, 3, 255]], np.uint8)
COLOUR5 = np.array([[31, 0, 0], [0, 31, 0], [3, 5, 7]])
PALETTE16 = rgb16(COLOUR5, np.array([1, 0, 1]))


MODES = [
    ("P", tga_bytes(INDICES, palette=PALETTE, rle=True, top_first=False), "P", "RGB",
     as_rgba(PALETTE[INDICES])),
    ("P-rgba32", tga_bytes(INDICES, palette=PALETTE_RGBA, rle=True), "P", "RGBA", PALETTE_RGBA[INDICES]),
    ("P-rgba32-alpha-bits-0", tga_bytes(INDICES, palette=PALETTE_RGBA, alpha_bits=0), "P", "RGBA",
     PALETTE_RGBA[INDICES]),
    ("P-16-opaque", tga_bytes(INDICES, palette=PALETTE16), "P", "RGBA", None),
    ("P-16-extension-stored", tga_bytes(INDICES, palette=PALETTE16, attributes_type=3), "P", "RGBA", None),
    ("L", tga_bytes(PICTURE[:, :, 0], top_first=False), "L", None, as_rgba(PICTURE[:, :, 0])),
    ("LA", tga_bytes(PICTURE_RGBA[:, :, 2:], rle=True), "LA", None, as_rgba(PICTURE_RGBA[:, :, 2:])),
    ("LA-opaque", tga_bytes(PICTURE_RGBA[:, :, 2:], alpha_bits=0), "LA", None,
     as_rgba(PICTURE_RGBA[:, :, 2])),
    ("RGB", tga_bytes(PICTURE, rle=True), "RGB", None, as_rgba(PICTURE)),
    ("RGBA", tga_bytes(PICTURE_RGBA, rle=True, top_first=False), "RGBA", None, PICTURE_RGBA),
    ("RGBA-opaque", tga_bytes(PICTURE_RGBA, alpha_bits=0), "RGBA", None,
     np.concatenate([PICTURE, OPAQUE], axis=2)),
    ("RGBA-extension-opaque", tga_bytes(PICTURE_RGBA, attributes_type=2), "RGBA", None,
     np.concatenate([PICTURE, OPAQUE], axis=2)),
    ("RGB-16", tga_bytes(rgb16(PICTURE[:, :, :3] // 8, PICTURE_RGBA[:, :, 3] > 127), alpha_bits=1),
     "RGB", None, None),
    ("RGBA-16-extension-stored", tga_bytes(rgb16(PICTURE[:, :, :3] // 8, PICTURE_RGBA[:, :, 3] > 127),
                                           alpha_bits=1, attributes_type=3), "RGBA", None, None),
]


@pytest.mark.parametrize("name,data,mode,palette_mode,want", MODES, ids=[m[0] for m in MODES])
def test_modes_and_lazy_load(name, data, mode, palette_mode, want, tmp_path):
    path = tmp_path / "x.tga"
    path.write_bytes(data)
    if want is None:  # 16-bit colour: the decode's, alpha as read gives it
        want = as_rgba(tgafilter.read(data))
    for source in (path, io.BytesIO(data)):
        with Image.open(source) as im:
            assert (im.mode, im.size) == (mode, (9, 12))
            assert im.im is None  # nothing decoded before load()
            if mode == "P":
                assert im.palette.mode == palette_mode
                assert len(im.getpalette()) == 3 * 3 and len(im.getpalette("RGBA")) == 4 * 3
                assert np.array_equal(np.asarray(im), INDICES)
            else:
                assert np.asarray(im).shape[2:] == ((len(mode),) if len(mode) > 1 else ())
            assert np.array_equal(np.asarray(im.convert("RGBA")), want)
            assert np.array_equal(np.asarray(im.convert("RGB")), want[:, :, :3])


def test_16_bit_entries_take_their_attribute_bit_where_the_extension_area_says_so():
    stored, opaque = (tgafilter.read(tga_bytes(INDICES, palette=PALETTE16, **kw))
                      for kw in ({"attributes_type": 3}, {}))
    assert np.array_equal(stored[..., 3], np.array([255, 0, 255])[INDICES])
    assert opaque.shape == (12, 9, 3) and np.array_equal(stored[..., :3], opaque)
    with Image.open(io.BytesIO(tga_bytes(INDICES, palette=PALETTE16, attributes_type=3))) as im:
        assert im.getpalette("RGBA")[3::4] == [255, 0, 255]


@pytest.mark.parametrize("entries", [1, 2, 256])
def test_palette_has_the_files_length(entries):
    palette = np.arange(entries * 3).reshape(entries, 3).astype(np.uint8)
    indices = (np.arange(12 * 9).reshape(12, 9) % entries).astype(np.uint8)
    alpha = palette[:, :1] | 1  # not every entry 0: that would make the map opaque
    for p, mode in ((palette, "RGB"), (np.concatenate([palette, alpha], axis=1), "RGBA")):
        with Image.open(io.BytesIO(tga_bytes(indices, palette=p))) as im:
            assert len(im.getpalette()) == 3 * entries, "as Pillow's own reader: not padded to 256"
            assert im.getpalette(mode) == p.reshape(-1).tolist()
            assert np.array_equal(np.asarray(im.convert(mode)), p[indices])


def test_a_file_replaced_between_open_and_load_gives_the_opened_picture(tmp_path):
    path = tmp_path / "x.tga"
    path.write_bytes(tga_bytes(PICTURE, rle=True))
    with Image.open(path) as im:
        other = tmp_path / "other.tga"
        other.write_bytes(tga_bytes(255 - PICTURE))
        other.replace(path)  # as an editor saves: a new file under the old name
        assert np.array_equal(np.asarray(im), PICTURE)


def test_register_twice_and_other_formats_still_open(tmp_path):
    tgafilter.pillow.register()
    assert Image.ID.count("TGA") == 1 and tgafilter.pillow.registered()
    png = tmp_path / "x.png"
    Image.fromarray(PICTURE).save(png)
    with Image.open(png) as im:
        assert im.format == "PNG"
    with pytest.raises(UnidentifiedImageError):
        Image.open(io.BytesIO(b"\0\0\2" + b"\0" * 40))  # a header but no size


@pytest.fixture
def load_truncated():
    ImageFile.LOAD_TRUNCATED_IMAGES = True
    yield
    ImageFile.LOAD_TRUNCATED_IMAGES = False


def test_a_short_file_fails_like_pillows_own_unless_truncated_images_are_allowed(tmp_path):
    path = tmp_path / "short.tga"
    path.write_bytes(tga_bytes(PICTURE, truncate=30))
    with Image.open(path) as im, pytest.raises(OSError, match="image file is truncated.*short.tga"):
        im.load()


def test_a_short_file_loads_with_a_warning_when_allowed(tmp_path, load_truncated):
    path = tmp_path / "short.tga"
    path.write_bytes(tga_bytes(PICTURE, truncate=30))
    with Image.open(path) as im, pytest.warns(tgafilter.TruncatedWarning, match="short.tga"):
        im.load()
        assert np.array_equal(np.asarray(im)[:-2], PICTURE[:-2])


@pytest.mark.parametrize("palette", [PALETTE, PALETTE_RGBA], ids=["rgb", "rgba"])
def test_indices_past_the_palette_load_black_with_a_warning(palette, tmp_path):
    path = tmp_path / "bad.tga"
    path.write_bytes(tga_bytes(np.where(INDICES == 2, 7, INDICES).astype(np.uint8), palette=palette))
    with Image.open(path) as im, pytest.warns(tgafilter.BadIndexWarning, match="bad.tga"):
        got = np.asarray(im.convert("RGBA"))
    assert (got[INDICES == 2] == [0, 0, 0, 255]).all()
    want = as_rgba(palette[INDICES[INDICES < 2]][np.newaxis])[0]
    assert np.array_equal(got[INDICES < 2], want)


ENDS_EARLY = [p for p in ENTRIES if p.values[0] and p.values[0].expect == "ends-early"]


@pytest.mark.parametrize("entry", ENDS_EARLY)
def test_corpus_files_that_end_early(entry, load_truncated):
    facts = tgafilter.info(entry.path)
    ImageFile.LOAD_TRUNCATED_IMAGES = False
    with Image.open(entry.path) as im, pytest.raises(OSError, match=entry.name):
        im.load()
    ImageFile.LOAD_TRUNCATED_IMAGES = True
    with Image.open(entry.path) as im, pytest.warns(tgafilter.TruncatedWarning, match=entry.name):
        im.load()
        assert im.size == (facts.width, facts.height)


# Each in a fresh interpreter: register() before Pillow loaded any plugin,
# after it loaded the common ones, and after it loaded all of them.
ORDERS = {
    "before-any": "import tgafilter.pillow; tgafilter.pillow.register(); from PIL import Image",
    "after-preinit": "from PIL import Image; Image.preinit(); import tgafilter.pillow; tgafilter.pillow.register()",
    "after-init": "from PIL import Image, TgaImagePlugin; Image.init(); import tgafilter.pillow; tgafilter.pillow.register()",
}


@pytest.mark.parametrize("order", ORDERS)
def test_registration_survives_pillows_plugin_order(order, tmp_path):
    path = tmp_path / "x.tga"
    path.write_bytes(tga_bytes(PICTURE))
    script = ORDERS[order] + textwrap.dedent(f"""
        im = Image.open({str(path)!r}, formats=None)
        Image.init()
        im2 = Image.open({str(path)!r})
        print(type(im).__name__, type(im2).__name__, im.format)
    """)
    out = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True, check=True)
    assert out.stdout.split() == ["TgaFilterImageFile", "TgaFilterImageFile", "TGA"]

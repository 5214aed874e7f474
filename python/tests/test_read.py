# SPDX-License-Identifier: MIT
"""read, iter_rows and info on made files: sources, row bands, indices, threads, memory."""

import io
import pathlib
import subprocess
import sys
import textwrap

import numpy as np
import pytest

import tgafilter
from conftest import gradient, in_threads, tga_bytes

PICTURE = gradient(37, 29)
GRAY = PICTURE[:, :, 1].copy()
PALETTE = np.array([[255, 0, 0], [0, 255, 0], [0, 0, 255], [9, 8, 7]], dtype=np.uint8)
INDICES = (np.arange(37 * 29).reshape(37, 29) % 4).astype(np.uint8)
RGBA = np.concatenate([PICTURE, PICTURE[:, :, 2:] ^ 0x5A], axis=2)
GRAY_ALPHA = RGBA[:, :, 1:4:2].copy()

# (name, file bytes, what read gives)
LAYOUTS = [
    ("rgb-top-raw", tga_bytes(PICTURE), PICTURE),
    ("rgb-bottom-rle", tga_bytes(PICTURE, rle=True, top_first=False), PICTURE),
    ("gray-bottom-raw", tga_bytes(GRAY, top_first=False), GRAY),
    ("gray-top-rle", tga_bytes(GRAY, rle=True), GRAY),
    ("mapped-bottom-raw", tga_bytes(INDICES, palette=PALETTE, top_first=False), PALETTE[INDICES]),
    ("rgba-bottom-rle", tga_bytes(RGBA, rle=True, top_first=False), RGBA),
    ("gray-alpha-top-raw", tga_bytes(GRAY_ALPHA), GRAY_ALPHA),
]
IDS = [name for name, _, _ in LAYOUTS]


@pytest.fixture(params=LAYOUTS, ids=IDS)
def layout(request, tmp_path):
    name, data, want = request.param
    path = tmp_path / f"{name}.tga"
    path.write_bytes(data)
    return path, data, want


def test_every_kind_of_source_gives_the_same_picture(layout):
    path, data, want = layout
    sources = [str(path), path, data, bytearray(data), memoryview(data),
               np.frombuffer(data, np.uint8), io.BytesIO(data), open(path, "rb")]
    try:
        for source in sources:
            assert np.array_equal(tgafilter.read(source), want), type(source)
    finally:
        sources[-1].close()


def test_array_owns_the_decoded_memory(layout):
    path, _, want = layout
    pixels = tgafilter.read(path)
    # The decode's own buffer, not a copy: NumPy does not own the data, a capsule does.
    assert not pixels.flags.owndata and type(pixels.base).__name__ == "PyCapsule"
    assert pixels.flags.c_contiguous and pixels.flags.writeable
    pixels[0] = 0  # writable, and independent of the next read
    assert np.array_equal(tgafilter.read(path), want)


BANDS = [(0, 1), (0, 37), (5, 6), (3, 30), (36, 37), (20, 1000)]


@pytest.mark.parametrize("band", BANDS, ids=[f"{a}-{b}" for a, b in BANDS])
def test_row_bands_equal_slices_of_the_whole(layout, band):
    path, _, want = layout
    a, b = band
    assert np.array_equal(tgafilter.read(path, rows=band), want[a:b])
    assert np.array_equal(np.stack(list(tgafilter.iter_rows(path, rows=band))), want[a:b])


@pytest.mark.parametrize("band", [(37, 38), (10, 10), (5, 2), (-1, 3)])
def test_row_bands_outside_the_image_raise(layout, band):
    path = layout[0]
    with pytest.raises(tgafilter.RowRangeError, match="rows"):
        tgafilter.read(path, rows=band)


def test_indices_and_palette():
    data = tga_bytes(INDICES, palette=PALETTE, top_first=False, rle=False)
    idx, palette = tgafilter.read(data, indices=True)
    assert idx.dtype == np.uint8 and np.array_equal(idx, INDICES)
    assert np.array_equal(palette, PALETTE)
    band, _ = tgafilter.read(data, rows=(10, 12), indices=True)
    assert np.array_equal(band, INDICES[10:12])
    with pytest.raises(tgafilter.UnsupportedError, match="no colour map"):
        tgafilter.read(tga_bytes(PICTURE), indices=True)


def test_info_describes_the_header(tmp_path):
    facts = tgafilter.info(tga_bytes(INDICES, palette=PALETTE, top_first=False, rle=True))
    assert (facts.width, facts.height, facts.depth, facts.image_type) == (29, 37, 8, 9)
    assert facts.rle and facts.origin == "bottom-left" and not facts.top_first
    assert facts.colormap == tgafilter.ColorMap(first=0, length=4, bits=24)
    assert facts.mode == "RGB" and facts.shape == (37, 29, 3)
    assert np.array_equal(facts.palette, PALETTE)
    gray = tgafilter.info(tga_bytes(GRAY))
    assert gray.mode == "L" and gray.shape == (37, 29) and gray.colormap is None
    # The ID field, from a path as from bytes.
    data = bytearray(tga_bytes(GRAY))
    data[0] = 3
    data[18:18] = b"abc"
    path = tmp_path / "id.tga"
    path.write_bytes(data)
    assert tgafilter.info(path).image_id == tgafilter.info(bytes(data)).image_id == b"abc"


def test_many_threads_at_once(layout):
    path, data, want = layout

    def work(i):
        for _ in range(20):
            source = path if i % 2 else data
            assert np.array_equal(tgafilter.read(source), want)
            assert np.array_equal(tgafilter.read(source, rows=(3, 9)), want[3:9])
            assert np.array_equal(np.stack(list(tgafilter.iter_rows(source))), want)

    assert not in_threads(12, work)


def test_iter_rows_holds_no_picture_of_a_large_bottom_first_file(tmp_path):
    # 4096 x 4096 RGB would be 48 MB; each row is one colour, in 32 run packets.
    side = 4096
    colour = lambda y: (y * np.array([1, 7, 13])) % 256
    header = bytearray(tga_bytes(np.zeros((1, 1, 3), np.uint8), rle=True, top_first=False)[:18])
    header[12:16] = side.to_bytes(2, "little") * 2
    rows = b"".join((bytes([0xFF]) + bytes(colour(y)[::-1].astype(np.uint8))) * (side // 128)
                    for y in reversed(range(side)))
    path = tmp_path / "big.tga"
    path.write_bytes(bytes(header) + rows)
    script = textwrap.dedent(f"""
        import resource, numpy as np, tgafilter
        rss = lambda: resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
        before = rss()
        for y, row in enumerate(tgafilter.iter_rows({str(path)!r})):
            assert (row == (y * np.array([1, 7, 13])) % 256).all(), y
        assert y == {side - 1}
        print(rss() - before)
    """)
    grown_kb = int(subprocess.run([sys.executable, "-c", script], check=True,
                                  capture_output=True, text=True).stdout)
    assert grown_kb < 24 * 1024, f"peak memory grew by {grown_kb} kB"

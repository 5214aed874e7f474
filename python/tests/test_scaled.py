# SPDX-License-Identifier: MIT
"""Scaled reads: tgafilter.read(size=...), Pillow's draft() and thumbnail(),
each the box average of the file's picture (tga_corpus.box_average, written
out apart from the library), and what a thumbnail of a huge file costs."""

import os
import subprocess
import sys

import numpy as np
import pytest
from PIL import Image

import tgafilter
import tgafilter.pillow
from conftest import ENTRIES, alpha_decodable, as_rgba, gradient, load_rgba, tga_bytes
from tga_corpus import box_average

tgafilter.pillow.register()

SIZES = ((17, 11), (1, 1), (300, 7))


def reference(rgba: np.ndarray, width: int, height: int) -> np.ndarray:
    h, w = rgba.shape[:2]
    return np.frombuffer(box_average(w, h, 4, rgba.tobytes(), width, height), np.uint8).reshape(height, width, 4)


@pytest.mark.parametrize("entry", ENTRIES)
def test_each_size_is_the_box_average(entry):
    entry = alpha_decodable(entry)
    ref = load_rgba(entry.alpha.ref)
    for width, height in SIZES:
        got = tgafilter.read(entry.path, size=(width, height))
        assert np.array_equal(as_rgba(got), reference(ref, width, height)), (entry.name, width, height)


def test_fit_keeps_the_aspect_and_never_grows():
    data = tga_bytes(gradient(30, 200), rle=True, top_first=False)  # 200 wide, 30 high
    cases = {(64, 64): (64, 10), (10, 100): (10, 2), (1000, 1000): (200, 30), (200, 1): (7, 1)}
    for box, (width, height) in cases.items():
        got = tgafilter.read(data, size=box, fit=True)
        assert got.shape[:2] == (height, width), box
        assert np.array_equal(got, tgafilter.read(data, size=(width, height)))


def test_size_is_refused_with_rows_indices_or_no_area():
    data = tga_bytes(gradient(4, 4))
    for kwargs in ({"rows": (0, 2)}, {"indices": True}):
        with pytest.raises(ValueError, match="size="):
            tgafilter.read(data, size=(2, 2), **kwargs)
    with pytest.raises(ValueError, match="at least 1"):
        tgafilter.read(data, size=(0, 2))


@pytest.mark.parametrize("entry", ENTRIES)
def test_pillow_draft_decodes_the_reduced_picture(entry):
    entry = alpha_decodable(entry)
    with Image.open(entry.path) as im:
        width, height = im.size
        if width < 4 or height < 4:
            pytest.skip("too small to reduce")
        mode, box = im.draft(None, (width // 3, height // 3))
        reduced = im.size
        assert box == (0, 0) + reduced and reduced[0] >= width // 3 and reduced[1] >= height // 3
        im.load()
        assert im.mode == mode
        got = np.asarray(im.convert("RGBA"))
    want = reference(load_rgba(entry.alpha.ref), *reduced)
    if mode == "RGB":
        want = want.copy()
        want[:, :, 3] = 255
    assert np.array_equal(got, want), entry.name


def test_pillow_thumbnail_goes_through_draft():
    data = tga_bytes(np.concatenate([gradient(300, 400), gradient(300, 400)[:, :, :1]], axis=2), rle=True)
    import io
    with Image.open(io.BytesIO(data)) as im:
        im.thumbnail((40, 40))
        assert im.size == (40, 30) and im.mode == "RGBA"
    with Image.open(io.BytesIO(data)) as im:
        assert im.draft(None, (80, 60))[1] == (0, 0, 80, 60)  # what thumbnail asked: twice the size


MAKE_RLE_TGA = os.environ.get("TGA_MAKE_RLE_TGA", "")
PEAK = """
import resource, sys
from PIL import Image
import tgafilter.pillow
tgafilter.pillow.register()
Image.MAX_IMAGE_PIXELS = None
if len(sys.argv) > 1:
    with Image.open(sys.argv[1]) as im:
        im.thumbnail((256, 256))
        assert im.size == (256, 256), im.size
print(resource.getrusage(resource.RUSAGE_SELF).ru_maxrss)
"""


def test_a_thumbnail_of_a_huge_file_costs_a_band_not_the_picture(tmp_path):
    if not os.access(MAKE_RLE_TGA, os.X_OK):
        pytest.skip("no make_rle_tga (TGA_MAKE_RLE_TGA)")
    big = tmp_path / "big.tga"  # 8192 x 8192, 32-bit with alpha: the picture is 256 MiB
    subprocess.run([MAKE_RLE_TGA, "8192", "8192", "128", str(big), "32"], check=True)

    def peak_kib(*args):
        return int(subprocess.run([sys.executable, "-c", PEAK, *args], capture_output=True, text=True,
                                  check=True, timeout=600).stdout)

    above = (peak_kib(str(big)) - peak_kib()) / 1024
    assert above < 48, f"{above:.0f} MB above the interpreter"

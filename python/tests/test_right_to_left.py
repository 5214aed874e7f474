# SPDX-License-Identifier: MIT
"""Right-to-left files of every kind through read, iter_rows, indices and the
Pillow plugin: the picture of the same bytes stored left to right, every
row reversed."""

import io

import numpy as np
import pytest
from PIL import Image

import tgafilter
import tgafilter.pillow
from conftest import as_rgb, as_rgba
from mirrored_tga import KINDS, tga_file

tgafilter.pillow.register()

CASES = [pytest.param(kind, top_first, id=f"{kind.name}-{'top' if top_first else 'bottom'}-first")
         for kind in KINDS for top_first in (False, True)]
BAND = (2, 5)


def pair(kind, top_first):
    """(the right-to-left file, the same bytes stored left to right)."""
    return tuple(tga_file(kind, right_to_left=rtl, top_first=top_first) for rtl in (True, False))


def mirrored(pixels: np.ndarray) -> np.ndarray:
    """The left-to-right picture as the right-to-left file must show it."""
    flipped = pixels[:, ::-1]
    assert not np.array_equal(flipped, pixels), "a picture that reads the same both ways shows nothing"
    return flipped


@pytest.mark.parametrize("kind, top_first", CASES)
def test_read_and_iter_rows_mirror_every_row(kind, top_first):
    rtl, ltr = pair(kind, top_first)
    want = mirrored(tgafilter.read(ltr))
    assert tgafilter.info(rtl).right_to_left
    np.testing.assert_array_equal(tgafilter.read(rtl), want)
    np.testing.assert_array_equal(tgafilter.read(rtl, rows=BAND), want[BAND[0]:BAND[1]])
    np.testing.assert_array_equal(np.stack(list(tgafilter.iter_rows(rtl))), want)
    np.testing.assert_array_equal(np.stack(list(tgafilter.iter_rows(rtl, rows=BAND))),
                                  want[BAND[0]:BAND[1]])


@pytest.mark.parametrize("kind, top_first", [c for c in CASES if c.values[0].has_palette])
def test_indices_mirror_every_row(kind, top_first):
    rtl, ltr = pair(kind, top_first)
    want, want_palette = tgafilter.read(ltr, indices=True)
    want = mirrored(want)
    got, palette = tgafilter.read(rtl, indices=True)
    np.testing.assert_array_equal(got, want)
    np.testing.assert_array_equal(palette, want_palette)
    band, _ = tgafilter.read(rtl, rows=BAND, indices=True)
    np.testing.assert_array_equal(band, want[BAND[0]:BAND[1]])


# 8-bit colour-mapped files open as "P" (their indices), the rest as RGB(A) or L(A).
@pytest.mark.parametrize("kind, top_first", CASES)
def test_pillow_mirrors_every_row(kind, top_first):
    rtl, ltr = pair(kind, top_first)
    with Image.open(io.BytesIO(ltr)) as a, Image.open(io.BytesIO(rtl)) as b:
        assert b.mode == a.mode
        assert (b.mode == "P") == (kind.has_palette and kind.depth == 8)
        np.testing.assert_array_equal(np.asarray(b), mirrored(np.asarray(a)))
        np.testing.assert_array_equal(np.asarray(b.convert("RGB")), as_rgb(tgafilter.read(rtl, alpha=False)))
        np.testing.assert_array_equal(np.asarray(b.convert("RGBA")), as_rgba(tgafilter.read(rtl)))

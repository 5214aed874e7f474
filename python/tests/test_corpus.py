# SPDX-License-Identifier: MIT
"""Every corpus file through read, read(indices=True) and iter_rows, with its
alpha (against the RGBA reference) and without (against the RGB one), and
info against the rule that decided each file's alpha."""

import numpy as np
import pytest

import tgafilter
from conftest import ENTRIES, alpha_decodable, assert_matches_ref, assert_matches_rgba_ref, decodable

ALPHA_CHANNELS = (2, 4)  # gray and alpha, RGBA


def channels(pixels: np.ndarray) -> int:
    return 1 if pixels.ndim == 2 else pixels.shape[2]


@pytest.mark.parametrize("entry", ENTRIES)
def test_read_equals_rgba_reference(entry):
    entry = alpha_decodable(entry)
    facts = tgafilter.info(entry.path)
    pixels = tgafilter.read(entry.path)
    assert pixels.shape == facts.shape and pixels.dtype == np.uint8
    assert (channels(pixels) in ALPHA_CHANNELS) == entry.alpha.has_alpha, entry.alpha.decided_by
    assert_matches_rgba_ref(pixels, entry)
    if not entry.alpha.has_alpha:  # exactly as before alpha, whichever the choice
        assert np.array_equal(pixels, tgafilter.read(entry.path, alpha=False))
    if facts.palette is not None and facts.depth == 8:
        idx, palette = tgafilter.read(entry.path, indices=True)
        assert np.array_equal(palette[idx], pixels)


@pytest.mark.parametrize("entry", ENTRIES)
def test_read_without_alpha_equals_reference(entry):
    entry = decodable(entry)
    facts = tgafilter.info(entry.path)
    pixels = tgafilter.read(entry.path, alpha=False)
    assert pixels.shape == facts.shape_of(alpha=False) and channels(pixels) in (1, 3)
    assert_matches_ref(pixels, entry)
    if facts.palette is not None and facts.depth == 8:
        idx, palette = tgafilter.read(entry.path, indices=True, alpha=False)
        assert palette.shape[1] == 3 and np.array_equal(palette[idx], pixels)


@pytest.mark.parametrize("entry", ENTRIES)
def test_iter_rows_equals_references(entry):
    entry = decodable(entry)
    assert_matches_ref(np.stack(list(tgafilter.iter_rows(entry.path, alpha=False))), entry)
    if entry.alpha is not None:
        assert_matches_rgba_ref(np.stack(list(tgafilter.iter_rows(entry.path))), entry)


@pytest.mark.parametrize("entry", ENTRIES)
def test_info_gives_the_rule_that_decided(entry):
    entry = alpha_decodable(entry)
    facts = tgafilter.info(entry.path)
    want = entry.alpha
    assert (facts.alpha_rule, facts.has_alpha, facts.premultiplied, facts.extension_attributes) == (
        want.decided_by, want.has_alpha, want.premultiplied, want.ext_attributes_type)
    assert facts.mode.endswith("A") == want.has_alpha
    if facts.palette is not None:
        assert facts.palette.shape == (facts.palette_size, 4 if want.has_alpha else 3)


OTHERS = [p for p in ENTRIES if p.values[0] and not (p.values[0].expect == "decode" and p.values[0].ref)]


@pytest.mark.parametrize("entry", OTHERS)
@pytest.mark.filterwarnings("ignore::tgafilter.DecodeWarning")
def test_files_without_reference_fail_cleanly(entry):
    # Damaged or unsupported files: a tgafilter.Error or a decode, never a crash.
    for alpha in (True, False):
        try:
            tgafilter.read(entry.path, alpha=alpha)
        except tgafilter.Error as e:
            assert entry.path in str(e)

"""Every corpus file through read, read(indices=True) and iter_rows, against its reference."""

import numpy as np
import pytest

import tgafilter
from conftest import ENTRIES, assert_matches_ref, decodable


@pytest.mark.parametrize("entry", ENTRIES)
def test_read_equals_reference(entry):
    entry = decodable(entry)
    pixels = tgafilter.read(entry.path)
    facts = tgafilter.info(entry.path)
    assert pixels.shape == facts.shape and pixels.dtype == np.uint8
    assert_matches_ref(pixels, entry)
    if facts.palette is not None and facts.depth == 8:
        idx, palette = tgafilter.read(entry.path, indices=True)
        assert np.array_equal(palette[idx], pixels)


@pytest.mark.parametrize("entry", ENTRIES)
def test_iter_rows_equals_reference(entry):
    entry = decodable(entry)
    assert_matches_ref(np.stack(list(tgafilter.iter_rows(entry.path))), entry)


OTHERS = [p for p in ENTRIES if p.values[0] and not (p.values[0].expect == "decode" and p.values[0].ref)]


@pytest.mark.parametrize("entry", OTHERS)
@pytest.mark.filterwarnings("ignore::tgafilter.DecodeWarning")
def test_files_without_reference_fail_cleanly(entry):
    # Damaged or unsupported files: a tgafilter.Error or a decode, never a crash.
    try:
        tgafilter.read(entry.path)
    except tgafilter.Error as e:
        assert entry.path in str(e)

# SPDX-License-Identifier: MIT
"""The corpus reader the tests compare against: both corpora's RGBA references
complete and true to their colour references, the PAM reader's refusals,
and the comparison itself catching a changed pixel."""

import numpy as np
import pytest

from conftest import (ENTRIES, alpha_decodable, as_rgba, assert_matches_rgba_ref, corpus_folders, load_ppm,
                      load_rgba, read_manifest)
from tga_corpus import alpha_manifest_problems, parse_pam


@pytest.mark.parametrize("label, folder", corpus_folders())
def test_alpha_manifest_has_a_reference_for_every_file_that_decodes(label, folder):
    entries = read_manifest(label, folder)
    if entries is None:
        pytest.skip(f"{label} corpus: no corpus at {folder!r}")
    assert alpha_manifest_problems(folder, entries) == []


@pytest.mark.parametrize("entry", ENTRIES)
def test_rgba_reference_holds_the_colour_reference_and_its_rows_alpha(entry):
    entry = alpha_decodable(entry)
    rgba = load_rgba(entry.alpha.ref)
    assert np.array_equal(rgba[:, :, :3], load_ppm(entry.ref)), entry.name
    assert (rgba[:, :, 3].min(), rgba[:, :, 3].max()) == (entry.alpha.alpha_min, entry.alpha.alpha_max)
    assert_matches_rgba_ref(rgba, entry)
    if not entry.alpha.has_alpha:  # an opaque file compares equal as plain RGB
        assert_matches_rgba_ref(load_ppm(entry.ref), entry)


def test_comparison_reports_a_changed_alpha_or_colour_byte():
    stored = [p.values[0] for p in ENTRIES if p.values[0] and p.values[0].alpha and p.values[0].alpha.has_alpha]
    entry = stored[0]  # the project's corpus always has some
    rgba = load_rgba(entry.alpha.ref).copy()
    for channel in (3, 0):
        changed = rgba.copy()
        changed[1, 2, channel] ^= 0x40
        with pytest.raises(AssertionError, match=r"first at \(row, column\) \(1, 2\)"):
            assert_matches_rgba_ref(changed, entry)
    with pytest.raises(AssertionError):  # alpha dropped
        assert_matches_rgba_ref(rgba[:, :, :3], entry)


HEADER = b"P7\nWIDTH 2\nHEIGHT 1\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n"


def test_pam_reader_reads_each_tuple_type_with_comments():
    assert parse_pam(HEADER + bytes(range(8))) == (2, 1, "RGB_ALPHA", bytes(range(8)))
    gray = b"P7\n# a comment\nWIDTH 1\nHEIGHT 2\nDEPTH 2\nMAXVAL 255\nTUPLTYPE GRAYSCALE_ALPHA\nENDHDR\n\1\2\3\4"
    assert parse_pam(gray) == (1, 2, "GRAYSCALE_ALPHA", b"\1\2\3\4")


@pytest.mark.parametrize("data, why", [
    (b"P6\n2 1\n255\n" + bytes(6), "no P7 line"),
    (HEADER[:-7], "no ENDHDR"),
    (HEADER.replace(b"MAXVAL 255", b"MAXVAL 65535"), "MAXVAL 65535"),
    (HEADER.replace(b"WIDTH 2", b"WIDTH two"), "no number for WIDTH"),
    (HEADER.replace(b"TUPLTYPE RGB_ALPHA\n", b""), "DEPTH 4 for TUPLTYPE ''"),
    (HEADER.replace(b"DEPTH 4", b"DEPTH 3"), "DEPTH 3 for TUPLTYPE 'RGB_ALPHA'"),
    (HEADER + bytes(7), "7 bytes of pixels, want 8"),
    (HEADER + bytes(9), "9 bytes of pixels, want 8"),
])
def test_pam_reader_refuses_what_is_not_a_whole_8_bit_pam(data, why):
    with pytest.raises(ValueError, match="^made.pam: .*" + why.replace("(", r"\(")):
        parse_pam(data, "made.pam")


@pytest.mark.parametrize("pixels, rgba", [
    (np.array([[7]]), [7, 7, 7, 255]),
    (np.array([[[7, 9]]]), [7, 7, 7, 9]),
    (np.array([[[1, 2, 3]]]), [1, 2, 3, 255]),
    (np.array([[[1, 2, 3, 4]]]), [1, 2, 3, 4]),
])
def test_as_rgba_widens_gray_and_fills_opaque_alpha(pixels, rgba):
    assert as_rgba(pixels.astype(np.uint8)).tolist() == [[rgba]]

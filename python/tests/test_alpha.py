# SPDX-License-Identifier: MIT
"""What a file's alpha means, on made files of every kind: the extension
area first (and footers that do not count), else the descriptor, 16-bit
attribute bits, 32-bit colour-map entries; through info, read (whole, in
bands, alpha dropped), iter_rows, indices and the Pillow plugin."""

import io
import struct

import numpy as np
import pytest
from PIL import Image

import tgafilter
import tgafilter.pillow
from conftest import (EXTENSION_AREA_BYTES, FOOTER_SIGNATURE, as_rgba, gradient, rgb16, tga_bytes,
                      with_extension_area)

tgafilter.pillow.register()

H, W = 10, 7
COLOUR = gradient(H, W)
ALPHA = ((np.arange(H * W) * 29) % 256).reshape(H, W).astype(np.uint8)
ALPHA[0, :2] = (0, 255)
RGBA = np.concatenate([COLOUR, ALPHA[:, :, None]], axis=2)
GRAY_ALPHA = np.stack([COLOUR[:, :, 1], ALPHA], axis=2)
ZEROS = np.concatenate([COLOUR, np.zeros((H, W, 1), np.uint8)], axis=2)
ATTRIBUTE = ALPHA > 127
PIXELS16 = rgb16(COLOUR // 8, ATTRIBUTE)
INDICES = (np.arange(H * W).reshape(H, W) % 4).astype(np.uint8)
ENTRIES_RGBA = np.array([[250, 0, 0, 0], [0, 250, 0, 90], [0, 0, 250, 255], [7, 8, 9, 200]], np.uint8)
ENTRIES_ZERO_ALPHA = np.concatenate([ENTRIES_RGBA[:, :3], np.zeros((4, 1), np.uint8)], axis=1)
ENTRY_ATTRIBUTE = np.array([True, False, True, False])
ENTRIES16 = rgb16(np.array([[31, 0, 0], [0, 31, 0], [0, 0, 31], [9, 9, 9]]), ENTRY_ATTRIBUTE)

TOP_ALPHA = 255


def footer_at(offset):
    """A 32-bit file whose footer points at offset(bytes before the area)
    instead of at its area."""
    def make(**kw):
        data = tga_bytes(RGBA, **kw)
        return with_extension_area(data, 0, offset=offset(len(data)))
    return make


def damaged_signature(**kw):
    data = bytearray(with_extension_area(tga_bytes(RGBA, **kw), 0))
    data[-len(FOOTER_SIGNATURE)] ^= 1
    return bytes(data)


# (name, make(**layout), rule, premultiplied, extension attributes, alpha read gives or None)
CASES = [
    ("rgba32", lambda **kw: tga_bytes(RGBA, **kw), "descriptor-stored", False, None, ALPHA),
    ("rgba32-alpha-bits-0", lambda **kw: tga_bytes(RGBA, alpha_bits=0, **kw),
     "descriptor-opaque", False, None, None),
    ("rgba32-alpha-bits-0-zeros-stored", lambda **kw: tga_bytes(ZEROS, alpha_bits=0, **kw),
     "descriptor-opaque", False, None, None),
    *[(f"rgba32-extension-{t}", lambda t=t, **kw: tga_bytes(RGBA, attributes_type=t, **kw),
       "extension-opaque", False, t, None) for t in (0, 1, 2)],
    ("rgba32-alpha-bits-0-extension-3", lambda **kw: tga_bytes(RGBA, alpha_bits=0, attributes_type=3, **kw),
     "extension-stored", False, 3, ALPHA),
    ("rgba32-extension-4-premultiplied", lambda **kw: tga_bytes(RGBA, attributes_type=4, **kw),
     "extension-stored", True, 4, ALPHA),
    ("rgba32-extension-9-ignored", lambda **kw: tga_bytes(RGBA, attributes_type=9, **kw),
     "descriptor-stored", False, 9, ALPHA),
    ("rgba32-alpha-bits-0-extension-9-ignored",
     lambda **kw: tga_bytes(RGBA, alpha_bits=0, attributes_type=9, **kw), "descriptor-opaque", False, 9, None),
    ("rgba32-extension-size-field-0",
     lambda **kw: with_extension_area(tga_bytes(RGBA, **kw), 0, size_field=0), "extension-opaque", False, 0, None),
    # Footers that point at no whole area before them count as none.
    ("rgba32-footer-offset-0", footer_at(lambda _: 0), "descriptor-stored", False, None, ALPHA),
    ("rgba32-footer-area-over-the-footer", footer_at(lambda n: n + 1), "descriptor-stored",
     False, None, ALPHA),
    ("rgba32-footer-area-past-the-file", footer_at(lambda _: 1 << 30), "descriptor-stored", False, None, ALPHA),
    ("rgba32-footer-signature-damaged", damaged_signature, "descriptor-stored", False, None, ALPHA),
    ("rgb16-attribute-bit", lambda **kw: tga_bytes(PIXELS16, alpha_bits=1, **kw),
     "descriptor-opaque", False, None, None),
    ("rgb16-extension-3", lambda **kw: tga_bytes(PIXELS16, alpha_bits=1, attributes_type=3, **kw),
     "extension-stored", False, 3, ATTRIBUTE * np.uint8(TOP_ALPHA)),
    ("rgb16-alpha-bits-0-extension-4", lambda **kw: tga_bytes(PIXELS16, attributes_type=4, **kw),
     "extension-stored", True, 4, ATTRIBUTE * np.uint8(TOP_ALPHA)),
    ("gray16", lambda **kw: tga_bytes(GRAY_ALPHA, **kw), "descriptor-stored", False, None, ALPHA),
    ("gray16-alpha-bits-0", lambda **kw: tga_bytes(GRAY_ALPHA, alpha_bits=0, **kw),
     "descriptor-opaque", False, None, None),
    ("gray16-extension-1", lambda **kw: tga_bytes(GRAY_ALPHA, attributes_type=1, **kw),
     "extension-opaque", False, 1, None),
    ("rgb24-extension-3", lambda **kw: tga_bytes(COLOUR, attributes_type=3, **kw), "stores-none", False, 3, None),
    ("gray8-extension-3", lambda **kw: tga_bytes(COLOUR[:, :, 0], attributes_type=3, **kw),
     "stores-none", False, 3, None),
    ("map32-alpha-bits-0", lambda **kw: tga_bytes(INDICES, palette=ENTRIES_RGBA, **kw),
     "descriptor-stored", False, None, ENTRIES_RGBA[INDICES, 3]),
    ("map32-every-entry-alpha-0", lambda **kw: tga_bytes(INDICES, palette=ENTRIES_ZERO_ALPHA, **kw),
     "descriptor-opaque", False, None, None),
    ("map32-extension-2", lambda **kw: tga_bytes(INDICES, palette=ENTRIES_RGBA, attributes_type=2, **kw),
     "extension-opaque", False, 2, None),
    ("map16", lambda **kw: tga_bytes(INDICES, palette=ENTRIES16, **kw), "descriptor-opaque", False, None, None),
    ("map16-extension-3", lambda **kw: tga_bytes(INDICES, palette=ENTRIES16, attributes_type=3, **kw),
     "extension-stored", False, 3, ENTRY_ATTRIBUTE[INDICES] * np.uint8(TOP_ALPHA)),
    ("map24-extension-3", lambda **kw: tga_bytes(INDICES, palette=ENTRIES_RGBA[:, :3], attributes_type=3, **kw),
     "stores-none", False, 3, None),
]
LAYOUTS = {"raw-top-first": {}, "rle-bottom-first": {"rle": True, "top_first": False}}
BAND = (3, 8)


MAPPED = "map"  # the names of colour-mapped cases begin so


def made(request):
    (name, make, rule, premultiplied, attributes, alpha), layout = request.param
    return make(**LAYOUTS[layout]), rule, premultiplied, attributes, alpha


def layouts_of(cases):
    return dict(params=[(c, l) for c in cases for l in LAYOUTS], ids=[f"{c[0]}-{l}" for c in cases for l in LAYOUTS])


@pytest.fixture(**layouts_of(CASES))
def case(request):
    return made(request)


@pytest.fixture(**layouts_of([c for c in CASES if c[0].startswith(MAPPED)]))
def mapped_case(request):
    return made(request)


def test_info_says_which_rule_decided(case):
    data, rule, premultiplied, attributes, alpha = case
    facts = tgafilter.info(data)
    assert (facts.alpha_rule, facts.has_alpha, facts.premultiplied, facts.extension_attributes) == (
        rule, alpha is not None, premultiplied, attributes)
    assert facts.mode.endswith("A") == (alpha is not None)
    assert facts.shape == tgafilter.read(data).shape
    assert facts.shape_of(alpha=False) == tgafilter.read(data, alpha=False).shape


def test_read_keeps_the_alpha_the_rules_give_and_drops_it_when_asked(case):
    data, _, _, _, alpha = case
    pixels, colour = tgafilter.read(data), tgafilter.read(data, alpha=False)
    if alpha is None:
        assert np.array_equal(pixels, colour)  # no alpha channel: as before alpha
        assert colour.ndim == 2 or colour.shape[2] == 3
        return
    assert pixels.shape == colour.shape[:2] + ((2,) if colour.ndim == 2 else (4,))
    assert np.array_equal(pixels[..., -1], alpha)
    # Colour as stored (premultiplied too), the same as without alpha.
    assert np.array_equal(pixels[..., :-1].squeeze(axis=-1) if colour.ndim == 2 else pixels[..., :3], colour)


def test_bands_and_iter_rows_give_the_same_alpha(case):
    data, *_ = case
    for alpha in (True, False):
        whole = tgafilter.read(data, alpha=alpha)
        assert np.array_equal(tgafilter.read(data, rows=BAND, alpha=alpha), whole[BAND[0]:BAND[1]])
        assert np.array_equal(np.stack(list(tgafilter.iter_rows(data, alpha=alpha))), whole)
        assert np.array_equal(np.stack(list(tgafilter.iter_rows(data, rows=BAND, alpha=alpha))),
                              whole[BAND[0]:BAND[1]])


def test_indices_come_with_the_palette_of_the_same_alpha(mapped_case):
    data, _, _, _, alpha = mapped_case
    facts = tgafilter.info(data)
    for keep in (True, False):
        idx, palette = tgafilter.read(data, indices=True, alpha=keep)
        assert np.array_equal(idx, INDICES)
        assert palette.shape == (4, 4 if keep and alpha is not None else 3)
        assert np.array_equal(palette[idx], tgafilter.read(data, alpha=keep))
    assert np.array_equal(facts.palette, tgafilter.read(data, indices=True)[1])


def test_pillow_shows_the_same_alpha(case):
    data, *_ = case
    with Image.open(io.BytesIO(data)) as im:
        assert np.array_equal(np.asarray(im.convert("RGBA")), as_rgba(tgafilter.read(data)))


def test_entries_without_a_colour_are_black_and_opaque():
    # A map whose first index is 2: entries 0 and 1 have no colour.
    data = bytearray(tga_bytes(INDICES + 2, palette=ENTRIES_RGBA))
    data[3:7] = (2).to_bytes(2, "little") + (4).to_bytes(2, "little")  # first entry, length
    facts = tgafilter.info(bytes(data))
    assert facts.palette_size == 6 and facts.has_alpha
    assert np.array_equal(facts.palette, np.concatenate([[[0, 0, 0, 255]] * 2, ENTRIES_RGBA]))
    with Image.open(io.BytesIO(bytes(data))) as im:
        assert len(im.getpalette()) == 3 * 6
        assert np.array_equal(np.asarray(im.convert("RGBA")), ENTRIES_RGBA[INDICES])


def test_an_extension_area_that_ends_exactly_at_the_footer_counts():
    data = tga_bytes(RGBA, attributes_type=0)
    assert len(data) == len(tga_bytes(RGBA)) + EXTENSION_AREA_BYTES + 8 + len(FOOTER_SIGNATURE)
    assert tgafilter.info(data).alpha_rule == "extension-opaque"
    # One byte less between them: the area would run into the footer.
    short = data[:-len(FOOTER_SIGNATURE) - 8 - 1] + data[-len(FOOTER_SIGNATURE) - 8:]
    assert tgafilter.info(short).alpha_rule == "descriptor-stored"


def _header(image_type, depth, cmap_bits=0, entries=0):
    head = struct.pack("<BBBHHBHHHHBB", 0, 1 if entries else 0, image_type, 0, entries, cmap_bits, 0, 0, 2, 1,
                       depth, 0)
    return head + bytes(entries * ((cmap_bits + 7) // 8)) + bytes(8)


# Room for alpha is tgahost's answer: the pixels' own, or a map's entries'.
STORES_ALPHA = [
    ("rgb32", _header(2, 32), True), ("rgb16", _header(2, 16), True), ("rgb24", _header(2, 24), False),
    ("gray16", _header(3, 16), True), ("gray8", _header(3, 8), False),
    ("mapped-entries32", _header(1, 8, 32, 2), True), ("mapped-entries16", _header(1, 8, 16, 2), True),
    ("mapped-entries24", _header(1, 8, 24, 2), False),
    ("rgb24-with-a-32-bit-map", _header(2, 24, 32, 2), False),
]


@pytest.mark.parametrize("name,data,stores", STORES_ALPHA, ids=[c[0] for c in STORES_ALPHA])
def test_stores_alpha_is_the_formats_room_for_alpha(name, data, stores):
    assert tgafilter.info(data).stores_alpha is stores

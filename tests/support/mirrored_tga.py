# SPDX-License-Identifier: MIT
"""Right-to-left TGA files of every kind for the Python tests (the package
and the gdk-pixbuf module), as tests/support/random_tga.h makes them for
the C++ ones: random pixels from a seed, and the same bytes with the
descriptor's right-to-left bit clear, whose picture with every row reversed
is what the right-to-left file must decode to."""
import random
import struct
from typing import NamedTuple

TOP_FIRST = 0x20      # descriptor: rows stored from the top
RIGHT_TO_LEFT = 0x10  # descriptor: pixels of a row stored right to left
RLE_TYPE_BIT = 8
MAX_PACKET_PIXELS = 128
ENTRY_BITS = 24       # the colour map's entries: blue, green, red


class Kind(NamedTuple):
    name: str
    image_type: int
    depth: int
    alpha_bits: int = 0
    palette_entries: int = 0  # colour-mapped: the map's length, every index below it; 0, no map

    @property
    def color_mapped(self) -> bool:
        return self.image_type & ~RLE_TYPE_BIT == 1

    @property
    def has_palette(self) -> bool:
        return self.color_mapped and self.palette_entries > 0


# Colour, indices through a palette that names every 8-bit index value or
# only some, 16-bit indices, indices without a map, gray; raw and run-length.
KINDS = (
    Kind("truecolor15", 2, 15),
    Kind("truecolor16", 2, 16, 1),
    Kind("truecolor16-rle", 10, 16, 1),
    Kind("truecolor24", 2, 24),
    Kind("truecolor24-rle", 10, 24),
    Kind("truecolor32", 2, 32, 8),
    Kind("truecolor32-rle", 10, 32, 8),
    Kind("mapped8-full-palette", 1, 8, 0, 256),
    Kind("mapped8-full-palette-rle", 9, 8, 0, 256),
    Kind("mapped8-partial-palette", 1, 8, 0, 100),
    Kind("mapped8-partial-palette-rle", 9, 8, 0, 100),
    Kind("mapped16", 1, 16, 0, 300),
    Kind("mapped8-without-map", 1, 8),
    Kind("gray8", 3, 8),
    Kind("gray8-rle", 11, 8),
    Kind("gray16", 3, 16),
    Kind("gray16-rle", 11, 16),
)


def tga_file(kind: Kind, *, right_to_left: bool, top_first: bool, width: int = 150,
             height: int = 7, seed: int = 7) -> bytes:
    """A file of `kind`; the same seed gives the same bytes whatever the orientation."""
    rng = random.Random(seed)
    unit = (kind.depth + 1) // 8
    entries = kind.palette_entries if kind.has_palette else 0
    color_map = rng.randbytes(entries * ENTRY_BITS // 8)

    def pixel() -> bytes:
        if entries:
            return rng.randrange(entries).to_bytes(unit, "little")
        return rng.randbytes(unit)

    body = bytearray()
    left = width * height
    if not kind.image_type & RLE_TYPE_BIT:
        body += b"".join(pixel() for _ in range(left))
    while kind.image_type & RLE_TYPE_BIT and left:
        n = min(left, rng.randint(1, MAX_PACKET_PIXELS))
        if rng.random() < 0.5:
            body += bytes([0x80 | (n - 1)]) + pixel()
        else:
            body += bytes([n - 1]) + b"".join(pixel() for _ in range(n))
        left -= n
    descriptor = (kind.alpha_bits | (TOP_FIRST if top_first else 0)
                  | (RIGHT_TO_LEFT if right_to_left else 0))
    header = struct.pack("<BBBHHBHHHHBB", 0, 1 if entries else 0, kind.image_type, 0, entries,
                         ENTRY_BITS if entries else 0, 0, 0, width, height, kind.depth, descriptor)
    return header + color_map + bytes(body)


def mirrored_rows(pixels: bytes, width: int, channels: int) -> bytes:
    """Packed rows of `channels` bytes a pixel, each reversed pixel by pixel."""
    stride = width * channels
    out = bytearray()
    for at in range(0, len(pixels), stride):
        row = pixels[at:at + stride]
        for x in range(width - 1, -1, -1):
            out += row[x * channels:(x + 1) * channels]
    return bytes(out)

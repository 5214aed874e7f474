# SPDX-License-Identifier: MIT
"""TGA files with what TGA 2.0 puts after the pixels, for the Python tests
(the package, the Pillow plugin, the gdk-pixbuf module), as
tests/support/extension_builder.h makes them for the C++ ones: the image,
the developer area's tags and directory, the extension area, the postage
stamp and the footer, each field set by name."""
import struct
from typing import Dict, List, Optional, Sequence, Tuple

AREA_BYTES = 495
FOOTER_SIGNATURE = b"TRUEVISION-XFILE.\0"
# Where each field lies in the area, and its size.
TEXT_FIELDS = {"author": (2, 41), "job_name": (379, 41), "software": (426, 41)}
COMMENTS_AT, COMMENT_LINE_BYTES, COMMENT_LINES = 43, 81, 4
DATE_AT, JOB_TIME_AT = 367, 420
VERSION_AT, VERSION_LETTER_AT = 467, 469
KEY_COLOR_AT, ASPECT_AT, GAMMA_AT = 470, 474, 478
STAMP_OFFSET_AT, ATTRIBUTES_TYPE_AT = 486, 494


def image(width: int, height: int, depth: int = 24, descriptor: int = 0x20, image_type: int = 2,
          pixels: Optional[bytes] = None) -> bytes:
    """A plain true-colour (or gray, with image_type 3) file without a footer."""
    header = struct.pack("<BBBHHBHHHHBB", 0, 0, image_type, 0, 0, 0, 0, 0, width, height, depth, descriptor)
    if pixels is None:
        pixels = bytes(range(256)) * (width * height * (depth // 8) // 256 + 1)
        pixels = pixels[:width * height * (depth // 8)]
    return header + pixels


def with_extension(image_bytes: bytes, *, author: bytes = b"", comments: Sequence[bytes] = (),
                   date: Tuple[int, ...] = (0,) * 6, job_name: bytes = b"", job_time: Tuple[int, ...] = (0,) * 3,
                   software: bytes = b"", version: Tuple[int, int] = (0, 32), key_color: int = 0,
                   aspect: Tuple[int, int] = (0, 0), gamma: Tuple[int, int] = (0, 0), attributes_type: int = 0,
                   stamp: Optional[Tuple[int, int, bytes]] = None, developer_tags: Sequence[Tuple[int, bytes]] = (),
                   patch: Optional[Dict[int, bytes]] = None) -> bytes:
    """image_bytes, then the areas and a footer pointing to them. patch: bytes
    of the area as given, by offset in it, after every field is set."""
    out = bytearray(image_bytes)
    developer_at = 0
    if developer_tags:
        places = []
        for _, data in developer_tags:
            places.append(len(out))
            out += data
        developer_at = len(out)
        out += struct.pack("<H", len(developer_tags))
        for (tag, data), at in zip(developer_tags, places):
            out += struct.pack("<HII", tag, at, len(data))
    area = bytearray(AREA_BYTES)
    struct.pack_into("<H", area, 0, AREA_BYTES)
    for name, value in (("author", author), ("job_name", job_name), ("software", software)):
        at, size = TEXT_FIELDS[name]
        area[at:at + min(len(value), size)] = value[:size]
    for i, line in enumerate(comments):
        at = COMMENTS_AT + i * COMMENT_LINE_BYTES
        area[at:at + min(len(line), COMMENT_LINE_BYTES)] = line[:COMMENT_LINE_BYTES]
    struct.pack_into("<6H", area, DATE_AT, *date)
    struct.pack_into("<3H", area, JOB_TIME_AT, *job_time)
    struct.pack_into("<HB", area, VERSION_AT, *version)
    struct.pack_into("<I", area, KEY_COLOR_AT, key_color)
    struct.pack_into("<2H", area, ASPECT_AT, *aspect)
    struct.pack_into("<2H", area, GAMMA_AT, *gamma)
    area[ATTRIBUTES_TYPE_AT] = attributes_type
    extension_at = len(out)
    if stamp is not None:
        struct.pack_into("<I", area, STAMP_OFFSET_AT, extension_at + AREA_BYTES)
    for at, value in (patch or {}).items():
        area[at:at + len(value)] = value
    out += area
    if stamp is not None:
        w, h, pixels = stamp
        out += bytes([w, h]) + pixels
    out += struct.pack("<II", extension_at, developer_at) + FOOTER_SIGNATURE
    return bytes(out)


def damaged(image_bytes: bytes, seed: int) -> bytes:
    """image_bytes with an extension area of random bytes (a random
    attributes type among them), random offsets into the file and past it,
    and a developer directory of random entries: what a fuzzer makes."""
    import random
    rng = random.Random(seed)
    area = bytes(rng.randrange(256) for _ in range(AREA_BYTES))
    patch: Dict[int, bytes] = {0: area}
    size = len(image_bytes) + AREA_BYTES + 64
    for at in (482, 486, 490):  # the tables' offsets: anywhere, or 0
        patch[at] = struct.pack("<I", rng.choice([0, rng.randrange(size), rng.randrange(1 << 32)]))
    tags = [(rng.randrange(1 << 16), bytes(rng.randrange(256) for _ in range(rng.randrange(8))))
            for _ in range(rng.randrange(3))]
    out = bytearray(with_extension(image_bytes, developer_tags=tags, patch=patch))
    if rng.random() < 0.3:  # the directory's count made up
        dev = struct.unpack_from("<I", out, len(out) - 22)[0]
        if dev:
            struct.pack_into("<H", out, dev, rng.randrange(1 << 16))
    return bytes(out)


def attributes_type_seen(data: bytes) -> Optional[int]:
    """The attributes type alpha is decided by: that of any area the footer
    points to that ends before the footer; None without one."""
    if len(data) < 26 or data[-18:] != FOOTER_SIGNATURE:
        return None
    at = struct.unpack_from("<I", data, len(data) - 26)[0]
    if at == 0 or at + AREA_BYTES > len(data) - 26:
        return None
    return data[at + ATTRIBUTES_TYPE_AT]


def sound_twin(image_bytes: bytes, data: bytes) -> bytes:
    """What `data` (image_bytes and any trailer) must decode like: the image
    with a sound area of the attributes type alpha sees, or none."""
    seen = attributes_type_seen(data)
    return image_bytes if seen is None else with_extension(image_bytes, attributes_type=seen)


__all__: List[str] = ["image", "with_extension", "damaged", "attributes_type_seen", "sound_twin"]

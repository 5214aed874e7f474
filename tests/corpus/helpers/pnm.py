# SPDX-License-Identifier: MIT
"""Binary PPM (P6) and PGM (P5) as the decoders write them: comments in the
header, any maxval up to 255."""


def read(data, magic, only_255=False):
    """(width, height, pixels) of binary PNM bytes with that magic, samples
    widened to maxval 255 as c * 255 / maxval (tgatoppm keeps 5-bit channels
    as they are); None where the bytes are not that, or with only_255 where
    the maxval is another."""
    fields, i = [], 0
    while len(fields) < 4:
        while data[i:i + 1].isspace():
            i += 1
        if data[i:i + 1] == b"#":
            i = data.index(b"\n", i)
            continue
        j = i
        while j < len(data) and not data[j:j + 1].isspace():
            j += 1
        if j == i:
            return None
        fields.append(data[i:j])
        i = j
    if fields[0] != magic or not all(f.isdigit() for f in fields[1:]):
        return None
    w, h, maxval = (int(f) for f in fields[1:])
    n = w * h * (3 if magic == b"P6" else 1)
    pixels = data[i + 1:i + 1 + n]
    if not 0 < maxval <= 255 or len(pixels) != n or (only_255 and maxval != 255):
        return None
    return w, h, pixels if maxval == 255 else bytes(v * 255 // maxval for v in pixels)

# SPDX-License-Identifier: MIT
"""Shared fixtures: the two corpora with their references, and a small TGA writer."""

from __future__ import annotations

import os
import sys
import struct
import threading
from typing import List, Optional

import numpy as np
import pytest

# distributed gives up on a connection after 30 s; on a loaded machine,
# worker processes (here and in the installed venv's script) can take that
# long to start and answer. A guard against a hang, not a wait: set before
# dask is imported, and inherited by the processes the tests start.
for _key in ("DASK_DISTRIBUTED__COMM__TIMEOUTS__CONNECT", "DASK_DISTRIBUTED__COMM__TIMEOUTS__TCP"):
    os.environ.setdefault(_key, "300s")

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests", "support"))
from tga_corpus import Entry, corpus_folders, read_manifest, read_ppm, read_rgba  # noqa: E402,F401


def _corpus(label: str, folder: str) -> List:
    entries = read_manifest(label, folder)
    if entries is None:
        return [pytest.param(None, id=f"{label}-absent",
                             marks=pytest.mark.skip(reason=f"{label} corpus: no corpus at {folder!r}"))]
    return [pytest.param(e, id=f"{label}:{e.name}") for e in entries]


ENTRIES = [p for label, folder in corpus_folders() for p in _corpus(label, folder)]


def decodable(entry: Optional[Entry]) -> Entry:
    if entry is None or entry.expect != "decode" or not entry.ref:
        pytest.skip("not a file with a reference decode")
    return entry


def load_ppm(path: str) -> np.ndarray:
    w, h, rgb = read_ppm(path)
    return np.frombuffer(rgb, np.uint8).reshape(h, w, 3)


def as_rgb(pixels: np.ndarray) -> np.ndarray:
    return np.repeat(pixels[:, :, None], 3, axis=2) if pixels.ndim == 2 else pixels


def assert_matches_ref(pixels: np.ndarray, entry: Entry) -> None:
    ref = load_ppm(entry.ref)
    got = as_rgb(pixels)
    assert got.shape == ref.shape, entry.name
    diff = np.abs(got.astype(np.int16) - ref.astype(np.int16))
    assert diff.max(initial=0) <= entry.tolerance, (
        f"{entry.name}: {np.count_nonzero(diff.max(axis=2) > entry.tolerance)} pixels differ, "
        f"max {diff.max()}")


def load_rgba(path: str) -> np.ndarray:
    """An RGBA reference (alpha/NAME.pam) as (h, w, 4)."""
    w, h, rgba = read_rgba(path)
    return np.frombuffer(rgba, np.uint8).reshape(h, w, 4)


def as_rgba(pixels: np.ndarray) -> np.ndarray:
    """(h, w) gray, (h, w, 2) gray + alpha, (h, w, 3) RGB or (h, w, 4) RGBA as
    (h, w, 4): gray widened, alpha 255 where it has none."""
    if pixels.ndim == 2:
        pixels = pixels[:, :, None]
    channels = pixels.shape[2]
    colour = np.repeat(pixels[:, :, :1], 3, axis=2) if channels < 3 else pixels[:, :, :3]
    alpha = pixels[:, :, -1:] if channels % 2 == 0 else np.full(pixels.shape[:2] + (1,), 255, np.uint8)
    return np.concatenate([colour, alpha], axis=2).astype(np.uint8)


def alpha_decodable(entry: Optional[Entry]) -> Entry:
    entry = decodable(entry)
    if entry.alpha is None:
        pytest.skip(f"{entry.corpus} corpus: no RGBA reference for {entry.name}")
    return entry


def assert_matches_rgba_ref(pixels: np.ndarray, entry: Entry) -> None:
    """Pixels of any layout as_rgba takes equal the file's RGBA reference
    (colour within the file's tolerance, alpha exactly)."""
    ref = load_rgba(entry.alpha.ref)
    got = as_rgba(pixels)
    assert got.shape == ref.shape, f"{entry.name}: shape {pixels.shape}, want {ref.shape[:2]}"
    diff = np.abs(got.astype(np.int16) - ref.astype(np.int16))
    colour, alpha = diff[:, :, :3].max(axis=2) > entry.tolerance, diff[:, :, 3] > 0
    assert not colour.any() and not alpha.any(), (
        f"{entry.name}: {np.count_nonzero(colour)} pixels differ in colour, {np.count_nonzero(alpha)} in alpha; "
        f"first at (row, column) {tuple(int(v) for v in np.argwhere(colour | alpha)[0])}")


# How a file stores each pixel layout: blue, green, red (then alpha); gray as given.
_STORED_ORDER = {3: [2, 1, 0], 4: [2, 1, 0, 3]}
TOP_FIRST = 0x20  # the descriptor's bit: rows stored from the top
RLE_TYPE_BIT = 8
# TGA 2.0: the extension area (its attributes type at byte 494) and the footer after it.
EXTENSION_AREA_BYTES = 495
ATTRIBUTES_TYPE_AT = 494
FOOTER_SIGNATURE = b"TRUEVISION-XFILE.\0"


def _stored(values: np.ndarray) -> np.ndarray:
    """Values as the file holds them, bytes along the last axis."""
    if values.dtype == np.uint16:  # 16-bit values, low byte first
        return values.astype("<u2").view(np.uint8).reshape(values.shape + (2,))
    if values.ndim >= 2 and values.shape[-1] in _STORED_ORDER:
        return values[..., _STORED_ORDER[values.shape[-1]]].astype(np.uint8)
    return values.astype(np.uint8)


def tga_bytes(pixels: np.ndarray, *, rle: bool = False, top_first: bool = True,
              palette: Optional[np.ndarray] = None, truncate: int = 0,
              alpha_bits: Optional[int] = None, attributes_type: Optional[int] = None) -> bytes:
    """A TGA file: uint8 RGB (h, w, 3) as 24-bit true colour, RGBA (h, w, 4) as
    32-bit, (h, w) as 8-bit gray, gray and alpha (h, w, 2) as 16-bit gray;
    uint16 (h, w) (see rgb16) as 16-bit true colour; or (h, w) indices with
    a palette as colour-mapped: (n, 3) RGB as 24-bit entries, (n, 4) RGBA as
    32-bit, uint16 (n,) as 16-bit.
    alpha_bits: the descriptor's (by default 8 where the pixels have an alpha
    channel, else 0). attributes_type: the file ends with a TGA 2.0
    extension area that says it, and the footer."""
    h, w = pixels.shape[:2]
    stored = _stored(pixels)
    if palette is not None:
        kind, depth, unit = 1, 8, 1
        entries = _stored(palette)
        cmap = (1, 0, len(palette), 8 * entries.shape[1])
    else:
        entries, cmap = np.zeros((0, 0), np.uint8), (0, 0, 0, 0)
        unit = 1 if stored.ndim == 2 else stored.shape[2]
        gray = pixels.dtype == np.uint8 and unit <= 2
        kind, depth = (3 if gray else 2), 8 * unit
    if alpha_bits is None:
        alpha_bits = 8 if palette is None and pixels.dtype == np.uint8 and unit in (2, 4) else 0
    if not top_first:
        stored = stored[::-1]
    stored = np.ascontiguousarray(stored).reshape(h, w, unit)
    header = struct.pack("<BBBHHBHHHHBB", 0, cmap[0], kind + (RLE_TYPE_BIT if rle else 0), *cmap[1:],
                         0, 0, w, h, depth, alpha_bits | (TOP_FIRST if top_first else 0))
    body = _rle(stored) if rle else stored.tobytes()
    data = header + entries.tobytes() + body
    if attributes_type is not None:
        data = with_extension_area(data, attributes_type)
    return data[:len(data) - truncate] if truncate else data


def with_extension_area(data: bytes, attributes_type: int, *, size_field: int = EXTENSION_AREA_BYTES,
                        offset: Optional[int] = None) -> bytes:
    """The file with a TGA 2.0 extension area after it (its size field and
    attributes type as given, the rest zeros) and the footer pointing at it
    (or at `offset`)."""
    area = bytearray(EXTENSION_AREA_BYTES)
    area[0:2] = size_field.to_bytes(2, "little")
    area[ATTRIBUTES_TYPE_AT] = attributes_type
    at = len(data) if offset is None else offset
    return data + bytes(area) + struct.pack("<II", at, 0) + FOOTER_SIGNATURE


def rgb16(colour: np.ndarray, attribute: np.ndarray) -> np.ndarray:
    """16-bit pixels or entries as uint16: 5-bit red, green, blue (..., 3) and
    the attribute bit (...)."""
    c = colour.astype(np.uint16)
    return (attribute.astype(np.uint16) << 15) | (c[..., 0] << 10) | (c[..., 1] << 5) | c[..., 2]


def _rle(rows: np.ndarray) -> bytes:
    """Each row as run packets where pixels repeat and raw packets elsewhere."""
    out = bytearray()
    for row in rows:
        x, w = 0, len(row)
        while x < w:
            n = 1
            while x + n < w and n < 128 and (row[x + n] == row[x]).all():
                n += 1
            if n > 1:
                out.append(0x80 | (n - 1))
                out += row[x].tobytes()
            else:
                n = 1
                while x + n < w and n < 128 and not (row[x + n] == row[x + n - 1]).all():
                    n += 1
                out.append(n - 1)
                out += row[x:x + n].tobytes()
            x += n
    return bytes(out)


def gradient(h: int, w: int) -> np.ndarray:
    y, x = np.mgrid[0:h, 0:w]
    return np.stack([(x * 7) % 256, (y * 3) % 256, (x + y) % 256], axis=2).astype(np.uint8)


def in_threads(count: int, work) -> list:
    """Runs work(i) for i in range(count), each on a thread of its own, all at
    once; gives (i, exception) for each that raised."""
    failures = []

    def run(i):
        try:
            work(i)
        except BaseException as e:  # reported to the caller, with the thread's number
            failures.append((i, e))

    threads = [threading.Thread(target=run, args=(i,)) for i in range(count)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    return failures


def open_fds() -> int:
    return len(os.listdir("/proc/self/fd"))

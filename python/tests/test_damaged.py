# SPDX-License-Identifier: MIT
"""Damaged and foreign files: the right exception or warning, naming the file; no crash, no fd left open."""

import os
import random
import struct
import subprocess
import sys
import threading
import warnings

import numpy as np
import pytest

import tgafilter
from conftest import ENTRIES, gradient, open_fds, tga_bytes

PICTURE = gradient(20, 16)
TRUNCATED = tga_bytes(PICTURE, truncate=100)
# Index 9 of a 4-entry palette names no colour.
BAD_INDICES = tga_bytes(np.array([[0, 1, 9, 3]] * 3, np.uint8),
                        palette=np.array([[1, 2, 3]] * 4, np.uint8))


MAP_PAST_THE_END = struct.pack("<BBBHHBHHHHBB", 0, 1, 2, 0, 100, 24, 0, 0, 1, 1, 24, 0x20) + b"\1\2\3"


def header(**fields):
    data = bytearray(tga_bytes(PICTURE))
    offsets = {"image_type": 2, "width": 12, "depth": 16}
    for name, value in fields.items():
        if name == "width":
            data[12:14] = value.to_bytes(2, "little")
        else:
            data[offsets[name]] = value
    return bytes(data)


FAILURES = [
    ("short", b"\0" * 10, tgafilter.FormatError, "bad header: file of 10 bytes, shorter than the 18-byte header"),
    # The header alone: no picture made of filler.
    ("header-only", tga_bytes(PICTURE)[:18], tgafilter.TruncatedError,
     "file cut short: no pixel data: the file ends at byte 18, its pixels would begin at byte 18"),
    ("type-32", header(image_type=32), tgafilter.UnsupportedError, "not a type"),
    ("depth-7", header(depth=7), tgafilter.UnsupportedError, "depth"),
    ("no-pixels", header(width=0), tgafilter.FormatError, "no pixels"),
    # True colour declaring a 100-entry colour map to skip that the file lacks.
    ("map-past-the-end", MAP_PAST_THE_END, tgafilter.TruncatedError, "cut short"),
    # A PNG under a .tga name: said to be no TGA file, and what it looks like.
    ("png", b"\x89PNG\r\n\x1a\n" + bytes(40), tgafilter.FormatError, "not a TGA file: .*PNG"),
]


@pytest.mark.parametrize("how", ["read", "rows", "iter_rows", "info"])
@pytest.mark.parametrize("name,data,error,reason", FAILURES, ids=[f[0] for f in FAILURES])
def test_failures_raise_the_error_naming_the_file(tmp_path, how, name, data, error, reason):
    if how == "info" and name in ("depth-7", "no-pixels", "header-only"):
        pytest.skip("the header alone is fine")
    path = tmp_path / f"{name}.tga"
    path.write_bytes(data)
    fds = open_fds()
    calls = {"read": lambda: tgafilter.read(path), "rows": lambda: tgafilter.read(path, rows=(0, 2)),
             "iter_rows": lambda: list(tgafilter.iter_rows(path)), "info": lambda: tgafilter.info(path)}
    with pytest.raises(error, match=reason) as caught:
        calls[how]()
    assert caught.value.filename == str(path) and str(path) in str(caught.value)
    assert isinstance(caught.value, tgafilter.Error)
    assert open_fds() == fds


# Colour-mapped headers that read() refuses: indices=True refuses them with
# the same words (its rows are tgahost's, through the same checks).
MAPPED_FAILURES = [
    # 0 bits a pixel, 8193 wide, a map of no entries: once a read past an 8192-byte line.
    ("depth-0-wide", struct.pack("<BBBHHBHHHHBB", 0, 1, 1, 0, 0, 24, 0, 0, 8193, 1, 0, 0),
     tgafilter.UnsupportedError),
    ("depth-7", struct.pack("<BBBHHBHHHHBB", 0, 1, 1, 0, 2, 24, 0, 0, 4, 1, 7, 0) + bytes(10),
     tgafilter.UnsupportedError),
    ("map-cut-short", struct.pack("<BBBHHBHHHHBB", 0, 1, 1, 0, 256, 24, 0, 0, 4, 1, 8, 0) + bytes(30),
     tgafilter.TruncatedError),
]


@pytest.mark.parametrize("name,data,error", MAPPED_FAILURES, ids=[f[0] for f in MAPPED_FAILURES])
def test_indices_refuse_what_read_refuses(name, data, error):
    with pytest.raises(error) as whole:
        tgafilter.read(data)
    for rows in (None, (0, 1)):
        with pytest.raises(error) as caught:
            tgafilter.read(data, rows=rows, indices=True)
        assert str(caught.value) == str(whole.value)


def test_files_that_cannot_be_opened(tmp_path):
    for path, reason in [(tmp_path / "absent.tga", "No such file"), (tmp_path, "folder")]:
        with pytest.raises(tgafilter.OpenError, match=reason):
            tgafilter.read(path)
    with pytest.raises(TypeError, match="path, bytes or a binary file"):
        tgafilter.read(12)


def test_a_fifo_is_refused_and_waiting_for_it_holds_no_gil(tmp_path):
    fifo = tmp_path / "pipe.tga"
    os.mkfifo(fifo)
    caught = []

    def reader():
        with pytest.raises(tgafilter.OpenError, match="not a regular file") as e:
            tgafilter.read(fifo)
        caught.append(e.value)

    t = threading.Thread(target=reader)
    t.start()
    # The reader waits in open() for a writer; this thread must run meanwhile.
    with open(fifo, "wb"):
        pass
    t.join()
    assert len(caught) == 1 and caught[0].filename == str(fifo)


def test_too_many_pixels():
    with pytest.raises(tgafilter.TooLargeError, match="16 x 20 is more than the limit of 100 pixels"):
        tgafilter.read(tga_bytes(PICTURE), max_pixels=100)
    assert tgafilter.read(tga_bytes(PICTURE), max_pixels=320).shape == (20, 16, 3)


WARNINGS = [
    ("truncated", TRUNCATED, tgafilter.TruncatedWarning, tgafilter.TruncatedError, "ends early"),
    ("bad-indices", BAD_INDICES, tgafilter.BadIndexWarning, tgafilter.BadIndexError, "3 pixels have colour-map indices outside the palette"),
]


@pytest.mark.parametrize("name,data,warning,error,reason", WARNINGS, ids=[w[0] for w in WARNINGS])
@pytest.mark.parametrize("how", ["read", "indices", "iter_rows"])
def test_damage_warns_or_raises_when_strict(tmp_path, name, data, warning, error, reason, how):
    if how == "indices" and name == "truncated":
        data = tga_bytes(np.zeros((20, 16), np.uint8), palette=np.zeros((2, 3), np.uint8), truncate=50)
    path = tmp_path / f"{name}.tga"
    path.write_bytes(data)
    calls = {"read": lambda **k: tgafilter.read(path, **k),
             "indices": lambda **k: tgafilter.read(path, indices=True, **k),
             "iter_rows": lambda **k: list(tgafilter.iter_rows(path, **k))}
    with pytest.warns(warning, match=reason) as caught:
        calls[how]()
    assert str(path) in str(caught[0].message)
    with pytest.raises(error, match=reason):
        calls[how](strict=True)


RGBA = np.concatenate([PICTURE, PICTURE[:, :, :1] ^ 0x33], axis=2)


# (picture, channels of a pixel in the file): 100 bytes short of its end.
@pytest.mark.parametrize("picture,unit", [(PICTURE, 3), (RGBA, 4)], ids=["rgb", "rgba"])
def test_truncated_pixels_read_as_255(picture, unit):
    with pytest.warns(tgafilter.TruncatedWarning):
        pixels = tgafilter.read(tga_bytes(picture, truncate=100))
    flat, want = pixels.reshape(-1, unit), picture.reshape(-1, unit)
    whole = len(flat) - -(-100 // unit)  # pixels before the first one cut
    assert np.array_equal(flat[:whole], want[:whole])
    assert (flat[whole + 1:] == 255).all()  # alpha too: opaque white


def test_abandoned_iteration_closes_the_file(tmp_path):
    path = tmp_path / "a.tga"
    path.write_bytes(tga_bytes(gradient(3000, 100), top_first=False))
    fds = open_fds()
    rows = tgafilter.iter_rows(path)
    next(rows)
    assert open_fds() == fds + 1
    rows.close()
    assert open_fds() == fds
    rows = tgafilter.iter_rows(path)
    next(rows)
    del rows
    assert open_fds() == fds


def test_mutated_corpus_files_never_crash():
    # Random bytes changed in real files: an answer or a tgafilter.Error, every time.
    seeds = [e.values[0].path for e in ENTRIES if e.values[0]]
    originals = [open(p, "rb").read() for p in seeds] or [tga_bytes(PICTURE, rle=True)]
    rng = random.Random(13)
    fds = open_fds()
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", tgafilter.DecodeWarning)
        for i in range(400):
            data = bytearray(rng.choice(originals))
            for _ in range(rng.randint(1, 8)):
                data[rng.randrange(min(len(data), 64 if i % 2 else len(data)))] = rng.randrange(256)
            if i % 5 == 0:
                del data[rng.randrange(len(data)):]
            for call in (lambda: tgafilter.read(bytes(data), max_pixels=1 << 22),
                         lambda: tgafilter.read(bytes(data), alpha=False, max_pixels=1 << 22),
                         lambda: tgafilter.read(bytes(data), rows=(1, 3), max_pixels=1 << 22)):
                try:
                    call()
                except tgafilter.Error:
                    pass
    assert open_fds() == fds


def filter_not_found_message(library) -> str:
    """What tgafilter says, in a fresh process, when TGAFILTER_LIBRARY names `library`."""
    env = dict(os.environ, TGAFILTER_LIBRARY=str(library))
    script = ("import tgafilter\n"
              "try: tgafilter.read(b'')\n"
              "except tgafilter.FilterNotFoundError as e: print(e)\n")
    return subprocess.run([sys.executable, "-c", script], env=env, capture_output=True, text=True,
                          check=True).stdout


def test_missing_filter_library_is_named(tmp_path):
    assert "nothing.so" in filter_not_found_message(tmp_path / "nothing.so")


def test_a_filter_path_that_is_no_library_says_so(tmp_path):
    (tmp_path / "text.so").write_text("hello")
    out = filter_not_found_message(tmp_path / "text.so")
    assert "not a filter library" in out and "text.so" in out


def mapped(indices, entries, first=0, depth=8):
    """Colour-mapped, top row first: 24-bit entries first..first+entries-1 (gray ramp)."""
    h, w = indices.shape
    header = struct.pack("<BBBHHBHHHHBB", 0, 1, 1, first, entries, 24, 0, 0, w, h, depth, 0x20)
    ramp = np.repeat(np.arange(entries, dtype=np.uint8)[:, None], 3, axis=1)
    return header + ramp.tobytes() + indices.astype("<u2" if depth == 16 else np.uint8).tobytes()


COUNTS = [
    ("past-a-short-palette", mapped(np.array([[0, 3, 4, 200]] * 2), 4), 4),
    ("full-palette", mapped(np.arange(256).reshape(16, 16), 256), 0),
    ("map-from-index-2", mapped(np.array([[0, 1, 2, 5, 6]] * 3), 5, first=2), 6),
    ("16-bit-indices", mapped(np.array([[0, 299, 300, 40000]] * 2), 300, depth=16), 4),
]


@pytest.mark.parametrize("name,data,bad", COUNTS, ids=[c[0] for c in COUNTS])
def test_indices_count_unnamed_entries_as_the_rgb_decode_does(name, data, bad):
    counts = []
    for kwargs in ({}, {"indices": True}):
        with warnings.catch_warnings(record=True) as caught:
            warnings.simplefilter("always")
            tgafilter.read(data, **kwargs)
        counts.append(sum(int(str(w.message).split(": ")[1].split()[0]) for w in caught
                          if issubclass(w.category, tgafilter.BadIndexWarning)))
    assert counts == [bad, bad]

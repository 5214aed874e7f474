# SPDX-License-Identifier: MIT
"""What the loader tests share: the corpora, their references (colour and
RGBA), pixbuf pixels."""
import os
import sys
import unittest

import gi

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests", "support"))
from tga_corpus import MANIFEST, Entry, corpus_folders, read_manifest, read_ppm, read_rgba  # noqa: E402,F401

gi.require_version("GdkPixbuf", "2.0")
from gi.repository import GdkPixbuf  # noqa: E402

FORMAT_NAME = "tgafilter"
PIECE_SIZES = (1, 7, 333, 4096, 65536)


def corpus_files(test):
    """Every file of every corpus present; skips the test when none is."""
    files, absent = [], []
    for label, directory in corpus_folders():
        entries = read_manifest(label, directory)
        if entries is None:
            absent.append(f"{label} corpus: no {os.path.join(directory, MANIFEST)}")
            continue
        files += entries
    for why in absent:
        print("skipped:", why)
    if not files:
        test.skipTest("; ".join(absent))
    return files


def _packed(pixbuf, channels):
    """The pixbuf's pixels as packed rows of `channels` (3 RGB, 4 RGBA; 255
    where it has no alpha)."""
    w, h = pixbuf.get_width(), pixbuf.get_height()
    n, stride = pixbuf.get_n_channels(), pixbuf.get_rowstride()
    raw = pixbuf.read_pixel_bytes().get_data()
    rows = []
    for y in range(h):
        row = raw[y * stride:y * stride + w * n]
        if n == channels:
            rows.append(row)
        elif channels == 3:
            rows.append(bytes(b for x in range(w) for b in row[x * n:x * n + 3]))
        else:
            rows.append(b"".join(row[x * n:x * n + 3] + b"\xff" for x in range(w)))
    return b"".join(rows)


def rgb_of(pixbuf):
    """The pixbuf's pixels as packed RGB rows."""
    return _packed(pixbuf, 3)


def rgba_of(pixbuf):
    """The pixbuf's pixels as packed RGBA rows, alpha 255 where it has none."""
    return _packed(pixbuf, 4)


def _first_difference(pixbuf, width, height, have, want, channels, tolerance):
    if (pixbuf.get_width(), pixbuf.get_height()) != (width, height):
        return f"size {pixbuf.get_width()} x {pixbuf.get_height()}, want {width} x {height}"
    for i, (a, b) in enumerate(zip(have, want)):
        c = i % channels
        if abs(a - b) > (0 if c == 3 else tolerance):  # alpha exactly
            x, y = (i // channels) % width, i // channels // width
            return f"pixel ({x}, {y}) channel {c}: have {a}, want {b}"
    return ""


def difference(pixbuf, corpus_file, tolerance=None):
    """'' when the pixbuf holds the reference within the file's tolerance
    (or the one given)."""
    width, height, want = read_ppm(corpus_file.ref)
    tolerance = corpus_file.tolerance if tolerance is None else tolerance
    return _first_difference(pixbuf, width, height, rgb_of(pixbuf), want, 3, tolerance)


def rgba_difference(pixbuf, corpus_file, tolerance=None):
    """'' when the pixbuf holds the file's RGBA reference: colour within the
    file's tolerance (or the one given), alpha exactly; a pixbuf without
    alpha counts as 255 everywhere."""
    width, height, want = read_rgba(corpus_file.alpha.ref)
    tolerance = corpus_file.tolerance if tolerance is None else tolerance
    return _first_difference(pixbuf, width, height, rgba_of(pixbuf), want, 4, tolerance)


def sniffed_elsewhere(corpus_file):
    """True when gdk-pixbuf's content sniffing gives the file to another
    type before any TGA loader is asked (TGA has no magic number)."""
    from gi.repository import Gio
    with open(corpus_file.path, "rb") as f:
        head = f.read(4096)
    guess, uncertain = Gio.content_type_guess(None, head)
    return not uncertain and guess not in ("image/x-tga", "text/plain", "application/gzip",
                                           "application/octet-stream")


def module_file():
    cache = os.environ.get("GDK_PIXBUF_MODULE_FILE", "")
    if not os.path.isfile(cache):
        raise unittest.SkipTest(f"GDK_PIXBUF_MODULE_FILE is not a file: {cache!r}")
    return cache

"""What the loader tests share: the corpora, their references, pixbuf pixels."""
import os
import sys
import unittest

import gi

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests", "support"))
from tga_corpus import MANIFEST, Entry, corpus_folders, read_manifest, read_ppm  # noqa: E402,F401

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


def rgb_of(pixbuf):
    """The pixbuf's pixels as packed RGB rows."""
    w, h = pixbuf.get_width(), pixbuf.get_height()
    n, stride = pixbuf.get_n_channels(), pixbuf.get_rowstride()
    raw = pixbuf.read_pixel_bytes().get_data()
    rows = []
    for y in range(h):
        row = raw[y * stride:y * stride + w * n]
        rows.append(row if n == 3 else bytes(b for x in range(w) for b in row[x * n:x * n + 3]))
    return b"".join(rows)


def difference(pixbuf, corpus_file, tolerance=None):
    """'' when the pixbuf holds the reference within the file's tolerance
    (or the one given)."""
    if tolerance is None:
        tolerance = corpus_file.tolerance
    width, height, want = read_ppm(corpus_file.ref)
    if (pixbuf.get_width(), pixbuf.get_height()) != (width, height):
        return f"size {pixbuf.get_width()} x {pixbuf.get_height()}, want {width} x {height}"
    have = rgb_of(pixbuf)
    for i, (a, b) in enumerate(zip(have, want)):
        if abs(a - b) > tolerance:
            x, y = (i // 3) % width, i // 3 // width
            return f"pixel ({x}, {y}) channel {i % 3}: have {a}, want {b}"
    return ""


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

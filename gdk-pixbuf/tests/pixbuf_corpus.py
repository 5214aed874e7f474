"""What the loader tests share: the corpora, their references, pixbuf pixels."""
import os
import unittest

import gi

gi.require_version("GdkPixbuf", "2.0")
from gi.repository import GdkPixbuf  # noqa: E402

FORMAT_NAME = "tgafilter"
PIECE_SIZES = (1, 7, 333, 4096, 65536)


class CorpusFile:
    def __init__(self, directory, row):
        self.name = row["name"]
        self.path = os.path.join(directory, self.name)
        self.ref = os.path.join(directory, row["ref"]) if row.get("ref") else None
        self.decodes = row.get("expect", "decode") == "decode"
        # The references round 5-bit channels their own way: 1 either side.
        self.tolerance = 1 if "5-bit channels" in row.get("notes", "") else 0


def corpora():
    """(label, directory) of each corpus the build names, present or not."""
    return [(label, os.environ.get(var, ""))
            for label, var in (("project", "TGA_PROJECT_CORPUS_DIR"),
                               ("shared", "TGA_SHARED_CORPUS_DIR"))]


def corpus_files(test):
    """Every file of every corpus present; skips the test when none is."""
    files, absent = [], []
    for label, directory in corpora():
        manifest = os.path.join(directory, "manifest.tsv")
        if not directory or not os.path.isfile(manifest):
            absent.append(f"{label} corpus: no {manifest}")
            continue
        with open(manifest, encoding="utf-8") as f:
            header = f.readline().rstrip("\n").split("\t")
            for line in f:
                row = dict(zip(header, line.rstrip("\n").split("\t")))
                if row.get("name"):
                    files.append(CorpusFile(directory, row))
    for why in absent:
        print("skipped:", why)
    if not files:
        test.skipTest("; ".join(absent))
    return files


def read_ppm(path):
    """(width, height, RGB bytes) of a binary PPM or PGM, gray widened."""
    with open(path, "rb") as f:
        data = f.read()
    fields, at = [], 0
    while len(fields) < 4:
        while data[at:at + 1].isspace():
            at += 1
        if data[at:at + 1] == b"#":
            at = data.index(b"\n", at)
            continue
        end = at
        while not data[end:end + 1].isspace():
            end += 1
        fields.append(data[at:end])
        at = end
    magic, width, height = fields[0], int(fields[1]), int(fields[2])
    pixels = data[at + 1:]
    if magic == b"P5":
        pixels = bytes(b for v in pixels for b in (v, v, v))
    return width, height, pixels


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


def difference(pixbuf, corpus_file):
    """'' when the pixbuf holds the reference within the file's tolerance."""
    width, height, want = read_ppm(corpus_file.ref)
    if (pixbuf.get_width(), pixbuf.get_height()) != (width, height):
        return f"size {pixbuf.get_width()} x {pixbuf.get_height()}, want {width} x {height}"
    have = rgb_of(pixbuf)
    for i, (a, b) in enumerate(zip(have, want)):
        if abs(a - b) > corpus_file.tolerance:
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

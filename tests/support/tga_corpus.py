"""The corpora of real TGA files for the Python tests and scripts, read as
tests/support/corpus.cpp reads them for the C++ ones: NAME.tga,
refs/NAME.ppm and manifest.tsv in each folder."""
import os

# (label, environment variable naming its folder); ctest sets both.
CORPORA = (("project", "TGA_PROJECT_CORPUS_DIR"), ("shared", "TGA_SHARED_CORPUS_DIR"))
MANIFEST = "manifest.tsv"


class Entry:
    """One manifest row: the file, what a decoder should make of it, its reference."""

    def __init__(self, corpus, folder, row):
        self.corpus = corpus
        self.row = row
        self.name = row["name"]
        self.path = os.path.join(folder, self.name)
        self.expect = row.get("expect", "decode")
        self.ref = os.path.join(folder, row["ref"]) if row.get("ref") else None
        self.notes = row.get("notes", "")

    @property
    def decodes(self):
        return self.expect == "decode"

    @property
    def tolerance(self):
        # Decoders widen 5-bit channels in two ways that differ by 1.
        return 1 if "5-bit channels" in self.notes else 0


def corpus_folders(defaults=None):
    """(label, folder) of each corpus, from the environment, else from
    `defaults` (a dict by label); the folder may be absent or empty."""
    defaults = defaults or {}
    return [(label, os.environ.get(variable) or defaults.get(label, ""))
            for label, variable in CORPORA]


def read_manifest(label, folder):
    """The entries of the corpus in `folder`, in manifest order; None when it
    has no manifest (the corpus is not on this machine)."""
    manifest = os.path.join(folder, MANIFEST)
    if not folder or not os.path.isfile(manifest):
        return None
    with open(manifest, encoding="utf-8") as f:
        header = f.readline().rstrip("\n").split("\t")
        rows = [dict(zip(header, line.rstrip("\n").split("\t"))) for line in f]
    return [Entry(label, folder, row) for row in rows if row.get("name")]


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
    magic, width, height, top = fields[0], int(fields[1]), int(fields[2]), fields[3]
    if magic not in (b"P5", b"P6") or top != b"255":
        raise ValueError(f"{path}: not an 8-bit binary PPM or PGM")
    pixels = data[at + 1:]
    if magic == b"P5":
        pixels = bytes(b for v in pixels[:width * height] for b in (v, v, v))
    return width, height, pixels[:width * height * 3]


def find_picture(rows, screen_width, screen_height, width, height, picture):
    """(x, y) where the whole RGB picture lies in a screen's RGB rows, or None."""
    stride, line = screen_width * 3, width * 3
    first = picture[:line]
    for y in range(screen_height - height + 1):
        at = rows.find(first, y * stride, (y + 1) * stride)
        while at >= 0 and at % 3:
            at = rows.find(first, at + 1, (y + 1) * stride)
        if at < 0:
            continue
        x = (at - y * stride) // 3
        if x + width <= screen_width and all(
                rows[(y + r) * stride + x * 3:(y + r) * stride + x * 3 + line] ==
                picture[r * line:(r + 1) * line] for r in range(height)):
            return x, y
    return None

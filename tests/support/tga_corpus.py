# SPDX-License-Identifier: MIT
"""The corpora of real TGA files for the Python tests and scripts, read as
tests/support/corpus.cpp reads them for the C++ ones: NAME.tga,
refs/NAME.ppm and manifest.tsv in each folder, and the RGBA references
alpha/NAME.pam with alpha/manifest.tsv."""
import os
import subprocess
import sys

# The one PPM and PGM reader, the corpus remaker's (no __pycache__ beside the corpus).
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "corpus", "helpers"))
_writes_bytecode, sys.dont_write_bytecode = sys.dont_write_bytecode, True
import pnm  # noqa: E402
sys.dont_write_bytecode = _writes_bytecode

# (label, environment variable naming its folder); ctest sets both.
CORPORA = (("project", "TGA_PROJECT_CORPUS_DIR"), ("shared", "TGA_SHARED_CORPUS_DIR"))
MANIFEST = "manifest.tsv"
ALPHA = "alpha"  # the RGBA references' folder inside a corpus

# Which rule decided what a file's alpha means (alpha/manifest.tsv's decided_by).
DECIDERS = ("stores-none", "extension-opaque", "extension-stored", "descriptor-opaque", "descriptor-stored")
PREMULTIPLIED = 4  # the extension area's attributes type for premultiplied alpha

# PAM tuple types and their channels.
TUPLE_DEPTHS = {"RGB_ALPHA": 4, "GRAYSCALE_ALPHA": 2, "RGB": 3, "GRAYSCALE": 1}


class AlphaReference:
    """A file's row of alpha/manifest.tsv: which rule decided, and its RGBA reference."""

    def __init__(self, folder, row):
        self.row = row
        self.decided_by = row["decided_by"]
        self.has_alpha = row.get("has_alpha") == "1"
        self.alpha_min = _number(row.get("alpha_min"))
        self.alpha_max = _number(row.get("alpha_max"))
        self.ext_attributes_type = _number(row.get("ext_attributes_type"))  # None without an extension area
        self.ref = os.path.join(folder, row["ref"]) if row.get("ref", "-") != "-" else None

    @property
    def premultiplied(self):
        return self.decided_by == "extension-stored" and self.ext_attributes_type == PREMULTIPLIED


def _number(text):
    return int(text) if text and text.isdigit() else None


def _read_tsv(path):
    with open(path, encoding="utf-8") as f:
        header = f.readline().rstrip("\n").split("\t")
        return [dict(zip(header, line.rstrip("\n").split("\t"))) for line in f]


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
        self.alpha = None  # its AlphaReference, where alpha/manifest.tsv has a row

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
    entries = [Entry(label, folder, row) for row in _read_tsv(manifest) if row.get("name")]
    for row in read_alpha_manifest(folder) or []:
        for e in entries:
            if e.name == row.get("name"):
                e.alpha = AlphaReference(os.path.join(folder, ALPHA), row)
    return entries


def read_alpha_manifest(folder):
    """The rows of the corpus's alpha/manifest.tsv; None when it has none."""
    manifest = os.path.join(folder, ALPHA, MANIFEST)
    if not folder or not os.path.isfile(manifest):
        return None
    return [row for row in _read_tsv(manifest) if row.get("name")]


def alpha_manifest_problems(folder, entries):
    """What is wrong with the corpus's alpha/manifest.tsv: a file that decodes
    without a row, a row for no file, an unknown rule, a has_alpha that is not
    the rule's, an opaque row whose alpha is not 255, a reference missing."""
    rows = read_alpha_manifest(folder)
    if rows is None:
        return [f"no {os.path.join(folder, ALPHA, MANIFEST)}"]
    problems = []
    names = {e.name for e in entries}
    problems += [f"{r['name']}: in {ALPHA}/{MANIFEST}, but not in the set" for r in rows if r["name"] not in names]
    for e in entries:
        a = e.alpha
        if a is None:
            if e.decodes:
                problems.append(f"{e.name}: no row in {ALPHA}/{MANIFEST}")
            continue
        if a.decided_by not in DECIDERS:
            problems.append(f"{e.name}: decided_by is {a.decided_by!r}")
        elif a.has_alpha != a.decided_by.endswith("-stored"):
            problems.append(f"{e.name}: has_alpha is {a.row.get('has_alpha')} for {a.decided_by}")
        if a.alpha_min is None or a.alpha_max is None or a.alpha_min > a.alpha_max:
            problems.append(f"{e.name}: alpha from {a.row.get('alpha_min')} to {a.row.get('alpha_max')}")
        elif not a.has_alpha and a.alpha_min != 255:
            problems.append(f"{e.name}: no alpha channel, but alpha from {a.alpha_min}")
        if not a.ref or not os.path.isfile(a.ref):
            problems.append(f"{e.name}: no RGBA reference")
    return problems


def read_ppm(path):
    """(width, height, RGB bytes) of a binary PPM or PGM of maxval 255, gray widened."""
    with open(path, "rb") as f:
        data = f.read()
    for magic in (b"P6", b"P5"):
        found = pnm.read(data, magic, only_255=True)
        if found:
            width, height, pixels = found
            if magic == b"P5":
                pixels = bytes(b for v in pixels for b in (v, v, v))
            return width, height, pixels
    raise ValueError(f"{path}: not an 8-bit binary PPM or PGM")


def parse_pam(data, what="PAM"):
    """(width, height, tuple type, pixels) of binary PAM bytes of maxval 255;
    ValueError naming `what` for anything else."""
    lines, at = [], 0
    while True:
        end = data.find(b"\n", at)
        if end < 0:
            raise ValueError(f"{what}: " + ("not a PAM file (no P7 line)" if not lines else
                                            "the header has no ENDHDR line"))
        line = data[at:end].decode("latin-1")
        at = end + 1
        if not lines and line != "P7":
            raise ValueError(f"{what}: not a PAM file (no P7 line)")
        if line == "ENDHDR":
            break
        if line and not line.startswith("#"):
            lines.append(line)
    fields = dict((line.split(None, 1) + [""])[:2] for line in lines[1:])
    counts = {}
    for key in ("WIDTH", "HEIGHT", "DEPTH", "MAXVAL"):
        if not fields.get(key, "").strip().isdigit():
            raise ValueError(f"{what}: no number for {key}")
        counts[key] = int(fields[key])
    if counts["MAXVAL"] != 255:
        raise ValueError(f"{what}: MAXVAL {counts['MAXVAL']}, not 255")
    tuple_type = fields.get("TUPLTYPE", "").strip()
    if TUPLE_DEPTHS.get(tuple_type) != counts["DEPTH"]:
        raise ValueError(f"{what}: DEPTH {counts['DEPTH']} for TUPLTYPE {tuple_type!r}")
    width, height = counts["WIDTH"], counts["HEIGHT"]
    pixels = data[at:]
    if len(pixels) != width * height * counts["DEPTH"]:
        raise ValueError(f"{what}: {len(pixels)} bytes of pixels, want {width * height * counts['DEPTH']}")
    return width, height, tuple_type, pixels


def read_pam(path):
    """(width, height, tuple type, pixels) of a binary PAM file of maxval 255."""
    with open(path, "rb") as f:
        return parse_pam(f.read(), path)


def read_rgba(path):
    """(width, height, RGBA bytes) of an RGBA reference (or any PAM: gray
    widened, alpha 255 where it has none)."""
    width, height, tuple_type, pixels = read_pam(path)
    depth = TUPLE_DEPTHS[tuple_type]
    if depth == 4:
        return width, height, pixels
    out = bytearray()
    for i in range(0, len(pixels), depth):
        px = pixels[i:i + depth]
        out += (px[:1] * 3 if depth < 3 else px[:3]) + (px[-1:] if depth % 2 == 0 else b"\xff")
    return width, height, bytes(out)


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


def largest_opaque(entries, most_width, most_height, skip=lambda entry: False):
    """The largest file without an alpha channel that decodes, needs no
    tolerance and fits in most_width x most_height (for a viewer's window),
    or None."""
    best = None
    for f in entries:
        if not f.decodes or f.tolerance or f.alpha is None or f.alpha.has_alpha or skip(f):
            continue
        w, h, _ = read_ppm(f.ref)
        if w <= most_width and h <= most_height and (best is None or w * h > best[0]):
            best = (w * h, f)
    return best[1] if best else None


def stop_viewer(viewer):
    """Ends a viewer process a test started; gives the end of what it said
    on its standard error."""
    viewer.terminate()
    try:
        _, err = viewer.communicate(timeout=10)
    except subprocess.TimeoutExpired:
        viewer.kill()
        _, err = viewer.communicate()
    return err.decode(errors="replace")[-2000:]

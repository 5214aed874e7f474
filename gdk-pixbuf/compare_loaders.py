#!/usr/bin/python3
# SPDX-License-Identifier: MIT
"""gdk-pixbuf's built-in TGA loader beside our module, each file in its own
process through Pixbuf.new_from_file.

  compare_loaders.py corpus BUILD_DIR CORPUS_DIR...   exact / within 1 / wrong / refused, for the
                                                      colour and for the RGBA references
  compare_loaders.py time BUILD_DIR FILE.tga...       seconds and peak memory (/usr/bin/time -v),
                                                      both loaders on one row, with their ratios

The built-in side uses the system's loaders.cache; ours, the same cache with
the built-in TGA entry replaced by the built module (what a user who follows
the README has), so other loaders still sniff what they sniff.
"""
import os
import re
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "tests"))
from pixbuf_corpus import read_manifest  # noqa: E402

QUERY = "/usr/lib/x86_64-linux-gnu/gdk-pixbuf-2.0/gdk-pixbuf-query-loaders"
# One line for the colour, one for the RGBA reference (alpha exactly).
LOAD = """
import sys
sys.path.insert(0, sys.argv[3])
from pixbuf_corpus import GdkPixbuf, difference, read_manifest, rgba_difference
from gi.repository import GLib
f = next(e for e in read_manifest("", sys.argv[1]) if e.name == sys.argv[2])
try:
    pixbuf = GdkPixbuf.Pixbuf.new_from_file(f.path)
except GLib.Error as e:
    print("refused", e.message)
    print("refused")
    sys.exit(0)
for diff in (difference, rgba_difference):
    if f.alpha is None and diff is rgba_difference:
        print("refused: no RGBA reference")
    elif not diff(pixbuf, f, 0):
        print("exact")
    else:
        print("within 1" if not diff(pixbuf, f, 1) else "wrong", diff(pixbuf, f, 1))
"""
KINDS = ("exact", "within 1", "wrong", "refused")
COMPARED = ("colour", "RGBA")


def caches(build, work):
    """{label: loaders.cache path} for the built-in loader and ours."""
    system = subprocess.run([QUERY], capture_output=True, text=True, check=True).stdout
    module = os.path.join(build, "gdk-pixbuf", "libpixbufloader-tgafilter.so")
    ours = subprocess.run([QUERY, module], capture_output=True, text=True, check=True).stdout
    entries = system.split("\n\n")
    without_tga = [e for e in entries if "libpixbufloader-tga.so" not in e]
    ours_entry = [e for e in ours.split("\n\n") if "tgafilter" in e]
    out = {}
    for label, text in (("built-in", system), ("tgafilter", "\n\n".join(without_tga + ours_entry))):
        path = os.path.join(work, label + ".cache")
        with open(path, "w") as f:
            f.write(text.rstrip("\n") + "\n\n")  # a blank line ends each entry
        out[label] = path
    return out


def corpus(build, dirs):
    tests = os.path.join(os.path.dirname(os.path.abspath(__file__)), "tests")
    with tempfile.TemporaryDirectory() as work:
        for label, cache in caches(build, work).items():
            for d in dirs:
                entries = read_manifest("", d)
                if entries is None:
                    print(f"{d}: no manifest, skipped")
                    continue
                counts = {c: dict.fromkeys(KINDS, 0) for c in COMPARED}
                for e in entries:
                    if not e.decodes:
                        continue
                    run = subprocess.run(
                        ["/usr/bin/python3", "-c", LOAD, d, e.name, tests],
                        env=dict(os.environ, GDK_PIXBUF_MODULE_FILE=cache, PYTHONDONTWRITEBYTECODE="1"),
                        capture_output=True, text=True)
                    lines = run.stdout.strip().splitlines()
                    if len(lines) != len(COMPARED):
                        lines = [f"refused (crashed: {run.returncode})"] * len(COMPARED)
                    for compared, out in zip(COMPARED, lines):
                        kind = next(k for k in KINDS if out.startswith(k))
                        counts[compared][kind] += 1
                        if kind != "exact":
                            print(f"  {label}: {e.name}: {compared}: {out[:150]}")
                print(f"{label} on {d}: " + "; ".join(
                    f"{c}: " + ", ".join(f"{counts[c][k]} {k}" for k in KINDS) for c in COMPARED))


RUNS = 3  # the median of these is shown

# Python and GdkPixbuf alone, loading nothing: what every run costs before a loader.
BASELINE = ("import gi; gi.require_version('GdkPixbuf', '2.0');"
            "from gi.repository import GdkPixbuf")
LOAD_WHOLE = BASELINE + ("; import sys; p = GdkPixbuf.Pixbuf.new_from_file(sys.argv[1]);"
                         "print(p.get_width(), p.get_height())")


def measure(code, args, cache):
    """(seconds, peak MB, failure or "") of one process, from /usr/bin/time -v."""
    run = subprocess.run(["/usr/bin/time", "-v", "/usr/bin/python3", "-c", code, *args],
                         env=dict(os.environ, GDK_PIXBUF_MODULE_FILE=cache),
                         capture_output=True, text=True)
    wall = re.search(r"Elapsed \(wall clock\) time.*: (?:(\d+):)?(\d+):([\d.]+)", run.stderr)
    rss = re.search(r"Maximum resident set size \(kbytes\): (\d+)", run.stderr)
    h, m, s = (float(x or 0) for x in wall.groups())
    failed = "" if run.returncode == 0 else run.stderr.strip().splitlines()[0][:80]
    return h * 3600 + m * 60 + s, int(rss.group(1)) / 1024, failed


def median(values):
    return sorted(values)[len(values) // 2]


def timing(build, files):
    with tempfile.TemporaryDirectory() as work:
        cs = caches(build, work)
        print(f"median of {RUNS} runs, each in its own process; ratio: built-in / tgafilter")
        print("| file | bytes | built-in s | tgafilter s | ratio | built-in peak MB | tgafilter peak MB | ratio |")
        print("|---|---:|---:|---:|---:|---:|---:|---:|")
        rows = [("(python + GdkPixbuf, no load)", BASELINE, [])] + \
               [(os.path.basename(p), LOAD_WHOLE, [p]) for p in files]
        for name, code, args in rows:
            cells = {}
            for label, cache in cs.items():
                runs = [measure(code, args, cache) for _ in range(RUNS)]
                failed = next((r[2] for r in runs if r[2]), "")
                cells[label] = (median([r[0] for r in runs]), median([r[1] for r in runs]), failed)
            (bs, bm, bf), (ts, tm, tf) = cells["built-in"], cells["tgafilter"]
            size = os.path.getsize(args[0]) if args else 0
            print(f"| {name} | {size} | {bs:.2f} | {ts:.2f} | {bs / ts:.1f} | {bm:.0f} | {tm:.0f} | {bm / tm:.1f} |")
            for label, failure in (("built-in", bf), ("tgafilter", tf)):
                if failure:
                    print(f"  {label} failed on {name}: {failure}")


if __name__ == "__main__":
    if len(sys.argv) < 4 or sys.argv[1] not in ("corpus", "time"):
        print(__doc__)
        sys.exit(2)
    (corpus if sys.argv[1] == "corpus" else timing)(sys.argv[2], sys.argv[3:])

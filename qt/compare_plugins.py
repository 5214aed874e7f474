#!/usr/bin/python3
# SPDX-License-Identifier: MIT
"""Qt's own TGA plugin (libqtga.so), KDE's (kimg_tga.so, Qt 5 only in
Debian 12) and ours, each alone in Qt's search path, through QImageReader
(the build's qt5_read and qt6_read), every file in its own process.

  compare_plugins.py corpus BUILD_DIR CORPUS_DIR...   exact / within 1 / wrong / refused (colour), and RGBA exact
  compare_plugins.py time BUILD_DIR FILE.tga...       seconds and peak memory of a whole read and of a
                                                      256 x 256 thumbnail (median of 3, /usr/bin/time)
"""
import os
import statistics
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "support"))
from tga_corpus import read_manifest  # noqa: E402

SYSTEM = "/usr/lib/x86_64-linux-gnu/qt{major}/plugins/imageformats/{name}"
KINDS = ("exact", "within 1", "wrong", "refused")
THUMB = "256x256"


def plugins(build):
    """(Qt major, label, plugin path, qt_read) for each plugin on this machine."""
    out = []
    for major in (5, 6):
        reader = os.path.join(build, "qt", "tests", f"qt{major}_read")
        if not os.path.exists(reader):
            continue
        for label, path in (("Qt's", SYSTEM.format(major=major, name="libqtga.so")),
                            ("KDE's", SYSTEM.format(major=major, name="kimg_tga.so")),
                            ("tgafilter", os.path.join(build, "qt", f"qt{major}", "imageformats",
                                                       "imageformat-tgafilter.so"))):
            if os.path.exists(path):
                out.append((major, label, path, reader))
    return out


def read_pam(path):
    with open(path, "rb") as f:
        data = f.read()
    head, _, pixels = data.partition(b"ENDHDR\n")
    fields = dict(line.split(b" ", 1) for line in head.split(b"\n")[1:] if b" " in line)
    return int(fields[b"WIDTH"]), int(fields[b"HEIGHT"]), pixels


def read_pnm(path):
    """(width, height, channels, bytes) of P6 or P7 references."""
    if path.endswith(".pam"):
        w, h, px = read_pam(path)
        return w, h, 4, px
    from tga_corpus import read_ppm
    w, h, px = read_ppm(path)
    return w, h, 3, px


def worst(have, want):
    return max((abs(a - b) for a, b in zip(have, want)), default=0)


def run_read(reader, plugin, args):
    env = {k: v for k, v in os.environ.items() if k != "QT_PLUGIN_PATH"}
    return subprocess.run([reader, "--only-plugin", plugin] + args, capture_output=True, text=True,
                          env=env, timeout=600)


def corpus(build, dirs):
    print("| corpus | Qt | plugin | " + " | ".join(KINDS) + " | RGBA exact |")
    print("|---|---|---|" + "---:|" * (len(KINDS) + 1))
    for folder in dirs:
        entries = [e for e in (read_manifest("", folder) or []) if e.decodes]
        for major, label, plugin, reader in plugins(build):
            counts = dict.fromkeys(KINDS, 0)
            rgba_exact = 0
            with tempfile.TemporaryDirectory() as out:
                for e in entries:
                    run = run_read(reader, plugin, ["--out", out, e.path])
                    first = run.stdout.split("\n")[0].split("\t")
                    pam = os.path.join(out, e.name[:-4] + ".pam")
                    if run.returncode != 0 or first[1:2] != ["ok"] or not os.path.exists(pam):
                        counts["refused"] += 1
                        continue
                    w, h, px = read_pam(pam)
                    os.remove(pam)
                    rw, rh, _, ref = read_pnm(e.ref)
                    rgb = bytes(b for i, b in enumerate(px) if i % 4 != 3)
                    if (w, h) != (rw, rh):
                        counts["wrong"] += 1
                        continue
                    d = worst(rgb, ref)
                    counts["exact" if d == 0 else "within 1" if d <= 1 else "wrong"] += 1
                    alpha_ref = os.path.join(folder, "alpha", e.name[:-4] + ".pam")
                    if os.path.exists(alpha_ref) and read_pam(alpha_ref)[2] == px:
                        rgba_exact += 1
            name = os.path.relpath(folder) if not os.path.isabs(folder) else folder
            print(f"| {name} ({len(entries)} files) | {major} | {label} | "
                  + " | ".join(str(counts[k]) for k in KINDS) + f" | {rgba_exact} |")


def measure(reader, plugin, args, repeat=3):
    """Median seconds and peak MB of qt_read, and what it said of the file."""
    times, peaks, said = [], [], ""
    for _ in range(repeat):
        with tempfile.NamedTemporaryFile("r") as log:
            env = {k: v for k, v in os.environ.items() if k != "QT_PLUGIN_PATH"}
            run = subprocess.run(["/usr/bin/time", "-o", log.name, "-f", "%e %M", reader, "--only-plugin",
                                  plugin] + args, capture_output=True, text=True, env=env, timeout=1200)
            seconds, kib = log.read().split()[-2:]
        times.append(float(seconds))
        peaks.append(int(kib) / 1024)
        said = run.stdout.split("\n")[0].split("\t")[1] if run.stdout else "crashed"
    return statistics.median(times), statistics.median(peaks), said


def timing(build, files):
    print("| file | read | Qt | plugin | result | s | peak MB |")
    print("|---|---|---|---|---|---:|---:|")
    for path in files:
        for what, args in (("whole", [path]), (f"thumbnail {THUMB}", ["--scaled", THUMB, path])):
            for major, label, plugin, reader in plugins(build):
                s, mb, said = measure(reader, plugin, args)
                print(f"| {os.path.basename(path)} ({os.path.getsize(path)} bytes) | {what} | {major} | {label} | "
                      f"{said} | {s:.2f} | {mb:.0f} |")


def main():
    if len(sys.argv) < 4 or sys.argv[1] not in ("corpus", "time"):
        print(__doc__, file=sys.stderr)
        return 2
    (corpus if sys.argv[1] == "corpus" else timing)(sys.argv[2], sys.argv[3:])
    return 0


if __name__ == "__main__":
    sys.exit(main())

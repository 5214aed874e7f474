#!/usr/bin/python3
# SPDX-License-Identifier: MIT
"""What the decode sandbox costs: tgaview convert with and without
--no-sandbox, side by side in one run, the two taking turns (A B A B ...),
one warm-up each, medians of wall-clock seconds, printed with their ratio.

usage: sandbox_bench.py BUILD [ROUNDS] [SMALL_FILES]
  BUILD: a build folder holding tgaview (e.g. build/release)
  1. a 4096 x 4096 photo-like run-length file (bench/png/make_photo.py) to PNG;
  2. SMALL_FILES small files (64 x 64, raw and run-length, top- and
     bottom-first; default 300) to PNG in one batch, on every core and on
     one (-j 1), and the cost a file.
"""

import os
import statistics
import struct
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))


def small_tga(path, i):
    """64 x 64 24-bit, a gradient varied by i; every fourth one run-length."""
    w = h = 64
    rle = i % 4 == 0
    top = i % 2 == 0
    rows = []
    for y in range(h):
        rows.append(bytes(((x * 4 + i) & 255, (y * 4) & 255, (x + y + i) & 255)[c]
                          for x in range(w) for c in range(3)))
    data = b""
    for row in rows:
        if rle:  # raw packets of up to 128 pixels
            for x in range(0, w, 128):
                n = min(128, w - x)
                data += bytes([n - 1]) + row[x * 3:(x + n) * 3]
        else:
            data += row
    header = struct.pack("<BBBHHBHHHHBB", 0, 0, 10 if rle else 2, 0, 0, 0, 0, 0, w, h, 24,
                         0x20 if top else 0)
    with open(path, "wb") as f:
        f.write(header + data)


def timed(cmd):
    """Wall-clock and CPU seconds (the program's and its workers')."""
    t0 = time.perf_counter()
    p = subprocess.Popen(cmd, stdout=subprocess.DEVNULL)
    _, status, usage = os.wait4(p.pid, 0)
    wall = time.perf_counter() - t0
    p.returncode = os.waitstatus_to_exitcode(status)
    if p.returncode:
        sys.exit(f"{cmd[0]} failed: {p.returncode}")
    return wall, usage.ru_utime + usage.ru_stime


def side_by_side(name, base, rounds, per=1):
    runs = {"sandboxed": [], "--no-sandbox": []}
    for r in range(rounds + 1):
        for label, extra in (("sandboxed", []), ("--no-sandbox", ["--no-sandbox"])):
            t = timed(base + extra)
            if r:  # the first round warms up
                runs[label].append(t)
    def med(label, i):
        return statistics.median(t[i] for t in runs[label])
    a, b = med("sandboxed", 0), med("--no-sandbox", 0)
    ca, cb = med("sandboxed", 1), med("--no-sandbox", 1)
    line = (f"{name:40s} wall {a:7.3f} / {b:7.3f} s = {a / b:5.3f}"
            f"   CPU {ca:7.3f} / {cb:7.3f} s = {ca / cb:5.3f}")
    if per > 1:
        line += f"   wall {1000 * (a - b) / per:+.2f} ms, CPU {1000 * (ca - cb) / per:+.2f} ms a file"
    print(line, flush=True)


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    build = sys.argv[1]
    rounds = int(sys.argv[2]) if len(sys.argv) > 2 else 5
    count = int(sys.argv[3]) if len(sys.argv) > 3 else 300
    tgaview = os.path.join(build, "tgaview")
    with tempfile.TemporaryDirectory() as work:
        photo = os.path.join(work, "photo4096.tga")
        subprocess.run([sys.executable, os.path.join(HERE, "..", "png", "make_photo.py"), photo], check=True)
        small = os.path.join(work, "small")
        os.mkdir(small)
        names = []
        for i in range(count):
            names.append(os.path.join(small, f"s{i:04d}.tga"))
            small_tga(names[-1], i)
        out = os.path.join(work, "out")
        print(f"sandboxed / --no-sandbox, medians of {rounds} rounds each; {os.cpu_count()} cores", flush=True)
        side_by_side("4096 x 4096 photo to PNG", [tgaview, "convert", "-q", photo, "-o", out + ".png"], rounds)
        side_by_side(f"{count} files of 64 x 64 to PNG, every core",
                     [tgaview, "convert", "-q", "--outdir", out] + names, rounds, count)
        side_by_side(f"{count} files of 64 x 64 to PNG, -j 1",
                     [tgaview, "convert", "-q", "-j", "1", "--outdir", out] + names, rounds, count)


if __name__ == "__main__":
    main()

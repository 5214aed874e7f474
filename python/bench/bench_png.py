#!/usr/bin/python3
# SPDX-License-Identifier: MIT
"""tgafilter.write_png beside Pillow's PNG writer in one process, and tgafilter.dask.to_png as it was and as it is.

    PYTHONPATH=build/default/python /usr/bin/python3 python/bench/bench_png.py [--tga FILE] [--side 4096]

1. The picture: FILE, else a photo-like SIDE x SIDE one made by
   bench/png/make_photo.py (in a temporary folder, removed afterwards).
2. Writers, on the decoded array as RGB, RGBA (an alpha ramp added) and
   gray, best of --repeat alternating runs: Pillow's (Image.fromarray(a)
   .save(f, "PNG"), its default level 6), tgafilter.write_png (level 4 on
   every core this process may use) and tgafilter.write_png on one thread.
   Prints seconds, MB/s, bytes and the ratios; every file is read back by
   Pillow, and by libpng through netpbm's pngtopam where it is installed,
   and must equal the array.
3. tgafilter.dask.to_png of the file with Dask's synchronous scheduler,
   beside the conversion it made before (the decode, then Pillow's writer
   into a temporary file renamed into place), alternating; the ratio.
"""

import argparse
import os
import shutil
import subprocess
import sys
import tempfile
import time

import dask
import numpy as np
from PIL import Image

import tgafilter
import tgafilter.dask

HERE = os.path.dirname(os.path.abspath(__file__))
PROJECT = os.path.dirname(os.path.dirname(HERE))
MAKE_PHOTO = os.path.join(PROJECT, "bench", "png", "make_photo.py")


def pillow_write(pixels: np.ndarray, path: str) -> None:
    Image.fromarray(pixels).save(path, format="PNG")


def ours(pixels: np.ndarray, path: str) -> None:
    tgafilter.write_png(path, pixels)


def ours_one_thread(pixels: np.ndarray, path: str) -> None:
    tgafilter.write_png(path, pixels, threads=1)


def pillow_pixels(path: str) -> np.ndarray:
    with Image.open(path) as im:
        im.load()
        return np.asarray(im)


def libpng_pixels(path: str) -> np.ndarray:
    """As libpng reads it, through netpbm's pngtopam; None without it. Alpha
    comes always (255 where the file has none) and is dropped when opaque."""
    if shutil.which("pngtopam") is None:
        return None
    data = subprocess.run(["pngtopam", "-alphapam", str(path)], capture_output=True, check=True).stdout
    header, _, body = data.partition(b"ENDHDR\n")
    fields = dict(line.split(b" ", 1) for line in header.splitlines()[1:])
    width, height, depth = (int(fields[k]) for k in (b"WIDTH", b"HEIGHT", b"DEPTH"))
    pixels = np.frombuffer(body, np.uint8, width * height * depth).reshape(height, width, depth)
    return pixels


def check(path: str, want: np.ndarray, who: str) -> None:
    channels = want.shape[2] if want.ndim == 3 else 1
    got = pillow_pixels(path)
    if not np.array_equal(got, want):
        sys.exit(f"bench_png: {who}'s file does not read back equal through Pillow")
    got = libpng_pixels(path)
    if got is None:
        return
    if channels in (1, 3):  # the alpha that pngtopam adds must be opaque
        got, alpha = got[:, :, :-1], got[:, :, -1]
        got = got[:, :, 0] if channels == 1 else got
        if not (alpha == 255).all():
            sys.exit(f"bench_png: {who}'s file has alpha through libpng")
    if not np.array_equal(got, want):
        sys.exit(f"bench_png: {who}'s file does not read back equal through libpng")


def best_of(runs: int, fns, *args) -> list:
    """The best time of each function, run in turn `runs` times (so that all see the same machine)."""
    times = [[] for _ in fns]
    for _ in range(runs):
        for i, fn in enumerate(fns):
            t0 = time.perf_counter()
            fn(*args[i])
            times[i].append(time.perf_counter() - t0)
    return [min(t) for t in times]


def writers(pixels: np.ndarray, label: str, tmp: str, repeat: int) -> None:
    names = ["Pillow", "tgafilter", "tgafilter, 1 thread"]
    fns = [pillow_write, ours, ours_one_thread]
    paths = [os.path.join(tmp, f"{i}.png") for i in range(len(fns))]
    seconds = best_of(repeat, fns, *[(pixels, p) for p in paths])
    mb = pixels.nbytes / 1e6
    print(f"{label}: {pixels.shape}, {mb:.1f} MB")
    for name, path, s in zip(names, paths, seconds):
        check(path, pixels, name)
        size = os.path.getsize(path)
        print(f"  {name:22s} {s:7.3f} s {mb / s:8.1f} MB/s {size:11d} bytes   "
              f"Pillow/this: time {seconds[0] / s:5.2f}, size {os.path.getsize(paths[0]) / size:5.3f}")


def to_png_before(path: str, out: str) -> None:
    """The conversion tgafilter.dask.to_png made before: the decode, then Pillow's writer."""
    pixels = tgafilter.read(path)
    fd, tmp = tempfile.mkstemp(prefix=".", suffix=".png.part", dir=out)
    with os.fdopen(fd, "wb") as f:
        Image.fromarray(pixels).save(f, format="PNG")
    os.replace(tmp, os.path.join(out, os.path.splitext(os.path.basename(path))[0] + ".png"))


def to_png_now(path: str, out: str) -> None:
    tgafilter.dask.to_png([path], out, overwrite=True)


def conversions(path: str, tmp: str, repeat: int) -> None:
    outs = [os.path.join(tmp, "before"), os.path.join(tmp, "now")]
    for o in outs:
        os.makedirs(o)
    with dask.config.set(scheduler="synchronous"):
        before, now = best_of(repeat, [to_png_before, to_png_now], (path, outs[0]), (path, outs[1]))
    png = os.path.join(outs[1], os.path.splitext(os.path.basename(path))[0] + ".png")
    check(png, tgafilter.read(path), "to_png")
    print(f"tgafilter.dask.to_png of {os.path.basename(path)}: before (Pillow's writer) {before:.3f} s, "
          f"now {now:.3f} s: {before / now:.2f} times faster")


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--tga", help="the TGA file (default: a photo-like one made here)")
    parser.add_argument("--side", type=int, default=4096, help="side of the made picture (default 4096)")
    parser.add_argument("--repeat", type=int, default=3, help="runs of each (default 3)")
    args = parser.parse_args()
    cores = len(os.sched_getaffinity(0))
    print(f"{cores} cores for this process; load average {os.getloadavg()[0]:.1f} at the start")
    with tempfile.TemporaryDirectory() as tmp:
        path = args.tga
        if not path:
            path = os.path.join(tmp, "photo.tga")
            print(f"making a {args.side} x {args.side} photo-like picture ...", flush=True)
            subprocess.run([sys.executable, MAKE_PHOTO, path, str(args.side)], check=True)
        rgb = tgafilter.read(path, alpha=False)
        if rgb.ndim == 2:
            rgb = np.repeat(rgb[:, :, None], 3, axis=2)
        ramp = (np.arange(rgb.shape[1]) * 255 // max(rgb.shape[1] - 1, 1)).astype(np.uint8)
        rgba = np.concatenate([rgb, np.broadcast_to(ramp[None, :, None], rgb.shape[:2] + (1,))], axis=2)
        gray = rgb[:, :, 1].copy()
        for label, pixels in (("RGB", rgb), ("RGBA", rgba), ("gray", gray)):
            writers(pixels, label, tmp, args.repeat)
        conversions(path, tmp, args.repeat)
    print(f"load average {os.getloadavg()[0]:.1f} at the end")
    return 0


if __name__ == "__main__":
    sys.exit(main())

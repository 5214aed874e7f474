#!/usr/bin/python3
# SPDX-License-Identifier: MIT
"""tgafilter.read beside Pillow in one process, and what each decodes of the corpora.

    PYTHONPATH=build/default/python /usr/bin/python3 python/bench/bench_read.py [--side 4096]

1. Time: tgafilter.read(path) against numpy.asarray(PIL.Image.open(path)
   .load()-ed image), on a side x side 24-bit run-length file and an 8-bit
   colour-mapped one, best of --repeat alternating runs; prints the ratio.
   The colour-mapped file both as indices (Pillow's "P" array) and as RGB.
2. Counts on each corpus (TGA_PROJECT_CORPUS_DIR, TGA_SHARED_CORPUS_DIR, or
   the defaults beside this checkout): Pillow alone, then with the plugin,
   as exact / within 1 / wrong / refused against the references: the
   colour (convert("RGB") against the RGB reference) and with alpha
   (convert("RGBA") against the RGBA reference).
"""

import argparse
import os
import struct
import sys
import tempfile
import time

import numpy as np
from PIL import Image

import tgafilter
import tgafilter.pillow

HERE = os.path.dirname(os.path.abspath(__file__))
PROJECT = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, os.path.join(PROJECT, "tests", "support"))
from tga_corpus import Entry, corpus_folders, read_manifest, read_ppm, read_rgba  # noqa: E402


def rle_picture(side: int, rng: np.random.Generator) -> bytes:
    """A 24-bit bottom-first RLE file of runs of 1 to 64 pixels, some raw stretches among them."""
    header = struct.pack("<BBB5sHHHHBB", 0, 0, 10, b"\0" * 5, 0, 0, side, side, 24, 0)
    out = bytearray(header)
    colours = rng.integers(0, 256, size=(4096, 3), dtype=np.uint8)
    for y in range(side):
        x = 0
        lengths = rng.integers(1, 65, size=side)
        picks = rng.integers(0, len(colours), size=side)
        i = 0
        while x < side:
            n = min(int(lengths[i]), side - x, 128)
            if n >= 4:
                out.append(0x80 | (n - 1))
                out += colours[picks[i]].tobytes()
            else:
                out.append(n - 1)
                out += colours[(picks[i] + np.arange(n)) % len(colours)].tobytes()
            x += n
            i += 1
    return bytes(out)


def mapped_picture(side: int) -> bytes:
    header = struct.pack("<BBBHHBHHHHBB", 0, 1, 1, 0, 256, 24, 0, 0, side, side, 8, 0x20)
    palette = np.stack([np.arange(256), 255 - np.arange(256), (np.arange(256) * 5) % 256],
                       axis=1).astype(np.uint8)
    y, x = np.mgrid[0:side, 0:side]
    indices = ((x // 3 + y // 5) % 256).astype(np.uint8)
    return header + palette[:, ::-1].tobytes() + indices.tobytes()


def with_pillow(path: str) -> np.ndarray:
    with Image.open(path) as im:
        im.load()
        return np.asarray(im)


def timed(fn, path: str) -> float:
    t0 = time.perf_counter()
    fn(path)
    return time.perf_counter() - t0


def pillow_rgb(path: str) -> np.ndarray:
    with Image.open(path) as im:
        return np.asarray(im.convert("RGB"))


def bench(side: int, repeat: int) -> None:
    rng = np.random.default_rng(13)
    with tempfile.TemporaryDirectory() as tmp:
        # (label, file, [(what, ours, Pillow's)]): like for like, the same array each side.
        cases = [
            (f"{side}x{side} 24-bit RLE", rle_picture(side, rng),
             [("RGB", tgafilter.read, with_pillow)]),
            (f"{side}x{side} 8-bit colour-mapped", mapped_picture(side),
             [("indices", lambda p: tgafilter.read(p, indices=True)[0], with_pillow),
              ("RGB", tgafilter.read, pillow_rgb)]),
        ]
        for label, data, pairs in cases:
            path = os.path.join(tmp, "bench.tga")
            with open(path, "wb") as f:
                f.write(data)
            for what, ours_fn, theirs_fn in pairs:
                assert np.array_equal(ours_fn(path), theirs_fn(path)), (label, what)
                ours, theirs = [], []
                for _ in range(repeat):  # alternating, so that both see the same machine
                    ours.append(timed(ours_fn, path))
                    theirs.append(timed(theirs_fn, path))
                print(f"{label} -> {what}: tgafilter {min(ours) * 1e3:.1f} ms, "
                      f"Pillow (open, load, asarray) {min(theirs) * 1e3:.1f} ms: "
                      f"ratio Pillow/tgafilter {min(theirs) / min(ours):.2f}")


def pillow_rgba(path: str) -> np.ndarray:
    with Image.open(path) as im:
        return np.asarray(im.convert("RGBA"))


def rgb_ref(entry: Entry) -> np.ndarray:
    w, h, rgb = read_ppm(entry.ref)
    return np.frombuffer(rgb, np.uint8).reshape(h, w, 3)


def rgba_ref(entry: Entry) -> np.ndarray:
    w, h, rgba = read_rgba(entry.alpha.ref)
    return np.frombuffer(rgba, np.uint8).reshape(h, w, 4)


# (what, Pillow's decode, the reference it is held against, the files that have one)
CHECKS = (("colour", pillow_rgb, rgb_ref, lambda e: True),
          ("with alpha", pillow_rgba, rgba_ref, lambda e: e.alpha is not None))


def verdict(decode, entry: Entry, reference) -> str:
    try:
        got = decode(entry.path)
    except Exception:
        return "refused"
    ref = reference(entry)
    if got.shape != ref.shape:
        return "wrong"
    diff = int(np.abs(got.astype(np.int16) - ref).max(initial=0))
    return "exact" if diff == 0 else "within 1" if diff <= entry.tolerance else "wrong"


def corpus_counts() -> None:
    folders = corpus_folders({"project": os.path.join(PROJECT, "tests/corpus"),
                              "shared": os.path.join(PROJECT, "../shared/corpus")})
    present = []
    for label, folder in folders:
        entries = read_manifest(label, folder)
        if entries is None:
            print(f"{label} corpus: absent ({folder})")
            continue
        present.append((label, folder, [e for e in entries if e.decodes and e.ref]))
    kinds = ["exact", "within 1", "wrong", "refused"]
    results = {}
    for plugin in (False, True):  # Pillow alone first: register() cannot be undone
        if plugin:
            tgafilter.pillow.register()
        for label, folder, entries in present:
            for what, decode, reference, has in CHECKS:
                results[label, what, plugin] = [(e, verdict(decode, e, reference)) for e in entries if has(e)]
    for label, folder, entries in present:
        for what, *_ in CHECKS:
            alone, ours = results[label, what, False], results[label, what, True]
            print(f"{label} corpus, {what}, {len(alone)} files: " + " | ".join(kinds))
            for got, name in ((alone, "Pillow alone"), (ours, "Pillow + tgafilter")):
                print(f"  {name}: " + " | ".join(str([v for _, v in got].count(k)) for k in kinds))
            fails = [e.name for e, v in alone if v not in ("exact", "within 1")]
            print(f"  Pillow alone fails {len(fails)}: {', '.join(fails) or '-'}")


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--side", type=int, default=4096, help="bench image side (default 4096)")
    parser.add_argument("--repeat", type=int, default=5, help="runs of each (default 5)")
    parser.add_argument("--no-corpus", action="store_true", help="skip the corpus counts")
    args = parser.parse_args()
    bench(args.side, args.repeat)
    if not args.no_corpus:
        corpus_counts()
    return 0


if __name__ == "__main__":
    sys.exit(main())

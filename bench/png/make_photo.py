#!/usr/bin/python3
# SPDX-License-Identifier: MIT
"""Writes a photo-like run-length TGA: smooth shapes and shading, fine
texture and sensor grain, a few flat areas (sky, walls) where runs form.

usage: make_photo.py OUT.tga [SIDE]   (SIDE 4096 unless given)
"""
import sys

import numpy as np
from PIL import Image, ImageFilter


def main():
    if len(sys.argv) not in (2, 3):
        sys.exit(__doc__)
    side = int(sys.argv[2]) if len(sys.argv) == 3 else 4096
    rng = np.random.default_rng(11)
    y, x = np.mgrid[0:side, 0:side].astype(np.float32) / side
    # Shading: a few broad light sources and coloured gradients.
    base = np.stack([
        120 + 80 * np.sin(3.1 * x + 1.3 * y) * np.cos(2.2 * y),
        110 + 90 * np.cos(2.7 * y - 0.8 * x),
        100 + 70 * np.sin(4.3 * (x + y)) + 40 * x,
    ], axis=-1)
    # Objects: soft-edged blobs of other colours.
    for _ in range(60):
        cx, cy, r = rng.random(), rng.random(), 0.02 + 0.12 * rng.random()
        colour = rng.integers(0, 255, 3)
        mask = np.clip(1.5 - np.hypot(x - cx, y - cy) / r, 0, 1)[..., None]
        base = base * (1 - mask) + colour * mask
    # Texture: noise blurred to a few pixels, then grain of a pixel.
    tex = Image.fromarray(rng.integers(0, 255, (side, side), dtype=np.uint8))
    tex = np.asarray(tex.filter(ImageFilter.GaussianBlur(2)), dtype=np.float32) - 128
    img = base + 0.6 * tex[..., None] + rng.normal(0, 2.0, (side, side, 3))
    # Flat areas: the top strip (sky) and a wall, smooth enough for runs.
    sky = side // 6
    img[:sky] = np.round(img[:sky] / 24) * 24
    img = np.clip(img, 0, 255).astype(np.uint8)
    Image.fromarray(img, "RGB").save(sys.argv[1], compression="tga_rle")


if __name__ == "__main__":
    main()

# SPDX-License-Identifier: MIT
"""The alpha channel as independent decoders read it, and the plane most of
them agree on. Each decoder gives its alpha plane (width * height bytes, top
row first, left to right) or None where it finds no alpha channel.

- pillow: the "A" band of an LA, RGBA or PA picture, or of a P picture with an
  RGBA palette.
- imagemagick: `-alpha extract` where `identify` says the picture has alpha.
- netpbm: `tgatoppm --alphaout=-`; it writes zeros where it finds no alpha,
  so a plane of zeros counts as none.
- stb: stb_image through `stb_tga_decode --alpha` (helpers/stb_tga_decode.c).
- gdk-pixbuf: its own TGA loader through python3-gi, with the system's
  loaders (never a module file of ours), checked by the format's name.
"""
import os
import subprocess

import pnm

IM = "/usr/bin/convert-im6.q16"
IDENTIFY = "/usr/bin/identify-im6.q16"
PYTHON = "/usr/bin/python3"
NO_ALPHA = 3  # stb_tga_decode's exit status for a file without alpha

DECODERS = ("pillow", "imagemagick", "netpbm", "stb", "gdk-pixbuf")

PILLOW = """
import sys
from PIL import Image
im = Image.open(sys.argv[1])
im.load()
if im.mode == "P" and im.im.getpalettemode() == "RGBA":
    im = im.convert("RGBA")
if im.mode in ("LA", "RGBA", "PA"):
    sys.stdout.buffer.write(im.getchannel("A").tobytes())
"""

GDK_PIXBUF = """
import sys
import gi
gi.require_version("GdkPixbuf", "2.0")
from gi.repository import GdkPixbuf
info = GdkPixbuf.Pixbuf.get_file_info(sys.argv[1])[0]
if info is None or info.get_name() != "tga":
    sys.exit("not read by gdk-pixbuf's own TGA loader: " + (info.get_name() if info else "no loader"))
pb = GdkPixbuf.Pixbuf.new_from_file(sys.argv[1])
if pb.get_has_alpha():
    w, h, n, stride = pb.get_width(), pb.get_height(), pb.get_n_channels(), pb.get_rowstride()
    raw = pb.read_pixel_bytes().get_data()
    sys.stdout.buffer.write(bytes(raw[y * stride + x * n + n - 1] for y in range(h) for x in range(w)))
"""


def run(args, env=None):
    return subprocess.run(args, check=True, capture_output=True, env=env).stdout


def pgm_pixels(data):
    """The pixels of a binary PGM, widened to maxval 255."""
    picture = pnm.read(data, b"P5")
    if picture is None:
        raise ValueError("not a binary PGM of maxval 255 or less")
    return picture[2]


def plane(decoder, path, stb_decode):
    """The decoder's alpha plane, or None where it finds no alpha channel.
    Raises subprocess.CalledProcessError where it cannot read the file."""
    if decoder == "pillow":
        return run([PYTHON, "-c", PILLOW, path]) or None
    if decoder == "imagemagick":
        if run([IDENTIFY, "-format", "%A", path]).strip().lower() not in (b"true", b"blend"):
            return None
        return run([IM, path, "-auto-orient", "-alpha", "extract", "-depth", "8", "gray:-"])
    if decoder == "netpbm":
        alpha = pgm_pixels(run(["tgatoppm", "--alphaout=-", path]))
        return alpha if any(alpha) else None
    if decoder == "stb":
        try:
            return pgm_pixels(run([stb_decode, "--alpha", path]))
        except subprocess.CalledProcessError as e:
            if e.returncode == NO_ALPHA:
                return None
            raise
    if decoder == "gdk-pixbuf":
        env = {k: v for k, v in os.environ.items() if k != "GDK_PIXBUF_MODULE_FILE"}
        return run([PYTHON, "-c", GDK_PIXBUF, path], env=env) or None
    raise ValueError(decoder)


def planes(path, stb_decode):
    """{decoder: plane, None for no alpha channel, or "fails"}."""
    out = {}
    for d in DECODERS:
        try:
            out[d] = plane(d, path, stb_decode)
        except subprocess.CalledProcessError:
            out[d] = "fails"
    return out


def stored_plane(found, writer):
    """The plane most decoders that find alpha agree on, and who they are;
    (None, who) unless two agree and not only the writer itself."""
    groups = {}
    for d, p in found.items():
        if isinstance(p, bytes):
            groups.setdefault(p, []).append(d)
    if not groups:
        return None, []
    best, who = max(groups.items(), key=lambda g: len(g[1]))
    if len(who) < 2 or who == [writer]:
        return None, who
    return best, who


def agreeing(found, alpha):
    """The decoders whose alpha equals `alpha` (no channel counting as 255
    everywhere), and the others."""
    opaque = all(a == 255 for a in alpha)
    agree = [d for d, p in found.items() if p == alpha or (p is None and opaque)]
    return agree, [d for d in found if d not in agree]

#!/usr/bin/python3
# SPDX-License-Identifier: MIT
"""Peak memory (and wall time) of small pictures of huge files in every host,
each in a process of its own under /usr/bin/time -v, beside the built-in
loaders and, given a second build (BEFORE, e.g. of the commit before), beside
what that build does. Nothing is asserted: the figures are for
doc/benchmarks.md.

  huge_pictures.py BUILD [BEFORE]

The files are made in BUILD/huge/ by make_rle_tga (never committed):
rle32-16384.tga (16384 x 16384, 32-bit run-length with alpha, 10 MB),
raw32-4096.tga (64 MiB) and raw32-8192.tga (256 MiB), 32-bit raw with alpha.
"""
import os
import re
import subprocess
import sys
import tempfile

QUERY = "/usr/lib/x86_64-linux-gnu/gdk-pixbuf-2.0/gdk-pixbuf-query-loaders"
SYSTEM_QT_PLUGINS = ("/usr/lib/x86_64-linux-gnu/qt5/plugins/imageformats",
                     "/usr/lib/x86_64-linux-gnu/qt6/plugins/imageformats")
FILES = (("rle32-16384.tga", ("16384", "16384", "128")), ("raw32-4096.tga", ("4096", "4096", "0")),
         ("raw32-8192.tga", ("8192", "8192", "0")))

LOADER_PIECES = """
import sys, gi
gi.require_version('GdkPixbuf', '2.0')
from gi.repository import GdkPixbuf
if len(sys.argv) > 1:
    loader = GdkPixbuf.PixbufLoader()
    with open(sys.argv[1], 'rb') as f:
        for piece in iter(lambda: f.read(65536), b''):
            loader.write(piece)
    loader.close()
"""
PIL_THUMBNAIL = """
import sys
from PIL import Image
Image.MAX_IMAGE_PIXELS = None
if sys.argv[1] != '-':
    sys.path.insert(0, sys.argv[1])
    import tgafilter.pillow
    tgafilter.pillow.register()
if len(sys.argv) > 2:
    with Image.open(sys.argv[2]) as im:
        im.thumbnail((256, 256))
"""
PY_READ = """
import sys
sys.path.insert(0, sys.argv[1])
import tgafilter
if len(sys.argv) > 2:
    tgafilter.read(sys.argv[2], **({'size': (256, 256), 'fit': True} if sys.argv[3] == 'scaled' else {}))
"""
THREE_PARSE = """
import { TGALoader } from '%s';
import { readFileSync } from 'node:fs';
if (process.argv[1]) {
  const bytes = readFileSync(process.argv[1]);
  new TGALoader().parse(bytes.buffer.slice(bytes.byteOffset, bytes.byteOffset + bytes.byteLength));
}
"""
NODE_DECODE = """
import { init, decode } from '%s';
import { readFileSync } from 'node:fs';
await init();
if (process.argv[1]) decode(readFileSync(process.argv[1]), process.argv[2] === 'scaled' ? { size: [256, 256], fit: true } : {});
"""


def measure(command, stdin=None, env=None):
    """(seconds, peak MB, '' or why it failed); stdin: a file sent through a
    pipe (cat), which the program cannot seek in."""
    feed = subprocess.Popen(["cat", stdin], stdout=subprocess.PIPE) if stdin else None
    run = subprocess.run(["/usr/bin/time", "-v", *command], stdin=feed.stdout if feed else subprocess.DEVNULL,
                         capture_output=True, text=True,
                         env=dict(os.environ, PYTHONDONTWRITEBYTECODE="1", **(env or {})))
    if feed:
        feed.stdout.close()
        feed.wait()
    if "\trefused\t" in run.stdout:  # qt_read says so on its output
        run.returncode = 1
        run.stderr = run.stdout.split("\trefused\t", 1)[1] + run.stderr
    rss = re.search(r"Maximum resident set size \(kbytes\): (\d+)", run.stderr)
    wall = re.search(r"Elapsed \(wall clock\) time.*: (?:(\d+):)?(\d+):([\d.]+)", run.stderr)
    h, m, s = (float(x or 0) for x in wall.groups())
    failed = "" if run.returncode == 0 else (run.stderr.strip().splitlines() or ["?"])[0][:60]
    return h * 3600 + m * 60 + s, int(rss.group(1)) / 1024, failed


def caches(build, work):
    """loaders.cache files: the system's, and the system's with our module as the TGA loader."""
    system = subprocess.run([QUERY], capture_output=True, text=True, check=True).stdout
    out = {"built-in": os.path.join(work, "built-in.cache")}
    with open(out["built-in"], "w") as f:
        f.write(system)
    for label, b in build.items():
        module = os.path.join(b, "gdk-pixbuf", "libpixbufloader-tgafilter.so")
        ours = subprocess.run([QUERY, module], capture_output=True, text=True, check=True).stdout
        entries = [e for e in system.split("\n\n") if "libpixbufloader-tga.so" not in e]
        entries += [e for e in ours.split("\n\n") if "tgafilter" in e]
        out[label] = os.path.join(work, label + ".cache")
        with open(out[label], "w") as f:
            f.write("\n\n".join(entries).rstrip("\n") + "\n\n")
    return out


def row(case, who, result, baseline=None):
    seconds, peak, failed = result
    above = f"{peak - baseline:.0f}" if baseline is not None else ""
    print(f"| {case} | {who} | {peak:.0f} | {above} | {seconds:.2f} | {failed or 'ok'} |")


def main():
    if len(sys.argv) not in (2, 3):
        print(__doc__)
        sys.exit(2)
    build = {"tgafilter": os.path.abspath(sys.argv[1])}
    if len(sys.argv) == 3:
        build["before"] = os.path.abspath(sys.argv[2])
    here = os.path.join(build["tgafilter"], "huge")
    os.makedirs(here, exist_ok=True)
    maker = os.path.join(build["tgafilter"], "bench", "memory", "make_rle_tga")
    path = {}
    for name, args in FILES:
        path[name] = os.path.join(here, name)
        if not os.path.exists(path[name]):
            subprocess.run([maker, *args, path[name], "32"], check=True)
    big, raw64, raw256 = path["rle32-16384.tga"], path["raw32-4096.tga"], path["raw32-8192.tga"]
    qt_read = os.path.join(build["tgafilter"], "qt", "tests", "qt{}_read")

    print("| case | host | peak MB | MB above the program alone | s | result |")
    print("|---|---|---:|---:|---:|---|")
    with tempfile.TemporaryDirectory() as work:
        cs = caches(build, work)
        thumb = os.path.join(work, "thumb.png")
        for who, cache in cs.items():
            row("gdk-pixbuf-thumbnailer -s 256, rle32-16384", who,
                measure(["gdk-pixbuf-thumbnailer", "-s", "256", big, thumb], env={"GDK_PIXBUF_MODULE_FILE": cache}))
        alone = measure(["/usr/bin/python3", "-c", LOADER_PIECES])[1]
        for who, cache in cs.items():
            row("PixbufLoader, 64 KiB writes, raw32-4096", who,
                measure(["/usr/bin/python3", "-c", LOADER_PIECES, raw64], env={"GDK_PIXBUF_MODULE_FILE": cache}),
                alone)
        for major in (5, 6):
            tool = qt_read.format(major)
            if not os.access(tool, os.X_OK):
                continue
            alone = measure([tool, os.path.join(build["tgafilter"], "..", "..", "examples", "gradient.tga")])[1]
            plugins = {label: os.path.join(b, "qt", f"qt{major}", "imageformats", "imageformat-tgafilter.so")
                       for label, b in build.items()}
            plugins["KDE's"] = os.path.join(SYSTEM_QT_PLUGINS[major - 5], "kimg_tga.so")
            plugins["Qt's"] = os.path.join(SYSTEM_QT_PLUGINS[major - 5], "libqtga.so")
            for who, plugin in plugins.items():
                if os.path.exists(plugin):
                    row(f"Qt {major} scaled 256x256 through a pipe, raw32-8192", who,
                        measure([tool, "--only-plugin", plugin, "--scaled", "256x256", "-"], stdin=raw256), alone)
        alone = measure(["/usr/bin/python3", "-c", PIL_THUMBNAIL, "-"])[1]
        row("Pillow Image.thumbnail((256, 256)), rle32-16384", "Pillow's reader",
            measure(["/usr/bin/python3", "-c", PIL_THUMBNAIL, "-", big]), alone)
        for who, b in build.items():
            package = os.path.join(b, "python")
            alone = measure(["/usr/bin/python3", "-c", PIL_THUMBNAIL, package])[1]
            row("Pillow Image.thumbnail((256, 256)), rle32-16384", who,
                measure(["/usr/bin/python3", "-c", PIL_THUMBNAIL, package, big]), alone)
            alone = measure(["/usr/bin/python3", "-c", PY_READ, package])[1]
            for kind in ("whole", "scaled"):
                row(f"tgafilter.read, {'size=(256, 256), fit=True' if kind == 'scaled' else 'whole'}, rle32-16384",
                    who, measure(["/usr/bin/python3", "-c", PY_READ, package, big, kind]), alone)
        tgaview = os.path.join(build["tgafilter"], "tgaview")
        out = os.path.join(work, "out.png")
        row("tgaview convert, whole, rle32-16384", "tgafilter",
            measure([tgaview, "convert", "-q", big, "-o", out]))
        row("tgaview convert --fit 256x256, rle32-16384", "tgafilter",
            measure([tgaview, "convert", "-q", "--fit", "256x256", big, "-o", out]))
        web = os.path.join(build["tgafilter"], "..", "..", "web")
        if os.path.exists(os.path.join(web, "dist", "tgafilter.wasm")):
            script = NODE_DECODE % os.path.abspath(os.path.join(web, "src", "index.js"))
            alone = measure(["/usr/bin/node", "--input-type=module", "-e", script])[1]
            for kind in ("whole", "scaled"):
                row(f"npm decode, {'size [256, 256], fit' if kind == 'scaled' else 'whole'}, rle32-16384",
                    "tgafilter", measure(["/usr/bin/node", "--input-type=module", "-e", script, big, kind]), alone)
            three = os.path.join(web, "node_modules", "three", "examples", "jsm", "loaders", "TGALoader.js")
            if os.path.exists(three):
                script = THREE_PARSE % os.path.abspath(three)
                alone = measure(["/usr/bin/node", "--input-type=module", "-e", script])[1]
                row("three.js TGALoader.parse (whole; it has no size), rle32-16384", "three.js",
                    measure(["/usr/bin/node", "--input-type=module", "-e", script, big]), alone)


if __name__ == "__main__":
    main()

#!/usr/bin/python3
# SPDX-License-Identifier: MIT
"""Damaged files through every host: each failure in tgahost's one message,
shown as it stands after the host's own prefix, and no picture; a file cut
inside its pixels keeps its rows and says how many came from the file.

Hosts, from the environment (each skipped when its variable is unset):
TGAVIEW; TGA_PYTHON_DIR (the package as built); GDK_PIXBUF_MODULE_FILE (a
loaders.cache holding our module); QT5_READ and QT5_PLUGIN_PATH, QT6_READ
and QT6_PLUGIN_PATH (qt_read and the build's plugin folder); TGA_NODE and
TGA_WEB_DIR (node and the npm package)."""

import json
import os
import pathlib
import struct
import subprocess
import sys
import tempfile
import unittest
import warnings

ENV = os.environ


def header(image_type, width, height, depth, cmap_type=0, cmap_length=0, cmap_bits=0):
    return struct.pack("<BBBHHBHHHHBB", 0, cmap_type, image_type, 0, cmap_length, cmap_bits,
                       0, 0, width, height, depth, 0x20)


LIMIT = "is more than the limit of 268435456 pixels"
# (name, bytes, tgahost's message, cut: the picture is kept with a warning)
CASES = [
    ("empty", b"", "bad header: file of 0 bytes, shorter than the 18-byte header", False),
    ("bad-type", header(7, 4, 4, 8) + bytes(16), "not a TGA file: image type 7 is none of TARGA's", False),
    ("header-only", header(2, 875, 842, 24),
     "file cut short: no pixel data: the file ends at byte 18, its pixels would begin at byte 18", False),
    ("cut-in-map", header(1, 16, 16, 8, 1, 256, 24) + bytes(300),
     "colour map cut short: the file has 318 bytes, its colour map of 256 entries ends at byte 786", False),
    ("cut-in-pixels", header(2, 64, 64, 24) + bytes(range(250)) * 12,
     "pixel data ends early: 15 of 64 rows came from the file (3018 bytes); the rest are filled with bytes of 255",
     True),
    ("69-byte-claim", header(2, 22627, 26435, 24) + bytes(51), f"too many pixels: 22627 x 26435 {LIMIT}", False),
    ("22-byte-claim", header(2, 16384, 65535, 32) + bytes(4), f"too many pixels: 16384 x 65535 {LIMIT}", False),
]
CUT_ROWS = 64
# What info says of the file cut inside its pixels.
CUT_PIXEL_DATA = {"offset": 18, "present": 3000, "needed": 64 * 64 * 3, "short": True, "rowsFromFile": 15}


class DamagedFiles(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.dir = tempfile.TemporaryDirectory()
        cls.paths = {}
        for name, data, _, _ in CASES:
            path = os.path.join(cls.dir.name, name + ".tga")
            with open(path, "wb") as f:
                f.write(data)
            cls.paths[name] = path

    @classmethod
    def tearDownClass(cls):
        cls.dir.cleanup()

    def need(self, *names):
        for name in names:
            if not ENV.get(name):
                self.skipTest(f"{name} is not set: that host is not built, or cannot be loaded in this build")

    def test_tgaview(self):
        self.need("TGAVIEW")
        for name, data, message, cut in CASES:
            path = self.paths[name]
            for how in ("file", "pipe"):
                with self.subTest(f"{name} from a {how}"):
                    out = os.path.join(self.dir.name, f"{name}-{how}.png")
                    shown = path if how == "file" else "standard input"
                    with open(path, "rb") as stdin:
                        run = subprocess.run([ENV["TGAVIEW"], "convert", path if how == "file" else "-", "-o", out],
                                             stdin=stdin, capture_output=True, text=True, timeout=600)
                    if cut:
                        self.assertEqual(run.returncode, 3, run.stderr)
                        self.assertEqual(run.stderr, f"tgaview: {shown}: warning: {message}\n")
                        with open(out, "rb") as png:
                            self.assertEqual(struct.unpack(">II", png.read(24)[16:24]), (64, CUT_ROWS))
                    else:
                        self.assertEqual(run.returncode, 1, run.stderr)
                        self.assertEqual(run.stderr, f"tgaview: {shown}: {message}\n")
                        self.assertFalse(os.path.exists(out), "nothing written")
        run = subprocess.run([ENV["TGAVIEW"], "info", "--json", self.paths["cut-in-pixels"]],
                             capture_output=True, text=True, timeout=600)
        self.assertEqual(json.loads(run.stdout)[0]["pixelData"], CUT_PIXEL_DATA)

    def test_python(self):
        self.need("TGA_PYTHON_DIR")
        sys.path.insert(0, ENV["TGA_PYTHON_DIR"])
        import tgafilter
        for name, data, message, cut in CASES:
            path = self.paths[name]
            with self.subTest(name):
                if cut:
                    with warnings.catch_warnings(record=True) as caught:
                        warnings.simplefilter("always")
                        pixels = tgafilter.read(path)
                    self.assertEqual([str(w.message) for w in caught], [f"{path}: {message}"])
                    self.assertEqual(pixels.shape, (CUT_ROWS, 64, 3))
                    info = tgafilter.info(path).pixel_data
                    self.assertEqual((info.offset, info.present, info.needed, info.short, info.rows_from_file),
                                     tuple(CUT_PIXEL_DATA.values()))
                    continue
                with self.assertRaises(tgafilter.Error) as caught:
                    tgafilter.read(path)
                self.assertEqual(str(caught.exception), f"{path}: {message}")

    def test_gdk_pixbuf(self):
        self.need("GDK_PIXBUF_MODULE_FILE")
        import gi
        gi.require_version("GdkPixbuf", "2.0")
        from gi.repository import GdkPixbuf, GLib
        for name, data, message, cut in CASES:
            with self.subTest(name):
                loader = GdkPixbuf.PixbufLoader.new_with_type("tgafilter")
                with self.assertRaises(GLib.Error) as caught:
                    if data:
                        loader.write(data)
                    loader.close()
                self.assertEqual(caught.exception.message, f"TGA image: {message}")
                pixbuf = loader.get_pixbuf()
                if cut:  # the rows that were there are shown
                    self.assertEqual((pixbuf.get_width(), pixbuf.get_height()), (64, CUT_ROWS))
                else:
                    self.assertIsNone(pixbuf, "no picture")
                if not data:
                    continue  # gdk-pixbuf itself refuses an empty file by name, before any module
                with self.assertRaises(GLib.Error) as caught:
                    GdkPixbuf.Pixbuf.new_from_file(self.paths[name])
                self.assertTrue(caught.exception.message.endswith(f": TGA image: {message}"), caught.exception.message)

    def qt(self, major):
        read, plugins = f"QT{major}_READ", f"QT{major}_PLUGIN_PATH"
        self.need(read, plugins)
        env = dict(ENV, QT_PLUGIN_PATH=ENV[plugins], QT_QPA_PLATFORM="offscreen")
        for name, data, message, cut in CASES:
            path = self.paths[name]
            # Through a pipe the file has no name, and bytes that are no TGA
            # header tgahost decodes are left to Qt's other plugins.
            for how in ("file", "pipe") if name not in ("empty", "bad-type") else ("file",):
                with self.subTest(f"{name} from a {how}"):
                    run = subprocess.run([ENV[read], path if how == "file" else "-"],
                                         input=data if how == "pipe" else None,
                                         capture_output=True, env=env, timeout=600)
                    run.stdout, run.stderr = run.stdout.decode(), run.stderr.decode()
                    shown = path if how == "file" else "(a stream)"
                    self.assertIn(f"TGA image {shown}: {message}\n", run.stderr)
                    self.assertIn("\trefused\t", run.stdout)
                    peak = int(run.stdout.split("peak_kib\t")[1])
                    self.assertLess(peak, 64 * 1024, "peak memory, KiB")

    def test_qt5(self):
        self.qt(5)

    def test_qt6(self):
        self.qt(6)

    def test_npm_package(self):
        self.need("TGA_NODE", "TGA_WEB_DIR")
        script = f"""
            import {{ readFileSync }} from 'node:fs';
            import {{ init, decode, describe }} from {json.dumps(pathlib.Path(ENV['TGA_WEB_DIR'], 'src', 'index.js').resolve().as_uri())};
            await init();
            for (const path of process.argv.slice(1)) {{
              try {{
                const bytes = readFileSync(path);
                const image = decode(bytes, {{ name: path }});
                console.log(JSON.stringify({{ height: image.height, warnings: image.warnings.map((w) => w.message),
                                              pixelData: describe(bytes).pixelData }}));
              }} catch (e) {{
                console.log(JSON.stringify({{ error: e.message, name: e.constructor.name }}));
              }}
            }}"""
        paths = [self.paths[c[0]] for c in CASES]
        run = subprocess.run([ENV["TGA_NODE"], "--input-type=module", "-e", script, *paths],
                             capture_output=True, text=True, timeout=600)
        self.assertEqual(run.returncode, 0, run.stderr)
        for (name, data, message, cut), line in zip(CASES, run.stdout.splitlines()):
            with self.subTest(name):
                got = json.loads(line)
                if cut:
                    self.assertEqual(got, {"height": CUT_ROWS, "warnings": [message], "pixelData": CUT_PIXEL_DATA})
                else:
                    self.assertEqual(got["error"], f"{self.paths[name]}: {message}")


if __name__ == "__main__":
    unittest.main(verbosity=2)

#!/usr/bin/python3
# SPDX-License-Identifier: MIT
"""Every host makes the same scaled picture of a file, the box average
written out in tga_corpus.box_average: tgaview convert --fit, the Qt plugins
(QImageReader's scaled size, from a file and from a pipe), Python's
read(size=, fit=), the npm package's decode and streamed decode with size,
and the gdk-pixbuf module (a loader's set_size, in pieces). The files: every
corpus file with an RGBA reference (both row orders, alpha, footers that
change the answer), and two made here (a run-length one with alpha, bottom
row first, and a raw one).

The programs come from the environment that ctest sets (TGA_TGAVIEW,
TGA_QT_READERS, TGA_NODE and TGA_WEB_DIR, TGA_LOADERS_CACHE,
TGA_MAKE_RLE_TGA); a host whose program is not built is skipped, and said so.
"""
import json
import os
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from tga_corpus import box_average, corpus_folders, read_manifest, read_pam, read_rgba  # noqa: E402

BOXES = ((64, 64), (37, 300))  # to fit inside
TIMEOUT = 600  # a guard against a hang, not a measure

NODE_DECODE = """
import { init, decode, StreamDecoder } from '%s';
import { readFileSync, writeFileSync } from 'node:fs';
await init();
for (const { path, box, out } of JSON.parse(process.argv[1])) {
  const bytes = readFileSync(path);
  const whole = decode(bytes, { size: box, fit: true, rgba: true });
  const stream = new StreamDecoder({ size: box, fit: true, rgba: true });
  for (let at = 0; at < bytes.length; at += 1000) stream.push(bytes.subarray(at, at + 1000));
  const streamed = stream.finish();
  writeFileSync(out + '.json', JSON.stringify([whole.width, whole.height, streamed.width, streamed.height]));
  writeFileSync(out + '.whole', whole.data);
  writeFileSync(out + '.streamed', streamed.data);
}
"""

PIXBUF_LOAD = """
import json, sys, gi
gi.require_version('GdkPixbuf', '2.0')
from gi.repository import GdkPixbuf
for path, (w, h), out in json.loads(sys.argv[1]):
    loader = GdkPixbuf.PixbufLoader.new_with_mime_type('image/x-tga')
    loader.connect('size-prepared', lambda lo, *_: lo.set_size(w, h))
    with open(path, 'rb') as f:
        for piece in iter(lambda: f.read(4096), b''):
            loader.write(piece)
    loader.close()
    p = loader.get_pixbuf().add_alpha(False, 0, 0, 0)
    n, stride = p.get_n_channels(), p.get_rowstride()
    raw = p.read_pixel_bytes().get_data()
    with open(out, 'wb') as o:
        o.write(json.dumps([p.get_width(), p.get_height()]).encode() + b'\\n')
        o.write(b''.join(raw[y * stride:y * stride + w * n] for y in range(p.get_height())))
"""


def fit_inside(width, height, box_w, box_h):
    """The thumbnailers' size: inside the box, aspect kept, never larger."""
    if width <= box_w and height <= box_h:
        return width, height
    if width * box_h >= height * box_w:
        return box_w, max(1, (height * box_w + width // 2) // width)
    return max(1, (width * box_h + height // 2) // height), box_h


def run(command, **kw):
    done = subprocess.run(command, capture_output=True, timeout=TIMEOUT, **kw)
    if done.returncode != 0:
        raise AssertionError(f"{command[0]}: exit {done.returncode}: {done.stderr.decode(errors='replace')[-800:]}")
    return done


class SamePictures(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.TemporaryDirectory()
        cls.files = []  # (name, path, width, height, RGBA reference)
        for label, folder in corpus_folders():
            for e in read_manifest(label, folder) or []:
                if e.expect == "decode" and e.alpha is not None and not e.tolerance:
                    w, h, rgba = read_rgba(e.alpha.ref)
                    cls.files.append((f"{label}-{e.name}", e.path, w, h, rgba))
        maker = os.environ.get("TGA_MAKE_RLE_TGA", "")
        if os.access(maker, os.X_OK):
            for name, args in (("made-rle32", ("1000", "700", "100")), ("made-raw32", ("333", "222", "0"))):
                path = os.path.join(cls.tmp.name, name + ".tga")
                run([maker, *args[:2], args[2], path, "32"])
                cls.files.append((name, path, *cls.python_whole(path)))
        cls.wanted = {}  # (name, box) -> (width, height, RGBA)
        for name, _, w, h, rgba in cls.files:
            for box in BOXES:
                ow, oh = fit_inside(w, h, *box)
                cls.wanted[name, box] = (ow, oh, box_average(w, h, 4, rgba, ow, oh))

    @classmethod
    def tearDownClass(cls):
        cls.tmp.cleanup()

    @staticmethod
    def python_whole(path):
        import numpy as np
        import tgafilter
        pixels = tgafilter.read(path)
        if pixels.ndim == 2:
            pixels = pixels[:, :, None]
        c = pixels.shape[2]
        colour = np.repeat(pixels[:, :, :1], 3, axis=2) if c < 3 else pixels[:, :, :3]
        alpha = pixels[:, :, -1:] if c % 2 == 0 else np.full(pixels.shape[:2] + (1,), 255, np.uint8)
        rgba = np.concatenate([colour, alpha], axis=2)
        return pixels.shape[1], pixels.shape[0], rgba.tobytes()

    def setUp(self):
        if not self.files:
            self.skipTest("no corpus and no make_rle_tga")

    def check(self, host, name, box, width, height, rgba):
        want_w, want_h, want = self.wanted[name, box]
        self.assertEqual((width, height), (want_w, want_h), f"{host}: {name} in {box}")
        self.assertEqual(rgba, want, f"{host}: {name} in {box}: not the box average")

    def out(self, *parts):
        path = os.path.join(self.tmp.name, *parts)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        return path

    def test_python(self):
        import numpy as np
        import tgafilter
        for name, path, *_ in self.files:
            for box in BOXES:
                p = tgafilter.read(path, size=box, fit=True)
                p = p[:, :, None] if p.ndim == 2 else p
                c = p.shape[2]
                colour = np.repeat(p[:, :, :1], 3, axis=2) if c < 3 else p[:, :, :3]
                alpha = p[:, :, -1:] if c % 2 == 0 else np.full(p.shape[:2] + (1,), 255, np.uint8)
                self.check("python", name, box, p.shape[1], p.shape[0],
                           np.concatenate([colour, alpha], axis=2).tobytes())

    def test_tgaview(self):
        tool = os.environ.get("TGA_TGAVIEW", "")
        if not os.access(tool, os.X_OK):
            self.skipTest("no tgaview (TGA_TGAVIEW)")
        for box in BOXES:
            outdir = self.out(f"tgaview-{box[0]}x{box[1]}", "x")[:-2]
            run([tool, "convert", "-q", "--fit", f"{box[0]}x{box[1]}", "--format", "pam", "--outdir", outdir,
                 *[self.linked(name, path) for name, path, *_ in self.files]])
            for name, *_ in self.files:
                w, h, rgba = read_rgba(os.path.join(outdir, name + ".pam"))
                self.check("tgaview", name, box, w, h, rgba)

    def linked(self, name, path):
        """The file under its test name, so that outputs are told apart."""
        link = self.out("in", name + ".tga")
        if not os.path.lexists(link):
            os.symlink(os.path.abspath(path), link)
        return link

    def test_qt(self):
        readers = [r for r in os.environ.get("TGA_QT_READERS", "").split(";") if r]
        if not readers:
            self.skipTest("no Qt plugin built (TGA_QT_READERS)")
        for reader in readers:
            tool, plugin = reader.split("|")
            for name, path, *_ in self.files:
                for box in BOXES:
                    w, h, _ = self.wanted[name, box]
                    for source in ("file", "pipe"):
                        outdir = self.out(f"qt-{os.path.basename(tool)}-{source}-{w}x{h}-{name}", "x")[:-2]
                        args = [tool, "--only-plugin", plugin, "--scaled", f"{w}x{h}", "--out", outdir]
                        if source == "file":
                            run(args + [self.linked(name, path)])
                            got = os.path.join(outdir, name + ".pam")
                        else:
                            with open(path, "rb") as f:  # through a pipe: no seeking
                                run(args + ["-"], input=f.read())
                            got = os.path.join(outdir, "-.pam")
                        pw, ph, _, rgba = read_pam(got)
                        self.check(f"{os.path.basename(tool)} ({source})", name, box, pw, ph, rgba)

    def test_npm_package(self):
        node, web = os.environ.get("TGA_NODE", ""), os.environ.get("TGA_WEB_DIR", "")
        if not os.access(node, os.X_OK) or not os.path.exists(os.path.join(web, "dist", "tgafilter.wasm")):
            self.skipTest("no node or no built npm package (TGA_NODE, TGA_WEB_DIR)")
        jobs = [{"path": path, "box": list(box), "out": self.out("npm", f"{name}-{box[0]}x{box[1]}")}
                for name, path, *_ in self.files for box in BOXES]
        script = NODE_DECODE % os.path.join(web, "src", "index.js")
        run([node, "--input-type=module", "-e", script, json.dumps(jobs)])
        for (name, *_), box in ((f, b) for f in self.files for b in BOXES):
            out = self.out("npm", f"{name}-{box[0]}x{box[1]}")
            with open(out + ".json") as f:
                w, h, sw, sh = json.load(f)
            for kind, (pw, ph) in (("whole", (w, h)), ("streamed", (sw, sh))):
                with open(f"{out}.{kind}", "rb") as f:
                    self.check(f"npm ({kind})", name, box, pw, ph, f.read())

    def test_gdk_pixbuf(self):
        cache = os.environ.get("TGA_LOADERS_CACHE", "")
        if not os.path.exists(cache):
            self.skipTest("no gdk-pixbuf module built (TGA_LOADERS_CACHE)")
        jobs = [(path, self.wanted[name, box][:2], self.out("pixbuf", f"{name}-{box[0]}x{box[1]}"))
                for name, path, *_ in self.files for box in BOXES]
        run(["/usr/bin/python3", "-c", PIXBUF_LOAD, json.dumps(jobs)],
            env=dict(os.environ, GDK_PIXBUF_MODULE_FILE=cache))
        for (name, *_), box in ((f, b) for f in self.files for b in BOXES):
            with open(self.out("pixbuf", f"{name}-{box[0]}x{box[1]}"), "rb") as f:
                size, rgba = f.read().split(b"\n", 1)
            self.check("gdk-pixbuf", name, box, *json.loads(size), rgba)


if __name__ == "__main__":
    unittest.main()

"""Desktop programs on the module: gdk-pixbuf-thumbnailer writes a thumbnail
of a TGA file, and eog under Xvfb shows one (a screenshot of the screen holds
the reference's pixels). The loaders.cache in GDK_PIXBUF_MODULE_FILE holds
our module alone, so no other TGA loader can have drawn them.

Run: python3 desktop_test.py Thumbnailer
     xvfb-run -a -s '-screen 0 1024x768x24' dbus-run-session -- python3 desktop_test.py EogWindow
"""
import os
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

from pixbuf_corpus import GdkPixbuf, corpus_files, module_file, read_ppm, rgb_of, sniffed_elsewhere
from gi.repository import GLib
import tga_corpus  # noqa: E402 (on the path through pixbuf_corpus)

THUMB_SIZE = 64
# Only a guard: the test goes on as soon as the picture is on the screen.
# eog on a loaded machine, on one core, takes 20 s to show it.
SCREEN_WAIT_S = 120


def picture_file(test, most_width=400, most_height=300):
    """The largest corpus file that fits on the screen and needs no tolerance."""
    best = None
    for f in corpus_files(test):
        if not f.decodes or f.tolerance or sniffed_elsewhere(f):
            continue
        w, h, _ = read_ppm(f.ref)
        if w <= most_width and h <= most_height and (best is None or w * h > best[0]):
            best = (w * h, f)
    if best is None:
        test.skipTest("no corpus file fits")
    return best[1]


def reference_pixbuf(f):
    w, h, rgb = read_ppm(f.ref)
    return GdkPixbuf.Pixbuf.new_from_bytes(GLib.Bytes.new(rgb), GdkPixbuf.Colorspace.RGB,
                                           False, 8, w, h, w * 3)


class Thumbnailer(unittest.TestCase):
    def test_thumbnail_of_a_tga_file(self):
        module_file()
        tool = shutil.which("gdk-pixbuf-thumbnailer")
        if not tool:
            self.skipTest("no gdk-pixbuf-thumbnailer (Debian: libgdk-pixbuf2.0-bin)")
        f = picture_file(self)
        with tempfile.TemporaryDirectory() as tmp:
            out = os.path.join(tmp, "thumb.png")
            run = subprocess.run([tool, "-s", str(THUMB_SIZE), f.path, out],
                                 capture_output=True, text=True, timeout=60)
            self.assertEqual(run.returncode, 0, run.stderr)
            thumb = GdkPixbuf.Pixbuf.new_from_file(out)
        self.assertEqual(max(thumb.get_width(), thumb.get_height()), THUMB_SIZE)
        # The same picture: the reference scaled alike is close everywhere.
        want = reference_pixbuf(f).scale_simple(thumb.get_width(), thumb.get_height(),
                                                GdkPixbuf.InterpType.BILINEAR)
        have, ref = rgb_of(thumb), rgb_of(want)
        mean = sum(abs(a - b) for a, b in zip(have, ref)) / len(ref)
        self.assertLess(mean, 4.0, f"{f.name}: thumbnail differs by {mean:.1f} on average")


def find_picture(screen, width, height, picture):
    """(x, y) where the whole picture lies on the screen's pixbuf, or None."""
    return tga_corpus.find_picture(rgb_of(screen), screen.get_width(), screen.get_height(),
                                   width, height, picture)


class EogWindow(unittest.TestCase):
    def test_eog_shows_the_pixels(self):
        module_file()
        if not os.environ.get("DISPLAY"):
            self.skipTest("no X display (run under xvfb-run)")
        for tool in ("eog", "import"):
            if not shutil.which(tool):
                self.skipTest(f"no {tool}")
        f = picture_file(self)
        w, h, picture = read_ppm(f.ref)
        with tempfile.TemporaryDirectory() as tmp:
            shot = os.path.join(tmp, "screen.png")
            env = dict(os.environ, HOME=tmp, XDG_CONFIG_HOME=tmp, XDG_CACHE_HOME=tmp)
            viewer = subprocess.Popen(["eog", "--new-instance", f.path], env=env,
                                      stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
            found, deadline = None, time.monotonic() + SCREEN_WAIT_S
            try:
                while found is None and time.monotonic() < deadline and viewer.poll() is None:
                    time.sleep(1)
                    if subprocess.run(["import", "-window", "root", shot],
                                      capture_output=True).returncode == 0:
                        found = find_picture(GdkPixbuf.Pixbuf.new_from_file(shot), w, h, picture)
            finally:
                viewer.terminate()
                try:
                    _, err = viewer.communicate(timeout=10)
                except subprocess.TimeoutExpired:
                    viewer.kill()
                    _, err = viewer.communicate()
        self.assertIsNotNone(found, f"{f.name} ({w} x {h}) not on the screen; eog said: "
                                    f"{err.decode(errors='replace')[-2000:]}")
        print(f"eog: {f.name} shown at {found}")


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0], "-v"] + sys.argv[1:])

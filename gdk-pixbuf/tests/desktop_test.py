# SPDX-License-Identifier: MIT
"""Desktop programs on the module: gdk-pixbuf-thumbnailer writes a thumbnail
of a TGA file, opaque or with alpha (then a PNG with alpha), and eog under
Xvfb shows one (a screenshot of the screen holds the reference's pixels) and
a cut-out sprite over its transparency background. The loaders.cache in
GDK_PIXBUF_MODULE_FILE holds our module alone, so no other TGA loader can
have drawn them.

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

from pixbuf_corpus import (GdkPixbuf, corpus_files, corpus_folders, module_file, read_manifest, read_ppm,
                           read_rgba, rgb_of, rgba_of, sniffed_elsewhere)
import tga_corpus  # noqa: E402 (on the path through pixbuf_corpus)

THUMB_SIZE = 64
# Only a guard: the test goes on as soon as the picture is on the screen.
# eog on a loaded machine, on one core, takes 20 s to show it.
SCREEN_WAIT_S = 120
MOST_WIDTH, MOST_HEIGHT = 400, 300  # fits eog's window at 100%
# eog's transparency background, set through GSettings' keyfile backend.
BACKDROP = (0, 255, 0)
EOG_SETTINGS = f"""[org/gnome/eog/view]
transparency='color'
trans-color='#{BACKDROP[0]:02x}{BACKDROP[1]:02x}{BACKDROP[2]:02x}'
"""


def picture_file(test, most_width=MOST_WIDTH, most_height=MOST_HEIGHT):
    """The largest opaque corpus file that fits on the screen and needs no tolerance."""
    f = tga_corpus.largest_opaque(corpus_files(test), most_width, most_height, skip=sniffed_elsewhere)
    if f is None:
        test.skipTest("no corpus file fits")
    return f


# A sprite of our own where no corpus has a cut-out one: a disc of colours,
# opaque, on pixels of alpha 0 whose stored colour (magenta) must not show.
SPRITE_W, SPRITE_H, SPRITE_R = 160, 120, 50


def generated_sprite(folder):
    quads, rgba = bytearray(), bytearray()
    for y in range(SPRITE_H):
        for x in range(SPRITE_W):
            inside = (x - SPRITE_W // 2) ** 2 + (y - SPRITE_H // 2) ** 2 < SPRITE_R ** 2
            r, g, b, a = (x * 255 // SPRITE_W, y * 255 // SPRITE_H, 128, 255) if inside else (255, 0, 255, 0)
            quads += bytes([b, g, r, a])
            rgba += bytes([r, g, b, a])
    header = bytes([0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, SPRITE_W, 0, SPRITE_H, 0, 32, 0x28])
    path = os.path.join(folder, "sprite.tga")
    with open(path, "wb") as f:
        f.write(header + bytes(quads))
    return path, SPRITE_W, SPRITE_H, bytes(rgba)


def sprite(folder):
    """(path, width, height, RGBA) of a cut-out sprite: the largest corpus
    file that fits whose alpha is 0 or 255 and both, else one made in
    `folder`."""
    best = None
    for label, directory in corpus_folders():
        for f in read_manifest(label, directory) or []:
            a = f.alpha
            if not f.decodes or f.tolerance or not a or not a.has_alpha or sniffed_elsewhere(f):
                continue
            w, h, rgba = read_rgba(a.ref)
            cut_out = set(rgba[3::4]) == {0, 255}
            if cut_out and w <= MOST_WIDTH and h <= MOST_HEIGHT and (best is None or w * h > best[1] * best[2]):
                best = (f.path, w, h, rgba)
    return best or generated_sprite(folder)


def over_backdrop(rgba):
    """A cut-out picture's RGB as shown over BACKDROP."""
    return b"".join(rgba[i:i + 3] if rgba[i + 3] else bytes(BACKDROP) for i in range(0, len(rgba), 4))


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
        # Made by the module at that size: the box average of the reference.
        w, h, rgb = read_ppm(f.ref)
        want = tga_corpus.box_average(w, h, 3, rgb, thumb.get_width(), thumb.get_height())
        self.assertEqual(rgb_of(thumb), want, f"{f.name}: the thumbnail is not the box average")

    def test_thumbnail_of_a_sprite_keeps_its_alpha(self):
        module_file()
        tool = shutil.which("gdk-pixbuf-thumbnailer")
        if not tool:
            self.skipTest("no gdk-pixbuf-thumbnailer (Debian: libgdk-pixbuf2.0-bin)")
        with tempfile.TemporaryDirectory() as tmp:
            path, w, h, rgba = sprite(tmp)
            out = os.path.join(tmp, "thumb.png")
            run = subprocess.run([tool, "-s", str(THUMB_SIZE), path, out],
                                 capture_output=True, text=True, timeout=60)
            self.assertEqual(run.returncode, 0, run.stderr)
            thumb = GdkPixbuf.Pixbuf.new_from_file(out)
        self.assertTrue(thumb.get_has_alpha(), f"{path}: a thumbnail without alpha")
        want = tga_corpus.box_average(w, h, 4, rgba, thumb.get_width(), thumb.get_height())
        self.assertEqual(rgba_of(thumb), want, f"{path}: the thumbnail is not the box average")
        alpha = rgba_of(thumb)[3::4]
        self.assertTrue(min(alpha) == 0 and max(alpha) == 255, f"{path}: alpha {min(alpha)} to {max(alpha)}")


def find_picture(screen, width, height, picture):
    """(x, y) where the whole picture lies on the screen's pixbuf, or None."""
    return tga_corpus.find_picture(rgb_of(screen), screen.get_width(), screen.get_height(),
                                   width, height, picture)


class EogWindow(unittest.TestCase):
    def setUp(self):
        module_file()
        if not os.environ.get("DISPLAY"):
            self.skipTest("no X display (run under xvfb-run)")
        for tool in ("eog", "import"):
            if not shutil.which(tool):
                self.skipTest(f"no {tool}")

    def test_eog_shows_the_pixels(self):
        f = picture_file(self)
        w, h, picture = read_ppm(f.ref)
        with tempfile.TemporaryDirectory() as tmp:
            found, err = shown_by_eog(f.path, w, h, picture, tmp)
        self.assertIsNotNone(found, f"{f.name} ({w} x {h}) not on the screen; eog said: {err}")
        print(f"eog: {f.name} shown at {found}")

    def test_eog_shows_a_sprite_cut_out(self):
        with tempfile.TemporaryDirectory() as tmp:
            path, w, h, rgba = sprite(tmp)
            settings = os.path.join(tmp, "glib-2.0", "settings")
            os.makedirs(settings)
            with open(os.path.join(settings, "keyfile"), "w") as fh:
                fh.write(EOG_SETTINGS)
            found, err = shown_by_eog(path, w, h, over_backdrop(rgba), tmp, GSETTINGS_BACKEND="keyfile")
        self.assertIsNotNone(found, f"{path} ({w} x {h}) not on the screen cut out over "
                                    f"#{bytes(BACKDROP).hex()}; eog said: {err}")
        print(f"eog: {os.path.basename(path)} cut out over #{bytes(BACKDROP).hex()} at {found}")


def shown_by_eog(path, w, h, picture, home, **settings):
    """Where eog shows `picture` (packed RGB) for the file at `path`, or
    None; and the end of what eog said."""
    shot = os.path.join(home, "screen.png")
    env = dict(os.environ, HOME=home, XDG_CONFIG_HOME=home, XDG_CACHE_HOME=home, **settings)
    viewer = subprocess.Popen(["eog", "--new-instance", path], env=env,
                              stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    found, deadline = None, time.monotonic() + SCREEN_WAIT_S
    try:
        while found is None and time.monotonic() < deadline and viewer.poll() is None:
            time.sleep(1)
            if subprocess.run(["import", "-window", "root", shot], capture_output=True).returncode == 0:
                found = find_picture(GdkPixbuf.Pixbuf.new_from_file(shot), w, h, picture)
    finally:
        err = tga_corpus.stop_viewer(viewer)
    return found, err


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0], "-v"] + sys.argv[1:])

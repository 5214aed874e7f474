#!/usr/bin/python3
# SPDX-License-Identifier: MIT
"""A real Qt viewer from Debian (qimgv, a Qt 5 program) under Xvfb shows a
corpus file through the built plugin: a screenshot holds the reference's
pixels, and the viewer's process has our plugin mapped, neither Qt's TGA
plugin nor KDE's.

  viewer_test.py PLUGIN.so      (under xvfb-run, QT_PLUGIN_PATH naming the plugin's folder)
"""
import os
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests", "support"))
from tga_corpus import corpus_folders, find_picture, largest_opaque, read_manifest, read_ppm, stop_viewer  # noqa: E402

PLUGIN = sys.argv.pop(1) if len(sys.argv) > 1 else ""
WINDOW_WAIT_S = 90   # generous: the machine may be loaded
PICTURE_WAIT_S = 90


def picture_file(test, most_width=400, most_height=300):
    """The largest opaque corpus file that fits the window and needs no tolerance."""
    entries = [e for label, folder in corpus_folders() for e in read_manifest(label, folder) or []]
    f = largest_opaque(entries, most_width, most_height)
    if f is None:
        test.skipTest("no corpus file fits")
    return f


def mapped(pid):
    with open(f"/proc/{pid}/maps", encoding="utf-8", errors="replace") as f:
        return {line.split()[-1] for line in f if "/" in line}


class QimgvWindow(unittest.TestCase):
    def test_qimgv_shows_the_pixels_through_our_plugin(self):
        for tool in ("qimgv", "xdotool", "import"):
            if not shutil.which(tool):
                self.skipTest(f"no {tool}")
        if not os.environ.get("DISPLAY"):
            self.skipTest("no X display (run under xvfb-run)")
        f = picture_file(self)
        w, h, picture = read_ppm(f.ref)
        with tempfile.TemporaryDirectory() as tmp:
            shot = os.path.join(tmp, "screen.ppm")
            env = dict(os.environ, HOME=tmp, XDG_CONFIG_HOME=tmp, XDG_CACHE_HOME=tmp)
            viewer = subprocess.Popen(["qimgv", f.path], env=env,
                                      stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
            found, libraries = None, set()
            try:
                subprocess.run(["xdotool", "search", "--sync", "--onlyvisible", "--pid", str(viewer.pid)],
                               capture_output=True, timeout=WINDOW_WAIT_S, check=True)
                deadline = time.monotonic() + PICTURE_WAIT_S
                while found is None and time.monotonic() < deadline and viewer.poll() is None:
                    if subprocess.run(["import", "-window", "root", "-depth", "8", shot], capture_output=True).returncode == 0:
                        sw, sh, rows = read_ppm(shot)
                        found = find_picture(rows, sw, sh, w, h, picture)
                    if found is None:
                        time.sleep(0.5)
                if viewer.poll() is None:
                    libraries = mapped(viewer.pid)
            finally:
                err = stop_viewer(viewer)
        self.assertIsNotNone(found, f"{f.name} ({w} x {h}) not on the screen; qimgv said: {err}")
        self.assertIn(os.path.realpath(PLUGIN), {os.path.realpath(p) for p in libraries}, "our plugin is not loaded")
        for other in ("libqtga.so", "kimg_tga.so"):
            self.assertFalse([p for p in libraries if os.path.basename(p) == other], f"{other} is loaded")
        print(f"qimgv: {f.name} shown at {found} through {PLUGIN}")


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0], "-v"] + sys.argv[1:])

# SPDX-License-Identifier: MIT
"""The references the loader tests compare pixbufs against: pixbufs made
from each RGBA reference (and, for opaque files, from the colour reference
without alpha) compare equal, and a changed pixel is reported where it is.
Needs no loader module.

Run: python3 corpus_reader_test.py
"""
import sys
import unittest

from pixbuf_corpus import GdkPixbuf, corpus_files, difference, read_ppm, read_rgba, rgba_difference
from gi.repository import GLib


def pixbuf_of(width, height, pixels, channels):
    # A rowstride with padding, as loaders give, so that packing is exercised.
    stride = width * channels + 3
    rows = b"".join(pixels[y * width * channels:(y + 1) * width * channels] + b"\0\0\0" for y in range(height))
    return GdkPixbuf.Pixbuf.new_from_bytes(GLib.Bytes.new(rows), GdkPixbuf.Colorspace.RGB, channels == 4, 8,
                                           width, height, stride)


class CorpusReader(unittest.TestCase):
    def test_pixbufs_of_the_references_compare_equal(self):
        checked = 0
        for f in corpus_files(self):
            if not f.decodes or f.alpha is None:
                continue
            w, h, rgba = read_rgba(f.alpha.ref)
            self.assertEqual(rgba_difference(pixbuf_of(w, h, rgba, 4), f), "", f.name)
            self.assertEqual(difference(pixbuf_of(w, h, rgba, 4), f), "", f.name)
            w, h, rgb = read_ppm(f.ref)
            if not f.alpha.has_alpha:
                self.assertEqual(rgba_difference(pixbuf_of(w, h, rgb, 3), f), "", f.name)
            checked += 1
        self.assertGreater(checked, 0)

    def test_a_changed_pixel_is_reported_where_it_is(self):
        f = next(f for f in corpus_files(self) if f.decodes and f.alpha and f.alpha.has_alpha)
        w, h, rgba = read_rgba(f.alpha.ref)
        for channel in (3, 1):
            changed = bytearray(rgba)
            changed[(1 * w + 2) * 4 + channel] ^= 0x40
            self.assertRegex(rgba_difference(pixbuf_of(w, h, bytes(changed), 4), f),
                             rf"^pixel \(2, 1\) channel {channel}: ")
        alpha_dropped = b"".join(rgba[i:i + 3] for i in range(0, len(rgba), 4))
        self.assertNotEqual(rgba_difference(pixbuf_of(w, h, alpha_dropped, 3), f), "")
        self.assertRegex(rgba_difference(pixbuf_of(w, h - 1, rgba, 4), f), "^size ")


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0], "-v"] + sys.argv[1:])

# SPDX-License-Identifier: MIT
"""The loader module inside gdk-pixbuf itself, through GdkPixbuf's Python
binding. GDK_PIXBUF_MODULE_FILE names a loaders.cache that holds our module
alone, so no other TGA loader can have done the work; each test also reads
the module's format name back.

Alpha: Pixbuf.new_from_file has an alpha channel exactly where the file's
answer is alpha; a PixbufLoader wherever the format stores alpha (the
footer that may decide comes last), 255 where the answer is opaque.

Run: python3 loader_test.py [TestClass ...]
"""
import ctypes
import json
import os
import random
import subprocess
import sys
import tempfile
import threading
import unittest

from pixbuf_corpus import (FORMAT_NAME, PIECE_SIZES, GdkPixbuf, corpus_files, difference,
                           module_file, rgba_difference, rgba_of, sniffed_elsewhere)
from gi.repository import GLib
from mirrored_tga import KINDS, mirrored_rows, tga_file
import extension_tga

TGA_MIME = "image/x-tga"
HEADER_BYTES = 18


def only_our_module(test):
    module_file()
    names = [f.get_name() for f in GdkPixbuf.Pixbuf.get_formats()]
    tga = [f.get_name() for f in GdkPixbuf.Pixbuf.get_formats() if TGA_MIME in f.get_mime_types()]
    test.assertEqual(tga, [FORMAT_NAME], f"formats: {names}")


class Feed:
    """A loader fed in pieces, recording what it signals."""

    def __init__(self, data, pieces, loader=None):
        self.loader = loader or GdkPixbuf.PixbufLoader.new_with_mime_type(TGA_MIME)
        self.prepared = 0
        self.sizes = []
        self.updates = []
        self.loader.connect("size-prepared", lambda _l, w, h: self.sizes.append((w, h)))
        self.loader.connect("area-prepared", self._on_prepared)
        self.loader.connect("area-updated", lambda _l, x, y, w, h: self.updates.append((x, y, w, h)))
        self.error = None
        at = 0
        try:
            for n in pieces:
                if at >= len(data):
                    break
                self.loader.write(data[at:at + n])
                at += n
            if at < len(data):
                self.loader.write(data[at:])
            self.loader.close()
        except GLib.Error as e:
            self.error = e
            try:
                self.loader.close()
            except GLib.Error:
                pass

    def _on_prepared(self, _loader):
        self.prepared += 1

    def rows_updated(self, width, height):
        """How often each row was updated; every update full width."""
        counts = [0] * height
        for x, y, w, h in self.updates:
            assert (x, w) == (0, width), f"update {x},{y} {w}x{h} of a {width}-wide image"
            for r in range(y, y + h):
                counts[r] += 1
        return counts


def stores_alpha(corpus_file):
    """Whether the file's format has room for alpha: a loader's pixbuf has
    an alpha channel then, whatever the answer."""
    return corpus_file.alpha.decided_by != "stores-none"


def cycle(n):
    while True:
        yield n


def random_pieces(seed):
    rng = random.Random(seed)
    while True:
        yield rng.choice(PIECE_SIZES)


class CorpusNewFromFile(unittest.TestCase):
    def test_every_file_equals_its_reference(self):
        only_our_module(self)
        exact = sniffed = with_alpha = 0
        for f in corpus_files(self):
            with self.subTest(f.name):
                if sniffed_elsewhere(f):
                    # gdk-pixbuf picks a loader by content type first.
                    with self.assertRaises(GLib.Error) as e:
                        GdkPixbuf.Pixbuf.new_from_file(f.path)
                    self.assertTrue(e.exception.matches(GdkPixbuf.pixbuf_error_quark(),
                                                        GdkPixbuf.PixbufError.UNKNOWN_TYPE))
                    print(f"{f.name}: sniffed as another type, not given to a TGA loader")
                    sniffed += 1
                    continue
                if os.path.getsize(f.path) < HEADER_BYTES:
                    # No size, so gdk-pixbuf names no format; our reason says it was us.
                    self.assertIsNone(GdkPixbuf.Pixbuf.get_file_info(f.path)[0])
                    with self.assertRaisesRegex(GLib.Error, "shorter than the 18-byte header"):
                        GdkPixbuf.Pixbuf.new_from_file(f.path)
                    continue
                info = GdkPixbuf.Pixbuf.get_file_info(f.path)
                self.assertIsNotNone(info[0])
                self.assertEqual(info[0].get_name(), FORMAT_NAME)
                if not f.decodes:
                    with self.assertRaises(GLib.Error):
                        GdkPixbuf.Pixbuf.new_from_file(f.path)
                    continue
                pixbuf = GdkPixbuf.Pixbuf.new_from_file(f.path)
                self.assertEqual(info[1:], (pixbuf.get_width(), pixbuf.get_height()))
                self.assertEqual(difference(pixbuf, f), "")
                # The whole file seen: an alpha channel only where the answer is alpha.
                self.assertEqual(pixbuf.get_has_alpha(), f.alpha.has_alpha)
                self.assertEqual(rgba_difference(pixbuf, f), "")
                exact += 1
                with_alpha += f.alpha.has_alpha
        print(f"new_from_file: {exact} equal to their references ({with_alpha} with alpha), "
              f"{sniffed} sniffed elsewhere")


class CorpusLoaderPieces(unittest.TestCase):
    def test_every_file_in_pieces_updates_every_row_once(self):
        only_our_module(self)
        files = [f for f in corpus_files(self) if f.decodes]
        for f in files:
            with open(f.path, "rb") as fh:
                data = fh.read()
            schedules = [(f"pieces of {n}", cycle(n)) for n in PIECE_SIZES]
            schedules.append(("random pieces", random_pieces(hash(f.name) & 0xFFFF)))
            for label, pieces in schedules:
                with self.subTest(f"{f.name}, {label}"):
                    feed = Feed(data, pieces)
                    self.assertIsNone(feed.error)
                    self.assertEqual(feed.loader.get_format().get_name(), FORMAT_NAME)
                    pixbuf = feed.loader.get_pixbuf()
                    w, h = pixbuf.get_width(), pixbuf.get_height()
                    self.assertEqual(feed.sizes, [(w, h)])
                    self.assertEqual(feed.prepared, 1)
                    self.assertEqual(feed.rows_updated(w, h), [1] * h)
                    self.assertEqual(difference(pixbuf, f), "")
                    self.assertEqual(pixbuf.get_has_alpha(), stores_alpha(f))
                    self.assertEqual(rgba_difference(pixbuf, f), "")
        print(f"loader in pieces: {len(files)} files x {len(PIECE_SIZES) + 1} schedules")

    def test_size_comes_with_the_header_bytes(self):
        only_our_module(self)
        f = next(f for f in corpus_files(self) if f.decodes)
        with open(f.path, "rb") as fh:
            data = fh.read()
        loader = GdkPixbuf.PixbufLoader.new_with_mime_type(TGA_MIME)
        sizes = []
        loader.connect("size-prepared", lambda _l, w, h: sizes.append((w, h)))
        loader.write(data[:HEADER_BYTES - 1])
        self.assertEqual(sizes, [])
        loader.write(data[HEADER_BYTES - 1:HEADER_BYTES])
        self.assertEqual(len(sizes), 1, "no size once the 18 header bytes are in")
        loader.write(data[HEADER_BYTES:])
        loader.close()
        pixbuf = loader.get_pixbuf()
        self.assertEqual(sizes, [(pixbuf.get_width(), pixbuf.get_height())])

    def test_sniffing_loader_picks_the_module(self):
        only_our_module(self)
        f = next(f for f in corpus_files(self) if f.decodes and not sniffed_elsewhere(f))
        with open(f.path, "rb") as fh:
            feed = Feed(fh.read(), cycle(4096), GdkPixbuf.PixbufLoader())
        self.assertIsNone(feed.error)
        self.assertEqual(feed.loader.get_format().get_name(), FORMAT_NAME)
        self.assertEqual(difference(feed.loader.get_pixbuf(), f), "")
        self.assertEqual(rgba_difference(feed.loader.get_pixbuf(), f), "")

    def test_scaled_load_and_size_only(self):
        only_our_module(self)
        f = next(f for f in corpus_files(self) if f.decodes and not sniffed_elsewhere(f))
        pixbuf = GdkPixbuf.Pixbuf.new_from_file_at_size(f.path, 16, 16)
        self.assertLessEqual(max(pixbuf.get_width(), pixbuf.get_height()), 16)


class RightToLeft(unittest.TestCase):
    """Generated files of every kind stored right to left: the picture of
    the same bytes stored left to right, every row reversed."""

    def test_every_kind_in_pieces_is_mirrored(self):
        only_our_module(self)
        for kind in KINDS:
            for top_first in (False, True):
                ltr, rtl = (tga_file(kind, right_to_left=r, top_first=top_first) for r in (False, True))
                plain = Feed(ltr, cycle(len(ltr))).loader.get_pixbuf()
                plain_rgba = rgba_of(plain)
                want = mirrored_rows(plain_rgba, plain.get_width(), 4)
                self.assertNotEqual(want, plain_rgba, "a picture that reads the same both ways")
                for n in (7, 333, len(rtl)):
                    with self.subTest(f"{kind.name}, {'top' if top_first else 'bottom'} first, pieces of {n}"):
                        feed = Feed(rtl, cycle(n))
                        self.assertIsNone(feed.error)
                        self.assertEqual(feed.loader.get_format().get_name(), FORMAT_NAME)
                        self.assertEqual(rgba_of(feed.loader.get_pixbuf()), want)


EXTENSION_AREA_BYTES = 495
ATTRIBUTES_TYPE_AT = 494
FOOTER_SIGNATURE = b"TRUEVISION-XFILE.\0"


def with_extension_area(tga, attributes_type):
    """The file with a TGA 2.0 extension area of that attributes type after
    it, and the footer that points to it."""
    area = bytearray(EXTENSION_AREA_BYTES)
    area[0:2] = EXTENSION_AREA_BYTES.to_bytes(2, "little")
    area[ATTRIBUTES_TYPE_AT] = attributes_type
    return tga + bytes(area) + len(tga).to_bytes(4, "little") + bytes(4) + FOOTER_SIGNATURE


class Alpha(unittest.TestCase):
    """Generated files for each answer, and for the footer that changes the
    header's answer after every row has been shown."""

    WIDTH, HEIGHT = 5, 3

    def pixels16(self):
        # Blue, green or red with the attribute bit set on every other pixel.
        words = [(0x8000 if i % 2 else 0) | (0x1F << (5 * (i % 3))) for i in range(self.WIDTH * self.HEIGHT)]
        data = b"".join(w.to_bytes(2, "little") for w in words)
        rgba = b"".join(bytes([(w >> 10 & 31) * 255 // 31, (w >> 5 & 31) * 255 // 31, (w & 31) * 255 // 31,
                               255 if w & 0x8000 else 0]) for w in words)
        return data, rgba

    def pixels32(self):
        quads = [bytes([i, 2 * i, 3 * i, 40 * (i % 7)]) for i in range(self.WIDTH * self.HEIGHT)]
        rgba = b"".join(bytes([q[2], q[1], q[0], q[3]]) for q in quads)
        return b"".join(quads), rgba

    def test_each_answer_in_pieces_and_from_a_file(self):
        only_our_module(self)
        d16, rgba16 = self.pixels16()
        d32, rgba32 = self.pixels32()
        opaque16 = b"".join(rgba16[i:i + 3] + b"\xff" for i in range(0, len(rgba16), 4))
        opaque32 = b"".join(rgba32[i:i + 3] + b"\xff" for i in range(0, len(rgba32), 4))
        head16 = tga_header(self.WIDTH, self.HEIGHT, depth=16, descriptor=0x21)
        head32 = tga_header(self.WIDTH, self.HEIGHT, depth=32, descriptor=0x28)
        head32_no_bits = tga_header(self.WIDTH, self.HEIGHT, depth=32, descriptor=0x20)
        # (what, bytes, RGBA, loader's updates per row, new_from_file's has_alpha)
        cases = [
            ("16-bit, no footer: opaque", head16 + d16, opaque16, 1, False),
            ("16-bit, extension area 3: the footer brings alpha", with_extension_area(head16 + d16, 3), rgba16, 2, True),
            ("32-bit, 8 alpha bits", head32 + d32, rgba32, 1, True),
            ("32-bit, extension area 3: the same answer", with_extension_area(head32 + d32, 3), rgba32, 1, True),
            ("32-bit, extension area 0: the footer takes alpha away", with_extension_area(head32 + d32, 0),
             opaque32, 2, False),
            ("32-bit, 0 alpha bits: opaque", head32_no_bits + d32, opaque32, 1, False),
        ]
        with tempfile.TemporaryDirectory() as tmp:
            for what, data, rgba, updates, file_alpha in cases:
                path = os.path.join(tmp, "alpha.tga")
                with open(path, "wb") as fh:
                    fh.write(data)
                for n in (1, 7, 333):
                    with self.subTest(f"{what}, pieces of {n}"):
                        feed = Feed(data, cycle(n))
                        self.assertIsNone(feed.error)
                        pixbuf = feed.loader.get_pixbuf()
                        self.assertTrue(pixbuf.get_has_alpha(), "room for the alpha the footer may bring")
                        self.assertEqual(rgba_of(pixbuf), rgba)
                        self.assertEqual(feed.rows_updated(self.WIDTH, self.HEIGHT), [updates] * self.HEIGHT)
                with self.subTest(f"{what}, new_from_file"):
                    pixbuf = GdkPixbuf.Pixbuf.new_from_file(path)
                    self.assertEqual(pixbuf.get_has_alpha(), file_alpha)
                    self.assertEqual(rgba_of(pixbuf), rgba)
        # Where the format stores none there is no alpha channel at all.
        feed = Feed(tga_header(2, 1) + bytes(6), cycle(7))
        self.assertFalse(feed.loader.get_pixbuf().get_has_alpha())


class LoadFromAPipe(unittest.TestCase):
    """The module's load() on a stream it cannot seek in, called as
    gdk-pixbuf calls it (gdk-pixbuf itself hands it regular files only): the
    bytes are read whole and decoded as new_from_file decodes the file."""

    LOAD_AT = 4  # GdkPixbufModule: module_name, module_path, module, info, load, ...

    def load_through_a_pipe(self, data):
        with open(module_file()) as cache:
            module = next(line.strip().strip('"') for line in cache if line.startswith('"'))
        libc, pixbufs = ctypes.CDLL(None), ctypes.CDLL("libgdk_pixbuf-2.0.so.0")
        libc.fdopen.restype = ctypes.c_void_p
        libc.fdopen.argtypes = [ctypes.c_int, ctypes.c_char_p]
        libc.fclose.argtypes = [ctypes.c_void_p]
        for name, kind in (("get_width", ctypes.c_int), ("get_height", ctypes.c_int), ("get_rowstride", ctypes.c_int),
                           ("get_n_channels", ctypes.c_int), ("get_has_alpha", ctypes.c_int),
                           ("read_pixels", ctypes.c_void_p)):
            getattr(pixbufs, "gdk_pixbuf_" + name).restype = kind
            getattr(pixbufs, "gdk_pixbuf_" + name).argtypes = [ctypes.c_void_p]
        pixbufs.g_object_unref.argtypes = [ctypes.c_void_p]
        table = (ctypes.c_void_p * 32)()
        ctypes.CDLL(module).fill_vtable(table)
        load = ctypes.CFUNCTYPE(ctypes.c_void_p, ctypes.c_void_p, ctypes.POINTER(ctypes.c_void_p))(table[self.LOAD_AT])
        read_end, write_end = os.pipe()
        writer = threading.Thread(target=lambda: (os.write(write_end, data), os.close(write_end)))
        writer.start()
        stream = libc.fdopen(read_end, b"rb")
        error = ctypes.c_void_p()
        pixbuf = load(stream, ctypes.byref(error))
        writer.join()
        libc.fclose(stream)
        self.assertTrue(pixbuf, "load() failed")
        try:
            w, h = pixbufs.gdk_pixbuf_get_width(pixbuf), pixbufs.gdk_pixbuf_get_height(pixbuf)
            n, stride = pixbufs.gdk_pixbuf_get_n_channels(pixbuf), pixbufs.gdk_pixbuf_get_rowstride(pixbuf)
            raw = ctypes.string_at(pixbufs.gdk_pixbuf_read_pixels(pixbuf), stride * (h - 1) + w * n)
            rows = b"".join(raw[y * stride:y * stride + w * n] for y in range(h))
            return w, h, bool(pixbufs.gdk_pixbuf_get_has_alpha(pixbuf)), rows
        finally:
            pixbufs.g_object_unref(pixbuf)

    def test_a_pipe_gives_what_the_file_gives(self):
        only_our_module(self)
        files = [f for f in corpus_files(self) if f.decodes and not sniffed_elsewhere(f)]
        picked = [next(f for f in files if f.alpha.has_alpha == alpha) for alpha in (True, False)
                  if any(f.alpha.has_alpha == alpha for f in files)]
        for f in picked:
            with self.subTest(f.name):
                with open(f.path, "rb") as fh:
                    have = self.load_through_a_pipe(fh.read())
                want = GdkPixbuf.Pixbuf.new_from_file(f.path)
                n = want.get_n_channels()
                rows = b"".join(want.read_pixel_bytes().get_data()[y * want.get_rowstride():][:want.get_width() * n]
                                for y in range(want.get_height()))
                self.assertEqual(have, (want.get_width(), want.get_height(), want.get_has_alpha(), rows))


class Threads(unittest.TestCase):
    def test_many_threads_at_once_give_the_same_pixels(self):
        only_our_module(self)
        files = [f for f in corpus_files(self) if f.decodes and not sniffed_elsewhere(f)]
        failures = []

        def work(seed):
            order = files[:]
            random.Random(seed).shuffle(order)
            for f in order:
                try:
                    if seed % 2:
                        pixbuf = GdkPixbuf.Pixbuf.new_from_file(f.path)
                    else:
                        with open(f.path, "rb") as fh:
                            feed = Feed(fh.read(), random_pieces(seed))
                        pixbuf = feed.loader.get_pixbuf()
                    why = rgba_difference(pixbuf, f)
                except GLib.Error as e:
                    why = e.message
                if why:
                    failures.append(f"{f.name}: {why}")

        threads = [threading.Thread(target=work, args=(i,)) for i in range(12)]
        for t in threads:
            t.start()
        for t in threads:
            t.join()
        self.assertEqual(failures, [])


def tga_header(width, height, image_type=2, depth=24, descriptor=0x20):
    return bytes([0, 0, image_type, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                  width & 255, width >> 8, height & 255, height >> 8, depth, descriptor])


class Damaged(unittest.TestCase):
    def assert_pixbuf_error(self, feed, code, words):
        self.assertIsNotNone(feed.error, "no error")
        self.assertTrue(feed.error.matches(GdkPixbuf.pixbuf_error_quark(), code), feed.error.message)
        self.assertIn(words, feed.error.message)

    def test_cut_files_show_the_rows_there_and_say_so(self):
        only_our_module(self)
        cut = 0
        for f in corpus_files(self):
            if not f.decodes:
                continue
            with open(f.path, "rb") as fh:
                data = fh.read()
            for keep in (len(data) // 3, len(data) // 2 + 1):
                with self.subTest(f"{f.name} cut to {keep} bytes"):
                    feed = Feed(data[:keep], cycle(333))
                    if feed.loader.get_pixbuf() is None:
                        # Cut inside the header or colour map: no picture at all.
                        self.assertIsNotNone(feed.error)
                        continue
                    pixbuf = feed.loader.get_pixbuf()
                    if feed.error is None:
                        # Only what follows the pixels (a footer) was cut.
                        self.assertEqual(difference(pixbuf, f), "")
                        continue
                    self.assert_pixbuf_error(feed, GdkPixbuf.PixbufError.CORRUPT_IMAGE,
                                             "TGA image: pixel data ends early: ")
                    self.assertEqual(feed.rows_updated(pixbuf.get_width(), pixbuf.get_height()),
                                     [1] * pixbuf.get_height())
                    cut += 1
        print(f"cut files: {cut} shown in part with the error")
        self.assertGreater(cut, 0)

    def test_hostile_headers_give_errors(self):
        only_our_module(self)
        cases = [
            ("more pixels than the limit", tga_header(65535, 65535) + b"\0" * 1000,
             GdkPixbuf.PixbufError.INSUFFICIENT_MEMORY, "more than the limit"),
            ("no width", tga_header(0, 10) + b"\0" * 100, GdkPixbuf.PixbufError.CORRUPT_IMAGE, "0 x 10"),
            ("image type 7", tga_header(4, 4, image_type=7) + b"\0" * 100,
             GdkPixbuf.PixbufError.UNKNOWN_TYPE, "image type 7"),
            ("header cut", tga_header(4, 4)[:10], GdkPixbuf.PixbufError.CORRUPT_IMAGE, "18-byte header"),
            ("header alone", tga_header(875, 842), GdkPixbuf.PixbufError.CORRUPT_IMAGE,
             "TGA image: file cut short: no pixel data: the file ends at byte 18, its pixels would begin at byte 18"),
            ("true colour at 8 bits", tga_header(4, 4, depth=8) + b"\0" * 100,
             GdkPixbuf.PixbufError.UNKNOWN_TYPE, "8 bits"),
        ]
        for what, data, code, words in cases:
            with self.subTest(what):
                feed = Feed(data, cycle(7))
                self.assert_pixbuf_error(feed, code, words)
                self.assertNotIn("--", feed.error.message)

    def test_random_bytes_never_crash(self):
        only_our_module(self)
        rng = random.Random(12)
        for i in range(300):
            data = tga_header(rng.randrange(1, 300), rng.randrange(1, 300),
                              rng.choice([1, 2, 3, 9, 10, 11]), rng.choice([8, 15, 16, 24, 32]),
                              rng.randrange(256))
            if rng.random() < 0.5:
                data = bytes([data[0], rng.choice([0, 1])]) + data[2:]
            data += bytes(rng.randrange(256) for _ in range(rng.randrange(0, 5000)))
            feed = Feed(data, random_pieces(i))
            if feed.error is not None:
                self.assertEqual(feed.error.domain, GLib.quark_to_string(GdkPixbuf.pixbuf_error_quark()))


# Loads one file in a fresh process (the module loads the filter once per
# process); prints the format, the size and the filter libraries mapped.
LOAD_ONE = """
import sys
import gi
gi.require_version("GdkPixbuf", "2.0")
from gi.repository import GdkPixbuf, GLib
try:
    pixbuf = GdkPixbuf.Pixbuf.new_from_file(sys.argv[1])
except GLib.Error as e:
    print("error", e.domain, e.message)
    sys.exit(0)
maps = sorted({l.split()[-1] for l in open("/proc/self/maps") if "libtgafilter" in l})
print("loaded", pixbuf.get_width(), pixbuf.get_height(), *maps)
"""


class FilterLibrary(unittest.TestCase):
    def load_in_process(self, path, library):
        env = dict(os.environ)
        env.pop("TGAFILTER_LIBRARY", None)
        if library is not None:
            env["TGAFILTER_LIBRARY"] = library
        run = subprocess.run([sys.executable, "-c", LOAD_ONE, path], env=env, capture_output=True,
                             text=True, timeout=60)
        self.assertEqual(run.returncode, 0, run.stderr)
        # ["loaded", width, height, filter...] or ["error", domain, message]
        words = run.stdout.split()
        return words if words[:1] == ["loaded"] else run.stdout.split(maxsplit=2)

    def test_the_variable_chooses_the_filter(self):
        only_our_module(self)
        f = next(f for f in corpus_files(self) if f.decodes and not sniffed_elsewhere(f))
        found = self.load_in_process(f.path, None)
        self.assertEqual(found[0], "loaded", found)
        filter_path = found[3]
        chosen = self.load_in_process(f.path, filter_path)
        self.assertEqual(chosen[0], "loaded", chosen)
        self.assertEqual(chosen[3:], [filter_path])
        missing = "/nonexistent/libtgafilter.so.1"
        refused = self.load_in_process(f.path, missing)
        self.assertEqual(refused[:2], ["error", GLib.quark_to_string(GdkPixbuf.pixbuf_error_quark())])
        self.assertIn(f"TGAFILTER_LIBRARY={missing}", refused[2])


def id_text(raw):
    """The image ID as text, as the options give it: up to its first NUL,
    trailing spaces trimmed; none when it holds other bytes."""
    text = raw.split(b"\0")[0].rstrip(b" ")
    return text.decode() if all(0x20 <= c < 0x7f for c in text) else ""


def wanted_options(path):
    """The options a file must give: tgaview's reading of its metadata under
    the PNG loader's keys, and the comment under the JPEG loader's."""
    run = subprocess.run([os.environ["TGAVIEW"], "info", "--json", path], capture_output=True, text=True,
                         timeout=300, check=True)
    info = json.loads(run.stdout, strict=False)[0]
    ext = info["metadata"]["extension"] or {}
    with open(path, "rb") as fh:
        raw_id = fh.read()[HEADER_BYTES:HEADER_BYTES + info["idLength"]]
    keys = {"tEXt::Title": ext.get("jobName"), "tEXt::Author": ext.get("author"),
            "tEXt::Description": ext.get("comment"), "tEXt::Comment": id_text(raw_id),
            "tEXt::Creation Time": ext.get("date"), "tEXt::Software": ext.get("softwareWithVersion"),
            "comment": ext.get("comment")}
    return {k: v for k, v in keys.items() if v}


def options_of(pixbuf):
    """The options that say what the file says (the loader adds others of its own)."""
    return {k: v for k, v in pixbuf.get_options().items() if k.startswith("tEXt::") or k == "comment"}


class Metadata(unittest.TestCase):
    """What a file says about itself, as gdk-pixbuf's own loaders name it."""

    def test_corpus_files_give_their_metadata_as_options(self):
        only_our_module(self)
        if not os.environ.get("TGAVIEW"):
            self.skipTest("no tgaview to read the metadata with (TGAVIEW)")
        seen = 0
        for f in corpus_files(self):
            if not f.decodes or sniffed_elsewhere(f):
                continue
            with self.subTest(f.name):
                want = wanted_options(f.path)
                self.assertEqual(options_of(GdkPixbuf.Pixbuf.new_from_file(f.path)), want)
                with open(f.path, "rb") as fh:
                    feed = Feed(fh.read(), cycle(333))
                self.assertIsNone(feed.error)
                self.assertEqual(options_of(feed.loader.get_pixbuf()), want)
                seen += bool(want)
        print(f"files with metadata: {seen}")

    def test_a_made_file_gives_every_option_and_damage_changes_no_pixel(self):
        only_our_module(self)
        image = extension_tga.image(3, 2)
        full = extension_tga.with_extension(
            image, author=b"Ricky True", comments=[b"two", b"lines"], date=(2, 24, 1990, 0, 0, 0),
            job_name=b"TGA Utilities", software=b"TGAEdit", version=(140, ord("b")))
        want = {"tEXt::Title": "TGA Utilities", "tEXt::Author": "Ricky True", "tEXt::Description": "two\nlines",
                "tEXt::Creation Time": "1990-02-24T00:00:00", "tEXt::Software": "TGAEdit 1.40b",
                "comment": "two\nlines"}
        with tempfile.TemporaryDirectory() as folder:
            path = os.path.join(folder, "made.tga")
            with open(path, "wb") as fh:
                fh.write(full)
            self.assertEqual(options_of(GdkPixbuf.Pixbuf.new_from_file(path)), want)
        for pieces in (cycle(1), cycle(4096)):
            self.assertEqual(options_of(Feed(full, pieces).loader.get_pixbuf()), want)
        for seed in range(40):
            data = extension_tga.damaged(image, seed)
            feed, twin = Feed(data, random_pieces(seed)), Feed(extension_tga.sound_twin(image, data), cycle(4096))
            self.assertIsNone(feed.error, seed)
            self.assertEqual(rgba_of(feed.loader.get_pixbuf()), rgba_of(twin.loader.get_pixbuf()), seed)
            for value in options_of(feed.loader.get_pixbuf()).values():
                self.assertTrue(all(0x20 <= ord(c) < 0x7f or c == "\n" for c in value), (seed, value))


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0], "-v"] + sys.argv[1:])

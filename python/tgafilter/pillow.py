# SPDX-License-Identifier: MIT
"""A Pillow plugin: ``PIL.Image.open`` decodes TGA files through the filter.

    import tgafilter.pillow
    tgafilter.pillow.register()
    im = PIL.Image.open("picture.tga")   # format "TGA"

After ``register()`` (safe to call again) the filter replaces Pillow's own
TGA reader, whatever order Pillow loads its plugins in. Writing TGA files
stays with Pillow.

Modes, as Pillow's own reader gives them, with alpha as tgafilter.read
gives it (``tgafilter.info`` says which rule decided; 255 where the rules
say the file is opaque):

- 32-bit true colour: "RGBA", every file; 16-bit true colour: "RGBA" where
  the file has alpha, else "RGB"; 24- and 15-bit: "RGB".
- 16-bit gray: "LA", every file; 8-bit gray: "L".
- colour-mapped with 8-bit indices and at most 256 entries: "P", with an
  "RGBA" palette for 16- and 32-bit entries and an "RGB" one for 15- and
  24-bit entries; ``getpalette()`` has the file's entries (first index plus
  map length), not 256. Other colour-mapped files (16-bit indices, longer
  maps): "RGBA" for 16- and 32-bit entries, else "RGB"; without a map: "L".

``size``, ``mode``, the palette and ``info`` are known after ``open``; the
pixels are decoded at ``load()``. ``info`` has the keys Pillow's reader
sets: "orientation" (1: top row first, -1: bottom row first),
"compression" ("tga_rle" for run-length files) and "id_section" (the ID
field, when not empty); and, from a TGA 2.0 extension area, the keys
Pillow's PNG reader gives a PNG that keeps it (``tgafilter.write_png``,
``tgaview convert``): "Author", "Description" (the comment lines), "Comment"
(the ID, where it is text), "Creation Time" (ISO 8601), "Software" (with
its version), "Title" (the job name), "aspect" (pixels a unit across and
down, from the pixel aspect ratio) and "gamma" (as PNG's gAMA means it:
1 / the file's gamma). ``tgafilter.info(...).metadata`` has every field,
and ``tgafilter.postage_stamp`` the small picture. Premultiplied alpha (``tgafilter.info(...).premultiplied``)
is kept as stored, in "RGBA".

A file whose pixel data ends early fails at ``load()`` with OSError, as
with Pillow's own readers, unless ``PIL.ImageFile.LOAD_TRUNCATED_IMAGES``
is set: then it loads with a tgafilter.TruncatedWarning and the missing
pixels white. Indices past the palette load black and opaque, with a
BadIndexWarning (a "P" image's palette is then filled up to 256 entries
with black).
"""

from __future__ import annotations

import os
import threading
from typing import Any, Dict, Tuple, Union

import numpy as np
from PIL import Image, ImageFile, ImagePalette

import tgafilter
from tgafilter import _native

FORMAT = "TGA"
_DECODER = "tgafilter"
_TYPES = (1, 2, 3, 9, 10, 11)
_P_ENTRIES = 256
_TRUE_COLOUR, _GRAY = 2, 3     # image types, run-length bit aside
_ALPHA_DEPTHS = {_TRUE_COLOUR: 32, _GRAY: 16}  # depths Pillow always opens with alpha
_OPAQUE = 255
_PNG_GAMMA_SCALE = 100000.0  # gAMA's unit, as Pillow's PNG reader divides it
# Pillow makes its own check of the size (Image.MAX_IMAGE_PIXELS) at open.
_ANY_SIZE = 0xFFFF * 0xFFFF
_lock = threading.Lock()


def _accept(prefix: bytes) -> bool:
    """A quick look at the first 16 bytes; the full check, tgahost's, is in _open."""
    if len(prefix) < 16:
        return False
    if prefix[2] not in _TYPES:
        return False
    width = prefix[12] | prefix[13] << 8
    height = prefix[14] | prefix[15] << 8
    return width > 0 and height > 0


_HEAD_BYTES = 18 + 16  # the header and enough for another format's magic


def _head_of(path: str) -> bytes:
    with open(path, "rb") as f:
        return f.read(_HEAD_BYTES)


def _entries_have_room(facts: tgafilter.Info) -> bool:
    return facts.palette is not None and facts.stores_alpha


def _mode(facts: tgafilter.Info, indexed: bool) -> str:
    """Pillow's mode for the file: its reader's, with alpha where the rules give it."""
    if indexed:
        return "P"
    if facts.has_alpha:
        return facts.mode  # "RGBA" or "LA"
    room = (_entries_have_room(facts) if facts.palette is not None
            else _ALPHA_DEPTHS.get(facts.image_type & 7) == facts.depth)
    return facts.mode + "A" if room else facts.mode  # alpha 255: the rules say opaque


def _with_alpha(values: np.ndarray) -> np.ndarray:
    """Channels along the last axis, with an opaque alpha channel after them."""
    opaque = np.full(values.shape[:-1] + (1,), _OPAQUE, np.uint8)
    return np.concatenate([values, opaque], axis=-1)


def _palette(mode: str, entries: np.ndarray) -> ImagePalette.ImagePalette:
    palette = ImagePalette.raw(mode, entries.tobytes())
    palette.mode = mode  # what load() makes it, known before
    return palette


class TgaFilterImageFile(ImageFile.ImageFile):
    """A TGA file decoded by the filter (see the module's docstring)."""

    format = FORMAT
    format_description = "Targa (tgafilter)"

    def _open(self) -> None:
        # A file Pillow opened by name is read by name; anything else is read whole.
        source: Union[str, bytes]
        name = self.filename if isinstance(self.filename, str) else ""
        if name and os.path.isfile(name) and getattr(self.fp, "tell", lambda: 0)() == 0:
            source = name
        else:
            source = self.fp.read()
        head = source[:_HEAD_BYTES] if isinstance(source, bytes) else _head_of(source)
        problem = _native.header_problem(head)
        if problem is not None:
            raise SyntaxError(f"not a TGA file the filter reads: {problem}")
        try:
            facts = tgafilter._info(source, False)  # the header's facts: no row read
        except (tgafilter.FormatError, tgafilter.OpenError) as e:
            raise SyntaxError(f"not a TGA file the filter reads: {e}") from e
        indexed = (facts.palette is not None and facts.depth == 8
                   and len(facts.palette) <= _P_ENTRIES)
        self.mode = _mode(facts, indexed)
        self._size = (facts.width, facts.height)
        if indexed:
            # The file's entries, as many as it has: RGBA where they have room for alpha.
            self._entries = facts.palette
            if _entries_have_room(facts) and not facts.has_alpha:
                self._entries = _with_alpha(facts.palette)
            self.palette = _palette("RGBA" if _entries_have_room(facts) else "RGB", self._entries)
        self.info["orientation"] = 1 if facts.top_first else -1
        if facts.rle:
            self.info["compression"] = "tga_rle"
        if facts.image_id:
            self.info["id_section"] = facts.image_id
        texts, aspect, gamma = facts.metadata.png
        self.info.update(texts)
        if aspect:
            self.info["aspect"] = aspect
        if gamma:
            self.info["gamma"] = gamma / _PNG_GAMMA_SCALE
        # What the decode found, for load_end.
        self._found: Dict[str, Any] = {}
        self.tile = [(_DECODER, (0, 0) + self.size, 0, (source, indexed, self._found))]

    def load_end(self) -> None:
        if self.mode == "P" and self._found.get("bad_indices"):
            # Indices past the palette show black and opaque, as tgafilter.read
            # gives them, not as Pillow's default entries (a gray ramp).
            entries, columns = self._entries, self._entries.shape[1]
            filled = np.zeros((_P_ENTRIES, columns), np.uint8)
            filled[:, 3:] = _OPAQUE
            filled[:len(entries)] = entries
            self.palette = _palette(self.palette.mode, filled)


def _same_file(fp: Any, name: str) -> bool:
    try:
        a, b = os.fstat(fp.fileno()), os.stat(name)
    except (OSError, AttributeError, ValueError):
        return False
    return (a.st_dev, a.st_ino) == (b.st_dev, b.st_ino)


class TgaFilterDecoder(ImageFile.PyDecoder):
    """Decodes the whole picture at once with tgafilter.read."""

    _pulls_fd = True

    def init(self, args: Tuple[Any, ...]) -> None:
        self._source, self._indexed, self._found = args

    def decode(self, buffer: bytes) -> Tuple[int, int]:
        source = self._source
        if isinstance(source, str) and self.fd is not None and not _same_file(self.fd, source):
            # The name now leads to another file (replaced since open): the
            # picture is the one Pillow opened, as its own readers give it.
            self.fd.seek(0)
            source = self.fd.read()
        try:
            result, found, name = tgafilter._decode(source, None, self._indexed, _ANY_SIZE)
        except tgafilter.Error as e:
            raise OSError(str(e)) from e
        # Pillow's rule for a file that ends early: an error, unless the
        # caller asked for what there is (the rest reads as white here).
        try:
            tgafilter._report(found, name, strict=found["data_ended_early"]
                              and not ImageFile.LOAD_TRUNCATED_IMAGES, stacklevel=2)
        except tgafilter.TruncatedError as e:
            raise OSError(f"image file is truncated: {e}") from e
        self._found.update(found)
        pixels = result[0] if self._indexed else result
        if pixels.ndim == 2:
            pixels = pixels[:, :, np.newaxis]
        if self.mode != "P" and Image.getmodebands(self.mode) == pixels.shape[2] + 1:
            # Pillow's mode has alpha where the rules say opaque: 255.
            pixels = _with_alpha(pixels)
        # Pillow's raw decoder takes bytes alone (no buffer that must be released).
        self.set_as_raw(pixels.tobytes())
        return -1, 0


def register() -> None:
    """Makes Pillow open TGA files through the filter; safe to call more than once."""
    with _lock:
        # Pillow's own plugins first, so that none registers after this one.
        Image.init()
        Image.register_decoder(_DECODER, TgaFilterDecoder)
        Image.OPEN[FORMAT] = (TgaFilterImageFile, _accept)
        if FORMAT not in Image.ID:
            Image.ID.append(FORMAT)
        Image.register_extensions(FORMAT, [".tga", ".icb", ".vda", ".vst"])
        Image.register_mime(FORMAT, "image/x-tga")


def registered() -> bool:
    """Whether PIL.Image.open decodes TGA files through the filter now."""
    return Image.OPEN.get(FORMAT, (None,))[0] is TgaFilterImageFile

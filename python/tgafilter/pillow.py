"""A Pillow plugin: ``PIL.Image.open`` decodes TGA files through the filter.

    import tgafilter.pillow
    tgafilter.pillow.register()
    im = PIL.Image.open("picture.tga")   # format "TGA"

After ``register()`` (safe to call again) the filter replaces Pillow's own
TGA reader, whatever order Pillow loads its plugins in. Writing TGA files
stays with Pillow.

Modes: colour-mapped files are "P" with their palette (16-bit indices or
palettes of more than 256 entries: "RGB"), gray files "L", true colour
"RGB". The filter delivers no alpha: 32-bit and 16-bit files open without
their alpha channel (16-bit gray as "L"). ``size``, ``mode`` and ``info``
are known after ``open``; the pixels are decoded at ``load()``. ``info``
has the keys Pillow's reader sets: "orientation" (1: top row first, -1:
bottom row first), "compression" ("tga_rle" for run-length files) and
"id_section" (the ID field, when not empty).

A file whose pixel data ends early fails at ``load()`` with OSError, as
with Pillow's own readers, unless ``PIL.ImageFile.LOAD_TRUNCATED_IMAGES``
is set: then it loads with a tgafilter.TruncatedWarning and the missing
pixels white. Indices past the palette load black, with a BadIndexWarning.
"""

from __future__ import annotations

import os
import threading
from typing import Any, Tuple, Union

from PIL import Image, ImageFile, ImagePalette

import tgafilter

FORMAT = "TGA"
_DECODER = "tgafilter"
_TYPES = (1, 2, 3, 9, 10, 11)
_COLOR_MAPPED = (1, 9)
_P_ENTRIES = 256
# Pillow makes its own check of the size (Image.MAX_IMAGE_PIXELS) at open.
_ANY_SIZE = 0xFFFF * 0xFFFF
_lock = threading.Lock()


def _accept(prefix: bytes) -> bool:
    """A quick look at the first 16 bytes; the full check is in _open."""
    if len(prefix) < 16:
        return False
    cmap_type, image_type, cmap_bits = prefix[1], prefix[2], prefix[7]
    if image_type not in _TYPES or cmap_type not in (0, 1):
        return False
    if cmap_type == 1 and cmap_bits not in (15, 16, 24, 32):
        return False
    width = prefix[12] | prefix[13] << 8
    height = prefix[14] | prefix[15] << 8
    return width > 0 and height > 0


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
        try:
            facts = tgafilter.info(source)
        except (tgafilter.FormatError, tgafilter.OpenError) as e:
            raise SyntaxError(f"not a TGA file the filter reads: {e}") from e
        indexed = (facts.palette is not None and facts.depth == 8
                   and len(facts.palette) <= _P_ENTRIES)
        self.mode = "P" if indexed else facts.mode
        self._size = (facts.width, facts.height)
        if indexed:
            entries = bytearray(_P_ENTRIES * 3)
            entries[:facts.palette.size] = facts.palette.tobytes()
            self.palette = ImagePalette.raw("RGB", bytes(entries))
        self.info["orientation"] = 1 if facts.top_first else -1
        if facts.rle:
            self.info["compression"] = "tga_rle"
        if facts.image_id:
            self.info["id_section"] = facts.image_id
        self.tile = [(_DECODER, (0, 0) + self.size, 0, (source, indexed))]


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
        self._source, self._indexed = args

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
        pixels = result[0] if self._indexed else result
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

# SPDX-License-Identifier: MIT
"""Read TARGA (.tga) images into NumPy arrays through the tgafilter library.

``read`` gives the whole picture (or a band of rows), ``iter_rows`` streams
it top row first in constant memory, ``info`` gives the header facts.
Sources may be a path, bytes (or any buffer) or a binary file object.
``write_png`` writes a uint8 array as a PNG file, compressed on every core.

Pictures are 8-bit, top row first, left to right: RGB ``(height, width, 3)``
or gray ``(height, width)``; a file with an alpha channel gives RGBA
``(height, width, 4)``, or gray and alpha ``(height, width, 2)`` for 16-bit
gray, unless ``alpha=False`` drops it. Whether a file has an alpha channel
is decided from its header and its TGA 2.0 extension area (``info`` says
which rule decided); alpha is as stored, premultiplied colour left as it is.

The filter library is the one the environment variable ``TGAFILTER_LIBRARY``
names, else the one beside this package, else the installed
``libtgafilter.so.1`` (a distribution's package has no copy of its own).

``sandbox=True`` (or a ``Sandbox`` with other limits) decodes in a worker
process that can do nothing but decode: no files opened, no network, no
programs run, its memory and time capped. For files from anywhere.
"""

from __future__ import annotations

import operator
import os
import threading
import warnings
from dataclasses import dataclass, field
from typing import Any, Iterator, Optional, Tuple, Union

import numpy as np

from . import _native
from ._metadata import DeveloperTag, Metadata
from ._metadata import from_native as _metadata_from_native
from ._errors import (
    BadIndexError,
    BadIndexWarning,
    DecodeWarning,
    Error,
    FilterNotFoundError,
    FormatError,
    DecoderStoppedError,
    OpenError,
    RowRangeError,
    SandboxError,
    TooLargeError,
    TruncatedError,
    TruncatedWarning,
    UnsupportedError,
)

#: The project's version (its CMake project version, built into the extension).
__version__: str = _native.version

__all__ = [
    "__version__", "info", "read", "iter_rows", "write_png", "postage_stamp", "Info", "ColorMap", "PixelData",
    "Metadata", "DeveloperTag", "DEFAULT_MAX_PIXELS", "filter_path",
    "Sandbox", "SandboxError", "DecoderStoppedError",
    "Error", "FilterNotFoundError", "OpenError", "FormatError", "UnsupportedError",
    "TooLargeError", "RowRangeError", "TruncatedError", "BadIndexError",
    "DecodeWarning", "TruncatedWarning", "BadIndexWarning",
]

#: Larger images are refused (TooLargeError) unless ``max_pixels`` says more.
DEFAULT_MAX_PIXELS: int = _native.DEFAULT_MAX_PIXELS  # tgahost's one limit, 2**28
_LIBRARY_NAME = "libtgafilter.so"
_CHUNK_BYTES = 1 << 20  # iter_rows hands rows over in chunks of about this size
_PNG_LEVEL = 4  # as tgaview: within 1.07 of Pillow's size (level 6) at a quarter of its time
_PNG_MOST_SIDE = (1 << 31) - 1
_PNG_CHANNELS = {1: "gray", 2: "gray and alpha", 3: "RGB", 4: "RGBA"}
# The channels of each mode, and the mode of colour alone.
_CHANNELS = {"L": 1, "LA": 2, "RGB": 3, "RGBA": 4}
_WITH_ALPHA = {"L": "LA", "RGB": "RGBA"}
_OPAQUE = 255
_ORIGINS = {(False, False): "bottom-left", (False, True): "bottom-right",
            (True, False): "top-left", (True, True): "top-right"}

_filter_lock = threading.Lock()
_filter: Optional[Any] = None

Source = Union[str, "os.PathLike[str]", bytes, bytearray, memoryview, Any]


def filter_path() -> str:
    """The filter library this package uses: ``TGAFILTER_LIBRARY``, else the one
    beside it, else the installed one."""
    chosen = os.environ.get("TGAFILTER_LIBRARY")
    if chosen:
        return chosen
    beside = os.path.join(os.path.dirname(os.path.abspath(__file__)), _LIBRARY_NAME)
    return beside if os.path.exists(beside) else _native.INSTALLED_FILTER


def _loaded_filter() -> Any:
    global _filter
    with _filter_lock:
        if _filter is None:
            _filter = _native.Filter(filter_path())
        return _filter


@dataclass(frozen=True)
class ColorMap:
    """The colour map as the header declares it."""
    first: int   #: index of the first entry
    length: int  #: number of entries
    bits: int    #: bits per entry: 15, 16, 24 or 32


def _shape(height: int, width: int, mode: str) -> Tuple[int, ...]:
    channels = _CHANNELS[mode]
    return (height, width) if channels == 1 else (height, width, channels)


@dataclass(frozen=True)
class PixelData:
    """Where a file's pixel data lies and how much of it the file holds."""
    offset: int          #: where it begins
    present: int         #: of its bytes, those in the file
    needed: int          #: the bytes its rows take (run-length: as read with bytes of 255 past the end)
    rows_from_file: int  #: rows, in file order, whose bytes all lie in the file

    @property
    def short(self) -> bool:
        """The file ends inside its pixel data."""
        return self.present < self.needed


@dataclass(frozen=True)
class Info:
    """The header facts of a TGA file, what the filter made of them, and what its alpha means."""
    width: int
    height: int
    depth: int              #: bits per pixel
    image_type: int         #: 1, 2, 3 (raw) or 9, 10, 11 (run-length)
    image_type_name: str    #: "colour-mapped", "true colour, RLE", ...
    rle: bool               #: run-length encoded
    origin: str             #: "top-left", "bottom-left", "top-right" or "bottom-right"
    top_first: bool
    right_to_left: bool
    x_origin: int
    y_origin: int
    alpha_bits: int         #: attribute bits per pixel, as the descriptor declares them
    colormap: Optional[ColorMap]
    palette_size: int       #: palette entries the filter sent
    image_id: bytes         #: the ID field
    mode: str               #: what read() gives: "RGB", "L", or with alpha "RGBA", "LA"
    file_size: int
    #: the rule that decided what the file's alpha means: "stores-none" (no
    #: room for alpha), "extension-opaque", "extension-stored" (the TGA 2.0
    #: extension area's attributes type), "descriptor-opaque", "descriptor-stored"
    alpha_rule: str = "stores-none"
    has_alpha: bool = False       #: read() gives an alpha channel (unless alpha=False)
    #: the pixels or colour-map entries have room for alpha at all (32- and
    #: 16-bit true colour, 16-bit gray, 16- and 32-bit entries of a map)
    stores_alpha: bool = False
    premultiplied: bool = False   #: the colour is premultiplied by alpha (kept as stored)
    #: the extension area's attributes type (0-255), None when the file has no extension area
    extension_attributes: Optional[int] = None
    #: where the pixel data lies and how much of it the file holds
    pixel_data: Optional["PixelData"] = None
    #: the palette, (entries, 3) uint8 RGB, or (entries, 4) RGBA when the file
    #: has alpha (entries without a colour are black and opaque)
    palette: Optional[np.ndarray] = field(default=None, compare=False, repr=False)
    #: what the file says about itself: author, comments, date, software, ... (Metadata)
    metadata: Metadata = field(default_factory=Metadata, repr=False)

    @property
    def shape(self) -> Tuple[int, ...]:
        """The shape of the array that read() gives."""
        return _shape(self.height, self.width, self.mode)

    def shape_of(self, *, alpha: bool = True) -> Tuple[int, ...]:
        """The shape of the array that read(alpha=alpha) gives."""
        if alpha or not self.has_alpha:
            return self.shape
        return _shape(self.height, self.width, self.mode[:-1])


def _source(source: Source) -> Tuple[Any, str]:
    """The object the extension reads (a path string or a buffer) and a name for messages."""
    if isinstance(source, (str, os.PathLike)):
        path = os.fsdecode(os.fspath(source))
        return path, path
    if isinstance(source, (bytes, bytearray)):
        return source, "<bytes>"
    if hasattr(source, "read"):
        data = source.read()
        if not isinstance(data, (bytes, bytearray)):
            raise TypeError("tgafilter: the file object must be opened in binary mode")
        return data, str(getattr(source, "name", "<file>"))
    try:
        view = memoryview(source)
    except TypeError:
        raise TypeError("tgafilter: a source is a path, bytes or a binary file object, "
                        f"not {type(source).__name__}") from None
    return (view.cast("B") if view.c_contiguous else view.tobytes()), "<bytes>"


def _range(rows: Optional[Tuple[int, int]], name: str) -> Tuple[int, int]:
    if rows is None:
        return 0, 0xFFFFFFFF
    first, end = (int(r) for r in rows)
    if first < 0 or end <= first:
        raise RowRangeError(name, f"rows outside the image: rows ({first}, {end}): "
                                  "give (first, end) with 0 <= first < end")
    return first, min(end, 0xFFFFFFFF)


def _damage(found: dict) -> list:
    """What the decode got past, as (warning class, error class, reason)."""
    classes = {"DataEndedEarly": (TruncatedWarning, TruncatedError),
               "BadIndices": (BadIndexWarning, BadIndexError)}
    # tgahost's sentences, as every host gives them.
    return [classes[code] + (text,) for code, text in found["messages"]]


def _report(found: dict, name: str, strict: bool, stacklevel: int) -> None:
    """Warns, or raises with strict=True, about damage that the decode got past."""
    for warning, error, reason in _damage(found):
        if strict:
            raise error(name, reason)
        warnings.warn(warning(f"{name}: {reason}"), stacklevel=stacklevel + 1)


@dataclass(frozen=True)
class Sandbox:
    """Limits of a sandboxed decode: ``sandbox=Sandbox(time_limit=5)``.

    time_limit: seconds a decode may take before its worker is killed
        (DecoderStoppedError); memory_limit: bytes of address space the
        worker may use (not capped in builds under sanitizers).
    """

    time_limit: float = 60.0
    memory_limit: int = 1 << 30


def _sandbox_arg(sandbox: Union[bool, Sandbox]) -> Optional[Tuple[float, int]]:
    """None: in this process; else the worker's limits."""
    if sandbox is False or sandbox is None:
        return None
    limits = Sandbox() if sandbox is True else sandbox
    if not isinstance(limits, Sandbox):
        raise TypeError("tgafilter: sandbox is True, False or a tgafilter.Sandbox")
    if not limits.time_limit > 0 or limits.memory_limit < (16 << 20):
        raise ValueError("tgafilter: a Sandbox needs time_limit > 0 and memory_limit of 16 MiB or more")
    return float(limits.time_limit), int(limits.memory_limit)


def _image_id(src: Any, length: int) -> bytes:
    if not length:
        return b""
    if isinstance(src, str):
        with open(src, "rb") as f:
            f.seek(18)
            return f.read(length)
    return bytes(memoryview(src)[18:18 + length])


def _palette(entries: np.ndarray, alpha: bool) -> np.ndarray:
    """The extension's (entries, 4) int16 palette as uint8, RGBA or RGB; an
    entry without a colour (-1) is black and opaque, as read() shows it."""
    out = np.where(entries[:, :1] < 0, np.array([0, 0, 0, _OPAQUE], np.int16), entries).astype(np.uint8)
    return out if alpha else np.ascontiguousarray(out[:, :3])


def info(source: Source, *, sandbox: Union[bool, Sandbox] = False) -> Info:
    """The header facts of a TGA file (a path, bytes or a binary file object),
    and where its pixel data lies (``pixel_data``): no pixels are decoded,
    but a run-length file's rows are read through to find where they end.
    sandbox: as ``read``."""
    return _info(source, True, sandbox)


def _info(source: Source, measure: bool, sandbox: Union[bool, Sandbox] = False) -> Info:
    """info(); without measure, pixel_data is None and no row is read."""
    limits = _sandbox_arg(sandbox)
    src, name = _source(source)
    d = _native.describe(_loaded_filter(), src, name, measure, limits)
    cmap = (ColorMap(d["colormap_first"], d["colormap_length"], d["colormap_bits"])
            if d["colormap_type"] != 0 else None)
    mode = "L" if d["channels"] == 1 else "RGB"
    return Info(
        width=d["width"], height=d["height"], depth=d["depth"],
        image_type=d["image_type"], image_type_name=d["image_type_name"],
        rle=bool(d["image_type"] & 8),
        origin=_ORIGINS[(d["top_first"], d["right_to_left"])],
        top_first=d["top_first"], right_to_left=d["right_to_left"],
        x_origin=d["x_origin"], y_origin=d["y_origin"], alpha_bits=d["alpha_bits"],
        colormap=cmap, palette_size=d["palette_size"],
        image_id=_image_id(src, d["id_length"]),
        mode=_WITH_ALPHA[mode] if d["has_alpha"] else mode, file_size=d["file_size"],
        alpha_rule=d["alpha_rule"], has_alpha=d["has_alpha"], stores_alpha=d["stores_alpha"], premultiplied=d["premultiplied"],
        extension_attributes=d["extension_attributes"],
        pixel_data=None if d["pixel_data"] is None else PixelData(**d["pixel_data"]),
        palette=_palette(d["palette"], d["has_alpha"]) if d["has_palette"] else None,
        metadata=_metadata_from_native(d["metadata"]))


def postage_stamp(source: Source, *, alpha: bool = True) -> Optional[np.ndarray]:
    """The small picture a TGA 2.0 file may carry of itself, as read() gives
    pictures (its alpha by the same rules), or None when it has none
    (``info(source).metadata.postage_stamp`` says which)."""
    src, name = _source(source)
    return _native.postage_stamp(_loaded_filter(), src, name, alpha)


def read(source: Source, rows: Optional[Tuple[int, int]] = None, *, alpha: bool = True,
         indices: bool = False, strict: bool = False, max_pixels: int = DEFAULT_MAX_PIXELS,
         size: Optional[Tuple[int, int]] = None, fit: bool = False, sandbox: Union[bool, Sandbox] = False):
    """Decodes a TGA file into a NumPy array, top row first.

    source: a path, bytes (or any buffer) or a binary file object.
    rows: (first, end) gives rows first..end-1 (top row 0) without holding
        the rest of the picture; end may run past the last row.
    alpha: True (the default) gives a file's alpha channel where it has one
        (``info(source).has_alpha``); False gives its colour alone. Files
        without an alpha channel come out the same either way.
    indices: for a colour-mapped file, give ``(indices, palette)``: the
        indices as uint8 (uint16 for 15/16-bit ones) of shape (height, width),
        and the palette as uint8 of shape (entries, 3), RGB, or (entries, 4),
        RGBA, where the file has alpha and ``alpha`` is True.
    strict: raise TruncatedError or BadIndexError where the default only
        warns (TruncatedWarning, BadIndexWarning).
    max_pixels: larger images raise TooLargeError (with size, the picture
        made is limited, not the file's).
    size: (width, height): the picture made at that size while the rows
        stream, each pixel the mean of its box of the file's pixels
        (alpha-weighted colour where there is alpha), in memory of the
        result and a row of sums whatever the file's size. fit=True: size
        is a box to fit inside, the file's aspect kept, never larger (a
        thumbnail). Not with rows, indices or sandbox.
    sandbox: True decodes in a worker process that can do nothing but
        decode (a ``Sandbox`` sets its limits): for files from anywhere. The
        pixels are the same; a decoder that breaks a rule or a limit raises
        DecoderStoppedError saying which, SandboxError where no sandbox can
        be had.

    Returns uint8 of shape (height, width, 3) for colour, (height, width) for
    gray; with alpha, (height, width, 4) RGBA, or (height, width, 2) gray
    and alpha. Raises a tgafilter.Error subclass naming the file and the reason.
    """
    result, found, name = _decode(source, rows, indices, max_pixels, alpha, size, fit, sandbox)
    _report(found, name, strict, stacklevel=2)
    return result


def _size(size: Optional[Tuple[int, int]], name: str, rows: Any, indices: bool,
          sandboxed: bool = False) -> Optional[Tuple[int, int]]:
    if size is None:
        return None
    if rows is not None or indices or sandboxed:
        raise ValueError(f"{name}: size= makes a scaled picture, not with rows=, indices= or sandbox=")
    w, h = (int(v) for v in size)
    if not (0 < w <= 0xFFFFFFFF and 0 < h <= 0xFFFFFFFF):
        raise ValueError(f"{name}: size {size} is not two sides of at least 1")
    return w, h


def _decode(source: Source, rows: Optional[Tuple[int, int]], indices: bool, max_pixels: int,
            alpha: bool = True, size: Optional[Tuple[int, int]] = None, fit: bool = False,
            sandbox: Union[bool, Sandbox] = False):
    """read() without the report: (result, what the decode got past, the file's name)."""
    limits = _sandbox_arg(sandbox)
    src, name = _source(source)
    first, end = _range(rows, name)
    scaled = _size(size, name, rows, indices, limits is not None)
    if not indices:
        pixels, found = _native.read(_loaded_filter(), src, name,
                                     None if rows is None else (first, end), max_pixels, bool(alpha),
                                     scaled, bool(fit), limits)
        return pixels, found, name
    idx, palette, has_alpha, found = _native.read_indexed(_loaded_filter(), src, name,
                                                          None if rows is None else (first, end),
                                                          max_pixels, limits)
    return (idx, _palette(palette, bool(alpha) and has_alpha)), found, name


def iter_rows(source: Source, rows: Optional[Tuple[int, int]] = None, *, alpha: bool = True,
              strict: bool = False, max_pixels: int = DEFAULT_MAX_PIXELS,
              sandbox: Union[bool, Sandbox] = False) -> Iterator[np.ndarray]:
    """Yields the rows of a TGA file top row first, each a uint8 array of shape
    (width, channels), or (width,) for gray: the channels of ``read``, with
    the same ``alpha`` choice.

    Memory stays bounded whatever the image's size or orientation: a
    bottom-first file is read once to mark bands of rows, then each band is
    decoded again, last band first. The file is closed when the iteration
    ends or the iterator is closed or dropped. Warnings (or, with strict=True,
    errors) about damaged files come after the last row. sandbox: as ``read``.
    """
    limits = _sandbox_arg(sandbox)
    src, name = _source(source)
    first, end = _range(rows, name)
    feed = _native.Rows(_loaded_filter(), src, name, (first, end), max_pixels, _CHUNK_BYTES,
                        bool(alpha), limits)
    return _stream(feed, name, strict)


def _stream(feed: Any, name: str, strict: bool) -> Iterator[np.ndarray]:
    try:
        while True:
            chunk = feed.next()
            if chunk is None:
                break
            yield from chunk
        _report(feed.warnings(), name, strict, stacklevel=3)
    finally:
        feed.close()


def write_png(path: Union[str, bytes, "os.PathLike[str]"], pixels: Any, *, palette: Any = None,
              level: int = _PNG_LEVEL, threads: Optional[int] = None,
              metadata: Union[Info, Metadata, None] = None) -> None:
    """Writes a uint8 array as an 8-bit PNG file, compressed in bands on every core.

    pixels: (height, width) or (height, width, 1) gray, (height, width, 2)
        gray and alpha, (height, width, 3) RGB, (height, width, 4) RGBA; any
        strides (a view such as ``a[::-1]`` is written without a copy).
    palette: for an indexed PNG, (entries, 3) RGB or (entries, 4) RGBA, 1 to
        256 entries, with pixels of (height, width) indices. Alphas below
        255 go into a tRNS chunk.
    level: zlib's compression level, 0 (none) to 9 (smallest, slowest).
    threads: compressing threads; by default every core this process may use.
    metadata: a TGA file's ``info(...)`` or its ``.metadata``: its author,
        comments, image ID (as text), date, software and job name go into
        text chunks (Author, Description, Comment, Creation Time, Software,
        Title), its pixel aspect ratio into pHYs, its gamma into gAMA.

    The file appears only when complete: it is written to a temporary file
    beside it and put in place at the end, so a failure leaves no partial
    file and an existing one as it was. A replaced file keeps its mode, a
    symlink has its target replaced, a FIFO or device is written straight
    through. The GIL is released while the file is written.

    Raises TypeError for another dtype, ValueError for a shape, palette or
    level that cannot be written, and OSError (PermissionError,
    FileNotFoundError, ...) naming the path and the reason when the file
    cannot be written.
    """
    name = os.fspath(path)
    target = os.fsencode(name)
    if target == b"-":
        target = b"./-"  # a file of that name, not standard output
    array = np.asarray(pixels)
    if array.dtype != np.uint8:
        raise TypeError(f"tgafilter.write_png: pixels must be uint8, not {array.dtype}")
    shape = array.shape
    if array.ndim not in (2, 3) or (array.ndim == 3 and shape[2] not in _PNG_CHANNELS):
        raise ValueError(f"tgafilter.write_png: pixels of shape {shape}; give (height, width) or "
                         "(height, width, channels) with 1 to 4 channels")
    if not 0 < shape[0] <= _PNG_MOST_SIDE or not 0 < shape[1] <= _PNG_MOST_SIDE:
        raise ValueError(f"tgafilter.write_png: pixels of shape {shape}; each side is 1 to 2^31 - 1")
    entries = None
    if palette is not None:
        entries = np.asarray(palette)
        if entries.dtype != np.uint8:
            raise TypeError(f"tgafilter.write_png: the palette must be uint8, not {entries.dtype}")
        if entries.ndim != 2 or entries.shape[1] not in (3, 4) or not 1 <= entries.shape[0] <= 256:
            raise ValueError(f"tgafilter.write_png: a palette of shape {entries.shape}; give (entries, 3) "
                             "or (entries, 4) with 1 to 256 entries")
        if array.ndim == 3 and shape[2] != 1:
            raise ValueError(f"tgafilter.write_png: pixels of shape {shape} with a palette; "
                             "indices are (height, width)")
    level = operator.index(level)
    if not 0 <= level <= 9:
        raise ValueError(f"tgafilter.write_png: compression level {level}; give 0 to 9")
    if threads is None:
        threads = len(os.sched_getaffinity(0)) if hasattr(os, "sched_getaffinity") else os.cpu_count() or 1
    threads = operator.index(threads)
    if threads < 1:
        raise ValueError(f"tgafilter.write_png: threads={threads}; give 1 or more")
    texts, aspect, gamma = (), None, 0
    if metadata is not None:
        if isinstance(metadata, Info):
            texts, aspect, gamma = metadata.metadata.png
        elif isinstance(metadata, Metadata):
            texts, aspect, gamma = metadata.png
        else:
            raise TypeError("tgafilter.write_png: metadata must be a tgafilter.Info or Metadata, "
                            f"not {type(metadata).__name__}")
    failed = _native.write_png(target, array, entries, level, threads, list(texts), aspect, gamma or 0)
    if failed is None:
        return
    os_error, no_memory, reason = failed
    if os_error:
        raise OSError(os_error, os.strerror(os_error), name)
    if no_memory:
        raise MemoryError(f"{os.fsdecode(name)}: out of memory: {reason}")
    raise ValueError(f"{os.fsdecode(name)}: {reason}")

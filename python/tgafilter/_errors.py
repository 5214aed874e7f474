# SPDX-License-Identifier: MIT
"""The exceptions and warnings of tgafilter."""

from __future__ import annotations


class Error(Exception):
    """A TGA file could not be decoded. ``filename`` names it, ``reason`` says why."""

    def __init__(self, filename: str, reason: str) -> None:
        super().__init__(f"{filename}: {reason}")
        self.filename = filename
        self.reason = reason

    def __reduce__(self):
        # Rebuilt from its two fields, so that it crosses to other processes (Dask workers).
        return type(self), (self.filename, self.reason)


class FilterNotFoundError(Error):
    """The filter library is missing or is not a TARGA filter (see TGAFILTER_LIBRARY)."""


class OpenError(Error):
    """The file cannot be opened or read."""


class FormatError(Error):
    """The bytes are not a TGA image that the filter can decode."""


class UnsupportedError(FormatError):
    """A TGA image type or pixel depth that the filter does not decode."""


class TooLargeError(Error):
    """More pixels than ``max_pixels`` allows."""


class RowRangeError(Error, ValueError):
    """``rows=(a, b)`` does not lie inside the image."""


class TruncatedError(FormatError):
    """The file ends before its pixel data; with ``strict=True`` also when the
    pixel data ends before the last row."""


class BadIndexError(Error):
    """With ``strict=True``: colour-map indices name no palette entry."""


class SandboxError(Error):
    """``sandbox=True`` cannot be had here: no decode worker, or a kernel
    without seccomp filters. Nothing was decoded."""


class DecoderStoppedError(Error):
    """The sandboxed decoder was stopped: it made a forbidden system call,
    ran past a limit, crashed, or sent something impossible. ``reason`` says
    which."""


class DecodeWarning(UserWarning):
    """The image was decoded, but the file is damaged (see the message)."""


class TruncatedWarning(DecodeWarning):
    """The pixel data ends early; the missing pixels read as 255."""


class BadIndexWarning(DecodeWarning):
    """Colour-map indices name no palette entry; those pixels are black."""


for _cls in (Error, FilterNotFoundError, OpenError, FormatError, UnsupportedError, TooLargeError,
             RowRangeError, TruncatedError, BadIndexError, SandboxError, DecoderStoppedError,
             DecodeWarning, TruncatedWarning, BadIndexWarning):
    _cls.__module__ = "tgafilter"  # shown as tgafilter.X, where users import them from

_BY_CODE = {
    "FilterNotFound": (FilterNotFoundError, "filter library not found"),
    "FilterNotUsable": (FilterNotFoundError, "filter library not usable"),
    "CannotOpen": (OpenError, "cannot open"),
    "BadHeader": (FormatError, "not a TGA file"),
    "UnsupportedType": (UnsupportedError, "not a type the filter reads"),
    "UnsupportedDepth": (UnsupportedError, "pixel depth not supported"),
    "TooManyPixels": (TooLargeError, "too many pixels"),
    "EmptyImage": (FormatError, "image has no pixels"),
    "FilterFailed": (FormatError, "the filter failed"),
    "BadRowRange": (RowRangeError, "rows outside the image"),
    "TruncatedFile": (TruncatedError, "file cut short"),
    "ColourMapCutShort": (TruncatedError, "colour map cut short"),
    "NotTga": (FormatError, "not a TGA file"),
    "NotFilterLibrary": (FilterNotFoundError, "not a filter library"),
    "SandboxUnavailable": (SandboxError, "cannot decode in a sandbox"),
    "DecoderStopped": (DecoderStoppedError, "decoder stopped"),
    "DecoderMisbehaved": (DecoderStoppedError, "decoder broke the sandbox's protocol"),
}


def from_native(code: str, filename: str, detail: str) -> BaseException:
    """The exception for a failure code of the host library (called by _native)."""
    if code == "NoMemory":
        return MemoryError(f"{filename}: out of memory: {detail}")
    cls, what = _BY_CODE.get(code, (Error, code))
    if code == "TooManyPixels":
        detail += " (max_pixels)"  # the argument that raises the limit
    return cls(filename, f"{what}: {detail}" if detail else what)

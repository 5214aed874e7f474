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


class DecodeWarning(UserWarning):
    """The image was decoded, but the file is damaged (see the message)."""


class TruncatedWarning(DecodeWarning):
    """The pixel data ends early; the missing pixels read as 255."""


class BadIndexWarning(DecodeWarning):
    """Colour-map indices name no palette entry; those pixels are black."""


for _cls in (Error, FilterNotFoundError, OpenError, FormatError, UnsupportedError, TooLargeError,
             RowRangeError, TruncatedError, BadIndexError, DecodeWarning, TruncatedWarning,
             BadIndexWarning):
    _cls.__module__ = "tgafilter"  # shown as tgafilter.X, where users import them from

_BY_CODE = {
    "FilterNotFound": FilterNotFoundError,
    "FilterNotUsable": FilterNotFoundError,
    "CannotOpen": OpenError,
    "ReadFailed": OpenError,
    "BadHeader": FormatError,
    "UnsupportedType": UnsupportedError,
    "UnsupportedDepth": UnsupportedError,
    "TooManyPixels": TooLargeError,
    "MostlyFiller": TooLargeError,
    "EmptyImage": FormatError,
    "FilterFailed": FormatError,
    "BadRowRange": RowRangeError,
    "TruncatedFile": TruncatedError,
    "ColourMapCutShort": TruncatedError,
    "NotTga": FormatError,
    "NotFilterLibrary": FilterNotFoundError,
}


def from_native(code: str, filename: str, message: str) -> BaseException:
    """The exception for a failure of the host library (called by _native):
    its class by the code, its reason tgahost's message as it stands."""
    if code == "NoMemory":
        return MemoryError(f"{filename}: {message}")
    return _BY_CODE.get(code, Error)(filename, message)

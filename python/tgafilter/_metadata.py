# SPDX-License-Identifier: MIT
"""What a TGA 2.0 file says about itself: its extension area and the
directory of its developer area, as ``tgafilter.info(...).metadata``."""

from __future__ import annotations

from dataclasses import dataclass, field
from typing import Any, Dict, Optional, Tuple


@dataclass(frozen=True)
class DeveloperTag:
    """An entry of the developer area's directory."""
    tag: int
    offset: int
    size: int
    in_file: bool  #: its bytes lie in the file, before the footer


@dataclass(frozen=True)
class Metadata:
    """The extension area's fields as a person reads them; None (or empty)
    where the file has none, or where a field is damaged past showing.

    Text is printable ASCII, trailing spaces trimmed: any other byte shows
    as ``\\xNN``. ``damage`` names each field left out or escaped and why;
    ``stored`` has every field as the file stores it (text as bytes), or is
    None without an extension area. Nothing here changes the picture.
    """
    footer: bool = False                 #: the file ends in a TGA 2.0 footer
    extension: bool = False              #: it has an extension area that was read
    author: Optional[str] = None
    comment: Optional[str] = None        #: the comment lines joined by "\n"
    comments: Tuple[str, ...] = ()       #: the lines, up to the last that is not empty
    date: Optional[str] = None           #: ISO 8601, "2025-08-21T07:32:45"
    job_name: Optional[str] = None
    job_time: Optional[str] = None       #: "H:MM:SS"
    software: Optional[str] = None
    version: Optional[str] = None        #: "1.40", with its letter: "1.40b"
    software_with_version: Optional[str] = None  #: "TGAEdit 1.40"
    key_color: Optional[Tuple[int, int, int, int]] = None  #: red, green, blue, alpha
    pixel_aspect_ratio: Optional[float] = None  #: a pixel's width over its height
    gamma: Optional[float] = None
    color_correction_offset: Optional[int] = None
    postage_stamp: Optional[Tuple[int, int]] = None  #: (width, height); tgafilter.postage_stamp reads it
    scan_line_offset: Optional[int] = None
    attributes_type: Optional[int] = None
    developer: bool = False              #: it has a developer area
    developer_tags: Tuple[DeveloperTag, ...] = ()
    damage: Tuple[str, ...] = ()
    stored: Optional[Dict[str, Any]] = field(default=None, compare=False, repr=False)
    #: the PNG chunks that keep it: ((keyword, text), ...), (x, y) pixels a unit or None, gAMA or None
    png: Tuple[Any, ...] = field(default=((), None, None), compare=False, repr=False)


def from_native(d: Dict[str, Any]) -> Metadata:
    fields = dict(d)
    fields["developer_tags"] = tuple(DeveloperTag(*t) for t in d["developer_tags"])
    return Metadata(**fields)

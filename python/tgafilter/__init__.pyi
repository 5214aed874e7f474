# SPDX-License-Identifier: MIT
import os
from dataclasses import dataclass
from typing import IO, Iterator, Literal, Optional, Tuple, Union, overload

import numpy as np
import numpy.typing as npt

from ._errors import (
    BadIndexError as BadIndexError,
    BadIndexWarning as BadIndexWarning,
    DecodeWarning as DecodeWarning,
    Error as Error,
    FilterNotFoundError as FilterNotFoundError,
    FormatError as FormatError,
    OpenError as OpenError,
    RowRangeError as RowRangeError,
    TooLargeError as TooLargeError,
    TruncatedError as TruncatedError,
    TruncatedWarning as TruncatedWarning,
    UnsupportedError as UnsupportedError,
)

Source = Union[str, os.PathLike[str], bytes, bytearray, memoryview, IO[bytes]]
Pixels = npt.NDArray[np.uint8]

__version__: str
DEFAULT_MAX_PIXELS: int

def filter_path() -> str: ...

@dataclass(frozen=True)
class ColorMap:
    first: int
    length: int
    bits: int

@dataclass(frozen=True)
class PixelData:
    offset: int
    present: int
    needed: int
    rows_from_file: int
    @property
    def short(self) -> bool: ...

@dataclass(frozen=True)
class Info:
    width: int
    height: int
    depth: int
    image_type: int
    image_type_name: str
    rle: bool
    origin: str
    top_first: bool
    right_to_left: bool
    x_origin: int
    y_origin: int
    alpha_bits: int
    colormap: Optional[ColorMap]
    palette_size: int
    image_id: bytes
    mode: str
    file_size: int
    alpha_rule: str = ...
    has_alpha: bool = ...
    stores_alpha: bool = ...
    premultiplied: bool = ...
    extension_attributes: Optional[int] = ...
    pixel_data: Optional[PixelData] = ...
    palette: Optional[Pixels] = ...
    @property
    def shape(self) -> Tuple[int, ...]: ...
    def shape_of(self, *, alpha: bool = ...) -> Tuple[int, ...]: ...

def info(source: Source) -> Info: ...
@overload
def read(source: Source, rows: Optional[Tuple[int, int]] = ..., *, alpha: bool = ...,
         indices: Literal[False] = ..., strict: bool = ..., max_pixels: int = ...) -> Pixels: ...
@overload
def read(source: Source, rows: Optional[Tuple[int, int]] = ..., *, alpha: bool = ...,
         indices: Literal[True], strict: bool = ..., max_pixels: int = ...) -> Tuple[np.ndarray, Pixels]: ...
def write_png(path: Union[str, bytes, os.PathLike[str], os.PathLike[bytes]], pixels: npt.ArrayLike, *,
              palette: Optional[npt.ArrayLike] = ..., level: int = ..., threads: Optional[int] = ...) -> None: ...
def iter_rows(source: Source, rows: Optional[Tuple[int, int]] = ..., *, alpha: bool = ...,
              strict: bool = ..., max_pixels: int = ...) -> Iterator[Pixels]: ...

# SPDX-License-Identifier: MIT
"""TGA folders with Dask: a lazy stack of pictures, or a conversion to PNG.

The work runs on whatever scheduler Dask is using: with a
``dask.distributed.Client`` connected (to a LocalCluster, or to a
scheduler at ``tcp://host:8786`` whose workers have tgafilter installed),
on its workers. Nothing here schedules work of its own.
"""

from __future__ import annotations

import glob
import os
import warnings
from typing import Iterable, List, Sequence, Tuple, Union

import dask
import dask.array as da
import numpy as np

import tgafilter

Files = Union[str, "os.PathLike[str]", Iterable[Union[str, "os.PathLike[str]"]]]


def files_of(files: Files) -> List[str]:
    """The files a glob pattern names (sorted), or the given list of paths."""
    if isinstance(files, (str, os.PathLike)):
        pattern = os.fspath(files)
        found = sorted(glob.glob(pattern, recursive=True))
        if not found:
            raise FileNotFoundError(f"tgafilter.dask: no file matches {pattern}")
        return found
    return [os.fspath(f) for f in files]


def _read_block(path: str, shape: Tuple[int, ...], alpha: bool, max_pixels: int) -> np.ndarray:
    pixels = tgafilter.read(path, alpha=alpha, max_pixels=max_pixels)
    if pixels.shape != shape:
        hint = ("; alpha=False stacks the colour alone" if alpha and pixels.shape[:2] == shape[:2]
                else "")
        raise ValueError(f"{path}: shape {pixels.shape}, not {shape} like the first file of the stack"
                         + hint)
    return pixels[np.newaxis]


def stack(files: Files, *, alpha: bool = True,
          max_pixels: int = tgafilter.DEFAULT_MAX_PIXELS) -> da.Array:
    """A dask array (files, height, width[, channels]) of uint8, one chunk a
    file, decoded when computed: each file as tgafilter.read gives it, with
    its alpha channel unless alpha=False.

    The shape comes from the first file's header; a file of another shape
    (or, with alpha, another number of channels) fails its chunk with a
    ValueError naming it.
    """
    paths = files_of(files)
    if not paths:
        raise ValueError("tgafilter.dask.stack: no files")
    shape = tgafilter._info(paths[0], False).shape_of(alpha=alpha)
    blocks = [da.from_delayed(dask.delayed(_read_block, pure=True)(p, shape, alpha, max_pixels),
                              shape=(1,) + shape, dtype=np.uint8)
              for p in paths]
    return da.concatenate(blocks, axis=0)


def _convert(path: str, out: str, alpha: bool, max_pixels: int) -> Tuple[str, List[Tuple[str, str]]]:
    """One file to PNG, compressed on every core; the file appears only when complete."""
    # Not warnings.catch_warnings: a worker runs several tasks in threads,
    # and that swaps process-wide state, so a warning could go to another
    # task or nowhere.
    pixels, found, name = tgafilter._decode(path, None, False, max_pixels, alpha)
    damage = [(warning.__name__, f"{name}: {reason}") for warning, _, reason in tgafilter._damage(found)]
    tgafilter.write_png(out, pixels, metadata=tgafilter._info(path, False))  # as tgaview convert keeps it
    return out, damage


def to_png(files: Files, outdir: Union[str, "os.PathLike[str]"], *, overwrite: bool = False,
           alpha: bool = True, compute: bool = True,
           max_pixels: int = tgafilter.DEFAULT_MAX_PIXELS):
    """Converts TGA files to OUTDIR/NAME.png, one task a file, through tgafilter.write_png.

    A file with an alpha channel gives an RGBA PNG (gray and alpha for
    16-bit gray) unless alpha=False; the others RGB or gray. What a TGA 2.0
    file says about itself is kept in the PNG's chunks (write_png's metadata).

    compute=True runs the tasks (on the distributed Client, if one is
    connected) and gives the output paths, re-raising the first failure
    (a tgafilter.Error naming the file); warnings about damaged files come
    back from the workers as TruncatedWarning or BadIndexWarning here.
    compute=False gives the dask.delayed tasks, each giving (output path,
    [(warning class name, message), ...]).
    Existing outputs are not replaced unless overwrite=True.
    """
    paths = files_of(files)
    outdir = os.fspath(outdir)
    os.makedirs(outdir, exist_ok=True)
    outs = [os.path.join(outdir, os.path.splitext(os.path.basename(p))[0] + ".png") for p in paths]
    seen = {}
    for p, o in zip(paths, outs):
        if o in seen:
            raise ValueError(f"tgafilter.dask.to_png: {seen[o]} and {p} would both write {o}")
        seen[o] = p
    if not overwrite:
        there = [o for o in outs if os.path.exists(o)]
        if there:
            raise FileExistsError(f"tgafilter.dask.to_png: {len(there)} outputs exist already "
                                  f"(first {there[0]}); pass overwrite=True to replace them")
    tasks = [dask.delayed(_convert, pure=False)(p, o, alpha, max_pixels) for p, o in zip(paths, outs)]
    if not compute:
        return tasks
    results: Sequence[Tuple[str, List[Tuple[str, str]]]] = dask.compute(*tasks)
    for _, caught in results:
        for category, message in caught:
            cls = getattr(tgafilter, category, tgafilter.DecodeWarning)
            warnings.warn(cls(message), stacklevel=2)
    return [out for out, _ in results]

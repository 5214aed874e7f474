# SPDX-License-Identifier: MIT
"""tgafilter.dask on a LocalCluster of worker processes: a folder to PNGs, and a stack."""

import os
import shutil
import warnings

import numpy as np
import pytest
from PIL import Image

import tgafilter
import tgafilter.dask as tgadask
from conftest import ENTRIES, gradient, tga_bytes

ALPHA = ((np.arange(30 * 20) * 7) % 256).reshape(30, 20, 1).astype(np.uint8)

distributed = pytest.importorskip("distributed")


@pytest.fixture(scope="module")
def client():
    # Worker processes, not threads: each imports tgafilter and loads the filter itself.
    with distributed.LocalCluster(n_workers=2, threads_per_worker=2, processes=True,
                                  dashboard_address=None, worker_dashboard_address=None) as cluster, \
            distributed.Client(cluster) as c:
        yield c


@pytest.fixture
def folder(tmp_path):
    """Corpus files when there are any, and made ones, one of them damaged."""
    src = tmp_path / "in"
    src.mkdir()
    for e in ENTRIES:
        if e.values[0] and e.values[0].expect == "decode":
            shutil.copy(e.values[0].path, src / f"{e.values[0].corpus}-{e.values[0].name}")
    for i in range(6):
        (src / f"made-{i}.tga").write_bytes(tga_bytes(gradient(30 + i, 20), rle=i % 2 == 1,
                                                      top_first=i < 3))
    # With alpha: RGBA and gray and alpha.
    (src / "made-rgba.tga").write_bytes(tga_bytes(np.concatenate([gradient(30, 20), ALPHA], axis=2)))
    (src / "made-gray-alpha.tga").write_bytes(tga_bytes(np.concatenate([gradient(30, 20)[:, :, :1], ALPHA],
                                                                       axis=2), rle=True))
    # Several, so that workers' threads decode damaged files side by side.
    for i in range(8):
        (src / f"made-short-{i}.tga").write_bytes(tga_bytes(gradient(30, 20), truncate=40 + i))
    return src


def test_folder_to_png_on_worker_processes(client, folder, tmp_path):
    out = tmp_path / "out"
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always", tgafilter.DecodeWarning)
        written = tgadask.to_png(str(folder / "*.tga"), out)
    inputs = sorted(folder.glob("*.tga"))
    assert len(written) == len(inputs)
    for tga, png in zip(inputs, written):
        assert png == str(out / (tga.stem + ".png"))
        with Image.open(png) as im, warnings.catch_warnings():
            warnings.simplefilter("ignore", tgafilter.TruncatedWarning)
            assert np.array_equal(np.asarray(im), tgafilter.read(tga)), tga.name
            assert im.mode.endswith("A") == tgafilter.info(tga).has_alpha  # alpha kept
            texts = dict(tgafilter.info(tga).metadata.png[0])  # and what the file says about itself
            assert {k: im.info.get(k) for k in texts} == texts, tga.name
    # Each damaged file's warning came back from its worker once, naming it.
    assert {w.category for w in caught} == {tgafilter.TruncatedWarning}
    assert sorted(str(w.message).split(":")[0] for w in caught) == [
        str(folder / f"made-short-{i}.tga") for i in range(8)]
    assert not [p for p in os.listdir(out) if not p.endswith(".png")]  # no partial files left
    with pytest.raises(FileExistsError, match="overwrite=True"):
        tgadask.to_png(str(folder / "*.tga"), out)


def test_folder_to_png_without_alpha(client, folder, tmp_path):
    written = tgadask.to_png([folder / "made-rgba.tga", folder / "made-gray-alpha.tga"], tmp_path / "out",
                             alpha=False)
    for png, mode in zip(written, ("RGB", "L")):
        with Image.open(png) as im:
            assert im.mode == mode


def test_failures_come_back_naming_the_file(client, tmp_path):
    bad = tmp_path / "bad.tga"
    bad.write_bytes(b"\0" * 5)
    with pytest.raises(tgafilter.FormatError, match="bad.tga"):
        tgadask.to_png([bad], tmp_path / "out")


def test_stack_of_files(client, tmp_path):
    paths = []
    for i in range(5):
        paths.append(tmp_path / f"s{i}.tga")
        paths[-1].write_bytes(tga_bytes(gradient(16, 10) + i, top_first=i % 2 == 0))
    arr = tgadask.stack(paths)
    assert arr.shape == (5, 16, 10, 3) and arr.numblocks[0] == 5
    want = np.stack([gradient(16, 10) + i for i in range(5)])
    assert np.array_equal(client.compute(arr).result(), want)
    assert int(arr[:, 3, 4, 0].sum().compute()) == int(want[:, 3, 4, 0].sum())
    (tmp_path / "odd.tga").write_bytes(tga_bytes(gradient(8, 10)))
    with pytest.raises(ValueError, match="odd.tga"):
        tgadask.stack(paths + [tmp_path / "odd.tga"]).compute()


def test_stack_keeps_alpha(client, tmp_path):
    frames = [np.concatenate([gradient(16, 10) + i, np.full((16, 10, 1), 40 * i, np.uint8)], axis=2)
              for i in range(4)]
    paths = []
    for i, frame in enumerate(frames):
        paths.append(tmp_path / f"a{i}.tga")
        paths[-1].write_bytes(tga_bytes(frame, rle=i % 2 == 1, top_first=i < 2))
    arr = tgadask.stack(paths)
    assert arr.shape == (4, 16, 10, 4)
    assert np.array_equal(client.compute(arr).result(), np.stack(frames))
    colour = tgadask.stack(paths, alpha=False)
    assert colour.shape == (4, 16, 10, 3)
    assert np.array_equal(client.compute(colour).result(), np.stack(frames)[..., :3])
    # A file without alpha among them: its chunk fails, naming it and the way out.
    (tmp_path / "opaque.tga").write_bytes(tga_bytes(gradient(16, 10)))
    with pytest.raises(ValueError, match="opaque.tga.*alpha=False"):
        tgadask.stack(paths + [tmp_path / "opaque.tga"]).compute()
    assert tgadask.stack(paths + [tmp_path / "opaque.tga"], alpha=False).compute().shape == (5, 16, 10, 3)

# SPDX-License-Identifier: MIT
"""pip install of ./python into a fresh venv (system site packages, no network), used from outside the tree."""

import os
import shutil
import subprocess
import sys
import textwrap

import pytest

SOURCE = os.environ.get("TGA_SOURCE_DIR", "")


@pytest.mark.skipif(not os.path.isfile(os.path.join(SOURCE, "python", "setup.py")),
                    reason="TGA_SOURCE_DIR does not name the project's sources")
def test_pip_install_into_a_fresh_venv(tmp_path):
    # A copy of the sources, so that pip's in-tree build leaves the checkout alone.
    tree = tmp_path / "src"
    shutil.copytree(SOURCE, tree, symlinks=True,
                    ignore=shutil.ignore_patterns("build", ".git", "*.egg-info", "__pycache__"))
    venv = tmp_path / "venv"
    subprocess.run(["/usr/bin/python3", "-m", "venv", "--system-site-packages", str(venv)], check=True)
    python = str(venv / "bin" / "python")
    env = {k: v for k, v in os.environ.items() if k not in ("PYTHONPATH", "TGAFILTER_LIBRARY")}
    subprocess.run([python, "-m", "pip", "install", "-q", "--no-build-isolation", "--no-index",
                    str(tree / "python")], check=True, env=env, cwd=tmp_path)
    shutil.rmtree(tree)  # the installed package must stand alone
    script = textwrap.dedent("""
        import io, os, numpy as np, tgafilter, tgafilter.pillow, tgafilter.dask
        from PIL import Image


        def main():
            assert os.path.dirname(tgafilter.filter_path()) == os.path.dirname(tgafilter.__file__)
            # The project's version, in the extension and in the installed package's metadata.
            import importlib.metadata
            assert tgafilter.__version__ == importlib.metadata.version("tgafilter"), tgafilter.__version__
            # 2 x 2 true colour, top row first: red, green / blue, white.
            data = bytes([0, 0, 2] + [0] * 9 + [2, 0, 2, 0, 24, 0x20]) + bytes(
                [0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255])
            want = np.array([[[255, 0, 0], [0, 255, 0]], [[0, 0, 255], [255, 255, 255]]], np.uint8)
            assert (tgafilter.read(data) == want).all()
            assert tgafilter.info(data).shape == (2, 2, 3)
            assert (np.stack(list(tgafilter.iter_rows(io.BytesIO(data)))) == want).all()
            tgafilter.pillow.register()
            assert (np.asarray(Image.open(io.BytesIO(data))) == want).all()
            open("x.tga", "wb").write(data)
            with Image.open("x.tga") as im:
                assert im.format == "TGA" and (np.asarray(im) == want).all()
            # Worker processes started from the venv's interpreter import the installed package.
            from distributed import Client, LocalCluster
            with LocalCluster(n_workers=2, threads_per_worker=1, processes=True,
                              dashboard_address=None) as cluster, Client(cluster):
                assert (tgafilter.dask.stack(["x.tga", "x.tga"]).compute()[1] == want).all()
                assert tgafilter.dask.to_png("*.tga", "out") == ["out/x.png"]
            assert (np.asarray(Image.open("out/x.png")) == want).all()
            print("ok")


        if __name__ == "__main__":  # not again in the spawned workers
            main()
    """)
    (tmp_path / "uses.py").write_text(script)
    subprocess.run([python, "-c", "import tgafilter"], check=True, env=env, cwd=tmp_path)
    out = subprocess.run([python, "uses.py"], check=True, env=env, cwd=tmp_path,
                         capture_output=True, text=True)
    assert out.stdout.strip() == "ok", out.stderr

# SPDX-License-Identifier: MIT
"""sandbox=True: every corpus file decoded in a locked-in worker gives what the
decode in this process gives (or the same error); a filter taken over
(tests/sandbox/breakin_filter.c) gets none of its four deeds done through
read(sandbox=True), and all four without; the Dask functions sandbox too."""

import os
import socket
import subprocess
import sys
import textwrap
import warnings

import numpy as np
import pytest

import tgafilter
from conftest import ENTRIES


def outcome(call):
    """(pixels, None) or (None, (exception type, message)), warnings muted."""
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        try:
            return call(), None
        except tgafilter.Error as e:
            return None, (type(e), str(e))


def same(a, b):
    assert a[1] == b[1]
    if a[0] is not None:
        assert a[0].dtype == b[0].dtype and a[0].shape == b[0].shape
        assert np.array_equal(a[0], b[0])


@pytest.mark.parametrize("entry", ENTRIES)
def test_sandboxed_decode_equals_decode_in_this_process(entry):
    if entry is None:
        pytest.skip("no corpus")
    with open(entry.path, "rb") as f:
        data = f.read()
    height = int.from_bytes(data[14:16], "little") if len(data) >= 18 else 0
    rows = (1, height - 1) if height >= 3 else None
    for source in (entry.path, data):
        for alpha in (True, False):
            same(outcome(lambda: tgafilter.read(source, alpha=alpha)),
                 outcome(lambda: tgafilter.read(source, alpha=alpha, sandbox=True)))
        same(outcome(lambda: tgafilter.read(source, rows)),
             outcome(lambda: tgafilter.read(source, rows, sandbox=tgafilter.Sandbox(time_limit=30))))
        here = outcome(lambda: tgafilter.read(source, indices=True))
        there = outcome(lambda: tgafilter.read(source, indices=True, sandbox=True))
        assert here[1] == there[1]
        if here[0] is not None:
            assert all(np.array_equal(a, b) and a.dtype == b.dtype for a, b in zip(here[0], there[0]))
    streamed = outcome(lambda: list(tgafilter.iter_rows(entry.path, sandbox=True)))
    whole = outcome(lambda: tgafilter.read(entry.path))
    assert streamed[1] == whole[1]
    if whole[0] is not None:
        assert np.array_equal(np.stack(streamed[0]), whole[0])
    assert outcome(lambda: tgafilter.info(entry.path)) == outcome(lambda: tgafilter.info(entry.path, sandbox=True))


BREAK_IN = textwrap.dedent("""
    import sys, tgafilter
    try:
        tgafilter.read(sys.argv[1], sandbox=sys.argv[2] == "sandbox")
    except tgafilter.DecoderStoppedError as e:
        print("stopped:", e.reason)
        sys.exit(1)
    print("decoded")
""")


@pytest.mark.skipif(not os.environ.get("TGA_BREAKIN_LIBRARY"), reason="TGA_BREAKIN_LIBRARY is not set")
@pytest.mark.parametrize("how", ["sandbox", "in-process"])
def test_break_in_gets_nothing_done_when_sandboxed(tmp_path, how):
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.bind(("127.0.0.1", 0))
    listener.listen(8)
    listener.setblocking(False)
    deeds = tmp_path / "deeds"
    deeds.mkdir()
    env = dict(os.environ, TGAFILTER_LIBRARY=os.environ["TGA_BREAKIN_LIBRARY"],
               TGA_BREAKIN_FILTER=tgafilter.filter_path(), TGA_BREAKIN="all",
               TGA_BREAKIN_DIR=str(deeds), TGA_BREAKIN_PORT=str(listener.getsockname()[1]))
    sample = os.path.join(os.environ["TGA_SOURCE_DIR"], "tests", "corpus", "im-rgb24-rle-top.tga")
    run = subprocess.run([sys.executable, "-c", BREAK_IN, sample, how], env=env,
                         capture_output=True, text=True, timeout=600)
    accepted = 0
    try:
        while True:
            listener.accept()[0].close()
            accepted += 1
    except BlockingIOError:
        pass
    listener.close()
    done = sorted(os.listdir(deeds))
    if how == "sandbox":
        assert run.returncode == 1, run.stderr
        assert "system call outside the sandbox's allow-list" in run.stdout
        assert done == [] and accepted == 0
    else:
        assert run.returncode == 0, run.stderr
        assert done == ["copied", "created", "ran"] and accepted == 1


def test_bad_arguments_are_refused():
    sample = os.path.join(os.environ["TGA_SOURCE_DIR"], "examples", "gradient.tga")
    with pytest.raises(ValueError):
        tgafilter.read(sample, sandbox=tgafilter.Sandbox(time_limit=0))
    with pytest.raises(TypeError):
        tgafilter.read(sample, sandbox="yes")


def test_dask_functions_sandbox(tmp_path):
    tdask = pytest.importorskip("tgafilter.dask")
    folder = os.path.join(os.environ["TGA_SOURCE_DIR"], "tests", "corpus")
    files = [os.path.join(folder, n) for n in ("pillow-rgb24-rle-top.tga", "pillow-rgb24-raw-bottom.tga")]
    twice = files[:1] * 2  # a stack is of one shape
    assert np.array_equal(tdask.stack(twice, sandbox=True).compute(scheduler="sync"),
                          tdask.stack(twice).compute(scheduler="sync"))
    outs = tdask.to_png(files, tmp_path, sandbox=True)
    assert [os.path.basename(o) for o in outs] == ["pillow-rgb24-rle-top.png", "pillow-rgb24-raw-bottom.png"]

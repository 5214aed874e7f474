# SPDX-License-Identifier: MIT
"""What a file says about itself, in every reader: on both corpora against
what OpenImageIO reads (iinfo -v), in tgaview info --json, the PNG tgaview
writes, info(...).metadata and Pillow's img.info; every field of made files;
damaged areas that change nothing of the picture and break no reader."""

from __future__ import annotations

import io
import json
import os
import re
import shutil
import subprocess
import sys
from typing import Dict, Optional

import numpy as np
import pytest
from PIL import Image

import tgafilter
import tgafilter.pillow
from conftest import ENTRIES

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests", "support"))
import extension_tga  # noqa: E402

TGAVIEW = os.environ.get("TGAVIEW", "")
IINFO = shutil.which("iinfo")


@pytest.fixture(autouse=True, scope="module")
def _pillow():
    tgafilter.pillow.register()


def oiio_fields(path: str) -> Dict[str, str]:
    """The attributes iinfo -v shows, strings unquoted and unescaped."""
    out = subprocess.run([IINFO, "-v", path], capture_output=True, text=True, timeout=300).stdout
    fields = {}
    for line in out.splitlines():
        m = re.match(r'^\s+([\w:]+): (.*)$', line)
        if m:
            value = m.group(2)
            if value.startswith('"') and value.endswith('"'):
                value = value[1:-1].encode().decode("unicode_escape")
            fields[m.group(1)] = value
    return fields


def oiio_software(value: str):
    """OpenImageIO's Software: the name, a space, the version number as
    hundreds "." the rest, and its letter. (name, number) or (value, None)."""
    m = re.match(r"^(.*) (\d+)\.(\d+)(\S?)$", value)
    if not m:
        return value, None
    return m.group(1).rstrip(" "), int(m.group(2)) * 100 + int(m.group(3))


def tgaview_json(path: str) -> dict:
    run = subprocess.run([TGAVIEW, "info", "--json", path], capture_output=True, text=True, timeout=300)
    assert run.returncode == 0, run.stderr
    return json.loads(run.stdout)[0]["metadata"]


@pytest.mark.skipif(not IINFO, reason="OpenImageIO's iinfo is not installed (openimageio-tools)")
@pytest.mark.parametrize("entry", ENTRIES)
def test_corpus_metadata_is_what_openimageio_reads(entry, tmp_path):
    if entry is None or entry.expect == "refuse":
        pytest.skip("no file to read")
    oiio = oiio_fields(entry.path)
    m = tgafilter.info(entry.path).metadata
    # author, description, date, job name; the software apart (its version)
    want: Dict[str, Optional[str]] = {
        "author": oiio.get("Artist"), "comment": oiio.get("ImageDescription"),
        "date": oiio["DateTime"].replace(":", "-", 2).replace(" ", "T") if "DateTime" in oiio else None,
        "job_name": oiio.get("DocumentName")}
    assert {k: getattr(m, k) for k in want} == want
    name, number = oiio_software(oiio["Software"]) if "Software" in oiio else (None, None)
    assert m.software == name
    assert (m.version is None and number in (None, 0)) or m.version == f"{number // 100}.{number % 100:02d}"
    if "thumbnail_width" in oiio:
        size = (int(oiio["thumbnail_width"]), int(oiio["thumbnail_height"]))
        assert m.postage_stamp == size
        stamp = tgafilter.postage_stamp(entry.path)
        assert stamp.shape[1::-1] == size and stamp.shape[2:] in ((), (int(oiio["thumbnail_nchannels"]),))
    else:
        assert m.postage_stamp is None and tgafilter.postage_stamp(entry.path) is None
    if not any(want.values()) and name is None:
        return
    # The same in every reader: the PNG keywords Pillow gives, as the text.
    png_keys = {"Author": m.author, "Description": m.comment, "Creation Time": m.date, "Title": m.job_name,
                "Software": m.software_with_version}
    png_keys = {k: v for k, v in png_keys.items() if v}
    with Image.open(entry.path) as im:
        assert {k: im.info.get(k) for k in png_keys} == png_keys
    if TGAVIEW:
        shown = tgaview_json(entry.path)["extension"]
        assert {k: shown.get(k) for k in ("author", "comment", "date", "jobName", "software")} == {
            "author": m.author, "comment": m.comment, "date": m.date, "jobName": m.job_name, "software": m.software}
        out = tmp_path / "out.png"
        subprocess.run([TGAVIEW, "convert", "-q", entry.path, "-o", str(out)], check=True, timeout=300)
        with Image.open(out) as png:
            assert {k: png.info.get(k) for k in png_keys} == png_keys
        if m.postage_stamp:
            stamp_png = tmp_path / "stamp.png"
            subprocess.run([TGAVIEW, "convert", "-q", "--postage-stamp", entry.path, "-o", str(stamp_png)],
                           check=True, timeout=300)
            with Image.open(stamp_png) as s:
                assert s.size == m.postage_stamp
                assert np.array_equal(np.asarray(s), tgafilter.postage_stamp(entry.path))


FULL = dict(author=b"Ricky True", comments=[b"Sample 32 bit", b"", b"third"], date=(2, 24, 1990, 1, 2, 3),
            job_name=b"TGA Utilities", job_time=(1, 2, 3), software=b"TGAEdit", version=(140, ord("b")),
            key_color=0x80102030, aspect=(4, 3), gamma=(22, 10), attributes_type=3,
            stamp=(2, 1, bytes([1, 2, 3, 40, 4, 5, 6, 50])), developer_tags=[(7, b"abc")])


def full_file() -> bytes:
    return extension_tga.with_extension(extension_tga.image(4, 2, depth=32, descriptor=0x28), **FULL)


def test_every_field_in_info():
    m = tgafilter.info(full_file()).metadata
    assert (m.author, m.comment, m.comments) == ("Ricky True", "Sample 32 bit\n\nthird",
                                                 ("Sample 32 bit", "", "third"))
    assert (m.date, m.job_name, m.job_time) == ("1990-02-24T01:02:03", "TGA Utilities", "1:02:03")
    assert (m.software, m.version, m.software_with_version) == ("TGAEdit", "1.40b", "TGAEdit 1.40b")
    assert m.key_color == (0x10, 0x20, 0x30, 0x80)
    assert m.pixel_aspect_ratio == pytest.approx(4 / 3) and m.gamma == pytest.approx(2.2)
    assert (m.postage_stamp, m.attributes_type, m.damage) == ((2, 1), 3, ())
    assert [(t.tag, t.size, t.in_file) for t in m.developer_tags] == [(7, 3, True)]
    assert m.stored["author"] == b"Ricky True" and m.stored["date"] == (2, 24, 1990, 1, 2, 3)
    assert m.stored["version_letter"] == ord("b")


def test_postage_stamp_as_an_array():
    data = full_file()
    assert tgafilter.postage_stamp(data).tolist() == [[[3, 2, 1, 40], [6, 5, 4, 50]]]
    assert tgafilter.postage_stamp(data, alpha=False).tolist() == [[[3, 2, 1], [6, 5, 4]]]
    assert tgafilter.postage_stamp(extension_tga.image(2, 2)) is None


def test_pillow_info_is_what_pillow_reads_from_the_png_that_keeps_it(tmp_path):
    data = full_file()
    out = tmp_path / "kept.png"
    tgafilter.write_png(out, tgafilter.read(data), metadata=tgafilter.info(data))
    with Image.open(io.BytesIO(data)) as tga, Image.open(out) as png:
        keys = ("Author", "Description", "Creation Time", "Title", "Software", "aspect", "gamma")
        assert {k: tga.info[k] for k in keys} == {k: png.info[k] for k in keys}
        assert tga.info["aspect"] == (3, 4) and tga.info["gamma"] == pytest.approx(1 / 2.2, abs=1e-5)
        assert tga.info["Software"] == "TGAEdit 1.40b"
    stripped = tmp_path / "plain.png"
    tgafilter.write_png(stripped, tgafilter.read(data))
    with Image.open(stripped) as png:
        assert not {"Author", "aspect", "gamma"} & set(png.info)
    with pytest.raises(TypeError):
        tgafilter.write_png(stripped, tgafilter.read(data), metadata={"Author": "x"})


IMAGES = {
    "rgba32": extension_tga.image(5, 3, depth=32, descriptor=0x28),
    "rgb24-bottom": extension_tga.image(3, 4, depth=24, descriptor=0),
    "gray8": extension_tga.image(4, 4, depth=8, image_type=3),
}


@pytest.mark.parametrize("kind", sorted(IMAGES))
def test_damaged_areas_change_nothing_of_the_picture(kind):
    base = IMAGES[kind]
    for seed in range(60):
        data = extension_tga.damaged(base, seed)
        want = tgafilter.read(extension_tga.sound_twin(base, data))
        m = tgafilter.info(data).metadata
        assert np.array_equal(tgafilter.read(data), want), seed
        for text in (m.author, m.comment, m.software, m.job_name):
            assert text is None or all(0x20 <= ord(c) < 0x7f or c == "\n" for c in text), (seed, text)
        stamp = tgafilter.postage_stamp(data)
        assert (stamp is None) == (m.postage_stamp is None), seed
        with Image.open(io.BytesIO(data)) as im:
            mode = {2: "L", 3: "RGB", 4: "RGBA"}[want.ndim if want.ndim == 2 else want.shape[2]]
            assert np.array_equal(np.asarray(im.convert(mode)), want), seed

"""The Pillow plugin in Pillow itself: registration, modes, info, lazy load, the corpora."""

import io
import subprocess
import sys
import textwrap

import numpy as np
import pytest
from PIL import Image, ImageFile, UnidentifiedImageError

import tgafilter
import tgafilter.pillow
from conftest import ENTRIES, assert_matches_ref, decodable, gradient, tga_bytes

tgafilter.pillow.register()

PICTURE = gradient(12, 9)
PALETTE = np.array([[200, 10, 20], [0, 255, 0], [1, 2, 3]], np.uint8)
INDICES = (np.arange(12 * 9).reshape(12, 9) % 3).astype(np.uint8)


@pytest.mark.parametrize("entry", ENTRIES)
def test_corpus_through_pillow_equals_reference(entry):
    entry = decodable(entry)
    with Image.open(entry.path) as im:
        assert im.format == "TGA" and isinstance(im, tgafilter.pillow.TgaFilterImageFile)
        facts = tgafilter.info(entry.path)
        assert im.mode == ("P" if facts.palette is not None and facts.depth == 8 else facts.mode)
        assert_matches_ref(np.asarray(im.convert("RGB")), entry)


@pytest.mark.parametrize("entry", ENTRIES)
def test_info_keys_match_pillows_own_reader(entry):
    entry = decodable(entry)
    from PIL import TgaImagePlugin
    with open(entry.path, "rb") as f:
        try:
            theirs = TgaImagePlugin.TgaImageFile(f)
        except (SyntaxError, OSError, ValueError) as e:
            pytest.skip(f"Pillow alone refuses it: {e}")
        with Image.open(entry.path) as ours:
            for key in ("orientation", "compression", "id_section"):
                assert ours.info.get(key) == theirs.info.get(key), key
            assert ours.size == theirs.size


MODES = [
    ("P", tga_bytes(INDICES, palette=PALETTE, rle=True, top_first=False), PALETTE[INDICES]),
    ("L", tga_bytes(PICTURE[:, :, 0], top_first=False), PICTURE[:, :, 0]),
    ("RGB", tga_bytes(PICTURE, rle=True), PICTURE),
]


@pytest.mark.parametrize("mode,data,want", MODES, ids=[m[0] for m in MODES])
def test_modes_and_lazy_load(mode, data, want, tmp_path):
    path = tmp_path / "x.tga"
    path.write_bytes(data)
    for source in (path, io.BytesIO(data)):
        with Image.open(source) as im:
            assert (im.mode, im.size) == (mode, (9, 12))
            assert im.im is None  # nothing decoded before load()
            if mode == "P":
                assert im.getpalette()[:9] == PALETTE.reshape(-1).tolist()
                assert np.array_equal(np.asarray(im), INDICES)
            got = np.asarray(im.convert("RGB")) if mode == "P" else np.asarray(im)
            assert np.array_equal(got, want)


def test_a_file_replaced_between_open_and_load_gives_the_opened_picture(tmp_path):
    path = tmp_path / "x.tga"
    path.write_bytes(tga_bytes(PICTURE, rle=True))
    with Image.open(path) as im:
        other = tmp_path / "other.tga"
        other.write_bytes(tga_bytes(255 - PICTURE))
        other.replace(path)  # as an editor saves: a new file under the old name
        assert np.array_equal(np.asarray(im), PICTURE)


def test_register_twice_and_other_formats_still_open(tmp_path):
    tgafilter.pillow.register()
    assert Image.ID.count("TGA") == 1 and tgafilter.pillow.registered()
    png = tmp_path / "x.png"
    Image.fromarray(PICTURE).save(png)
    with Image.open(png) as im:
        assert im.format == "PNG"
    with pytest.raises(UnidentifiedImageError):
        Image.open(io.BytesIO(b"\0\0\2" + b"\0" * 40))  # a header but no size


@pytest.fixture
def load_truncated():
    ImageFile.LOAD_TRUNCATED_IMAGES = True
    yield
    ImageFile.LOAD_TRUNCATED_IMAGES = False


def test_a_short_file_fails_like_pillows_own_unless_truncated_images_are_allowed(tmp_path):
    path = tmp_path / "short.tga"
    path.write_bytes(tga_bytes(PICTURE, truncate=30))
    with Image.open(path) as im, pytest.raises(OSError, match="image file is truncated.*short.tga"):
        im.load()


def test_a_short_file_loads_with_a_warning_when_allowed(tmp_path, load_truncated):
    path = tmp_path / "short.tga"
    path.write_bytes(tga_bytes(PICTURE, truncate=30))
    with Image.open(path) as im, pytest.warns(tgafilter.TruncatedWarning, match="short.tga"):
        im.load()
        assert np.array_equal(np.asarray(im)[:-2], PICTURE[:-2])


def test_indices_past_the_palette_load_black_with_a_warning(tmp_path):
    path = tmp_path / "bad.tga"
    path.write_bytes(tga_bytes(np.where(INDICES == 2, 7, INDICES).astype(np.uint8), palette=PALETTE))
    with Image.open(path) as im, pytest.warns(tgafilter.BadIndexWarning, match="bad.tga"):
        got = np.asarray(im.convert("RGB"))
    assert (got[INDICES == 2] == 0).all() and np.array_equal(got[INDICES < 2], PALETTE[INDICES[INDICES < 2]])


ENDS_EARLY = [p for p in ENTRIES if p.values[0] and p.values[0].expect == "ends-early"]


@pytest.mark.parametrize("entry", ENDS_EARLY)
def test_corpus_files_that_end_early(entry, load_truncated):
    facts = tgafilter.info(entry.path)
    ImageFile.LOAD_TRUNCATED_IMAGES = False
    with Image.open(entry.path) as im, pytest.raises(OSError, match=entry.name):
        im.load()
    ImageFile.LOAD_TRUNCATED_IMAGES = True
    with Image.open(entry.path) as im, pytest.warns(tgafilter.TruncatedWarning, match=entry.name):
        im.load()
        assert im.size == (facts.width, facts.height)


# Each in a fresh interpreter: register() before Pillow loaded any plugin,
# after it loaded the common ones, and after it loaded all of them.
ORDERS = {
    "before-any": "import tgafilter.pillow; tgafilter.pillow.register(); from PIL import Image",
    "after-preinit": "from PIL import Image; Image.preinit(); import tgafilter.pillow; tgafilter.pillow.register()",
    "after-init": "from PIL import Image, TgaImagePlugin; Image.init(); import tgafilter.pillow; tgafilter.pillow.register()",
}


@pytest.mark.parametrize("order", ORDERS)
def test_registration_survives_pillows_plugin_order(order, tmp_path):
    path = tmp_path / "x.tga"
    path.write_bytes(tga_bytes(PICTURE))
    script = ORDERS[order] + textwrap.dedent(f"""
        im = Image.open({str(path)!r}, formats=None)
        Image.init()
        im2 = Image.open({str(path)!r})
        print(type(im).__name__, type(im2).__name__, im.format)
    """)
    out = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True, check=True)
    assert out.stdout.split() == ["TgaFilterImageFile", "TgaFilterImageFile", "TGA"]

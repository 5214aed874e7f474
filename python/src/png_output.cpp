// SPDX-License-Identifier: MIT
#include "png_output.h"

#include <vector>

#include "tgapng/png_file.h"

namespace tgapy {

namespace {

std::vector<tgapng::PaletteEntry> PaletteOf(const py::array &given) {
    // ensure() gives an empty handle instead of throwing when the conversion fails, so p is tested
    // before its shape is read. The result is C-ordered uint8, converted if need be.
    const auto p = py::array_t<uint8_t, py::array::c_style | py::array::forcecast>::ensure(given);
    if (!p || p.ndim() != 2 || (p.shape(1) != 3 && p.shape(1) != 4))
        throw py::value_error("tgafilter.write_png: the palette must be uint8 of shape (entries, 3) or (entries, 4)");
    std::vector<tgapng::PaletteEntry> out(static_cast<size_t>(p.shape(0)));
    // unchecked<2>() skips bounds checks on each access; the shape test above is what keeps
    // columns 0 to 2, and 3 when present, within range.
    const auto v = p.unchecked<2>();
    for (py::ssize_t i = 0; i < p.shape(0); ++i) {
        tgapng::PaletteEntry &e = out[static_cast<size_t>(i)];
        e.r = v(i, 0);
        e.g = v(i, 1);
        e.b = v(i, 2);
        // Three columns mean no alpha, so each entry is opaque.
        e.a = p.shape(1) == 4 ? v(i, 3) : 255;
    }
    return out;
}

} // namespace

py::object WritePng(const std::string &path, const py::array &pixels, const std::optional<py::array> &palette,
                    int level, unsigned threads, const std::vector<std::pair<std::string, std::string>> &texts,
                    std::optional<std::pair<uint32_t, uint32_t>> aspect, uint32_t gamma) {
    // Checked first because shape(2) and strides(2) below exist only for three dimensions.
    if (!pixels.dtype().is(py::dtype::of<uint8_t>()) || (pixels.ndim() != 2 && pixels.ndim() != 3))
        throw py::value_error("tgafilter.write_png: pixels must be uint8 of shape (height, width[, channels])");
    tgapng::PngPicture picture;
    picture.origin = static_cast<const uint8_t *>(pixels.data());
    // Sides past 32 bits as the largest, which the writer refuses by name.
    const auto side = [](py::ssize_t n) { return static_cast<uint32_t>(n < UINT32_MAX ? n : UINT32_MAX); };
    picture.height = side(pixels.shape(0));
    picture.width = side(pixels.shape(1));
    picture.channels = pixels.ndim() == 3 ? side(pixels.shape(2)) : 1;
    // Byte steps are taken from the array as they are, so slices and flips need no copy. A
    // contiguous (4, 5, 3) array reversed by rows has steps -15, 3 and 1, with origin at its last
    // stored row.
    picture.rowStep = pixels.strides(0);
    picture.pixelStep = pixels.strides(1);
    picture.sampleStep = pixels.ndim() == 3 ? pixels.strides(2) : 1;
    if (palette) picture.palette = PaletteOf(*palette);
    for (const auto &[keyword, text] : texts) picture.metadata.texts.push_back({keyword, text});
    if (aspect) {
        picture.metadata.pixelsPerUnitX = aspect->first;
        picture.metadata.pixelsPerUnitY = aspect->second;
    }
    picture.metadata.gamma = gamma;
    tgapng::PngSettings settings;
    settings.level = level;
    settings.threads = threads;
    tgahost::Status st;
    int osError = 0;
    {
        // picture points into the array's memory, which the caller's reference keeps alive during
        // the call. No Python object may be touched in this block.
        py::gil_scoped_release unlocked;
        st = tgapng::WritePngFile(path, picture, settings, &osError);
    }
    if (st.ok()) return py::none();
    // Not thrown, so that the caller can pick the Python exception from errno or the memory flag.
    return py::make_tuple(osError, st.code == tgahost::Error::NoMemory, st.detail);
}

} // namespace tgapy

// SPDX-License-Identifier: MIT
// ReadPng (pixels.h) in a file of its own: the one reader that needs
// libpng, which a build without tgaview (a cross build) may not have.
#include <png.h>

#include <cstdio>
#include <memory>

#include "pixels.h"

namespace hosttest {

// Uses libpng's simplified API in two steps: the first reads the header, the second converts the
// pixels to the format chosen in between.
Picture ReadPng(const std::string &path) {
    Picture p;
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) {
        p.error = path + ": " + image.message;
        return p;
    }
    // Both flags describe the file as found, so they are taken before format is overwritten with
    // the one wanted.
    const bool gray = (image.format & PNG_FORMAT_FLAG_COLOR) == 0;
    const bool alpha = (image.format & PNG_FORMAT_FLAG_ALPHA) != 0; // an alpha channel or tRNS
    // Choosing a plain 8-bit format makes libpng expand palettes and reduce 16-bit samples.
    image.format = gray ? (alpha ? PNG_FORMAT_GA : PNG_FORMAT_GRAY) : (alpha ? PNG_FORMAT_RGBA : PNG_FORMAT_RGB);
    p.width = image.width;
    p.height = image.height;
    p.channels = (gray ? 1 : 3) + (alpha ? 1 : 0);
    // The size macro works from image.format, so this must follow the choice above.
    p.pixels.resize(PNG_IMAGE_SIZE(image));
    // A row stride of 0 means tightly packed rows, top first, as Compare expects. On failure the
    // size stays set, and error marks the picture as unusable.
    if (!png_image_finish_read(&image, nullptr, p.pixels.data(), 0, nullptr))
        p.error = path + ": " + image.message;
    png_image_free(&image);
    return p;
}

std::vector<uint8_t> ReadPngIndices(const std::string &path) {
    std::vector<uint8_t> out;
    FILE *f = fopen(path.c_str(), "rb");
    if (!f) return out;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    // With no error handlers given, libpng reports a failure by jumping back here with a nonzero
    // value, which skips to the cleanup with out still empty.
    if (info && !setjmp(png_jmpbuf(png))) {
        png_init_io(png, f);
        // The identity transform leaves palette indices unexpanded.
        png_read_png(png, info, PNG_TRANSFORM_IDENTITY, nullptr);
        // At 8 bits each index fills one byte, so w bytes make a row; palettes with smaller,
        // packed indices give an empty result.
        if (png_get_color_type(png, info) == PNG_COLOR_TYPE_PALETTE && png_get_bit_depth(png, info) == 8) {
            const png_bytepp rows = png_get_rows(png, info);
            const png_uint_32 w = png_get_image_width(png, info), h = png_get_image_height(png, info);
            for (png_uint_32 y = 0; y < h; ++y) out.insert(out.end(), rows[y], rows[y] + w);
        }
    }
    // The rows belong to info and are freed here, which is why they were copied into out.
    png_destroy_read_struct(&png, &info, nullptr);
    fclose(f);
    return out;
}

PngNotes ReadPngNotes(const std::string &path) {
    PngNotes notes;
    std::unique_ptr<FILE, int (*)(FILE *)> fp(fopen(path.c_str(), "rb"), fclose);
    if (!fp) return notes.error = path + ": cannot open", notes;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        return notes.error = path + ": libpng failed", notes;
    }
    png_init_io(png, fp.get());
    // Reads chunks only up to the image data; no pixels are decoded.
    png_read_info(png, info);
    png_textp text = nullptr;
    const int count = png_get_text(png, info, &text, nullptr);
    // iTXt entries give their length in itxt_length and leave text_length 0. A repeated keyword
    // keeps its last text.
    for (int i = 0; i < count; ++i) notes.texts[text[i].key] = std::string(text[i].text, text[i].text_length ? text[i].text_length : text[i].itxt_length);
    png_uint_32 x = 0, y = 0;
    int unit = 0;
    // Without pHYs the defaults stay, so a physUnit of -1 tells absent from unit 0, unknown.
    if (png_get_pHYs(png, info, &x, &y, &unit)) {
        notes.pixelsPerUnitX = x;
        notes.pixelsPerUnitY = y;
        notes.physUnit = unit;
    }
    png_fixed_point gamma = 0;
    if (png_get_gAMA_fixed(png, info, &gamma)) notes.gamma = static_cast<uint32_t>(gamma);
    png_destroy_read_struct(&png, &info, nullptr);
    return notes;
}

} // namespace hosttest

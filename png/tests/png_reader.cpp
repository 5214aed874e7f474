// SPDX-License-Identifier: MIT
#include "png_reader.h"

#include <png.h>

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace pngtest {

namespace {

// Read passes libpng its error string, &out.error, and both handlers find it again through
// png_get_error_ptr. libpng does not allow this handler to return, so the message is stored first
// and the jump back to Read's setjmp comes last.
void OnError(png_structp png, png_const_charp message) {
    *static_cast<std::string *>(png_get_error_ptr(png)) = message;
    png_longjmp(png, 1);
}

void OnWarning(png_structp png, png_const_charp message) {
    // A warning is a fault in what the writer made, too.
    std::string &error = *static_cast<std::string *>(png_get_error_ptr(png));
    // The first warning stays and later ones are dropped, but a fatal error still replaces it,
    // because OnError assigns without looking.
    if (error.empty()) error = std::string("warning: ") + message;
}

// Everything libpng reads goes into `out`; a longjmp lands here.
void Read(FILE *f, StoredPng &out, std::vector<png_bytep> &rows) {
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &out.error, OnError, OnWarning);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!info) {
        out.error = "libpng: no memory";
        png_destroy_read_struct(&png, nullptr, nullptr);
        return;
    }
    // A failure in any libpng call of this block comes back here with 1 and goes on to the
    // cleanup, leaving `out` filled as far as the reading got.
    if (setjmp(png_jmpbuf(png)) == 0) {
        png_init_io(png, f);
        png_read_info(png, info);
        out.width = png_get_image_width(png, info);
        out.height = png_get_image_height(png, info);
        out.colourType = png_get_color_type(png, info);
        out.bitDepth = png_get_bit_depth(png, info);
        out.channels = png_get_channels(png, info);
        png_colorp plte = nullptr;
        int entries = 0;
        if (png_get_PLTE(png, info, &plte, &entries))
            for (int i = 0; i < entries; ++i) out.palette.push_back({plte[i].red, plte[i].green, plte[i].blue});
        png_bytep trns = nullptr;
        int alphas = 0;
        if (png_get_tRNS(png, info, &trns, &alphas, nullptr)) {
            out.hasTransparency = true;
            out.alphas.assign(trns, trns + alphas);
        }
        const size_t rowBytes = png_get_rowbytes(png, info);
        out.samples.resize(rowBytes * out.height);
        rows.resize(out.height);
        // png_read_image wants one pointer a row. They point into `samples`, which must not be
        // resized from here on.
        for (uint32_t y = 0; y < out.height; ++y) rows[y] = out.samples.data() + y * rowBytes;
        png_read_image(png, rows.data());
        // Reads on to IEND, so that a fault after the picture data is reported too.
        png_read_end(png, nullptr);
    }
    png_destroy_read_struct(&png, &info, nullptr);
}

} // namespace

StoredPng ReadStoredPng(const std::string &path) {
    StoredPng out;
    FILE *f = fopen(path.c_str(), "rb");
    if (!f) {
        out.error = path + ": cannot open";
        return out;
    }
    // Kept outside Read, since a longjmp runs no destructors and the rows would leak as a local of
    // its setjmp block.
    std::vector<png_bytep> rows;
    Read(f, out, rows);
    fclose(f);
    if (!out.error.empty()) out.error = path + ": " + out.error;
    return out;
}

std::vector<uint8_t> ReadBytes(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    // A file that cannot be opened gives an empty vector.
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string TempFolder(const std::string &tag) {
    // mkdtemp writes the folder's real name over the six X in place, so the string must be
    // writable.
    std::string pattern = (std::filesystem::temp_directory_path() / ("tgapng-" + tag + "-XXXXXX")).string();
    if (!mkdtemp(pattern.data())) return {};
    return pattern;
}

} // namespace pngtest

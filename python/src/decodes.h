// SPDX-License-Identifier: MIT
// The package's decodes without the interpreter: a whole picture or a band
// of rows, in colour or as colour-map indices, each through tgahost's own
// decodes and checks. module.cpp turns the result into NumPy arrays; the
// fuzz target python_decode_fuzzer runs the same code on any bytes.
#pragma once

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "tgahost/decode.h"

namespace tgapy {

struct ReadRequest {
    std::optional<std::pair<uint32_t, uint32_t>> rows; // display rows [first, end); none: all
    uint64_t maxPixels = tgahost::kDefaultMaxPixels;
    bool keepAlpha = true;
    // A colour-mapped file's indices (1 byte a pixel, 2 for 15/16-bit ones,
    // low byte first) and its palette; any other file is refused.
    bool indices = false;
};

struct Decoded {
    tgahost::Image image;        // a whole picture in colour
    tgahost::PixelBuffer band;   // the rest: index rows, or a band of rows
    uint32_t width = 0, rows = 0;
    uint32_t pixelBytes = 0;     // channels; for indices, bytes an index
    std::vector<tgahost::RgbaEntry> palette; // indices: alpha by the rules
    bool hasAlpha = false;                   // the rules give the file an alpha channel
    tgahost::Warnings warnings;
    const uint8_t *pixels() const { return band ? band.get() : image.pixels(); }
};

tgahost::Status ReadPicture(const tgahost::Filter &filter, tgahost::File &file, const ReadRequest &request,
                            Decoded *out);

} // namespace tgapy

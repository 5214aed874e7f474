// SPDX-License-Identifier: MIT
// A colour-mapped picture as its indices, top row first and left to right,
// with the palette beside it: what the filter delivers, turned the right way
// round but not looked up.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "tgahost/decode.h"

namespace tgapy {

struct IndexImage {
    tgahost::PixelBuffer pixels;
    uint32_t width = 0, rows = 0;
    uint32_t indexBytes = 1; // 1, or 2 (low byte first) for 15/16-bit indices
    std::vector<tgahost::RgbaEntry> palette; // alpha by the rules: 255 where the file is opaque
    bool hasAlpha = false;                  // the rules give the file an alpha channel
    tgahost::Warnings warnings; // badIndices: indices of no entry or of one without a colour
};

// Rows [first, end) of the display, top row 0, in one pass over the file.
tgahost::Status ReadIndices(const tgahost::Filter &filter, tgahost::File &file, uint32_t first,
                            uint32_t end, uint64_t maxPixels, IndexImage *out);

} // namespace tgapy

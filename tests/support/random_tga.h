// SPDX-License-Identifier: MIT
// TGA files of random pixels, one kind of image at a time, from a seed:
// rows that cross block boundaries, run-length packets that cross row ends.
// The same spec with another descriptor gives the same bytes but that one.
#pragma once

#include <cstdint>
#include <vector>

#include "tga_format.h"

namespace tgatest {

struct RandomTga {
    uint8_t type = tga::format::kTypeTrueColor;
    uint8_t depth = tga::format::kDepth24;
    uint16_t width = 1, height = 1;
    uint8_t descriptor = 0; // orientation and attribute bits, as stored
    // Colour-mapped types: the map's length (24-bit entries from index 0),
    // and every index below it; 0, no colour map and any index.
    uint16_t paletteEntries = 256;
    uint32_t seed = 1;

    std::vector<uint8_t> build() const;
};

} // namespace tgatest

// SPDX-License-Identifier: MIT
// PNG files read back through libpng exactly as stored: no expansion of
// palettes, gray or alpha; the palette and tRNS chunks as they are.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace pngtest {

struct StoredPng {
    uint32_t width = 0, height = 0;
    int colourType = -1, bitDepth = 0, channels = 0;
    std::vector<uint8_t> samples; // rows top first, packed
    std::vector<std::array<uint8_t, 3>> palette;
    bool hasTransparency = false; // a tRNS chunk
    std::vector<uint8_t> alphas;  // its entries
    std::string error;            // libpng's reason, when it could not be read
};

StoredPng ReadStoredPng(const std::string &path);

std::vector<uint8_t> ReadBytes(const std::string &path);

// A new, empty folder under the temporary folder.
std::string TempFolder(const std::string &tag);

} // namespace pngtest

// SPDX-License-Identifier: MIT
// Random TGA files for the differential test: every type and depth, packets
// of every length that run over rows, pixel data that starts anywhere
// relative to the 4096-byte blocks, files cut short anywhere.
#pragma once

#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace tgadiff {

struct MadeImage {
    std::vector<uint8_t> bytes;
    std::string what; // type, depth, size, ... for failure messages
};

// The image that `seed` picks.
MadeImage MakeImage(uint32_t seed);

} // namespace tgadiff

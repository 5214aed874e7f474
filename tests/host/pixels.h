// SPDX-License-Identifier: MIT
// Reference pictures for the host tests: binary PPM and PAM, PNG through
// libpng, and a comparison that names the first pixel that differs.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace hosttest {

struct Picture {
    uint32_t width = 0, height = 0, channels = 0; // 3 RGB, 1 gray, 4 RGBA, 2 gray + alpha
    std::vector<uint8_t> pixels;
    std::string error; // why it could not be read
};

// P6, P5 or P7 (any of the four tuple types), maxval 255 (tgatest::ReadPam).
Picture ReadNetpbm(const std::string &path);
Picture ReadPng(const std::string &path);   // 8-bit gray, gray + alpha, RGB or RGBA; palettes expanded, tRNS as alpha
// A palette PNG's indices as stored, rows top first; empty for any other PNG.
std::vector<uint8_t> ReadPngIndices(const std::string &path);
Picture AsRgb(const Picture &p);            // gray widened to R = G = B, alpha dropped
Picture AsRgba(const Picture &p);           // gray widened, alpha 255 where it has none

// What a PNG says about itself, read by libpng: its text chunks (tEXt,
// zTXt, iTXt) by keyword, pHYs and gAMA (0 where absent).
struct PngNotes {
    std::map<std::string, std::string> texts;
    uint32_t pixelsPerUnitX = 0, pixelsPerUnitY = 0;
    int physUnit = -1;
    uint32_t gamma = 0; // gAMA as stored (100000 / gamma)
    std::string error;
};
PngNotes ReadPngNotes(const std::string &path);

// "" when equal within `tolerance` per channel; else where and how they differ.
std::string Compare(const Picture &have, const Picture &want, int tolerance);

std::vector<uint8_t> ReadBytes(const std::string &path);

} // namespace hosttest

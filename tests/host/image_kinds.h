// SPDX-License-Identifier: MIT
// Every conversion tgahost has, as a kind of generated file: colour,
// indices through a palette that names every index value (one table lookup
// a row) or only some, indices shown as gray, gray; raw and run-length.
#pragma once

#include <cstdint>
#include <ostream>

#include "tga_format.h"

namespace hosttest {

struct Kind {
    const char *name;
    uint8_t type, depth, alphaBits;
    uint16_t paletteEntries; // colour-mapped: 0, no colour map
};
inline void PrintTo(const Kind &k, std::ostream *os) { *os << k.name; }

namespace kinds {
namespace f = tga::format;
inline constexpr Kind kAll[] = {
    {"TrueColor15", f::kTypeTrueColor, f::kDepth15, 0, 0},
    {"TrueColor16", f::kTypeTrueColor, f::kDepth16, 1, 0},
    {"TrueColor16Rle", f::kTypeTrueColorRle, f::kDepth16, 1, 0},
    {"TrueColor24", f::kTypeTrueColor, f::kDepth24, 0, 0},
    {"TrueColor24Rle", f::kTypeTrueColorRle, f::kDepth24, 0, 0},
    {"TrueColor32", f::kTypeTrueColor, f::kDepth32, 8, 0},
    {"TrueColor32Rle", f::kTypeTrueColorRle, f::kDepth32, 8, 0},
    {"Mapped8FullPalette", f::kTypeColorMapped, f::kDepth8, 0, 256},
    {"Mapped8FullPaletteRle", f::kTypeColorMappedRle, f::kDepth8, 0, 256},
    {"Mapped8PartialPalette", f::kTypeColorMapped, f::kDepth8, 0, 100},
    {"Mapped8PartialPaletteRle", f::kTypeColorMappedRle, f::kDepth8, 0, 100},
    {"Mapped16", f::kTypeColorMapped, f::kDepth16, 0, 300},
    {"Mapped8WithoutMap", f::kTypeColorMapped, f::kDepth8, 0, 0},
    {"Mapped16WithoutMap", f::kTypeColorMapped, f::kDepth16, 0, 0},
    {"Gray8", f::kTypeGrayscale, f::kDepth8, 0, 0},
    {"Gray8Rle", f::kTypeGrayscaleRle, f::kDepth8, 0, 0},
    {"Gray16", f::kTypeGrayscale, f::kDepth16, 0, 0},
    {"Gray16Rle", f::kTypeGrayscaleRle, f::kDepth16, 0, 0},
};
} // namespace kinds

} // namespace hosttest

// SPDX-License-Identifier: MIT
// The facts of the PNG format that the writer needs, named once.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tgapng::format {

constexpr uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
constexpr uint8_t kBitDepth = 8;
constexpr size_t kHeaderBytes = 13; // IHDR: width, height, depth, colour type, three zeros

// IHDR's colour types.
constexpr uint8_t kGray = 0, kRgb = 2, kIndexed = 3, kGrayAlpha = 4, kRgba = 6;

// Width, height and chunk lengths are at most 2^31 - 1.
constexpr uint64_t kMostDimension = 0x7FFFFFFF;

// Text chunks: a keyword of 1 to 79 bytes and a NUL; iTXt then its
// compression flag and method and two empty fields (language, translated
// keyword), each with its NUL.
constexpr size_t kMostKeywordBytes = 79;
constexpr uint8_t kITxtAfterKeyword[] = {0, 0, 0, 0, 0};
// pHYs: pixels per unit in x and y, then the unit (0: none, a ratio alone).
constexpr size_t kPhysBytes = 9;
constexpr uint8_t kPhysNoUnit = 0;
// gAMA: the encoding gamma times 100000.
constexpr double kGammaScale = 100000;

constexpr size_t kWindow = 32768; // what deflate can refer back to
constexpr size_t kZlibHeaderBytes = 2, kAdlerBytes = 4;

} // namespace tgapng::format

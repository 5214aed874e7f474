// SPDX-License-Identifier: MIT
// Binary netpbm pictures of maxval 255, one reader for each kind: PAM (P7),
// the corpora's RGBA references and what the tools write for pictures with
// alpha; PPM (P6) and PGM (P5), the colour references and the tools'
// output without alpha (tuple type RGB and GRAYSCALE).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tgatest {

inline constexpr const char *kTupleRgbAlpha = "RGB_ALPHA";
inline constexpr const char *kTupleGrayAlpha = "GRAYSCALE_ALPHA";
inline constexpr const char *kTupleRgb = "RGB";
inline constexpr const char *kTupleGray = "GRAYSCALE";

struct Pam {
    uint32_t width = 0, height = 0, depth = 0; // depth: channels a pixel
    std::string tupleType;                     // one of kTuple*
    std::vector<uint8_t> pixels;               // top row first, depth bytes a pixel
    std::string error;                         // why it could not be read; empty when read

    bool ok() const { return error.empty(); }
};

// `what` names the bytes in errors (a path, "standard output").
Pam ParsePam(const std::vector<uint8_t> &bytes, const std::string &what);
Pam ReadPam(const std::string &path);

} // namespace tgatest

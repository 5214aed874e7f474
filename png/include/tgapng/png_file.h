// SPDX-License-Identifier: MIT
// A picture in memory to a PNG file, made safely (an OutputFile: a regular
// file appears only when complete, and a failure leaves none).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "tgahost/status.h"
#include "tgapng/png_writer.h"

namespace tgapng {

// Sample c of pixel (x, y) at origin + y * rowStep + x * pixelStep + c *
// sampleStep: the steps in bytes and of either sign, as a NumPy array's
// strides are.
struct PngPicture {
    const uint8_t *origin = nullptr;
    uint32_t width = 0, height = 0, channels = 0; // 1 to 4; with a palette 1, the indices
    ptrdiff_t rowStep = 0, pixelStep = 0, sampleStep = 1;
    std::vector<PaletteEntry> palette; // not empty: an indexed picture
    PngMetadata metadata;              // chunks before the pixels
};

// Errors say why without the path; *osError gets the errno of the call that
// failed, 0 for failures of another kind.
tgahost::Status WritePngFile(const std::string &path, const PngPicture &picture, const PngSettings &settings,
                             int *osError = nullptr);

} // namespace tgapng

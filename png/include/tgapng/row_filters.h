// SPDX-License-Identifier: MIT
// The PNG row filters: each row is stored as a filter type byte and the
// row's bytes less a prediction from the pixel to the left and the row above.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tgapng {

enum class PngFilter { None, Sub, Up, Average, Paeth, Adaptive };

// "none", "sub", "up", "average", "paeth", "adaptive".
const char *PngFilterName(PngFilter f);

// One row of `bytes` bytes, `bpp` bytes a pixel, against `above` (zeros
// for the first row): out gets 1 + bytes bytes. Adaptive picks, per row, the
// filter whose output has the smallest sum of magnitudes (as libpng and
// Pillow do); it needs `scratch` of 1 + bytes bytes.
void FilterRow(PngFilter filter, const uint8_t *row, const uint8_t *above, size_t bytes,
               unsigned bpp, uint8_t *out, uint8_t *scratch);

} // namespace tgapng

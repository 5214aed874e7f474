// SPDX-License-Identifier: MIT
// stb_image behind two plain calls, built in a file of its own with its own
// warning settings.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tgaspeed {

uint8_t *StbLoad(const uint8_t *bytes, size_t size, int *w, int *h, int *channels);
void StbFree(uint8_t *pixels);

} // namespace tgaspeed

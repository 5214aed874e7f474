// SPDX-License-Identifier: MIT
#include "stb_peer.h"

#include <climits>

#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_TGA
#include <stb/stb_image.h>

namespace tgaspeed {

uint8_t *StbLoad(const uint8_t *bytes, size_t size, int *w, int *h, int *channels) {
    // stb_image takes the length as an int, so a larger size is refused, not narrowed. The final 0
    // keeps the file's own channel count.
    if (size > INT_MAX) return nullptr;
    return stbi_load_from_memory(bytes, static_cast<int>(size), w, h, channels, 0);
}

void StbFree(uint8_t *pixels) { stbi_image_free(pixels); }

} // namespace tgaspeed

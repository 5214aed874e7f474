// SPDX-License-Identifier: MIT
// The inner loops of turning the filter's rows into host pixels, for rows
// that run left to right: whole rows at a time, with byte shuffles where
// the processor has them.
#pragma once

#include <cstdint>

namespace tgahost {

// Blue, green, red triples to red, green, blue. Streaming: the output goes
// to memory past the caches, for images far larger than they are (no read
// of the lines about to be overwritten).
void SwapRedBlue(const uint8_t *bgr, uint8_t *rgb, uint32_t pixels, bool streaming = false);

// Blue, green, red, alpha quads to red, green, blue, alpha; streaming as
// above. opaque: every alpha 255, whatever the input holds.
void SwapRedBlueAlpha(const uint8_t *bgra, uint8_t *rgba, uint32_t pixels, bool streaming = false,
                      bool opaque = false);

// Blue, green, red, alpha quads to red, green, blue triples (the fourth
// byte dropped); streaming as above.
void SwapRedBlueDropAlpha(const uint8_t *bgra, uint8_t *rgb, uint32_t pixels, bool streaming = false);

// memcpy, or streamed as above.
void CopyBytes(const uint8_t *from, uint8_t *to, uint32_t bytes, bool streaming = false);

// Each index through a table of 4-byte entries whose first three bytes are
// red, green and blue.
void LookUpColors(const uint8_t *indices, const uint8_t (*table)[4], uint8_t *rgb, uint32_t pixels);
// Each index through a table of red, green, blue, alpha entries.
void LookUpRgba(const uint8_t *indices, const uint8_t (*table)[4], uint8_t *rgba, uint32_t pixels);

} // namespace tgahost

// Bit layouts of TARGA pixels and colour-map entries.
#ifndef TGAFILTER_DECODER_PIXEL_FORMATS_H
#define TGAFILTER_DECODER_PIXEL_FORMATS_H

#include <stdint.h>

namespace tga {

// Header depths and the 15-bit form that is stored as 16.
constexpr uint8_t kDepth15 = 15;
constexpr uint8_t kDepth16 = 16;
constexpr uint8_t kDepth24 = 24;
constexpr uint8_t kDepth32 = 32;

constexpr uint8_t StoredDepth(uint8_t bits) { return bits == kDepth15 ? kDepth16 : bits; }

// A 5-bit channel widened to 0..255, rounding down.
constexpr uint8_t Expand5(unsigned c) { return static_cast<uint8_t>((c & 31u) * 255u / 31u); }

// Channels of a 16-bit value: blue in bits 0-4, green 5-9, red 10-14; bit 15 unused.
constexpr uint8_t Blue5(uint16_t v) { return Expand5(v); }
constexpr uint8_t Green5(uint16_t v) { return Expand5(static_cast<unsigned>(v) >> 5); }
constexpr uint8_t Red5(uint16_t v) { return Expand5(static_cast<unsigned>(v) >> 10); }

// Bytes taken by one colour-map entry.
constexpr uint32_t EntryBytes(uint8_t bits) { return (bits + 1u) / 8u; }

} // namespace tga

#endif

// SPDX-License-Identifier: MIT
// Bit layouts of TARGA pixels and colour-map entries.
#ifndef TGAFILTER_DECODER_PIXEL_FORMATS_H
#define TGAFILTER_DECODER_PIXEL_FORMATS_H

#include <stdint.h>

#include "tga_format.h"

namespace tga {

using format::kDepth15;
using format::kDepth16;
using format::kDepth24;
using format::kDepth32;
using format::StoredDepth;

// A 5-bit channel widened to 0..255, rounding down.
constexpr uint8_t Expand5(unsigned c) { return static_cast<uint8_t>((c & 31u) * 255u / 31u); }

// Channels of a 16-bit value: blue in bits 0-4, green 5-9, red 10-14; the
// top bit is alpha, for a host that asks, as 0 or 255.
constexpr uint8_t Blue5(uint16_t v) { return Expand5(v); }
constexpr uint8_t Green5(uint16_t v) { return Expand5(static_cast<unsigned>(v) >> 5); }
constexpr uint8_t Red5(uint16_t v) { return Expand5(static_cast<unsigned>(v) >> 10); }
using format::kOpaque; // the alpha of pixels and entries that store none
constexpr uint8_t Alpha1(uint16_t v) { return (v & format::kAttributeBit16) ? kOpaque : 0; }

using format::EntryBytes;

} // namespace tga

#endif

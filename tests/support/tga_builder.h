// SPDX-License-Identifier: MIT
// Small TGA files built byte by byte, named for what they show:
//   TgaBuilder().type(10).depth(24).size(3, 1).rleRun(3, {1, 2, 3}).build()
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <vector>

#include "tga_format.h"

namespace tgatest {

namespace format = tga::format;

class TgaBuilder {
public:
    TgaBuilder &type(uint8_t t) { h_[format::kImageTypeAt] = t; return *this; }
    TgaBuilder &depth(uint8_t d) { h_[format::kPixelDepthAt] = d; return *this; }
    TgaBuilder &descriptor(uint8_t d) { h_[format::kDescriptorAt] = d; return *this; }
    TgaBuilder &topFirst() { h_[format::kDescriptorAt] |= format::kDescriptorTopFirst; return *this; }
    TgaBuilder &size(uint16_t w, uint16_t h) { put16(format::kWidthAt, w); put16(format::kHeightAt, h); return *this; }
    TgaBuilder &origin(uint16_t x, uint16_t y) { put16(format::kXOriginAt, x); put16(format::kYOriginAt, y); return *this; }
    TgaBuilder &colorMap(uint8_t mapType, uint16_t first, uint16_t length, uint8_t bits) {
        h_[format::kColorMapTypeAt] = mapType;
        put16(format::kColorMapFirstAt, first);
        put16(format::kColorMapLengthAt, length);
        h_[format::kColorMapEntryBitsAt] = bits;
        return *this;
    }
    TgaBuilder &id(std::vector<uint8_t> field) {
        id_ = std::move(field);
        h_[format::kIdLengthAt] = static_cast<uint8_t>(id_.size());
        return *this;
    }
    // Colour-map bytes, then pixel bytes, exactly as given.
    TgaBuilder &mapBytes(std::vector<uint8_t> b) { map_.insert(map_.end(), b.begin(), b.end()); return *this; }
    TgaBuilder &bytes(std::vector<uint8_t> b) { data_.insert(data_.end(), b.begin(), b.end()); return *this; }
    TgaBuilder &repeat(size_t n, std::vector<uint8_t> b);
    // Run-length packets: a run of n copies of one pixel value; n raw pixels.
    TgaBuilder &rleRun(unsigned n, std::vector<uint8_t> pixel);
    TgaBuilder &rleRaw(unsigned n, std::vector<uint8_t> pixels);
    // After the pixels: a TGA 2.0 extension area of this attributes type
    // (its size field 495), and a footer pointing to it.
    TgaBuilder &extensionArea(uint8_t attributesType);
    // After the pixels: a footer whose extension offset is `offset` as
    // given (0: no area; any other value, to show one out of place).
    TgaBuilder &footer(uint32_t extensionOffset);

    std::vector<uint8_t> header() const { return {h_, h_ + format::kHeaderBytes}; }
    std::vector<uint8_t> build() const;

private:
    void put16(uint32_t at, uint16_t v) { h_[at] = static_cast<uint8_t>(v); h_[at + 1] = static_cast<uint8_t>(v >> 8); }
    uint8_t h_[format::kHeaderBytes] = {};
    std::vector<uint8_t> id_, map_, data_;
    int attributesType_ = -1; // no extension area
    bool footer_ = false;
    uint32_t extensionOffset_ = 0;
};

} // namespace tgatest

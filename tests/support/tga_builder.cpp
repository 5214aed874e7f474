// SPDX-License-Identifier: MIT
#include "tga_builder.h"

namespace tgatest {

// Assembles the bytes of a TGA file from parts. The chained calls append pixel data or set what
// follows it, and build joins header, id, colour map, data, extension area and footer in that
// order. build changes nothing in the builder, so it can be called again after further additions.
TgaBuilder &TgaBuilder::repeat(size_t n, std::vector<uint8_t> b) {
    for (size_t i = 0; i < n; ++i) data_.insert(data_.end(), b.begin(), b.end());
    return *this;
}

// The packet byte holds the count less one, so 5 pixels store 4; n must be 1 to 128 to leave the
// run bit alone.
TgaBuilder &TgaBuilder::rleRun(unsigned n, std::vector<uint8_t> pixel) {
    data_.push_back(static_cast<uint8_t>(format::kRunPacketBit | (n - 1)));
    data_.insert(data_.end(), pixel.begin(), pixel.end());
    return *this;
}

TgaBuilder &TgaBuilder::rleRaw(unsigned n, std::vector<uint8_t> pixels) {
    data_.push_back(static_cast<uint8_t>(n - 1));
    data_.insert(data_.end(), pixels.begin(), pixels.end());
    return *this;
}

TgaBuilder &TgaBuilder::extensionArea(uint8_t attributesType) {
    attributesType_ = attributesType;
    footer_ = true;
    return *this;
}

// Takes back an earlier extensionArea call, so the offset given here is written as it is, whether
// or not anything lies there.
TgaBuilder &TgaBuilder::footer(uint32_t extensionOffset) {
    attributesType_ = -1;
    footer_ = true;
    extensionOffset_ = extensionOffset;
    return *this;
}

std::vector<uint8_t> TgaBuilder::build() const {
    std::vector<uint8_t> out(h_, h_ + format::kHeaderBytes);
    out.insert(out.end(), id_.begin(), id_.end());
    out.insert(out.end(), map_.begin(), map_.end());
    out.insert(out.end(), data_.begin(), data_.end());
    uint32_t offset = extensionOffset_;
    auto put32 = [&](uint32_t v) {
        for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
    };
    if (attributesType_ >= 0) {
        // Taken before the area is appended, so it is the area's own position, and it replaces any
        // offset set by footer.
        offset = static_cast<uint32_t>(out.size());
        std::vector<uint8_t> area(format::kExtensionAreaBytes, 0);
        area[0] = static_cast<uint8_t>(format::kExtensionAreaBytes);
        area[1] = static_cast<uint8_t>(format::kExtensionAreaBytes >> 8);
        area[format::kExtensionAttributesTypeAt] = static_cast<uint8_t>(attributesType_);
        out.insert(out.end(), area.begin(), area.end());
    }
    if (footer_) {
        put32(offset);
        put32(0); // no developer area
        out.insert(out.end(), format::kFooterSignature, format::kFooterSignature + format::kFooterSignatureBytes);
    }
    return out;
}

} // namespace tgatest

// SPDX-License-Identifier: MIT
#include "png_sink.h"

#include <cstring>

namespace tgaview {

namespace {

constexpr size_t kIndexValues = 256; // of an 8-bit index

// What the colour rows show for an index that names no colour.
constexpr tgapng::PaletteEntry kBadIndexColour{0, 0, 0, 255};

bool Same(const tgapng::PaletteEntry &a, const tgapng::PaletteEntry &b) {
    return a.r == b.r && a.g == b.g && a.b == b.b && a.a == b.a;
}

} // namespace

tgahost::Status PngSink::Palette(const std::vector<tgahost::RgbaEntry> &palette) {
    indexed_ = true;
    const size_t n = palette.size() < kIndexValues ? palette.size() : kIndexValues;
    palette_.clear();
    for (size_t i = 0; i < n; ++i) {
        const tgahost::RgbaEntry &e = palette[i];
        palette_.push_back(e[0] < 0 ? kBadIndexColour
                                    : tgapng::PaletteEntry{static_cast<uint8_t>(e[0]), static_cast<uint8_t>(e[1]),
                                                           static_cast<uint8_t>(e[2]), static_cast<uint8_t>(e[3])});
    }
    // Index values past the palette show black: the first black entry, or one more.
    size_t black = 0;
    while (black < palette_.size() && !Same(palette_[black], kBadIndexColour)) ++black;
    if (black == palette_.size() && n < kIndexValues) palette_.push_back(kBadIndexColour);
    for (size_t i = 0; i < kIndexValues; ++i) entryOf_[i] = static_cast<uint8_t>(i < n ? i : black);
    return tgahost::Status::Ok();
}

tgahost::Status PngSink::Begin(uint32_t width, uint32_t height, uint32_t channels) {
    if (!indexed_) return writer_.Begin(width, height, channels);
    indices_.resize(width);
    return writer_.BeginIndexed(width, height, palette_);
}

tgahost::Status PngSink::Row(const uint8_t *row) {
    if (!indexed_) return writer_.Row(row);
    for (size_t x = 0; x < indices_.size(); ++x) indices_[x] = entryOf_[row[x]];
    return writer_.Row(indices_.data());
}

} // namespace tgaview

// SPDX-License-Identifier: MIT
// The RGBA rows of an 8-bit colour-mapped picture with alpha, written as a
// PNG palette with transparency (PLTE and tRNS): a byte a pixel instead of
// four. Each pixel's colour is looked up among the palette's, which is
// where the rows' colours came from.
#pragma once

#include <cstdint>
#include <vector>

#include "tgahost/decode.h"
#include "tgapng/png_writer.h"

namespace tgaview {

class IndexedPng : public tgahost::RowSink {
public:
    // Whether the picture's rows can go this way: 8-bit indices into a
    // palette with alpha.
    static bool Fits(const tgahost::Description &d);

    // palette: the file's, by index value (Description::palette).
    IndexedPng(tgapng::PngWriter &writer, const std::vector<tgahost::RgbaEntry> &palette);
    tgahost::Status Begin(uint32_t width, uint32_t height, uint32_t channels) override;
    tgahost::Status Row(const uint8_t *row) override;
    tgahost::Status End() override;

private:
    static constexpr uint32_t kSlots = 1024; // open addressing, at most a quarter full
    void Add(uint32_t rgba, uint8_t index);
    bool Find(uint32_t rgba, uint8_t *index) const;

    tgapng::PngWriter &writer_;
    std::vector<tgapng::PaletteEntry> palette_;
    uint32_t keys_[kSlots] = {};
    uint8_t values_[kSlots] = {};
    bool used_[kSlots] = {};
    uint32_t width_ = 0;
    std::vector<uint8_t> indices_; // one row
};

} // namespace tgaview

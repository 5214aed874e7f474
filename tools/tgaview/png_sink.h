// SPDX-License-Identifier: MIT
// PNG output: rows in colour to the PNG writer as they come; tgahost's
// index rows of an 8-bit colour map with alpha (StreamOptions::indices,
// indicesOnlyWithAlpha) as a PNG palette with transparency (PLTE and tRNS):
// a byte a pixel instead of four, each the file's own index.
#pragma once

#include <cstdint>
#include <vector>

#include "tgahost/decode.h"
#include "tgapng/png_writer.h"

namespace tgaview {

class PngSink : public tgahost::RowSink {
public:
    explicit PngSink(tgapng::PngWriter &writer) : writer_(writer) {}
    // Index rows come: the palette they name, by index value.
    tgahost::Status Palette(const std::vector<tgahost::RgbaEntry> &palette) override;
    tgahost::Status Begin(uint32_t width, uint32_t height, uint32_t channels) override;
    tgahost::Status Row(const uint8_t *row) override;
    tgahost::Status End() override { return writer_.End(); }

private:
    tgapng::PngWriter &writer_;
    bool indexed_ = false;
    std::vector<tgapng::PaletteEntry> palette_;
    uint8_t entryOf_[256] = {}; // by index value: its entry in palette_
    std::vector<uint8_t> indices_; // one row
};

} // namespace tgaview

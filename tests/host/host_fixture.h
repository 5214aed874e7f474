// SPDX-License-Identifier: MIT
// The filter loaded once for every host test, and small helpers over it.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "pixels.h"
#include "tgahost.h"

namespace hosttest {

// Collects streamed rows into one picture, and each palette of index rows.
class CollectRows : public tgahost::RowSink {
public:
    tgahost::Status Palette(const std::vector<tgahost::RgbaEntry> &p) override;
    tgahost::Status Begin(uint32_t width, uint32_t height, uint32_t channels) override;
    tgahost::Status Row(const uint8_t *row) override;
    tgahost::Status End() override;
    Picture picture;
    std::vector<std::vector<tgahost::RgbaEntry>> palettes;
    bool ended = false;
};

// The same for rows pushed (PushDecoder), each in its place.
class CollectPushed : public tgahost::PushListener {
public:
    tgahost::Status Begin(const tgahost::ImageInfo &info, uint32_t channels) override;
    tgahost::Status Palette(const std::vector<tgahost::RgbaEntry> &p) override;
    tgahost::Status Row(uint32_t y, const uint8_t *row) override;
    Picture picture;
    std::vector<std::vector<tgahost::RgbaEntry>> palettes;
    uint32_t rows = 0; // Row calls
};

class HostTest : public ::testing::Test {
protected:
    static void SetUpTestSuite();
    static void TearDownTestSuite() { filter_.reset(); }
    static const tgahost::Filter &filter() { return *filter_; }

    // The whole picture of `bytes`, or the failure.
    static tgahost::Status DecodeBytes(const std::vector<uint8_t> &bytes, tgahost::Image *out,
                                       tgahost::Warnings *w = nullptr);
    // The same with the choices of `options` (alpha kept or dropped).
    static tgahost::Status DecodeBytes(const std::vector<uint8_t> &bytes, tgahost::Image *out,
                                       const tgahost::DecodeOptions &options, tgahost::Warnings *w = nullptr);
    // Rows [first, end) of `bytes` streamed, in bands of `bandBytes`.
    static tgahost::Status StreamBytes(const std::vector<uint8_t> &bytes, uint32_t first, uint32_t end,
                                       size_t bandBytes, CollectRows *rows);

private:
    static std::unique_ptr<tgahost::Filter> filter_;
};

Picture FromImage(const tgahost::Image &img);

// What a decode gave by any path: its rows as one picture, the palette of
// index rows (the last one given) and each one given, the warnings.
struct Decoded {
    tgahost::Status status;
    Picture picture;
    std::vector<tgahost::RgbaEntry> palette;
    std::vector<std::vector<tgahost::RgbaEntry>> palettes;
    tgahost::Warnings warnings;
    uint32_t rowCalls = 0; // pushed: the listener's Row calls
};
Decoded DecodeWhole(const tgahost::Filter &filter, const std::vector<uint8_t> &bytes,
                    const tgahost::DecodeOptions &options);
Decoded DecodeStreamed(const tgahost::Filter &filter, const std::vector<uint8_t> &bytes,
                       const tgahost::StreamOptions &options);
// Pushed in pieces of `piece` bytes.
Decoded DecodePushed(const tgahost::Filter &filter, const std::vector<uint8_t> &bytes,
                     const tgahost::DecodeOptions &options, size_t piece);

// Rows [first, end) of a picture.
Picture RowsOf(const Picture &p, uint32_t first, uint32_t end);

} // namespace hosttest

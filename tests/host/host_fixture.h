// The filter loaded once for every host test, and small helpers over it.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "pixels.h"
#include "tgahost.h"

namespace hosttest {

// Collects streamed rows into one picture.
class CollectRows : public tgahost::RowSink {
public:
    tgahost::Status Begin(uint32_t width, uint32_t height, uint32_t channels) override;
    tgahost::Status Row(const uint8_t *row) override;
    tgahost::Status End() override;
    Picture picture;
    bool ended = false;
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

// Rows [first, end) of a picture.
Picture RowsOf(const Picture &p, uint32_t first, uint32_t end);

} // namespace hosttest

// Rows to binary PPM (P6, RGB) or PGM (P5, gray).
#pragma once

#include <cstdio>
#include <memory>

#include "tgahost/decode.h"

namespace tgaview {

class PnmSink : public tgahost::RowSink {
public:
    PnmSink(FILE *out, bool gray) : out_(out), gray_(gray) {}
    tgahost::Status Begin(uint32_t width, uint32_t height, uint32_t channels) override;
    tgahost::Status Row(const uint8_t *row) override;
    tgahost::Status End() override;

private:
    tgahost::Status Write(const void *bytes, size_t n);
    FILE *out_;
    bool gray_;
    uint32_t width_ = 0, channels_ = 0;
    std::unique_ptr<uint8_t[]> widened_; // a gray row as RGB
};

} // namespace tgaview

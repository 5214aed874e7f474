// SPDX-License-Identifier: MIT
// Rows to binary PPM (P6, RGB), PGM (P5, gray) or PAM (P7: RGB, GRAYSCALE,
// RGB_ALPHA or GRAYSCALE_ALPHA, as the rows come).
#pragma once

#include <cstdio>
#include <memory>

#include "tgahost/decode.h"

namespace tgaview {

enum class PnmKind { Ppm, Pgm, Pam };

class PnmSink : public tgahost::RowSink {
public:
    PnmSink(FILE *out, PnmKind kind) : out_(out), kind_(kind) {}
    tgahost::Status Begin(uint32_t width, uint32_t height, uint32_t channels) override;
    tgahost::Status Row(const uint8_t *row) override;
    tgahost::Status End() override;

private:
    tgahost::Status Write(const void *bytes, size_t n);
    FILE *out_;
    PnmKind kind_;
    uint32_t width_ = 0, channels_ = 0;
    std::unique_ptr<uint8_t[]> widened_; // a gray row as RGB, for PPM
};

} // namespace tgaview

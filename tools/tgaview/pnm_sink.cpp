// SPDX-License-Identifier: MIT
#include "pnm_sink.h"

#include <cerrno>
#include <cstring>
#include <string>

namespace tgaview {

using tgahost::Fail;
using tgahost::Status;

namespace {

// PAM's name for the rows of `channels` samples.
const char *TupleType(uint32_t channels) {
    switch (channels) {
    case tgahost::kGrayChannels: return "GRAYSCALE";
    case tgahost::kGrayAlphaChannels: return "GRAYSCALE_ALPHA";
    case tgahost::kRgbChannels: return "RGB";
    default: return "RGB_ALPHA";
    }
}

} // namespace

Status PnmSink::Write(const void *bytes, size_t n) {
    // A short count is the failure sign, but stdio buffers, so a full disk may show only when the
    // stream's owner flushes it.
    if (fwrite(bytes, 1, n, out_) != n) return Fail(tgahost::Error::OutputFailed, strerror(errno));
    return Status::Ok();
}

Status PnmSink::Begin(uint32_t width, uint32_t height, uint32_t channels) {
    // Both refusals come before the header, so a picture the format cannot hold writes no bytes.
    if (kind_ != PnmKind::Pam && tgahost::ChannelsHaveAlpha(channels))
        return Fail(tgahost::Error::OutputFailed, "PPM and PGM hold no alpha; use .pam or .png");
    if (kind_ == PnmKind::Pgm && channels != tgahost::kGrayChannels)
        return Fail(tgahost::Error::OutputFailed, "a colour image cannot go to PGM; use .ppm or .png");
    width_ = width;
    channels_ = channels;
    const std::string size = std::to_string(width) + " " + std::to_string(height);
    std::string header;
    if (kind_ == PnmKind::Pam) {
        header = "P7\nWIDTH " + std::to_string(width) + "\nHEIGHT " + std::to_string(height) + "\nDEPTH " +
                 std::to_string(channels) + "\nMAXVAL 255\nTUPLTYPE " + TupleType(channels) + "\nENDHDR\n";
    } else {
        // Gray is the one layout PPM must convert; allocating this buffer is also what tells Row
        // to widen.
        if (kind_ == PnmKind::Ppm && channels == tgahost::kGrayChannels)
            widened_.reset(new uint8_t[size_t{width} * tgahost::kRgbChannels]);
        // A gray picture 2 wide and 3 high gives "P5\n2 3\n255\n" for PGM, with the samples
        // straight after.
        header = std::string(kind_ == PnmKind::Pgm ? "P5" : "P6") + "\n" + size + "\n255\n";
    }
    return Write(header.data(), header.size());
}

// Rows are written without padding, exactly width times channels bytes, as the header promises.
// For PPM from gray, a sample of 7 becomes 7 7 7.
Status PnmSink::Row(const uint8_t *row) {
    if (!widened_) return Write(row, size_t{width_} * channels_);
    uint8_t *w = widened_.get();
    for (uint32_t x = 0; x < width_; ++x) w[3 * x] = w[3 * x + 1] = w[3 * x + 2] = row[x];
    return Write(w, size_t{width_} * tgahost::kRgbChannels);
}

// Nothing trails the rows, and the stream is left open: the sink neither flushes nor closes it.
Status PnmSink::End() { return Status::Ok(); }

} // namespace tgaview

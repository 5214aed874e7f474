#include "pnm_sink.h"

#include <cerrno>
#include <cstring>
#include <string>

namespace tgaview {

using tgahost::Fail;
using tgahost::Status;

Status PnmSink::Write(const void *bytes, size_t n) {
    if (fwrite(bytes, 1, n, out_) != n) return Fail(tgahost::Error::OutputFailed, strerror(errno));
    return Status::Ok();
}

Status PnmSink::Begin(uint32_t width, uint32_t height, uint32_t channels) {
    if (gray_ && channels != tgahost::kGrayChannels)
        return Fail(tgahost::Error::OutputFailed, "a colour image cannot go to PGM; use .ppm or .png");
    width_ = width;
    channels_ = channels;
    if (!gray_ && channels == tgahost::kGrayChannels)
        widened_.reset(new uint8_t[size_t{width} * tgahost::kRgbChannels]);
    const std::string header = std::string(gray_ ? "P5" : "P6") + "\n" + std::to_string(width) +
                               " " + std::to_string(height) + "\n255\n";
    return Write(header.data(), header.size());
}

Status PnmSink::Row(const uint8_t *row) {
    if (!widened_) return Write(row, size_t{width_} * channels_);
    uint8_t *w = widened_.get();
    for (uint32_t x = 0; x < width_; ++x) w[3 * x] = w[3 * x + 1] = w[3 * x + 2] = row[x];
    return Write(w, size_t{width_} * tgahost::kRgbChannels);
}

Status PnmSink::End() { return Status::Ok(); }

} // namespace tgaview

// SPDX-License-Identifier: MIT
// Rows top row first, pulled a chunk at a time by a Python iterator. The
// host library pushes rows to a sink; a worker thread runs it here and hands
// over chunks through a queue of at most kQueuedChunks, so memory stays
// bounded by a few chunks plus the host library's band. The worker never
// touches Python.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>

#include <optional>

#include "tgahost/decode.h"
#include "tgahost/sandbox.h"

namespace tgapy {

struct Chunk {
    std::unique_ptr<uint8_t[]> pixels;
    uint32_t rows = 0;
};

class RowFeed : public tgahost::RowSink {
public:
    // sandbox: decode in a worker process with these limits (tgahost/sandbox.h).
    RowFeed(const tgahost::Filter &filter, tgahost::File &file, tgahost::StreamOptions options,
            size_t chunkBytes, std::optional<tgahost::SandboxOptions> sandbox = std::nullopt);
    ~RowFeed() override; // stops the worker and waits for it

    // Waits for the next chunk; false at the end, or on failure (see status()).
    bool Next(Chunk *out);
    uint32_t width() const { return width_; }
    uint32_t channels() const { return channels_; }
    const tgahost::Status &status() const { return status_; }
    const tgahost::Warnings &warnings() const { return warnings_; }
    // Waits until the shape is known or the stream failed.
    void WaitForShape();

    tgahost::Status Begin(uint32_t width, uint32_t height, uint32_t channels) override;
    tgahost::Status Row(const uint8_t *row) override;
    tgahost::Status End() override;

private:
    static constexpr size_t kQueuedChunks = 2;
    tgahost::Status Push();

    std::mutex m_;
    std::condition_variable cv_;
    std::deque<Chunk> ready_;
    bool begun_ = false, done_ = false, stop_ = false;
    tgahost::Status status_;
    tgahost::Warnings warnings_;
    uint32_t width_ = 0, channels_ = 0, chunkRows_ = 1;
    size_t stride_ = 0, chunkBytes_;
    Chunk filling_;
    std::thread worker_;
};

} // namespace tgapy

// SPDX-License-Identifier: MIT
#include "row_feed.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace tgapy {

RowFeed::RowFeed(const tgahost::Filter &filter, tgahost::File &file, tgahost::StreamOptions options,
                 size_t chunkBytes, std::optional<tgahost::SandboxOptions> sandbox)
    : chunkBytes_(chunkBytes) {
    // The worker holds filter and file by reference, so both must outlive this object; options and
    // sandbox are copied because the parameters end with the constructor. Starting it in the body
    // means every member is initialised before it runs.
    worker_ = std::thread([this, &filter, &file, options, sandbox] {
        tgahost::Warnings w;
        const tgahost::Status st = sandbox ? tgahost::Sandbox(filter, *sandbox).StreamRows(file, *this, options, &w)
                                           : tgahost::StreamRows(filter, file, *this, options, &w);
        // Status, warnings and done_ change under one lock, so whoever sees done_ also sees the
        // final results.
        std::lock_guard<std::mutex> lock(m_);
        status_ = st;
        warnings_ = w;
        done_ = true;
        cv_.notify_all();
    });
}

RowFeed::~RowFeed() {
    {
        // Set under the lock so that a Push() about to sleep cannot miss it. A worker busy
        // decoding notices at its next Push().
        std::lock_guard<std::mutex> lock(m_);
        stop_ = true;
    }
    cv_.notify_all();
    worker_.join();
}

void RowFeed::WaitForShape() {
    std::unique_lock<std::mutex> lock(m_);
    cv_.wait(lock, [this] { return begun_ || done_; });
}

bool RowFeed::Next(Chunk *out) {
    std::unique_lock<std::mutex> lock(m_);
    cv_.wait(lock, [this] { return !ready_.empty() || done_; });
    // Chunks are handed out before done_ counts, so those queued when the stream ended are still
    // delivered.
    if (ready_.empty()) return false;
    *out = std::move(ready_.front());
    ready_.pop_front();
    cv_.notify_all();
    return true;
}

tgahost::Status RowFeed::Begin(uint32_t width, uint32_t height, uint32_t channels) {
    std::lock_guard<std::mutex> lock(m_);
    width_ = width;
    channels_ = channels;
    stride_ = size_t{width} * channels;
    // Whole rows per chunk, at least one and at most the picture. With 100000 chunk bytes and 640
    // RGB pixels a row, 100000 / 1920 gives 52. Width, channels and height must not be zero.
    chunkRows_ = static_cast<uint32_t>(std::clamp<size_t>(chunkBytes_ / stride_, 1, height));
    begun_ = true;
    cv_.notify_all();
    return tgahost::Status::Ok();
}

tgahost::Status RowFeed::Row(const uint8_t *row) {
    // Only the worker touches filling_, so no lock is needed until Push().
    if (!filling_.pixels) {
        filling_.pixels.reset(new (std::nothrow) uint8_t[size_t{chunkRows_} * stride_]);
        if (!filling_.pixels) return tgahost::Fail(tgahost::Error::NoMemory, "a chunk of rows");
        filling_.rows = 0;
    }
    std::memcpy(filling_.pixels.get() + filling_.rows * stride_, row, stride_);
    if (++filling_.rows == chunkRows_) return Push();
    return tgahost::Status::Ok();
}

// Sends the short last chunk: 120 rows in chunks of 52 arrive as 52, 52 and 16.
tgahost::Status RowFeed::End() { return filling_.rows ? Push() : tgahost::Status::Ok(); }

tgahost::Status RowFeed::Push() {
    std::unique_lock<std::mutex> lock(m_);
    // Holds the decoder back while the queue is full, which is what bounds memory.
    cv_.wait(lock, [this] { return ready_.size() < kQueuedChunks || stop_; });
    // The iterator was closed early: stop the stream, nobody reads its rows.
    if (stop_) return tgahost::Fail(tgahost::Error::OutputFailed, "iteration stopped");
    ready_.push_back(std::move(filling_));
    // A moved-from Chunk keeps its row count; without this reset End() would push it again with no
    // pixels.
    filling_ = Chunk{};
    cv_.notify_all();
    return tgahost::Status::Ok();
}

} // namespace tgapy

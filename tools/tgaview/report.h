// SPDX-License-Identifier: MIT
// One-line messages to stderr, serialised across worker threads, and on a
// terminal a progress line under them, redrawn a few times a second by a
// thread of its own and cleared at the end.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tgahost/status.h"

namespace tgaview {

class Report {
public:
    // weights: each file's share of the work (its size in bytes, say).
    Report(bool progress, std::vector<std::string> names, std::vector<uint64_t> weights);
    ~Report(); // Finish()
    void Error(const std::string &file, const std::string &message);
    void Warning(const std::string &file, const std::string &message);
    // From the worker converting file i.
    void Started(size_t i, uint64_t rows);
    void RowDone(size_t i) { files_[i].rowsDone.fetch_add(1, std::memory_order_relaxed); }
    void Done(size_t i);
    void Finish(); // stops redrawing and clears the line

private:
    struct FileProgress {
        std::atomic<uint64_t> rows{0}, rowsDone{0};
        std::atomic<bool> done{false};
    };
    void Line(const std::string &text);
    void Ticker();
    void Draw(); // with mutex_ held

    std::mutex mutex_;
    std::condition_variable stop_;
    bool stopping_ = false, drawn_ = false;
    std::vector<std::string> names_;
    std::vector<uint64_t> weights_;
    uint64_t totalWeight_ = 0;
    std::unique_ptr<FileProgress[]> files_;
    std::atomic<size_t> filesDone_{0};
    std::chrono::steady_clock::time_point start_;
    std::thread ticker_;
};

// "tgaview: " + text, on stderr.
void SayError(const std::string &text);

// Output that never arrived (a full disk, a closed pipe) is a failure: false,
// and said, when standard output cannot be flushed.
bool StdoutFlushed();

} // namespace tgaview

// SPDX-License-Identifier: MIT
#include "report.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "progress.h"

namespace tgaview {

namespace {
// Back to the first column, then erase to the end of the line, so a shorter text leaves no tail of
// a longer one.
constexpr char kClearLine[] = "\r\033[K";
constexpr auto kRedraw = std::chrono::milliseconds(250);

// The line must not wrap, or \r would not take the cursor back to its start.
size_t TerminalColumns() {
    struct winsize w{};
    // One column is left free, so 80 gives 79; the fallback serves when stderr is no terminal or
    // reports no usable width.
    if (ioctl(STDERR_FILENO, TIOCGWINSZ, &w) == 0 && w.ws_col > 1) return w.ws_col - 1;
    return 79;
}
} // namespace

void SayError(const std::string &text) { fprintf(stderr, "tgaview: %s\n", text.c_str()); }

bool StdoutFlushed() {
    if (fflush(stdout) == 0 && !ferror(stdout)) return true;
    // The stream's error flag can outlast the errno of the write that set it, so EIO stands in
    // when errno is 0.
    SayError(std::string("standard output: ") + strerror(errno ? errno : EIO));
    return false;
}

Report::Report(bool progress, std::vector<std::string> names, std::vector<uint64_t> weights)
    : names_(std::move(names)), weights_(std::move(weights)),
      files_(new FileProgress[names_.size()]), start_(std::chrono::steady_clock::now()) {
    // An empty file still counts as 1, so it has a share and the total is not zero when there are
    // files. The weights must match the names in number, as Draw indexes both alike.
    for (uint64_t &w : weights_) totalWeight_ += (w = w ? w : 1);
    if (progress) ticker_ = std::thread([this] { Ticker(); });
}

Report::~Report() { Finish(); }

void Report::Line(const std::string &text) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (drawn_) fputs(kClearLine, stderr);
    drawn_ = false; // the next tick draws it again, under the message
    fprintf(stderr, "tgaview: %s\n", text.c_str());
}

void Report::Error(const std::string &file, const std::string &message) { Line(file + ": " + message); }

void Report::Warning(const std::string &file, const std::string &message) {
    Line(file + ": warning: " + message);
}

void Report::Started(size_t i, uint64_t rows) { files_[i].rows.store(rows, std::memory_order_relaxed); }

// Call once per file, since each call adds to the count of finished files.
void Report::Done(size_t i) {
    files_[i].done.store(true);
    filesDone_.fetch_add(1);
}

// The wait gives up the mutex while sleeping and holds it again for Draw, so messages and redraws
// cannot mix. The first line appears only after one interval.
void Report::Ticker() {
    std::unique_lock<std::mutex> lock(mutex_);
    while (!stop_.wait_for(lock, kRedraw, [this] { return stopping_; })) Draw();
}

void Report::Draw() {
    ProgressState s;
    s.files = names_.size();
    s.filesDone = filesDone_.load();
    double work = 0;
    for (size_t i = 0; i < s.files; ++i) {
        const FileProgress &f = files_[i];
        const uint64_t rows = f.rows.load(std::memory_order_relaxed);
        const uint64_t done = f.rowsDone.load(std::memory_order_relaxed);
        s.rowsAll += done;
        // A finished file counts in full whatever its row count says. With weights 300 and 100,
        // the first done and the second half way, the fraction is (300 + 50) / 400 = 0.875.
        const double part = f.done.load() ? 1.0 : rows ? static_cast<double>(done) / static_cast<double>(rows) : 0.0;
        work += part * static_cast<double>(weights_[i]);
    }
    if (s.files == 1) {
        s.name = names_[0];
        s.rows = files_[0].rows.load(std::memory_order_relaxed);
        s.rowsDone = files_[0].rowsDone.load(std::memory_order_relaxed);
    }
    s.fraction = work / static_cast<double>(totalWeight_);
    s.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
    std::string line = "tgaview: " + ProgressLine(s);
    const size_t columns = TerminalColumns();
    if (line.size() > columns) line.resize(columns);
    fprintf(stderr, "%s%s", kClearLine, line.c_str());
    fflush(stderr);
    drawn_ = true;
}

void Report::Finish() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Set under the mutex, so the ticker cannot miss the wake-up between testing the flag and
        // sleeping.
        stopping_ = true;
    }
    stop_.notify_all();
    // Joined with the mutex free, because the ticker must take it again to leave its wait. A
    // second Finish, from the destructor, finds nothing to join or clear.
    if (ticker_.joinable()) ticker_.join();
    std::lock_guard<std::mutex> lock(mutex_);
    if (drawn_) fputs(kClearLine, stderr);
    drawn_ = false;
}

} // namespace tgaview

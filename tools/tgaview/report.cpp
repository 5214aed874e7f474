#include "report.h"

#include <cstdio>

namespace tgaview {

namespace {
constexpr char kClearLine[] = "\r\033[K";
}

void SayError(const std::string &text) { fprintf(stderr, "tgaview: %s\n", text.c_str()); }

void Report::Line(const std::string &text) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (progress_) fputs(kClearLine, stderr);
    fprintf(stderr, "tgaview: %s\n", text.c_str());
}

void Report::Error(const std::string &file, const std::string &message) { Line(file + ": " + message); }

void Report::Warning(const std::string &file, const std::string &message) {
    Line(file + ": warning: " + message);
}

void Report::Done() {
    std::lock_guard<std::mutex> lock(mutex_);
    ++done_;
    if (progress_) fprintf(stderr, "%s%zu of %zu files", kClearLine, done_, total_);
}

void Report::Finish() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (progress_) fputs(kClearLine, stderr);
}

} // namespace tgaview

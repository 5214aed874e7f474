// One-line messages to stderr, serialised across worker threads, with an
// optional progress line on a terminal.
#pragma once

#include <mutex>
#include <string>

namespace tgaview {

class Report {
public:
    explicit Report(bool progress, size_t total) : progress_(progress), total_(total) {}
    void Error(const std::string &file, const std::string &message);
    void Warning(const std::string &file, const std::string &message);
    void Done(); // one more file finished
    void Finish(); // clears the progress line

private:
    void Line(const std::string &text);
    std::mutex mutex_;
    bool progress_;
    size_t total_, done_ = 0;
};

// "tgaview: " + text, on stderr.
void SayError(const std::string &text);

} // namespace tgaview

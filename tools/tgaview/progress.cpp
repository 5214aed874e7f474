// SPDX-License-Identifier: MIT
#include "progress.h"

#include <cstdio>

namespace tgaview {

namespace {

// The time left is a guess until some of the work is done.
constexpr double kLeastFraction = 0.01;
// Also keeps the rate from being divided by a time near zero.
constexpr double kLeastSeconds = 0.5;

// Rounds to the nearest second before splitting: 59.6 gives 1:00, and 3725 gives 1:02:05.
std::string Duration(double seconds) {
    const unsigned long s = static_cast<unsigned long>(seconds + 0.5);
    char buf[32];
    if (s >= 3600) snprintf(buf, sizeof buf, "%lu:%02lu:%02lu", s / 3600, s / 60 % 60, s % 60);
    else snprintf(buf, sizeof buf, "%lu:%02lu", s / 60, s % 60);
    return buf;
}

} // namespace

std::string ProgressLine(const ProgressState &s) {
    char buf[160];
    std::string line;
    if (s.files == 1) {
        snprintf(buf, sizeof buf, "%llu of %llu rows", static_cast<unsigned long long>(s.rowsDone),
                 static_cast<unsigned long long>(s.rows));
        // The name is joined as a string, so its length is not bound by buf.
        line = s.name + ": " + buf;
    } else {
        snprintf(buf, sizeof buf, "%zu of %zu files", s.filesDone, s.files);
        line = buf;
    }
    snprintf(buf, sizeof buf, " (%.0f%%)", 100 * s.fraction);
    line += buf;
    if (s.seconds >= kLeastSeconds) {
        snprintf(buf, sizeof buf, ", %.0f rows/s", static_cast<double>(s.rowsAll) / s.seconds);
        line += buf;
    }
    // Assumes the rest goes at the pace so far: 30 seconds at a fraction of 0.25 leave 30 * 0.75 /
    // 0.25 = 90, shown as 1:30. The lower bound also rules out dividing by zero.
    if (s.fraction >= kLeastFraction && s.seconds >= kLeastSeconds && s.fraction < 1)
        line += ", " + Duration(s.seconds * (1 - s.fraction) / s.fraction) + " left";
    return line;
}

} // namespace tgaview

// SPDX-License-Identifier: MIT
// What the progress line says: rows of one file, or files of many, with a
// rate and the time left. Only the words; Report draws them.
#pragma once

#include <cstdint>
#include <string>

namespace tgaview {

struct ProgressState {
    std::string name;         // the one file's name, when there is one file
    size_t files = 0, filesDone = 0;
    uint64_t rows = 0, rowsDone = 0; // of the one file
    uint64_t rowsAll = 0;     // rows done in all files, for the rate
    double fraction = 0;      // of all the work, 0 to 1
    double seconds = 0;       // since the start
};

std::string ProgressLine(const ProgressState &s);

} // namespace tgaview

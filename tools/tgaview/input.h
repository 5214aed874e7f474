// SPDX-License-Identifier: MIT
// An input as the tool opens it: a regular file is read in place; standard
// input ("-"), a pipe or a device is read into memory, no further than the
// picture its header describes can use, after the pixel limit is checked.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "tgahost/host_file.h"
#include "tgahost/status.h"
#include "tgapng/output_file.h"

namespace tgaview {

struct Input {
    std::unique_ptr<tgahost::File> file;
    std::vector<uint8_t> bytes; // what a MemoryFile reads
    tgapng::FileId id;          // a regular file's, so that it is not overwritten
};

constexpr char kStdinName[] = "-";

// Errors carry the reason alone; the caller names the input.
tgahost::Status OpenInput(const std::string &path, uint64_t maxPixels, Input *out);

} // namespace tgaview

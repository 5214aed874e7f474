// SPDX-License-Identifier: MIT
// Runs the built tgaview with arguments (no shell) and keeps what it said.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace hosttest {

struct ToolRun {
    int exitCode = -1;
    std::string out, err;
};

ToolRun RunTool(const std::vector<std::string> &args);
int WaitTool(int pid); // the exit status, or 128 + the signal
std::filesystem::path TempFolder(const std::string &tag); // a new, empty folder
void WriteBytes(const std::filesystem::path &path, const std::vector<uint8_t> &bytes);
std::vector<std::string> FilesIn(const std::filesystem::path &dir); // names, sorted

} // namespace hosttest

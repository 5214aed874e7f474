// An output written to a temporary file beside its final name and renamed
// into place only when complete, so no partial file is ever left: on an
// error, and on SIGINT or SIGTERM, the temporary file is removed.
#pragma once

#include <cstdio>
#include <string>

#include "tgahost/status.h"

namespace tgaview {

class OutputFile {
public:
    ~OutputFile(); // discards unless committed
    tgahost::Status Create(const std::string &path);
    FILE *stream() const { return fp_; }
    tgahost::Status Commit(); // flush, close, rename over the final name
    void Discard();

    // Removes the temporary files of unfinished outputs on these signals.
    static void CleanUpOnSignals();

private:
    std::string path_, temp_;
    FILE *fp_ = nullptr;
    int slot_ = -1;
};

} // namespace tgaview

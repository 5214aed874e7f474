// SPDX-License-Identifier: MIT
// Where a conversion's bytes go, so that nothing is lost or half-written:
// - a regular file (new, or replaced) is written to a temporary file beside
//   it and put in place only when complete: an unnamed one (O_TMPFILE, so
//   even SIGKILL leaves nothing) linked in at the end, else a named one
//   removed on errors (and on SIGINT, SIGTERM and SIGHUP, in a program
//   that calls Prepare). A replaced file
//   keeps its mode; a symlink is followed and its target replaced;
// - a device, a FIFO, "-" (standard output) or a path naming one of the
//   process's descriptors (/dev/stdout) is written straight through;
// - the input file itself (same device and inode) is never the output.
#pragma once

#include <sys/types.h>

#include <cstdio>
#include <functional>
#include <string>

#include "tgahost/status.h"

namespace tgapng {

// Names the input, so that it is never overwritten.
struct FileId {
    dev_t dev = 0;
    ino_t ino = 0;
    bool known = false;
};

class OutputFile {
public:
    ~OutputFile(); // discards unless committed
    // Errors say why without the path: the caller names the output.
    tgahost::Status Create(const std::string &path, const FileId &input, bool noClobber);
    FILE *stream() const { return fp_; }
    tgahost::Status Commit(); // flush, close, put in place
    void Discard();
    int osError() const { return osError_; } // the errno of the failure, 0 for others

    // For a program, once, before any output is made and while one thread
    // runs: removes named temporaries on those signals.
    static void Prepare();

private:
    enum class Kind { Straight, Unnamed, Named };
    tgahost::Status Open(int fd);
    tgahost::Status OpenStraight(int fd, const FileId &input);
    tgahost::Status LinkInPlace(int fd);
    tgahost::Status Failed(); // errno's reason, after discarding
    std::string TempStem() const; // "FOLDER/.NAME." of the target
    int MakeTemporary(const std::function<int(const std::string &name)> &make);

    std::string target_, temp_;
    Kind kind_ = Kind::Straight;
    bool replacing_ = false, noClobber_ = false;
    FILE *fp_ = nullptr;
    int slot_ = -1;
    int osError_ = 0;
};

} // namespace tgapng

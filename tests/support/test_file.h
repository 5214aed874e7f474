// SPDX-License-Identifier: MIT
// An in-memory HostFile that records every operation and fails on request.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "tgafilter.h"

namespace tgatest {

struct FileOp {
    enum Kind { Read, Seek, Tell, Close, Open } kind;
    int64_t a = 0; // Read: size; Seek: origin; Open: spec kind
    int64_t b = 0; // Read: position; Seek: offset; Open: 1 (the mode)
    std::string name; // Open: the name or the relative base name
};

class TestFile {
public:
    explicit TestFile(std::vector<uint8_t> bytes = {});
    TestFile(const TestFile &) = delete;
    TestFile &operator=(const TestFile &) = delete;

    HostFile *handle() { return &record_.ops; }
    static TestFile *From(HostFile *file);

    std::vector<uint8_t> bytes;
    uint32_t pos = 0;
    std::vector<FileOp> ops;

    // Fault injection and odd hosts.
    bool failReads = false;        // status 1, count still stored
    bool failSeeks = false;
    bool failTells = false;
    bool failClose = false;
    uint32_t maxRead = UINT32_MAX; // deliver at most this many per read
    int64_t reportCount = -1;      // when >= 0, the count word reported
    int readsBeforeFailing = -1;   // when >= 0, reads that succeed before all fail

    // FileOpen: names that open (kind 1), and base names that open relative
    // to this file (kind 9). Opened files are owned here.
    std::map<std::string, std::vector<uint8_t>> openable;
    std::map<std::string, std::vector<uint8_t>> openableRelative;
    std::vector<TestFile *> opened;
    // The file that answers kind-1 opens, which name no file: the first
    // TestFile alive on the thread, unless a test picks another.
    static thread_local TestFile *opener;
    bool closed = false;

    size_t count(FileOp::Kind k) const;
    size_t reads() const { return count(FileOp::Read); }
    ~TestFile();

private:
    struct Record {
        HostFile ops;
        TestFile *self;
    } record_;
    static int Close(HostFile *f);
    static int Read(HostFile *f, void *dest, uint32_t size, uint32_t *count);
    static int Seek(HostFile *f, int origin, int32_t offset);
    static int Tell(HostFile *f, uint32_t *pos);
    static int Open(HostFile **out, int kind, const void *spec, int mode);
};

} // namespace tgatest

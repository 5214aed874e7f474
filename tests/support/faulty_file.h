// SPDX-License-Identifier: MIT
// A HostFile in front of an in-memory TestFile that breaks chosen calls:
// the n-th read, seek or tell (counted from 0 for each operation) fails,
// comes back short, or reports more than it was asked for.
#pragma once

#include <cstdint>

#include "test_file.h"

namespace tgatest {

// Calls first .. first + span - 1 of one operation; none when first < 0.
struct CallWindow {
    int64_t first = -1;
    int64_t span = 1;
    bool Hits(int64_t call) const { return first >= 0 && call >= first && call - first < span; }
};

struct HostFaults {
    CallWindow failRead;          // status 1
    bool failedReadDelivers = false; // ... with the bytes read and their count, else count 0
    CallWindow shortRead;         // delivers at most shortTo bytes
    uint32_t shortTo = 1;
    // Reports `reported` bytes whatever it read. The bytes it claims (up to
    // the size asked) are filled, as a host would have them: a host that
    // claims bytes it never wrote hands the filter uninitialised memory,
    // which no filter can tell from data.
    CallWindow overReport;
    uint32_t reported = 0x10000;
    CallWindow failSeek;          // status 1, position unchanged
    CallWindow failTell;          // status 1, position word untouched
};

class FaultyFile {
public:
    explicit FaultyFile(TestFile &inner, HostFaults faults = {});
    FaultyFile(const FaultyFile &) = delete;
    FaultyFile &operator=(const FaultyFile &) = delete;

    HostFile *handle() { return &record_.ops; }
    TestFile &inner() { return inner_; }
    HostFaults faults;
    int64_t reads = 0, seeks = 0, tells = 0;

private:
    struct Record {
        HostFile ops;
        FaultyFile *self;
    } record_;
    TestFile &inner_;
    static FaultyFile *From(HostFile *file);
    static int Close(HostFile *f);
    static int Read(HostFile *f, void *dest, uint32_t size, uint32_t *count);
    static int Seek(HostFile *f, int origin, int32_t offset);
    static int Tell(HostFile *f, uint32_t *pos);
    static int Open(HostFile **out, int kind, const void *spec, int mode);
};

} // namespace tgatest

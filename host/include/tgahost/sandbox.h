// SPDX-License-Identifier: MIT
// Decodes in a worker process that can do nothing but decode: the filter
// runs there under a seccomp allow-list (read its input and its channel,
// memory, write to its channel and its own shared memory, end), with no new privileges and its
// memory and time capped. Rows come back in sealed shared memory. The
// worker is treated as hostile: every size, count and offset it sends is
// checked against what was asked for, and a worker that dies, breaks a
// rule, overruns a cap or says something impossible is an error that says
// which (Error::DecoderStopped, Error::DecoderMisbehaved), with nothing
// more given to the sink. The results are those of StreamRows and
// Describe in this process, row for row.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "tgahost/decode.h"
#include "tgahost/filter.h"
#include "tgahost/host_file.h"
#include "tgahost/status.h"

namespace tgahost {

constexpr double kDefaultTimeLimitSeconds = 60;
constexpr uint64_t kDefaultMemoryLimitBytes = uint64_t{1} << 30;
// The worker program's file name.
constexpr const char *kWorkerName = "tga-decode-worker";
// Names the worker program to run, before any place below.
constexpr const char *kWorkerVariable = "TGAFILTER_WORKER";

struct SandboxOptions {
    std::string worker; // the worker program; empty: WorkerPaths()
    // Seconds one decode may keep this process waiting for it (and, a
    // second more, of processor time): past it the worker is killed.
    double timeLimitSeconds = kDefaultTimeLimitSeconds;
    // Address space of the worker (RLIMIT_AS and RLIMIT_DATA); not set in
    // builds under sanitizers, whose shadow memory is far larger.
    uint64_t memoryLimitBytes = kDefaultMemoryLimitBytes;
};

// Where an empty SandboxOptions::worker is looked for: TGAFILTER_WORKER
// (then nowhere else), beside the filter library, beside the module that
// holds tgahost (a Python extension), beside the running program, in the
// install's libexec folder (LIBEXECDIR/tgafilter/), and in the build tree
// for programs and modules built there.
std::vector<std::string> WorkerPaths(const Filter &filter);

class Sandbox {
public:
    // The worker loads the library at filter.path(): a linked-in filter
    // (empty path) cannot be sandboxed, and every decode fails.
    Sandbox(const Filter &filter, SandboxOptions options = {});
    ~Sandbox(); // waits for the workers still ending
    Sandbox(const Sandbox &) = delete;
    Sandbox &operator=(const Sandbox &) = delete;

    // As tgahost::StreamRows, Describe and DescribeMeasured.
    Status StreamRows(File &file, RowSink &sink, const StreamOptions &options = {},
                      Warnings *warnings = nullptr) const;
    Status Describe(File &file, Description *out) const;
    Status DescribeMeasured(File &file, Description *out) const;

    const SandboxOptions &options() const { return options_; }
    const std::string &worker() const { return worker_; } // the program found; empty: none

    // A worker done with is killed and left to end while the next decode
    // starts; those that have ended are reaped at each decode.
    class Reaper {
    public:
        ~Reaper();
        void Add(int pid);

    private:
        void ReapEnded(); // with the lock held
        std::mutex m_;
        std::vector<int> pids_;
    };

private:
    const Filter &filter_;
    SandboxOptions options_;
    std::string worker_;
    mutable Reaper reaper_;
};

namespace sandbox {
// The worker program's whole work (its main calls this): loads the filter,
// locks itself in, answers one request from its parent, exits.
int WorkerMain(int argc, char **argv);
} // namespace sandbox

} // namespace tgahost

// SPDX-License-Identifier: MIT
// The system calls a decode worker may make, as a seccomp program: reading
// its input and its channel, memory, writing to its channel, sealing and
// sending shared memory, ending. Anything else ends the process
// (SECCOMP_RET_KILL_PROCESS), a call of another architecture too.
#pragma once

#include <linux/filter.h>
#include <sys/syscall.h>

#include <cstdint>
#include <string>
#include <vector>

// The sanitizers' runtimes make calls of their own: signal stacks and
// handlers, reports on standard error, probes of memory through a pipe,
// protections of their shadow memory. Builds under them allow those.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define TGA_SANITIZED_RUNTIME 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(undefined_behavior_sanitizer) || __has_feature(thread_sanitizer)
#define TGA_SANITIZED_RUNTIME 1
#endif
#endif

namespace tgahost::sandbox {

#ifdef TGA_SANITIZED_RUNTIME
constexpr bool kSanitizedRuntime = true;
#else
constexpr bool kSanitizedRuntime = false;
#endif

// The call that maps memory, as the C library makes it here.
#ifdef SYS_mmap2
constexpr long kMapCall = SYS_mmap2;
#else
constexpr long kMapCall = SYS_mmap;
#endif

// The descriptors the worker reads and writes; the rest are closed.
constexpr int kChannelFd = 3; // a SOCK_SEQPACKET socket to the parent
constexpr int kInputFd = 4;   // the input, read with pread

// The program for this build's architecture. pid: the worker's own, the
// one process it may signal (abort).
std::vector<sock_filter> WorkerFilter(int pid);

// This build's seccomp architecture (AUDIT_ARCH_*).
uint32_t FilterArchitecture();

// No new privileges, then the filter; false with the reason when the kernel
// (or an emulator) refuses either.
bool InstallWorkerFilter(int pid, std::string *why);

// Runs `program` on one call the way the kernel would: the action it gives
// (SECCOMP_RET_*). For tests on any processor, an emulated one too.
uint32_t RunFilter(const std::vector<sock_filter> &program, uint32_t arch, int nr,
                   const uint64_t (&args)[6]);

} // namespace tgahost::sandbox

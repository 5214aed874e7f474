// SPDX-License-Identifier: MIT
// tga-decode-worker: one decode for tgahost's sandbox (tgahost/sandbox.h),
// started by it with its channel and its input as descriptors 3 and 4.
#include "tgahost/sandbox.h"

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TGA_WORKER_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(TGA_WORKER_ASAN)
// No leak check at exit (it would trace the process), no symbolizer to run:
// the sandbox allows neither.
extern "C" const char *__asan_default_options() { return "detect_leaks=0:symbolize=0"; }
#endif

int main(int argc, char **argv) { return tgahost::sandbox::WorkerMain(argc, argv); }

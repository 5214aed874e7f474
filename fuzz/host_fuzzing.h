// SPDX-License-Identifier: MIT
// What the fuzzers over tgahost share: the filter, loaded once for the
// process (TGA_FILTER_PATH), and a failure that stops the run with its
// reason (a finding: libFuzzer saves the input).
#pragma once

#include <cstdio>
#include <cstdlib>
#include <memory>

#include "tgahost/filter.h"

namespace tgafuzz {

[[noreturn]] inline void Fail(const char *fuzzer, const char *what) {
    std::fprintf(stderr, "%s: %s\n", fuzzer, what);
    std::abort();
}

inline const tgahost::Filter &SharedFilter(const char *fuzzer) {
    static std::unique_ptr<tgahost::Filter> filter = [fuzzer] {
        std::unique_ptr<tgahost::Filter> f;
        const tgahost::Status st = tgahost::Filter::Load(TGA_FILTER_PATH, &f);
        if (!st.ok()) Fail(fuzzer, st.Message().c_str());
        return f;
    }();
    return *filter;
}

} // namespace tgafuzz

// SPDX-License-Identifier: MIT
// The filter the host fuzz targets decode through: the build's own
// (TGA_FILTER_PATH), loaded once; a target without it stops at once.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <memory>

#include "tgahost/filter.h"

namespace tgafuzz {

inline const tgahost::Filter &SharedFilter() {
    static std::unique_ptr<tgahost::Filter> filter = [] {
        std::unique_ptr<tgahost::Filter> f;
        const tgahost::Status st = tgahost::Filter::Load(TGA_FILTER_PATH, &f);
        if (!st.ok()) {
            std::fprintf(stderr, "%s: %s\n", TGA_FILTER_PATH, st.Message().c_str());
            std::abort();
        }
        return f;
    }();
    return *filter;
}

// A broken promise of the code under test: said, then a crash the fuzzer keeps.
[[noreturn]] inline void Broken(const char *target, const char *what) {
    std::fprintf(stderr, "%s: %s\n", target, what);
    std::abort();
}

} // namespace tgafuzz

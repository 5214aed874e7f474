// SPDX-License-Identifier: MIT
// Reading bytes at an offset through a HostFile's own operations, for the
// parts of a file the filter does not read: the footer and the areas it
// points to.
#pragma once

#include <cstdint>

#include "tgafilter.h"

namespace tgahost {

inline uint16_t Le16(const uint8_t *p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
inline uint32_t Le32(const uint8_t *p) {
    return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

// Seeks take 32-bit offsets: past 2 GiB from the start, count from the end.
bool SeekTo(HostFile *file, uint64_t at, uint64_t fileSize);
// Exactly `size` bytes at `at`; false on a failed seek or read, or the end.
bool ReadAt(HostFile *file, uint64_t at, uint64_t fileSize, uint8_t *dest, uint32_t size);

} // namespace tgahost

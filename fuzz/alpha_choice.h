// SPDX-License-Identifier: MIT
// Whether the fuzzers' hosts ask for the stored alpha (and the push
// decoder's, for index rows and scaled reads): bits of a hash of the whole input. The
// script's bytes keep their meaning and the saved inputs their use; each
// input is tried one way, and the fuzzer's smallest changes to it try the
// other.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tgafuzz {

inline uint32_t InputHash(const uint8_t *data, size_t size) {
    uint32_t h = 2166136261u; // FNV-1a
    for (size_t i = 0; i < size; ++i) h = (h ^ data[i]) * 16777619u;
    return h;
}

inline bool AsksForAlpha(const uint8_t *data, size_t size) { return InputHash(data, size) >> 31; }
inline bool AsksForIndices(const uint8_t *data, size_t size) { return (InputHash(data, size) >> 30) & 1; }
// 0 (most inputs): the whole picture; 1 to 3: one of three scaled reads.
inline uint32_t AsksForScale(const uint8_t *data, size_t size) {
    const uint32_t pick = (InputHash(data, size) >> 27) & 7;
    return pick < 5 ? 0 : pick - 4;
}

} // namespace tgafuzz

// SPDX-License-Identifier: MIT
// Rows compared byte by byte, saying where they first differ.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tgatest {

using Rows = std::vector<std::vector<uint8_t>>;

// "row R byte B: have X, want Y" (or the count that differs); "" when equal.
std::string FirstDifference(const Rows &have, const Rows &want);

} // namespace tgatest

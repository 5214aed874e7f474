// SPDX-License-Identifier: MIT
// Small files that reach every path of a decode: several blocks, run-length
// packets across rows, a palette, a passed-over colour map, a row longer
// than the line buffer.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tgatest {

struct Fixture {
    std::string name;
    std::vector<uint8_t> bytes;
};

std::vector<Fixture> DecodeFixtures();

} // namespace tgatest

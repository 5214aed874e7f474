// SPDX-License-Identifier: MIT
// How a scaled read maps output pixels to source pixels along one axis.
// Output pixel i covers source pixels [lo(i), hi(i)) with
//   lo(i) = floor(i * N / n),  hi(i) = max(lo(i) + 1, floor((i + 1) * N / n))
// for N source and n output pixels: shrinking, the boxes split the source
// between them (each source pixel in exactly one); growing, each box is the
// one source pixel under the output pixel's left edge.
#pragma once

#include <cstdint>
#include <vector>

namespace tgaqt {

class BoxAxis {
public:
    BoxAxis(uint32_t source, uint32_t output);
    uint32_t lo(uint32_t i) const { return lo_[i]; }
    uint32_t hi(uint32_t i) const { return hi_[i]; }
    uint32_t span(uint32_t i) const { return hi_[i] - lo_[i]; }
    // The output pixels whose boxes hold source pixel s: [firstOut(s), endOut(s)).
    uint32_t firstOut(uint32_t s) const { return firstOut_[s]; }
    uint32_t endOut(uint32_t s) const { return endOut_[s]; }

private:
    std::vector<uint32_t> lo_, hi_, firstOut_, endOut_;
};

} // namespace tgaqt

// SPDX-License-Identifier: MIT
#include "box_axis.h"

#include <algorithm>

namespace tgaqt {

BoxAxis::BoxAxis(uint32_t source, uint32_t output)
    : lo_(output), hi_(output), firstOut_(source, 0), endOut_(source, 0) {
    for (uint32_t i = 0; i < output; ++i) {
        lo_[i] = static_cast<uint32_t>(uint64_t{i} * source / output);
        hi_[i] = std::max(lo_[i] + 1, static_cast<uint32_t>(uint64_t{i + 1} * source / output));
    }
    // Boxes are in order and overlap nowhere, so each source pixel's
    // output pixels lie together.
    for (uint32_t i = output; i-- > 0;)
        for (uint32_t s = lo_[i]; s < hi_[i]; ++s) {
            if (endOut_[s] == 0) endOut_[s] = i + 1;
            firstOut_[s] = i;
        }
}

} // namespace tgaqt

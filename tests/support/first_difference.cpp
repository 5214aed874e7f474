// SPDX-License-Identifier: MIT
#include "first_difference.h"

namespace tgatest {

std::string FirstDifference(const Rows &have, const Rows &want) {
    // Comes first because the loop below indexes have by want's row numbers.
    if (have.size() != want.size())
        return "have " + std::to_string(have.size()) + " rows, want " + std::to_string(want.size());
    for (size_t r = 0; r < want.size(); ++r) {
        // A row's length is compared before its bytes, so rows of unequal length are reported by
        // their counts even when an earlier byte differs too.
        if (have[r].size() != want[r].size())
            return "row " + std::to_string(r) + ": have " + std::to_string(have[r].size()) + " bytes, want " +
                   std::to_string(want[r].size());
        for (size_t i = 0; i < want[r].size(); ++i)
            if (have[r][i] != want[r][i])
                return "row " + std::to_string(r) + " byte " + std::to_string(i) + ": have " +
                       std::to_string(have[r][i]) + ", want " + std::to_string(want[r][i]);
    }
    return "";
}

} // namespace tgatest

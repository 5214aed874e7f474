// SPDX-License-Identifier: MIT
// The filter linked into the program: its entry points called by name.
#include "tgahost/filter.h"

namespace tgahost {

Status Filter::Linked(std::unique_ptr<Filter> *out) { return FromEntries(VwGetRtns, VwSetAlphaRtn, "", out); }

} // namespace tgahost

// SPDX-License-Identifier: MIT
// tgaview convert: many inputs, decoded in parallel, each with its own
// record of the filter.
#pragma once

#include "options.h"
#include "tgahost/filter.h"

namespace tgaview {

int Convert(const tgahost::Filter &filter, const Options &options);

} // namespace tgaview

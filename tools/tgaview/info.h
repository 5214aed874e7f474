// SPDX-License-Identifier: MIT
// tgaview info: what the header says and what the filter answers.
#pragma once

#include "options.h"
#include "tgahost/filter.h"

namespace tgaview {

int Info(const tgahost::Filter &filter, const Options &options);

} // namespace tgaview

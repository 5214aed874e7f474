// SPDX-License-Identifier: MIT
// The filter for a module that other programs load (an image loader, a
// plugin): the program's own folder says nothing about where the filter
// is, the module's folder does.
#pragma once

#include <memory>
#include <string>

#include "tgahost/filter.h"

namespace tgahost {

// Names the filter to load, and nothing else then.
constexpr const char *kFilterLibraryVariable = "TGAFILTER_LIBRARY";

struct ModuleFilter {
    std::unique_ptr<Filter> filter;
    std::string error; // why there is none
};

// TGAFILTER_LIBRARY when set; else beside the module that holds
// `addressInModule`, in libdirFromModule seen from the module's folder, in
// the build tree for a module built there, then where Filter::Load looks.
ModuleFilter LoadFilterForModule(const void *addressInModule, const std::string &libdirFromModule);

} // namespace tgahost

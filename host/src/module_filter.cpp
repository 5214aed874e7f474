// SPDX-License-Identifier: MIT
#include "tgahost/module_filter.h"

#include <dlfcn.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

#include "tgahost/host_file.h"

namespace tgahost {

namespace {
// dladdr finds the loaded module that contains the address; if it finds none, the result is empty
// and the caller adds no paths beside the module.
std::string FolderHolding(const void *address) {
    Dl_info info{};
    if (!dladdr(address, &info) || !info.dli_fname) return {};
    return FolderOf(info.dli_fname);
}
} // namespace

ModuleFilter LoadFilterForModule(const void *addressInModule, const std::string &libdirFromModule) {
    ModuleFilter out;
    // A non-empty variable settles the choice: if that library fails to load, the error is
    // returned and no other place is tried.
    if (const char *chosen = getenv(kFilterLibraryVariable); chosen && *chosen) {
        const Status st = Filter::Load(chosen, &out.filter);
        if (!st.ok()) out.error = std::string(kFilterLibraryVariable) + "=" + chosen + ": " + st.Message();
        return out;
    }
    const std::string here = FolderHolding(addressInModule);
    std::vector<std::string> paths;
    if (!here.empty()) {
        // Order is priority, as the first path to load wins. A module in /opt/a/bin with
        // libdirFromModule "../lib" gives /opt/a/bin, then /opt/a/bin/../lib.
        paths.push_back(here + "/" TGAHOST_FILTER_FILE_NAME);
        paths.push_back(here + "/" + libdirFromModule + "/" TGAHOST_FILTER_FILE_NAME);
    }
    // A module of a build tree (its tests) uses that tree's filter.
    if (std::string built = Filter::BuildTreeFilter(here); !built.empty()) paths.push_back(built);
    for (const std::string &path : paths) {
        // Unreadable or absent candidates are passed over without setting an error.
        if (access(path.c_str(), R_OK) != 0) continue;
        const Status st = Filter::Load(path, &out.filter);
        if (st.ok()) return out;
        out.error = st.Message();
    }
    const Status st = Filter::Load("", &out.filter);
    if (!st.ok()) out.error = st.Message();
    return out;
}

} // namespace tgahost

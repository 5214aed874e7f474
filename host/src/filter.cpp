// SPDX-License-Identifier: MIT
// The filter found and loaded with dlopen.
#include "tgahost/filter.h"

#include <dlfcn.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <cstring>

#include "tgahost/host_file.h"

namespace tgahost {

// Set by the build: the filter's file name (with its soname), the library
// folder of an install seen from its program folder, and the install's
// library folder.
#ifndef TGAHOST_FILTER_FILE_NAME
#define TGAHOST_FILTER_FILE_NAME "libtgafilter.so.1"
#endif
#ifndef TGAHOST_LIBDIR_FROM_BINDIR
#define TGAHOST_LIBDIR_FROM_BINDIR "../lib"
#endif

std::vector<std::string> Filter::DefaultPaths() {
    std::vector<std::string> paths;
    const std::string dir = ProgramFolder();
    if (!dir.empty()) {
        paths.push_back(dir + "/" TGAHOST_FILTER_FILE_NAME);
        paths.push_back(dir + "/" TGAHOST_LIBDIR_FROM_BINDIR "/" TGAHOST_FILTER_FILE_NAME);
        // A program of a build tree uses that tree's filter, not an installed one.
        if (std::string built = BuildTreeFilter(dir); !built.empty()) paths.push_back(built);
    }
#ifdef TGAHOST_INSTALL_LIBDIR
    paths.push_back(TGAHOST_INSTALL_LIBDIR "/" TGAHOST_FILTER_FILE_NAME);
#endif
    return paths;
}

std::string Filter::BuildTreeFilter(const std::string &folder) {
    char resolved[PATH_MAX];
    if (folder.empty() || !realpath(folder.c_str(), resolved)) return {};
    for (std::string dir = resolved;; dir = FolderOf(dir)) {
        const std::string top = dir == "/" ? std::string{} : dir;
        if (access((top + "/" + kBuildTreeMarker).c_str(), F_OK) == 0) return top + "/" TGAHOST_FILTER_FILE_NAME;
        if (dir == "/") return {};
    }
}

Status Filter::Load(const std::string &path, std::unique_ptr<Filter> *out) {
    std::vector<std::string> tries;
    if (!path.empty()) {
        // A bare name would make dlopen search the library path; keep it a path.
        tries.push_back(path.find('/') == std::string::npos ? "./" + path : path);
    } else {
        tries = DefaultPaths();
    }
    void *lib = nullptr;
    std::string found, why;
    bool present = false; // a file was there, but would not load
    for (const std::string &p : tries) {
        if (!path.empty() || access(p.c_str(), R_OK) == 0) {
            lib = dlopen(p.c_str(), RTLD_NOW | RTLD_LOCAL);
            if (lib) {
                found = p;
                break;
            }
            const char *e = dlerror();
            why = e ? e : p;
            present = present || access(p.c_str(), F_OK) == 0;
        }
    }
    if (!lib) {
        if (present) return Fail(Error::NotFilterLibrary, why);
        if (why.empty()) {
            why = "looked at";
            for (const std::string &p : tries) why += " " + p;
        }
        return Fail(Error::FilterNotFound, why);
    }

    // Closed on every way out, unless the filter takes it.
    std::unique_ptr<void, int (*)(void *)> handle(lib, dlclose);
    void *entry = dlsym(lib, "VwGetRtns");
    if (!entry) return Fail(Error::FilterNotUsable, found + ": no VwGetRtns");
    GetRtnsFn getRtns = nullptr;
    static_assert(sizeof getRtns == sizeof entry);
    memcpy(&getRtns, &entry, sizeof entry); // dlsym gives an object pointer
    SetAlphaRtnFn setAlpha = nullptr;
    if (void *alpha = dlsym(lib, "VwSetAlphaRtn")) {
        static_assert(sizeof setAlpha == sizeof alpha);
        memcpy(&setAlpha, &alpha, sizeof alpha);
    }
    const Status st = FromEntries(getRtns, setAlpha, found, out);
    if (st.ok()) (*out)->lib_ = std::move(handle);
    return st;
}

} // namespace tgahost

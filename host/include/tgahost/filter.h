// SPDX-License-Identifier: MIT
// The filter, loaded with dlopen (or linked in) and reached only through its
// routine table.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "tgafilter.h"
#include "tgahost/status.h"

namespace tgahost {

// The routine table, each entry cast back to its own type.
struct Routines {
    int (*streamOpen)(CharStream *, int16_t, void *, FileInfo *, TgaProc *);
    int (*streamSection)(CharStream *, TgaProc *);
    int (*streamRead)(CharStream *, TgaProc *);
    int (*streamTell)(CharStream *, TgaProc *);
    int (*streamSeek)(CharStream *, TgaProc *);
    int (*getInfo)(void *, uint16_t, void *);
    void (*getData)(void *, TgaProc *);
    void (*setData)(const void *, TgaProc *);
    void (*localUp)(HostFile *, CharStream **, TgaProc *);
    void (*localDown)(CharStream *, HostFile **, void *);
    TgaProc *(*allocProc)(void);
    void (*freeProc)(TgaProc *);
    void (*setUser)(uint32_t, uint32_t, TgaProc *);
    void (*setSoRtn)(int16_t, VwRoutine, TgaProc *);
    void (*streamClose)(CharStream *, TgaProc *);
    // The stored-alpha extension, found by name (not in the table); null
    // in a filter without it.
    void (*setAlphaRtn)(SOEmitPaletteEntryAlphaFn, TgaProc *);
};

class Filter {
public:
    // Loads the filter at `path`; an empty path looks, in order, beside the
    // running program, in the library folder beside its program folder, in
    // the build tree, for a program run inside one, and in the library
    // folder of the install. The filter
    // must answer VwGetInfo item 7 with 1512.
    static Status Load(const std::string &path, std::unique_ptr<Filter> *out);
    // The filter linked into this program, called by name: for builds
    // without shared libraries (WebAssembly). Its path() is empty. In
    // tgahost_linked, which links the filter in.
    static Status Linked(std::unique_ptr<Filter> *out);
    // The places an empty path looks at, in order.
    static std::vector<std::string> DefaultPaths();
    // The filter of the build tree that holds folder, or "" when it lies in
    // none: a build tree is marked by a file named kBuildTreeMarker at its
    // top, so no build's path is compiled into what is installed.
    static std::string BuildTreeFilter(const std::string &folder);
    static constexpr const char *kBuildTreeMarker = "tgafilter-build-tree";

    ~Filter();
    Filter(const Filter &) = delete;
    Filter &operator=(const Filter &) = delete;

    const Routines &rtn() const { return rtn_; }
    const std::string &path() const { return path_; }
    // The filter can deliver stored alpha (VwSetAlphaRtn).
    bool hasAlpha() const { return rtn_.setAlphaRtn != nullptr; }
    std::string BuildDate() const; // VwGetInfo item 8, "Oct 12 1995"
    std::string BuildTime() const; // VwGetInfo item 9, "17:04:19"

private:
    using GetRtnsFn = void (*)(VwRoutine *, uint16_t);
    using SetAlphaRtnFn = decltype(Routines::setAlphaRtn);
    // The routines from the filter's two entry points (setAlpha may be
    // null), and the check that it reads TARGA; `where` names it in
    // messages and becomes path().
    static Status FromEntries(GetRtnsFn getRtns, SetAlphaRtnFn setAlpha, const std::string &where,
                              std::unique_ptr<Filter> *out);

    Filter() = default;
    std::unique_ptr<void, int (*)(void *)> lib_{nullptr, nullptr}; // with its dlclose, when loaded
    std::string path_;
    Routines rtn_{};
};

} // namespace tgahost

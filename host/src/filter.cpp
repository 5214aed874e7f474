// dlopen, the routine table, and the check that the filter reads TARGA.
#include "tgahost/filter.h"

#include <dlfcn.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <cstring>

#include "tgahost/host_file.h"

namespace tgahost {

namespace {

// Set by the build: the filter's file name (with its soname), the library
// folder of an install seen from its program folder, the install's library
// folder, and the build tree with its copy.
#ifndef TGAHOST_FILTER_FILE_NAME
#define TGAHOST_FILTER_FILE_NAME "libtgafilter.so.1"
#endif
#ifndef TGAHOST_LIBDIR_FROM_BINDIR
#define TGAHOST_LIBDIR_FROM_BINDIR "../lib"
#endif

constexpr size_t kDateBytes = 12; // "Oct 12 1995" and a NUL
constexpr size_t kTimeBytes = 9;  // "17:04:19" and a NUL

std::string ProgramFolder() {
    char buf[PATH_MAX];
    const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) return {};
    std::string exe(buf, static_cast<size_t>(n));
    const size_t slash = exe.rfind('/');
    return slash == std::string::npos ? std::string{} : exe.substr(0, slash);
}

#ifdef TGAHOST_BUILD_TREE
// The build tree's filter is for programs run inside the build tree: an
// installed program whose own filter is missing must not pick it up.
bool InsideBuildTree(const std::string &programFolder) { return InsideFolder(programFolder, TGAHOST_BUILD_TREE); }
#endif

template <typename Fn> Fn As(VwRoutine r) { return reinterpret_cast<Fn>(r); }

} // namespace

std::vector<std::string> Filter::DefaultPaths() {
    std::vector<std::string> paths;
    const std::string dir = ProgramFolder();
    if (!dir.empty()) {
        paths.push_back(dir + "/" TGAHOST_FILTER_FILE_NAME);
        paths.push_back(dir + "/" TGAHOST_LIBDIR_FROM_BINDIR "/" TGAHOST_FILTER_FILE_NAME);
    }
#ifdef TGAHOST_INSTALL_LIBDIR
    paths.push_back(TGAHOST_INSTALL_LIBDIR "/" TGAHOST_FILTER_FILE_NAME);
#endif
#ifdef TGAHOST_BUILD_TREE
    if (InsideBuildTree(dir)) paths.push_back(TGAHOST_BUILD_TREE_FILTER);
#endif
    return paths;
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

    std::unique_ptr<Filter> f(new Filter);
    f->lib_ = lib;
    f->path_ = found;
    void *entry = dlsym(lib, "VwGetRtns");
    if (!entry) return Fail(Error::FilterNotUsable, found + ": no VwGetRtns");
    void (*getRtns)(VwRoutine *, uint16_t) = nullptr;
    static_assert(sizeof getRtns == sizeof entry);
    memcpy(&getRtns, &entry, sizeof entry); // dlsym gives an object pointer

    VwRoutine t[TGA_RTN_TABLE_FULL] = {};
    getRtns(t, TGA_RTN_TABLE_FULL);
    auto at = [&](int position) { return t[position - 1]; };
    Routines &r = f->rtn_;
    r.streamOpen = As<decltype(r.streamOpen)>(at(TGA_RTN_STREAM_OPEN));
    r.streamSection = As<decltype(r.streamSection)>(at(TGA_RTN_STREAM_SECTION));
    r.streamRead = As<decltype(r.streamRead)>(at(TGA_RTN_STREAM_READ));
    r.streamTell = As<decltype(r.streamTell)>(at(TGA_RTN_STREAM_TELL));
    r.streamSeek = As<decltype(r.streamSeek)>(at(TGA_RTN_STREAM_SEEK));
    r.getInfo = As<decltype(r.getInfo)>(at(TGA_RTN_GET_INFO));
    r.getData = As<decltype(r.getData)>(at(TGA_RTN_GET_DATA));
    r.setData = As<decltype(r.setData)>(at(TGA_RTN_SET_DATA));
    r.localUp = As<decltype(r.localUp)>(at(TGA_RTN_LOCAL_UP));
    r.localDown = As<decltype(r.localDown)>(at(TGA_RTN_LOCAL_DOWN));
    r.allocProc = As<decltype(r.allocProc)>(at(TGA_RTN_ALLOC_PROC));
    r.freeProc = As<decltype(r.freeProc)>(at(TGA_RTN_FREE_PROC));
    r.setUser = As<decltype(r.setUser)>(at(TGA_RTN_SET_USER));
    r.setSoRtn = As<decltype(r.setSoRtn)>(at(TGA_RTN_SET_SO_RTN));
    r.streamClose = As<decltype(r.streamClose)>(at(TGA_RTN_STREAM_CLOSE));
    if (void *alpha = dlsym(lib, "VwSetAlphaRtn")) {
        static_assert(sizeof r.setAlphaRtn == sizeof alpha);
        memcpy(&r.setAlphaRtn, &alpha, sizeof alpha);
    }
    for (int p = TGA_RTN_STREAM_OPEN; p <= TGA_RTN_STREAM_CLOSE; ++p)
        if (!at(p)) return Fail(Error::FilterNotUsable, found + ": routine table incomplete");

    uint16_t typeId = 0;
    if (r.getInfo(&typeId, TGA_INFO_FILE_TYPES, nullptr) != 1 || typeId != TGA_FILE_TYPE_ID)
        return Fail(Error::FilterNotUsable,
                    found + ": reads file type " + std::to_string(typeId) + ", not " +
                        std::to_string(TGA_FILE_TYPE_ID));
    uint16_t saveSize = 0;
    if (r.getInfo(&saveSize, TGA_INFO_SAVE_SIZE, nullptr) != 1 || saveSize != sizeof(TgaSave))
        return Fail(Error::FilterNotUsable,
                    found + ": saved state of " + std::to_string(saveSize) + " bytes");
    *out = std::move(f);
    return Status::Ok();
}

Filter::~Filter() {
    if (lib_) dlclose(lib_);
}

std::string Filter::BuildDate() const {
    char buf[kDateBytes] = {};
    if (rtn_.getInfo(buf, TGA_INFO_BUILD_DATE, nullptr) != 1) return {};
    return std::string(buf, strnlen(buf, sizeof buf));
}

std::string Filter::BuildTime() const {
    char buf[kTimeBytes] = {};
    if (rtn_.getInfo(buf, TGA_INFO_BUILD_TIME, nullptr) != 1) return {};
    return std::string(buf, strnlen(buf, sizeof buf));
}

} // namespace tgahost

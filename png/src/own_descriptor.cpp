// SPDX-License-Identifier: MIT
#include "tgapng/own_descriptor.h"

#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include "tgahost/host_file.h"

namespace tgapng {

namespace {

// Tries a path as text against the known descriptor names, then follows one symlink and tries
// again, until a name matches or the chain ends.
constexpr int kMaxSymlinks = 40; // as the kernel allows

// "N" after one of the prefixes, as a whole number.
int Named(const std::string &path) {
    if (path == "/dev/stdin") return 0;
    if (path == "/dev/stdout") return 1;
    if (path == "/dev/stderr") return 2;
    const std::string prefixes[] = {"/dev/fd/", "/proc/self/fd/", "/proc/thread-self/fd/",
                                    "/proc/" + std::to_string(getpid()) + "/fd/"};
    for (const std::string &p : prefixes) {
        if (path.compare(0, p.size(), p) != 0) continue;
        const std::string n = path.substr(p.size());
        // At most nine digits, so atoi cannot overflow an int; "/dev/fd/" and "/dev/fd/3x" both
        // give -1.
        if (n.empty() || n.size() > 9 || n.find_first_not_of("0123456789") != std::string::npos) return -1;
        return atoi(n.c_str());
    }
    return -1;
}

} // namespace

int OwnDescriptor(const std::string &start) {
    std::string path = start;
    for (int hops = 0; hops < kMaxSymlinks; ++hops) {
        // Before the link is read: /proc/self/fd/1 is itself a symlink, and following it would
        // lose the descriptor for the file behind it.
        const int fd = Named(path);
        if (fd >= 0) return fd;
        struct stat st{};
        if (lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return -1;
        char buf[PATH_MAX];
        const ssize_t n = readlink(path.c_str(), buf, sizeof buf);
        if (n <= 0) return -1;
        const std::string to(buf, static_cast<size_t>(n));
        // A relative target counts from the link's folder: /dev/out to "fd/1" becomes /dev/fd/1,
        // and the next pass returns 1.
        path = to[0] == '/' ? to : tgahost::FolderOf(path) + "/" + to;
    }
    return -1;
}

} // namespace tgapng

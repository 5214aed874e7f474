// SPDX-License-Identifier: MIT
#include "tgapng/output_file.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstring>
#include <random>

#include "tgahost/host_file.h"
#include "tgapng/own_descriptor.h"

namespace tgapng {

using tgahost::Error;
using tgahost::Fail;
using tgahost::Status;

namespace {

// Temporary names the signal handler may remove; a slot is claimed by one
// output at a time.
constexpr int kSlots = 256;
constexpr mode_t kOutputMode = 0666; // narrowed by the umask, as for any new file
constexpr int kMaxSymlinks = 40;     // as the kernel allows
char gTempNames[kSlots][PATH_MAX];
std::atomic<bool> gSlotUsed[kSlots];
mode_t gUmask = 022; // as Prepare finds it, where /proc does not say

int ClaimSlot(const std::string &temp) {
    if (temp.size() >= PATH_MAX) return -1;
    for (int i = 0; i < kSlots; ++i) {
        bool expected = false;
        if (gSlotUsed[i].compare_exchange_strong(expected, true)) {
            memcpy(gTempNames[i], temp.c_str(), temp.size() + 1);
            return i;
        }
    }
    return -1; // the file is still removed on errors, just not on signals
}

void ReleaseSlot(int slot) {
    if (slot < 0) return;
    gTempNames[slot][0] = '\0';
    gSlotUsed[slot].store(false);
}

void OnSignal(int sig) {
    for (int i = 0; i < kSlots; ++i)
        if (gSlotUsed[i].load() && gTempNames[i][0]) unlink(gTempNames[i]);
    signal(sig, SIG_DFL);
    raise(sig);
}

std::string BaseOf(const std::string &path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The file a chain of symlinks ends at; it need not exist.
bool Resolve(std::string path, std::string *out) {
    for (int hops = 0; hops < kMaxSymlinks; ++hops) {
        struct stat st{};
        if (lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) {
            *out = path;
            return true;
        }
        char buf[PATH_MAX];
        const ssize_t n = readlink(path.c_str(), buf, sizeof buf);
        if (n < 0) return false;
        const std::string to(buf, static_cast<size_t>(n));
        path = to[0] == '/' ? to : tgahost::FolderOf(path) + "/" + to;
    }
    errno = ELOOP;
    return false;
}

// Links an unnamed file in under `name`; 0 or the errno.
int LinkUnnamed(int fd, const std::string &name) {
    char self[64];
    snprintf(self, sizeof self, "/proc/self/fd/%d", fd);
    if (linkat(AT_FDCWD, self, AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0) return 0;
    const int e = errno;
    // Without /proc: AT_EMPTY_PATH, which needs privilege.
    if (e == ENOENT && access("/proc/self/fd", F_OK) != 0 &&
        linkat(fd, "", AT_FDCWD, name.c_str(), AT_EMPTY_PATH) == 0)
        return 0;
    return e;
}

std::string RandomSuffix() {
    static std::atomic<unsigned> counter{0};
    std::random_device rd;
    char buf[32];
    snprintf(buf, sizeof buf, "%06x%02x", rd() & 0xFFFFFF, counter.fetch_add(1) & 0xFF);
    return buf;
}

// The umask, read without changing it where /proc says it: a change, even
// undone at once, would reach a file that another thread makes meanwhile.
mode_t CurrentUmask() {
    FILE *f = fopen("/proc/self/status", "re");
    if (!f) return gUmask;
    char line[256];
    unsigned mask = 0;
    bool found = false;
    while (!found && fgets(line, sizeof line, f)) found = sscanf(line, "Umask: %o", &mask) == 1;
    fclose(f);
    return found ? static_cast<mode_t>(mask) : gUmask;
}

} // namespace

void OutputFile::Prepare() {
    gUmask = umask(0);
    umask(gUmask);
    struct sigaction sa{};
    sa.sa_handler = &OnSignal;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGHUP, &sa, nullptr);
}

std::string OutputFile::TempStem() const { return tgahost::FolderOf(target_) + "/." + BaseOf(target_) + "."; }

// A temporary name beside the target (TempStem + a random suffix) that make
// turns into a file, for the signal handler to remove. The name is claimed
// before the file is made, so that a signal between the two cannot leave it
// behind. 0 with temp_ and slot_ set, or the errno (EEXIST when every name
// tried was taken).
int OutputFile::MakeTemporary(const std::function<int(const std::string &name)> &make) {
    for (int tries = 0; tries < 100; ++tries) {
        temp_ = TempStem() + RandomSuffix();
        slot_ = ClaimSlot(temp_);
        const int e = make(temp_);
        if (e == 0) return 0;
        ReleaseSlot(slot_);
        slot_ = -1;
        temp_.clear();
        if (e != EEXIST) return e;
    }
    return EEXIST;
}

Status OutputFile::Failed() {
    const int why = errno;
    Discard();
    osError_ = why;
    return Fail(Error::OutputFailed, strerror(why));
}

Status OutputFile::Open(int fd) {
    fp_ = fdopen(fd, "wb");
    if (fp_) return Status::Ok();
    const int why = errno;
    close(fd);
    errno = why;
    return Failed();
}

// Written as it is: a descriptor that may turn out to be the input itself
// (a shell's 1<>in.tga) is refused.
Status OutputFile::OpenStraight(int fd, const FileId &input) {
    struct stat st{};
    if (input.known && fstat(fd, &st) == 0 && st.st_dev == input.dev && st.st_ino == input.ino) {
        close(fd);
        return Fail(Error::OutputFailed, "it is the input file; not overwritten");
    }
    return Open(fd);
}

Status OutputFile::Create(const std::string &path, const FileId &input, bool noClobber) {
    noClobber_ = noClobber;
    kind_ = Kind::Straight;
    const int own = path == "-" ? STDOUT_FILENO : OwnDescriptor(path);
    if (own >= 0) {
        const int fd = fcntl(own, F_DUPFD_CLOEXEC, 0);
        return fd < 0 ? Failed() : OpenStraight(fd, input);
    }
    struct stat st{};
    // Not a regular file (a device, a FIFO, /dev/stdout on a pipe): the
    // path itself is opened, links and all.
    const bool special = stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode);
    if (special) target_ = path;
    else if (!Resolve(path, &target_)) return Failed();
    const bool exists = stat(target_.c_str(), &st) == 0;
    if (exists && noClobber) {
        osError_ = EEXIST;
        return Fail(Error::OutputFailed, "it exists; not replaced (--no-clobber)");
    }
    if (exists && input.known && st.st_dev == input.dev && st.st_ino == input.ino)
        return Fail(Error::OutputFailed, "it is the input file; not overwritten");
    if (exists && S_ISDIR(st.st_mode)) {
        osError_ = EISDIR;
        return Fail(Error::OutputFailed, "it is a folder");
    }
    if (exists && !S_ISREG(st.st_mode)) {
        const int fd = open(target_.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
        return fd < 0 ? Failed() : OpenStraight(fd, input);
    }
    replacing_ = exists;
    // A replaced file keeps its permissions (not set-user or set-group bits:
    // the new file is a picture) and, where this process may, its owner.
    const mode_t mode = exists ? (st.st_mode & 0777) : (kOutputMode & ~CurrentUmask());
    const std::string folder = tgahost::FolderOf(target_);
    int fd = open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
    if (fd >= 0) {
        kind_ = Kind::Unnamed;
    } else {
        // File systems without unnamed files: a named one, cleaned up on signals.
        const int e = MakeTemporary([&fd](const std::string &name) {
            fd = open(name.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_NOCTTY | O_CLOEXEC, 0600);
            return fd >= 0 ? 0 : errno;
        });
        if (e != 0) {
            errno = e;
            return Failed();
        }
        kind_ = Kind::Named;
    }
    if (exists && fchown(fd, st.st_uid, st.st_gid) != 0) {
        // Not ours to give away: the file is the writer's, as any new file is.
    }
    fchmod(fd, mode);
    return Open(fd);
}

Status OutputFile::LinkInPlace(int fd) {
    if (!replacing_ || noClobber_) {
        const int e = LinkUnnamed(fd, target_);
        if (e == 0) return Status::Ok();
        if (e == EEXIST && noClobber_) {
            osError_ = EEXIST;
            return Fail(Error::OutputFailed, "it exists; not replaced (--no-clobber)");
        }
        if (e != EEXIST) {
            errno = e;
            return Failed();
        }
    }
    // Replacing: a name beside the target for an instant, then renamed over it.
    const int e = MakeTemporary([fd](const std::string &name) { return LinkUnnamed(fd, name); });
    if (e != 0) {
        errno = e;
        return Failed();
    }
    if (rename(temp_.c_str(), target_.c_str()) != 0) return Failed();
    ReleaseSlot(slot_);
    slot_ = -1;
    temp_.clear();
    return Status::Ok();
}

Status OutputFile::Commit() {
    if (fflush(fp_) != 0 || ferror(fp_)) return Failed();
    Status st;
    if (kind_ == Kind::Unnamed) {
        st = LinkInPlace(fileno(fp_));
        if (!st.ok()) return st;
    }
    const bool closed = fclose(fp_) == 0;
    fp_ = nullptr;
    if (!closed) return Failed();
    if (kind_ == Kind::Named) {
        if (noClobber_) {
            // No replacing, even of a file made while this one was written.
            if (renameat2(AT_FDCWD, temp_.c_str(), AT_FDCWD, target_.c_str(), RENAME_NOREPLACE) != 0)
                return Failed();
        } else if (rename(temp_.c_str(), target_.c_str()) != 0) {
            return Failed();
        }
    }
    ReleaseSlot(slot_);
    slot_ = -1;
    temp_.clear();
    return Status::Ok();
}

void OutputFile::Discard() {
    if (fp_) fclose(fp_);
    fp_ = nullptr;
    if (!temp_.empty()) unlink(temp_.c_str());
    temp_.clear();
    ReleaseSlot(slot_);
    slot_ = -1;
}

OutputFile::~OutputFile() { Discard(); }

} // namespace tgapng

/*
 * Output goes to a hidden temporary file in the target's folder, and a rename puts it in place
 * once flushing and closing have succeeded. The order is Create, writes through stream(), then
 * Commit, which needs the open stream. Discard, run on failure and by the destructor, closes and
 * unlinks what is left. A process-wide table of temporary names lets the signal handler do its
 * part without reaching any OutputFile object.
 */
#include "output_file.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstring>

#include "tgahost/host_file.h"

namespace tgaview {

using tgahost::Error;
using tgahost::Fail;
using tgahost::Status;

namespace {

// Temporary names the signal handler may remove; a slot is claimed by one
// output at a time.
constexpr int kSlots = 256;
constexpr mode_t kOutputMode = 0666; // narrowed by the umask, as for any new file
// Fixed arrays, because a signal handler must not allocate or walk a std::string that a thread may
// be changing.
char gTempNames[kSlots][PATH_MAX];
std::atomic<bool> gSlotUsed[kSlots];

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
    // -1 means that no slot was free, or that it was given back already.
    if (slot < 0) return;
    gTempNames[slot][0] = '\0';
    gSlotUsed[slot].store(false);
}

void OnSignal(int sig) {
    for (int i = 0; i < kSlots; ++i)
        if (gSlotUsed[i].load() && gTempNames[i][0]) unlink(gTempNames[i]);
    // With the default action restored, the raised signal ends the process, so its parent sees a
    // death by signal.
    signal(sig, SIG_DFL);
    raise(sig);
}

std::string BaseOf(const std::string &path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

} // namespace

void OutputFile::CleanUpOnSignals() {
    struct sigaction sa{};
    sa.sa_handler = &OnSignal;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGHUP, &sa, nullptr);
}

Status OutputFile::Create(const std::string &path) {
    path_ = path;
    temp_ = tgahost::FolderOf(path) + "/." + BaseOf(path) + ".XXXXXX";
    const int fd = mkstemp(temp_.data());
    if (fd < 0) return Fail(Error::OutputFailed, path + ": " + strerror(errno));
    slot_ = ClaimSlot(temp_);
    // mkstemp makes the file 0600; an output gets the usual mode.
    const mode_t mask = umask(0);
    umask(mask);
    // With a umask of 022, 0666 becomes 0644.
    fchmod(fd, kOutputMode & ~mask);
    fp_ = fdopen(fd, "wb");
    if (!fp_) {
        close(fd);
        Discard();
        return Fail(Error::OutputFailed, path + ": " + strerror(errno));
    }
    return Status::Ok();
}

Status OutputFile::Commit() {
    const bool written = fflush(fp_) == 0 && !ferror(fp_);
    const bool closed = fclose(fp_) == 0;
    fp_ = nullptr;
    if (!written || !closed) {
        const std::string why = strerror(errno);
        Discard();
        return Fail(Error::OutputFailed, path_ + ": " + why);
    }
    if (rename(temp_.c_str(), path_.c_str()) != 0) {
        // Kept before Discard, whose own calls may change errno.
        const std::string why = strerror(errno);
        Discard();
        return Fail(Error::OutputFailed, path_ + ": " + why);
    }
    ReleaseSlot(slot_);
    slot_ = -1;
    // With stream, slot and name all cleared, the destructor's Discard does nothing to the
    // finished file.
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

} // namespace tgaview

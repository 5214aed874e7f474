// SPDX-License-Identifier: MIT
// The seven HostFile operations, and the fd and memory files behind them.
#include "tgahost/host_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>

namespace tgahost {

namespace {

// Readers go forward a block at a time, and the processor's own prefetch
// starts afresh on every page: the n bytes after a read of n are asked for
// at once, so that they are on their way while this block is decoded.
void PrefetchAfter(const uint8_t *read, uint32_t n, uint64_t room) {
    constexpr uint32_t kCacheLine = 64;
    const uint32_t to = n < room ? n : static_cast<uint32_t>(room);
    for (uint32_t at = 0; at < to; at += kCacheLine) __builtin_prefetch(read + n + at, 0, 3);
}

// A base name that stays inside the folder it is opened in.
bool PlainBaseName(const char *name) {
    return name[0] != '\0' && strchr(name, '/') == nullptr && strcmp(name, ".") != 0 &&
           strcmp(name, "..") != 0;
}
} // namespace

std::string FolderOf(const std::string &path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string ProgramFolder() {
    char buf[PATH_MAX];
    const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    return n > 0 ? FolderOf(std::string(buf, static_cast<size_t>(n))) : std::string();
}

File::File() {
    record_.ops = HostFile{&OpClose, &OpRead, nullptr, &OpSeek, &OpTell, nullptr, &OpOpen};
    record_.self = this;
}

int File::OpClose(HostFile *f) {
    File *self = From(f);
    const int status = self->Close();
    if (self->deleteOnClose_) delete self;
    return status;
}

void File::NoteReadError() { readError_ = errno ? strerror(errno) : "the read failed"; }

int File::OpRead(HostFile *f, void *dest, uint32_t size, uint32_t *count) {
    return From(f)->Read(dest, size, count);
}

int File::OpSeek(HostFile *f, int origin, int32_t offset) {
    File *self = From(f);
    int64_t base = 0;
    if (origin == TGA_SEEK_CUR) base = static_cast<int64_t>(self->pos_);
    else if (origin == TGA_SEEK_END) base = static_cast<int64_t>(self->Size());
    const int64_t to = base + offset;
    if (to < 0) return kHostFail;
    self->pos_ = static_cast<uint64_t>(to);
    return kHostOk;
}

int File::OpTell(HostFile *f, uint32_t *pos) {
    const uint64_t p = From(f)->pos_;
    if (p > UINT32_MAX) return kHostFail; // positions are 32-bit
    *pos = static_cast<uint32_t>(p);
    return kHostOk;
}

int File::OpOpen(HostFile **out, int kind, const void *spec, int) {
    std::string path;
    if (kind == TGA_SPEC_NAME) {
        path = static_cast<const char *>(spec);
    } else if (kind == TGA_SPEC_RELATIVE) {
        const auto *rel = static_cast<const TgaRelSpec *>(spec);
        const std::string &dir = From(rel->file)->directory();
        if (dir.empty() || !PlainBaseName(rel->name)) return kHostFail;
        path = dir + "/" + rel->name;
    } else {
        return kHostFail;
    }
    if (path.empty()) return kHostFail;
    auto *opened = new FdFile(path);
    if (!opened->ok()) {
        delete opened;
        return kHostFail;
    }
    opened->deleteOnClose_ = true;
    *out = opened->handle();
    return kHostOk;
}

FdFile::FdFile(const std::string &path) {
    setDirectory(FolderOf(path));
    fd_ = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (fd_ < 0) {
        openError_ = strerror(errno);
        return;
    }
    struct stat st{};
    if (fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode)) {
        openError_ = S_ISDIR(st.st_mode) ? "is a folder" : "not a regular file";
        close(fd_);
        fd_ = -1;
    }
}

FdFile::FdFile(int fd, bool owned, std::string directory) : fd_(fd), owned_(owned) {
    setDirectory(std::move(directory));
}

FdFile::~FdFile() { Close(); }

uint64_t FdFile::Size() const {
    struct stat st{};
    if (fd_ < 0 || fstat(fd_, &st) != 0 || st.st_size < 0) return 0;
    return static_cast<uint64_t>(st.st_size);
}

int FdFile::Read(void *dest, uint32_t size, uint32_t *count) {
    *count = 0;
    if (fd_ < 0) return kHostFail;
    const bool inWindow = pos_ >= windowAt_ && pos_ - windowAt_ + size <= windowBytes_;
    if (size > kWindowBytes / 4 || (!inWindow && !FillWindow(size))) return ReadStraight(dest, size, count);
    // Whole in the window, or as much as the file had when it was filled.
    const uint64_t at = pos_ - windowAt_;
    const uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(size, windowBytes_ - at));
    memcpy(dest, window_.get() + at, n);
    PrefetchAfter(window_.get() + at, n, windowBytes_ - at - n);
    pos_ += n;
    *count = n;
    return kHostOk;
}

// The window from the position on. False, the window emptied, where a read
// fails before atLeast bytes came: the straight read then meets the failure
// itself and reports it. A failure further on is met by the read that needs
// those bytes, as without the window.
bool FdFile::FillWindow(uint32_t atLeast) {
    if (!window_) window_ = std::make_unique<uint8_t[]>(kWindowBytes);
    const uint32_t fill = std::max(nextWindowBytes_, atLeast); // atLeast <= kWindowBytes / 4
    nextWindowBytes_ = std::min(2 * fill, kWindowBytes);
    windowAt_ = pos_;
    windowBytes_ = 0;
    while (windowBytes_ < fill) {
        const ssize_t n = pread(fd_, window_.get() + windowBytes_, fill - windowBytes_,
                                static_cast<off_t>(pos_ + windowBytes_));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            if (windowBytes_ >= atLeast) break;
            windowBytes_ = 0;
            return false;
        }
        if (n == 0) break; // the end
        windowBytes_ += static_cast<uint32_t>(n);
    }
    return true;
}

int FdFile::ReadStraight(void *dest, uint32_t size, uint32_t *count) {
    return ReadUntilEnd(dest, size, count, [this](uint8_t *to, uint32_t want, uint32_t done) -> int64_t {
        for (;;) {
            const ssize_t n = pread(fd_, to, want, static_cast<off_t>(pos_ + done));
            if (n < 0 && errno == EINTR) continue;
            return n;
        }
    });
}

int FdFile::Close() {
    if (fd_ < 0) return kHostOk;
    const int r = owned_ ? close(fd_) : 0;
    fd_ = -1;
    return r == 0 ? kHostOk : kHostFail;
}

int MemoryFile::Read(void *dest, uint32_t size, uint32_t *count) {
    const uint64_t left = pos_ < size_ ? size_ - pos_ : 0;
    const uint32_t n = left < size ? static_cast<uint32_t>(left) : size;
    if (n) {
        memcpy(dest, bytes_ + pos_, n);
        PrefetchAfter(bytes_ + pos_, n, size_ - pos_ - n);
    }
    pos_ += n;
    *count = n;
    return kHostOk;
}

} // namespace tgahost

// SPDX-License-Identifier: MIT
// HostFile objects: over an open file descriptor, and over bytes in memory.
// Each begins with the seven operations the filter calls.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "tgafilter.h"

namespace tgahost {

// The folder part of a path: "." when it has none, "/" for the root.
std::string FolderOf(const std::string &path);

// The folder of the running program, from /proc/self/exe; empty if unknown.
std::string ProgramFolder();

class File {
public:
    File(const File &) = delete;
    File &operator=(const File &) = delete;
    virtual ~File() = default;

    HostFile *handle() { return &record_.ops; }
    static File *From(HostFile *file) { return reinterpret_cast<Record *>(file)->self; }

    virtual uint64_t Size() const = 0;
    // A descriptor another process can read the same bytes from at their
    // offsets (pread); -1: none.
    virtual int Descriptor() const { return -1; }
    // The folder that FileOpen kind 9 opens base names in; empty: none.
    const std::string &directory() const { return directory_; }
    void setDirectory(std::string dir) { directory_ = std::move(dir); }
    // Why the last failed read failed ("Input/output error"); empty while
    // none has. The filter takes a failed read as the end of the data, so
    // a host asks here to tell a read error from a file cut short.
    const std::string &readError() const { return readError_; }

protected:
    // What the operations answer; any nonzero status is a failure to the filter.
    static constexpr int kHostOk = 0;
    static constexpr int kHostFail = 1;

    File();
    virtual int Read(void *dest, uint32_t size, uint32_t *count) = 0;
    virtual int Close() = 0;
    // Read's loop for a source that may give fewer bytes than asked:
    // readSome(to, want, done) gives how many came (0: the end, < 0: a
    // failure), done of them read before; stops at `size` or the end, and
    // moves the position past what came, a failure too.
    template <typename ReadSome>
    int ReadUntilEnd(void *dest, uint32_t size, uint32_t *count, ReadSome readSome) {
        auto *out = static_cast<uint8_t *>(dest);
        uint32_t got = 0;
        int status = kHostOk;
        while (got < size) {
            const int64_t n = readSome(out + got, size - got, got);
            if (n < 0) status = kHostFail, NoteReadError();
            if (n <= 0) break;
            got += static_cast<uint32_t>(n);
        }
        pos_ += got;
        *count = got;
        return status;
    }
    // A read failed: errno's reason kept for readError().
    void NoteReadError();
    uint64_t pos_ = 0;
    bool deleteOnClose_ = false; // made by FileOpen: FileClose ends it

private:
    // The filter sees only `ops`; `self` leads the callbacks back here.
    struct Record {
        HostFile ops;
        File *self;
    } record_;
    std::string directory_;
    std::string readError_;

    static int OpClose(HostFile *f);
    static int OpRead(HostFile *f, void *dest, uint32_t size, uint32_t *count);
    static int OpSeek(HostFile *f, int origin, int32_t offset);
    static int OpTell(HostFile *f, uint32_t *pos);
    static int OpOpen(HostFile **out, int kind, const void *spec, int mode);
};

// A file descriptor; closed by FileClose or the destructor if this owns it.
class FdFile : public File {
public:
    // Opens `path` read-only; check ok(). Kind 9 opens look in its folder.
    explicit FdFile(const std::string &path);
    FdFile(int fd, bool owned, std::string directory = {});
    ~FdFile() override;

    bool ok() const { return fd_ >= 0; }
    const std::string &openError() const { return openError_; } // why not ok()
    uint64_t Size() const override;
    int Descriptor() const override { return fd_; }

protected:
    int Read(void *dest, uint32_t size, uint32_t *count) override;
    int Close() override;

private:
    // The filter reads a block at a time; a system call each would cost
    // more than the decode. Short reads come from a window of the file,
    // longer ones straight. The window starts at kFirstWindowBytes, so that
    // a look at the header reads little more than a page, and doubles with
    // each refill up to kWindowBytes.
    static constexpr uint32_t kFirstWindowBytes = 16 * 1024, kWindowBytes = 256 * 1024;
    int ReadStraight(void *dest, uint32_t size, uint32_t *count);
    bool FillWindow(uint32_t atLeast);

    int fd_ = -1;
    bool owned_ = true;
    std::string openError_;
    std::unique_ptr<uint8_t[]> window_;
    uint64_t windowAt_ = 0;    // the file offset of window_[0]
    uint32_t windowBytes_ = 0; // how many of it hold the file's bytes
    uint32_t nextWindowBytes_ = kFirstWindowBytes; // what the next refill reads
};

// Bytes in memory, not copied: they must outlive the file.
class MemoryFile : public File {
public:
    MemoryFile(const uint8_t *bytes, size_t size) : bytes_(bytes), size_(size) {}
    uint64_t Size() const override { return size_; }

protected:
    int Read(void *dest, uint32_t size, uint32_t *count) override;
    int Close() override { return 0; }

private:
    const uint8_t *bytes_;
    size_t size_;
};

} // namespace tgahost

// SPDX-License-Identifier: MIT
#include "input.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "tgahost/decode.h"
#include "tgahost/tga_header.h"
#include "tgapng/own_descriptor.h"

namespace tgaview {

using tgahost::Error;
using tgahost::Fail;
using tgahost::Status;

namespace {

constexpr size_t kChunk = size_t{1} << 20;

// Reads up to `want` more bytes; stops early at the end of the input.
bool ReadUpTo(int fd, uint64_t want, std::vector<uint8_t> *bytes) {
    while (want > 0) {
        const size_t n = static_cast<size_t>(std::min<uint64_t>(want, kChunk));
        const size_t at = bytes->size();
        bytes->resize(at + n);
        const ssize_t got = read(fd, bytes->data() + at, n);
        if (got < 0 && errno == EINTR) {
            bytes->resize(at);
            continue;
        }
        bytes->resize(at + static_cast<size_t>(std::max<ssize_t>(got, 0)));
        if (got < 0) return false;
        if (got == 0) return true;
        want -= static_cast<uint64_t>(got);
    }
    return true;
}

// The most bytes the picture can use: run-length data at its worst spends
// one packet byte on every pixel.
uint64_t MostBytesUsed(const tgahost::TgaHeader &h) {
    const uint64_t pixelBytes = (uint64_t{h.pixelDepth} + 7) / 8;
    return h.pixelDataOffset() + uint64_t{h.width} * h.height * (pixelBytes + 1);
}

Status ReadIntoMemory(int fd, uint64_t maxPixels, Input *out) {
    std::vector<uint8_t> &b = out->bytes;
    if (!ReadUpTo(fd, tga::format::kHeaderBytes, &b)) return Fail(Error::ReadFailed, strerror(errno));
    if (b.size() < tga::format::kHeaderBytes) return Status::Ok(); // the decoder says it is too short
    tgahost::MemoryFile head(b.data(), b.size());
    tgahost::TgaHeader h;
    tgahost::ReadTgaHeader(head.handle(), &h);
    // A header that is none of TARGA's: the decoder says what it is.
    if (!tgahost::KnownImageType(h.imageType) || tgahost::GuessOtherFormat(b.data(), b.size()))
        return Status::Ok();
    if (Status st = tgahost::CheckPixelLimit(h, maxPixels); !st.ok()) return st;
    if (!ReadUpTo(fd, MostBytesUsed(h) - b.size(), &b)) return Fail(Error::ReadFailed, strerror(errno));
    return Status::Ok();
}

} // namespace

Status OpenInput(const std::string &path, uint64_t maxPixels, Input *out) {
    // Standard input, or a descriptor named by its path: read, not reopened.
    const int own = path == kStdinName ? STDIN_FILENO : tgapng::OwnDescriptor(path);
    const bool opened = own < 0;
    const int fd = opened ? open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY) : own;
    if (fd < 0) return Fail(Error::CannotOpen, strerror(errno));
    struct stat st{};
    if (fstat(fd, &st) != 0) {
        const int why = errno;
        if (opened) close(fd);
        return Fail(Error::CannotOpen, strerror(why));
    }
    if (S_ISDIR(st.st_mode)) {
        if (opened) close(fd);
        return Fail(Error::CannotOpen, "it is a folder");
    }
    if (S_ISREG(st.st_mode)) {
        out->id = {st.st_dev, st.st_ino, true};
        const std::string folder = opened ? tgahost::FolderOf(path) : std::string();
        out->file = std::make_unique<tgahost::FdFile>(fd, opened, folder);
        return Status::Ok();
    }
    const Status st2 = ReadIntoMemory(fd, maxPixels, out);
    if (opened) close(fd);
    if (!st2.ok()) return st2;
    out->file = std::make_unique<tgahost::MemoryFile>(out->bytes.data(), out->bytes.size());
    return Status::Ok();
}

} // namespace tgaview

// SPDX-License-Identifier: MIT
// The worker's side: load the filter, give up everything but decoding,
// answer one request, exit. Nothing here trusts the parent less than the
// parent trusts it; the parent checks all of it anyway.
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <new>

#include "messages.h"
#include "seccomp_filter.h"
#include "tgahost/sandbox.h"

extern char **environ;

namespace tgahost::sandbox {

namespace {

constexpr rlim_t kMostDescriptors = 16; // also the most descriptors in flight to the parent

[[noreturn]] void Quit(int status) { _exit(status); }

void Send(const Writer &w, int fd = -1) {
    iovec iov{const_cast<uint8_t *>(w.data()), w.size()};
    msghdr msg{};
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
    if (fd >= 0) {
        msg.msg_control = control;
        msg.msg_controllen = sizeof control;
        cmsghdr *c = CMSG_FIRSTHDR(&msg);
        c->cmsg_level = SOL_SOCKET;
        c->cmsg_type = SCM_RIGHTS;
        c->cmsg_len = CMSG_LEN(sizeof(int));
        memcpy(CMSG_DATA(c), &fd, sizeof fd);
    }
    while (sendmsg(kChannelFd, &msg, MSG_NOSIGNAL) < 0)
        if (errno != EINTR) Quit(1); // the parent is gone
}

void SendFailure(const Status &st) {
    Writer w(Kind::Failed);
    w.U32(static_cast<uint32_t>(st.code)).Text(st.detail);
    Send(w);
}

// The input: a descriptor read at offsets, of the size the parent gave.
class InputFile : public File {
public:
    explicit InputFile(uint64_t size) : size_(size) {}
    uint64_t Size() const override { return size_; }

protected:
    int Read(void *dest, uint32_t size, uint32_t *count) override {
        return ReadUntilEnd(dest, size, count, [this](uint8_t *to, uint32_t want, uint32_t done) -> int64_t {
            for (;;) {
                const ssize_t n = pread(kInputFd, to, want, static_cast<off_t>(pos_ + done));
                if (n < 0 && errno == EINTR) continue;
                return n;
            }
        });
    }
    int Close() override { return kHostOk; }

private:
    uint64_t size_;
};

// Rows into sealed shared memory, a band at a time, to the parent. A band
// is gathered here, then written into a new memfd, sealed and sent: the
// memfd is never mapped, so no page of it is faulted in or freed here, and
// it exists only between its making and its sending.
class ShipSink : public RowSink {
public:
    Status Opened(const ImageInfo &info) override {
        Writer w(Kind::Opened);
        PutInfo(w, info);
        Send(w);
        return Status::Ok();
    }
    Status Palette(const std::vector<RgbaEntry> &entries) override {
        SendPalette(entries);
        return Status::Ok();
    }
    Status Begin(uint32_t width, uint32_t height, uint32_t channels) override {
        stride_ = size_t{width} * channels;
        bandRows_ = static_cast<uint32_t>(std::clamp<size_t>(kBandBytes / std::max<size_t>(stride_, 1), 1, height));
        band_.resize(size_t{bandRows_} * stride_);
        Send(Writer(Kind::Begin).U32(width).U32(height).U32(channels));
        return Status::Ok();
    }
    Status Row(const uint8_t *row) override {
        memcpy(band_.data() + size_t{filled_} * stride_, row, stride_);
        if (++filled_ == bandRows_) return Ship(0);
        return Status::Ok();
    }
    Status Rows(const uint8_t *row, uint32_t count) override {
        if (count == 0) return Status::Ok();
        if (filled_)
            if (Status st = Ship(0); !st.ok()) return st;
        memcpy(band_.data(), row, stride_);
        filled_ = 1;
        return Ship(count);
    }
    Status End() override { return filled_ ? Ship(0) : Status::Ok(); }

    static void SendPalette(const std::vector<RgbaEntry> &entries) {
        // At least one chunk: an empty palette is a palette too.
        const uint32_t total = static_cast<uint32_t>(entries.size());
        uint32_t first = 0;
        do {
            Writer w(Kind::PaletteChunk);
            PutPaletteChunk(w, entries, first, std::min(kPaletteChunkEntries, total - first));
            Send(w);
            first += kPaletteChunkEntries;
        } while (first < total);
    }

private:
    // The band's rows into a new memfd, sealed against every change, sent.
    Status Ship(uint32_t repeat) {
        const int fd = static_cast<int>(syscall(SYS_memfd_create, "tga-rows", MFD_CLOEXEC | MFD_ALLOW_SEALING));
        if (fd < 0) return Fail(Error::NoMemory, "shared memory for rows");
        const size_t bytes = size_t{filled_} * stride_;
        if (!WriteAll(fd, band_.data(), bytes)) {
            close(fd);
            return Fail(Error::NoMemory, "shared memory for rows");
        }
        fcntl(fd, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL);
        if (inFlight_ == kBandsInFlight) WaitForCredit();
        Send(Writer(Kind::Band).U32(filled_).U32(repeat), fd);
        close(fd);
        ++inFlight_;
        filled_ = 0;
        return Status::Ok();
    }
    void WaitForCredit() {
        uint8_t buf[16];
        for (;;) {
            const ssize_t n = read(kChannelFd, buf, sizeof buf);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) Quit(1);
            --inFlight_;
            return;
        }
    }

    size_t stride_ = 0;
    uint32_t bandRows_ = 1, filled_ = 0, inFlight_ = 0;
    std::vector<uint8_t> band_;
};

void SetLimit(int resource, rlim_t value) {
    const rlimit lim{value, value};
    setrlimit(resource, &lim);
}

void SetLimits(uint64_t memoryBytes, uint64_t cpuSeconds) {
    SetLimit(RLIMIT_CORE, 0);
    SetLimit(RLIMIT_NOFILE, kMostDescriptors);
    SetLimit(RLIMIT_CPU, static_cast<rlim_t>(cpuSeconds));
    SetLimit(RLIMIT_FSIZE, static_cast<rlim_t>(memoryBytes)); // a memfd's size too
#if !defined(TGA_SANITIZED_RUNTIME) // shadow memory is terabytes of address space
    SetLimit(RLIMIT_AS, static_cast<rlim_t>(memoryBytes));
    SetLimit(RLIMIT_DATA, static_cast<rlim_t>(memoryBytes));
#endif
}

// A taken-over decoder must not find the parent's secrets in memory.
void WipeEnvironment() {
    for (char **e = environ; e && *e; ++e) memset(*e, 0, strlen(*e));
    clearenv();
}

uint64_t Number(const char *text) {
    char *end = nullptr;
    errno = 0;
    const unsigned long long v = strtoull(text, &end, 10);
    return errno || !end || *end ? 0 : v;
}

int Serve(const Filter &filter) {
    uint8_t buf[kMaxPacket];
    ssize_t n;
    while ((n = read(kChannelFd, buf, sizeof buf)) < 0 && errno == EINTR) {
    }
    if (n <= 0) return 1;
    Reader r(buf, static_cast<size_t>(n));
    uint32_t kind = 0, op = 0;
    uint64_t size = 0, bandBytes = 0;
    uint8_t alpha = 0;
    StreamOptions so;
    if (!r.U32(&kind) || kind != static_cast<uint32_t>(Kind::Request) || !r.U32(&op) || !r.U64(&size) ||
        !r.U64(&so.maxPixels) || !r.U32(&so.firstRow) || !r.U32(&so.endRow) || !r.U64(&bandBytes) ||
        !r.U8(&alpha) || !r.Flag(&so.indices) || !r.U32(&so.layouts) || !r.U64(&so.picturePixels) ||
        !r.Flag(&so.wideIndices) || !r.Flag(&so.indicesOnlyWithAlpha))
        return 1;
    so.bandBytes = static_cast<size_t>(bandBytes);
    so.alpha = alpha ? AlphaChoice::Keep : AlphaChoice::Drop;
    InputFile file(size);
    if (op == static_cast<uint32_t>(Op::Describe) || op == static_cast<uint32_t>(Op::DescribeMeasured)) {
        Description d;
        const Status st = op == static_cast<uint32_t>(Op::Describe) ? tgahost::Describe(filter, file, &d)
                                                                     : tgahost::DescribeMeasured(filter, file, &d);
        if (!st.ok()) {
            SendFailure(st);
            return 0;
        }
        Writer w(Kind::Opened);
        PutInfo(w, d.info);
        Send(w);
        ShipSink::SendPalette(d.palette);
        Writer end(Kind::End);
        end.U64(d.paletteSize);
        PutPixelData(end, d.measured, d.pixelData);
        Send(end);
        return 0;
    }
    ShipSink sink;
    Warnings warnings;
    const Status st = tgahost::StreamRows(filter, file, sink, so, &warnings);
    if (!st.ok()) {
        SendFailure(st);
        return 0;
    }
    Writer w(Kind::End);
    PutWarnings(w, warnings);
    Send(w);
    return 0;
}

} // namespace

int WorkerMain(int argc, char **argv) {
    // Descriptors this process was not meant to have.
    syscall(SYS_close_range, kInputFd + 1, ~0u, 0);
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() == 1) Quit(1); // the parent went before the line above
    prctl(PR_SET_DUMPABLE, 0);
    if (argc != 4) return 2;
    std::unique_ptr<Filter> filter;
    if (const Status st = Filter::Load(argv[1], &filter); !st.ok()) {
        SendFailure(st);
        Quit(0);
    }
    SetLimits(Number(argv[2]), Number(argv[3]));
    WipeEnvironment();
    std::string why;
    if (!InstallWorkerFilter(getpid(), &why)) {
        SendFailure(Fail(Error::SandboxUnavailable, why));
        Quit(0);
    }
    Send(Writer(Kind::Ready));
    int status = 1;
    try {
        status = Serve(*filter);
    } catch (const std::bad_alloc &) {
        SendFailure(Fail(Error::NoMemory, "in the worker"));
        status = 0;
    }
    // No exit handlers: they could make calls the filter forbids.
    Quit(status);
}

} // namespace tgahost::sandbox

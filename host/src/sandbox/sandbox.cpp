// SPDX-License-Identifier: MIT
// The parent's side: start a worker, ask it for one decode, and believe
// nothing it says that the file or the request does not bear out.
#include "tgahost/sandbox.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstring>
#include <thread>

#include "messages.h"
#include "seccomp_filter.h"

// Runs each decode in a worker process of its own and checks its answers against the file and the
// request. StreamRows and the two Describe calls make sure there is a worker to run, then hand
// over to a Session, which starts it, sends one request and reads packets until the end, a failure
// or the time limit. Messages must come in order: ready, opened, palette, begin, bands, end, with
// the rows in sealed shared memory beside the band messages. A Session serves one request; its
// worker is killed afterwards and left to the Reaper.
extern char **environ;

namespace tgahost {

namespace {

using namespace sandbox;
using Clock = std::chrono::steady_clock;

#ifndef TGAHOST_INSTALL_LIBEXECDIR
#define TGAHOST_INSTALL_LIBEXECDIR "/usr/libexec"
#endif
#ifndef TGAHOST_LIBEXECDIR_FROM_BINDIR
// Taken relative to the program's folder: for /opt/x/bin this default leads to /opt/x/libexec.
#define TGAHOST_LIBEXECDIR_FROM_BINDIR "../libexec"
#endif

// The folder of the program or module that holds this code (a Python
// extension, a plugin): its worker lies beside it.
std::string ModuleFolder() {
    // dladdr tells which loaded file an address of this code belongs to. When it cannot, the
    // result is empty and WorkerPaths leaves the module out.
    Dl_info info{};
    if (!dladdr(reinterpret_cast<const void *>(&ProgramFolder), &info) || !info.dli_fname) return {};
    return FolderOf(info.dli_fname);
}

// A descriptor closed when it goes out of scope.
class Fd {
public:
    // Owns the descriptor it is given; -1 stands for none.
    explicit Fd(int fd = -1) : fd_(fd) {}
    ~Fd() { Reset(); }
    Fd(const Fd &) = delete;
    Fd &operator=(const Fd &) = delete;
    // Closes the old descriptor before taking the new one, so it must not be given the one it
    // already holds.
    void Reset(int fd = -1) {
        if (fd_ >= 0) close(fd_);
        fd_ = fd;
    }
    int get() const { return fd_; }

private:
    int fd_;
};

Status Misbehaved(const std::string &what) { return Fail(Error::DecoderMisbehaved, what); }

// What the worker says of itself, fit to show: printable, bounded.
std::string Clean(std::string s) {
    // Bytes of 0x80 and up are replaced whether char is signed or not: they are either below 0x20
    // as negative numbers or above 0x7e.
    for (char &c : s)
        if (c < 0x20 || c > 0x7e) c = '?';
    return s;
}

// The input as a descriptor the worker can read at offsets: the file's
// own, or its bytes copied into sealed shared memory.
int InputDescriptor(File &file, Fd *copy) {
    // This descriptor still belongs to the file; in the other case *copy owns the one returned and
    // must live until the worker has been started.
    if (file.Descriptor() >= 0) return file.Descriptor();
    copy->Reset(static_cast<int>(syscall(SYS_memfd_create, "tga-input", MFD_CLOEXEC | MFD_ALLOW_SEALING)));
    if (copy->get() < 0) return -1;
    HostFile *h = file.handle();
    // The copy has to start at byte 0 wherever earlier reads left the position, because the worker
    // reads at offsets.
    if (h->FileSeek(h, TGA_SEEK_SET, 0) != 0) return -1;
    std::vector<uint8_t> chunk(size_t{1} << 20);
    for (;;) {
        uint32_t got = 0;
        const int st = h->FileRead(h, chunk.data(), static_cast<uint32_t>(chunk.size()), &got);
        // Written before the read's status is looked at, so bytes that came with a short or failed
        // last read are kept.
        if (!WriteAll(copy->get(), chunk.data(), got)) return -1;
        if (st != 0 || got < chunk.size()) break;
    }
    // Fixes content and size before the worker gets the descriptor, and the last seal keeps the
    // set of seals itself from changing.
    fcntl(copy->get(), F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL);
    return copy->get();
}

// One worker, one request.
class Session {
public:
    // Options, paths and reaper are kept by reference and must outlive the session.
    Session(const SandboxOptions &o, const std::string &worker, const std::string &filterPath,
            Sandbox::Reaper &reaper)
        : o_(o), worker_(worker), filterPath_(filterPath), reaper_(reaper) {}
    // Done with: killed, and reaped while the next decode goes on.
    ~Session() {
        // No worker was started, or it has already been waited for. Calling kill with -1 would
        // signal every process this one may signal.
        if (pid_ < 0) return;
        kill(pid_, SIGKILL);
        reaper_.Add(pid_);
    }

    Status Run(Op op, File &file, RowSink *sink, Description *description, const StreamOptions &so,
               Warnings *warnings);

private:
    Status Start(int input);
    // The next packet, with at most one descriptor beside it; false at the
    // end of the channel, or with *st set on a failure.
    bool Receive(std::vector<uint8_t> *packet, Fd *fd, Status *st);
    Status WhyItEnded(); // once the channel has ended before the answer
    Status HowItEnded(); // the same, whenever it ended
    Status Rows(const uint8_t *p, uint32_t rows, uint32_t repeat, RowSink &sink);
    Status Band(Reader &r, Fd &fd, RowSink &sink);
    Status Palette(Reader &r, std::vector<RgbaEntry> *palette, uint32_t *total, bool begun);
    Status ItFailed(Reader &r);
    void Kill();

    const SandboxOptions &o_;
    const std::string &worker_, &filterPath_;
    Sandbox::Reaper &reaper_;
    pid_t pid_ = -1;
    Fd channel_;
    bool timedOut_ = false;
    bool ready_ = false; // it has said it is locked in
    // Time spent waiting for the worker, summed over all packets. Time the sink takes for its rows
    // is not charged to the decoder.
    Clock::duration waited_{};

    // What the request allows.
    TgaHeader header_{};
    bool haveHeader_ = false;
    uint32_t width_ = 0, rowsWanted_ = 0, rowsGot_ = 0, channels_ = 0;
    size_t stride_ = 0;
    // A member, so that its storage is used again from band to band.
    std::vector<uint8_t> band_; // the rows of the band being delivered
};

// Leaves the worker running with its end of the channel and the input at fixed descriptor numbers.
// On failure pid_ stays -1 and there is nothing to kill.
Status Session::Start(int input) {
    int pair[2];
    // SOCK_SEQPACKET keeps message boundaries, so one receive gives one message, and it reports
    // the end once the other side is closed.
    if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair) != 0)
        return Fail(Error::SandboxUnavailable, std::string("socketpair: ") + strerror(errno));
    channel_.Reset(pair[0]);
    // Closed when Start returns. If the parent kept this end open, the channel would not end with
    // the worker.
    Fd theirs(pair[1]);
    // Above the numbers the worker gets them at, so that no dup2 below
    // overwrites the other's source.
    Fd high1(fcntl(theirs.get(), F_DUPFD_CLOEXEC, 10)), high2(fcntl(input, F_DUPFD_CLOEXEC, 10));
    if (high1.get() < 0 || high2.get() < 0)
        return Fail(Error::SandboxUnavailable, std::string("descriptors: ") + strerror(errno));
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // dup2 clears the close-on-exec flag on the new number, so these two survive into the worker
    // while their sources do not.
    posix_spawn_file_actions_adddup2(&actions, high1.get(), kChannelFd);
    posix_spawn_file_actions_adddup2(&actions, high2.get(), kInputFd);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    // Signals the host blocks or ignores would otherwise stay so in the worker; it starts with
    // none blocked and default handling.
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &all);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    const double seconds = std::max(o_.timeLimitSeconds, 0.0);
    const std::string memory = std::to_string(o_.memoryLimitBytes);
    // Whole seconds, rounded up with one added: 2.5 gives 4. The processor limit thus lies above
    // the limit on waiting, and is 1 even when that is 0.
    const std::string cpu = std::to_string(static_cast<uint64_t>(std::ceil(seconds)) + 1);
    // The worker takes its arguments by position: filter path, memory in bytes, processor seconds.
    // The strings above must live until the spawn returns.
    std::vector<char *> argv{const_cast<char *>(worker_.c_str()), const_cast<char *>(filterPath_.c_str()),
                             const_cast<char *>(memory.c_str()), const_cast<char *>(cpu.c_str()), nullptr};
    const int err = posix_spawn(&pid_, worker_.c_str(), &actions, &attr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    // posix_spawn returns the error number itself, so errno is not used here.
    if (err != 0) {
        // After a failed spawn the value of pid_ is unspecified, and the destructor would act on
        // it.
        pid_ = -1;
        return Fail(Error::SandboxUnavailable, worker_ + ": " + strerror(err));
    }
    return Status::Ok();
}

// Waits for the process at once, unlike the destructor, and clears pid_ so that a number the
// system may hand out again is not signalled later.
void Session::Kill() {
    if (pid_ < 0) return;
    kill(pid_, SIGKILL);
    while (waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
    }
    pid_ = -1;
}

// Waits for the channel within what is left of the time limit, then takes one packet and its
// descriptors. False with *st still ok means the channel ended or time ran out, and Run then asks
// WhyItEnded for the reason.
bool Session::Receive(std::vector<uint8_t> *packet, Fd *fd, Status *st) {
    using std::chrono::duration_cast;
    using std::chrono::milliseconds;
    const auto limit = std::chrono::duration<double>(std::max(o_.timeLimitSeconds, 0.0));
    for (;;) {
        // May be negative once the limit is passed. It is clamped to 0, so a packet that is
        // already waiting is still taken.
        const auto left = duration_cast<milliseconds>(limit - waited_).count();
        pollfd p{channel_.get(), POLLIN, 0};
        const auto t0 = Clock::now();
        const int n = poll(&p, 1, static_cast<int>(std::clamp<long long>(left, 0, INT_MAX)));
        // Counted before the result is looked at, so a stream of interrupting signals cannot
        // stretch the limit.
        waited_ += Clock::now() - t0;
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            *st = Fail(Error::SandboxUnavailable, std::string("poll: ") + strerror(errno));
            return false;
        }
        if (n == 0) {
            // Tells HowItEnded that this process ended the worker; by signal alone it would look
            // like a crash.
            timedOut_ = true;
            Kill();
            return false;
        }
        break;
    }
    packet->resize(kMaxPacket);
    iovec iov{packet->data(), packet->size()};
    // Room for four descriptors though one is the most allowed, so that a second one is seen and
    // closed here.
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int) * 4)];
    msghdr msg{};
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    msg.msg_control = control;
    msg.msg_controllen = sizeof control;
    ssize_t n;
    // A worker that ends with a credit unread leaves ECONNRESET, told once,
    // ahead of what it sent before.
    while ((n = recvmsg(channel_.get(), &msg, MSG_CMSG_CLOEXEC | MSG_DONTWAIT)) < 0 &&
           (errno == EINTR || errno == ECONNRESET)) {
    }
    // poll can wake for a pending error that the loop above has used up, with no packet behind it.
    // Waiting starts again, with the time already spent still counted.
    if (n < 0 && errno == EAGAIN) return Receive(packet, fd, st);
    int fds = 0;
    for (cmsghdr *c = CMSG_FIRSTHDR(&msg); n >= 0 && c; c = CMSG_NXTHDR(&msg, c)) {
        if (c->cmsg_level != SOL_SOCKET || c->cmsg_type != SCM_RIGHTS) continue;
        // The length covers the header too: with two 4-byte descriptors, 8 bytes remain after it,
        // which gives 2.
        const size_t count = (c->cmsg_len - CMSG_LEN(0)) / sizeof(int);
        for (size_t i = 0; i < count; ++i, ++fds) {
            int got;
            memcpy(&got, CMSG_DATA(c) + i * sizeof(int), sizeof got);
            // Every descriptor that arrives is open in this process from now on. The first goes to
            // the caller and the rest are closed, or they would pile up over a decode.
            if (fds == 0) fd->Reset(got);
            else close(got);
        }
    }
    // Checked after the descriptors have been taken in hand. Zero is the end of the channel.
    if (n <= 0) return false;
    // A truncated packet must not be parsed: its first fields could look complete.
    if (fds > 1 || (msg.msg_flags & (MSG_TRUNC | MSG_CTRUNC))) {
        *st = Misbehaved("it sent a message larger than any it may send");
        return false;
    }
    packet->resize(static_cast<size_t>(n));
    return true;
}

// sigabbrev_np gives the name without its prefix, such as SEGV, and null for a number it does not
// know.
std::string SignalName(int sig) {
    const char *abbrev = sigabbrev_np(sig);
    return abbrev ? std::string("SIG") + abbrev : "signal " + std::to_string(sig);
}

Status Session::WhyItEnded() {
    const Status why = HowItEnded();
    // Before it was locked in, the filter had not seen the file: the
    // worker could not start (a program that will not run here, an
    // emulator's exit status 127) or not load its filter.
    if (!ready_ && why.code == Error::DecoderStopped)
        return Fail(Error::SandboxUnavailable, "the decode worker " + worker_ + " did not start: " + why.detail);
    return why;
}

Status Session::HowItEnded() {
    const double seconds = o_.timeLimitSeconds;
    char limit[32];
    snprintf(limit, sizeof limit, "%g s", seconds);
    if (timedOut_)
        return Fail(Error::DecoderStopped, std::string("the decoder was still at work after the time limit of ") +
                                               limit + " and was killed");
    // The channel is closed: the worker is ending or has ended. One that
    // lingers has until the rest of its time.
    int status = 0;
    pid_t done = 0;
    // Looks once a millisecond instead of blocking, so a worker that closed its channel but lives
    // on is still held to the limit.
    while (pid_ >= 0 && (done = waitpid(pid_, &status, WNOHANG)) == 0) {
        if (waited_ >= std::chrono::duration<double>(seconds)) {
            timedOut_ = true;
            Kill();
            // Calls itself once at most, since timedOut_ is now set and answers at the top.
            return HowItEnded();
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        waited_ += std::chrono::milliseconds(1);
    }
    // waitpid has dealt with the process, so the destructor must not signal its number.
    pid_ = -1;
    // waitpid can fail when the host ignores SIGCHLD, as the system then discards the exit status.
    if (done < 0) return Fail(Error::DecoderStopped, "the decoder ended without an answer");
    if (WIFSIGNALED(status)) {
        const int sig = WTERMSIG(status);
        // The kernel raises this signal when a seccomp filter kills a process for a call.
        if (sig == SIGSYS)
            return Fail(Error::DecoderStopped,
                        "the decoder made a system call outside the sandbox's allow-list and was killed");
        // Raised when a process reaches its soft limit on processor time.
        if (sig == SIGXCPU)
            return Fail(Error::DecoderStopped,
                        std::string("the decoder used more processor time than the limit of ") + limit + " allows");
        if (sig == SIGXFSZ)
            return Fail(Error::DecoderStopped, "the decoder made shared memory larger than its memory limit");
        return Fail(Error::DecoderStopped, "the decoder crashed (" + SignalName(sig) + ")");
    }
    return Fail(Error::DecoderStopped,
                "the decoder ended without an answer (exit status " + std::to_string(WEXITSTATUS(status)) + ")");
}

// The code is checked against the known range before the cast, and the text is made printable
// before it goes into a message.
Status Session::ItFailed(Reader &r) {
    uint32_t code = 0;
    std::string detail;
    if (!r.U32(&code) || !r.Text(&detail) || !r.done() || code == 0 ||
        code > static_cast<uint32_t>(kLastError))
        return Misbehaved("it sent a failure that names no error");
    Status st = Fail(static_cast<Error>(code), Clean(detail));
    // Shifting by 20 turns bytes into MiB: 536870912 is shown as 512.
    if (st.code == Error::NoMemory)
        st.detail += " (the sandbox caps the decoder's memory at " +
                     std::to_string(o_.memoryLimitBytes >> 20) + " MiB)";
    return st;
}

Status Session::Palette(Reader &r, std::vector<RgbaEntry> *palette, uint32_t *total, bool begun) {
    // No file names more entries than its map's first index and length allow.
    constexpr uint32_t kMostEntries = 2 * 65536;
    uint32_t all = 0, first = 0, count = 0;
    // A chunk must start where the last one stopped, repeat the same total and stay within it.
    // With 200 of 300 entries here, the next must start at 200 and bring 1 to 100. A chunk of no
    // entries is accepted for an empty palette alone.
    if (!r.U32(&all) || !r.U32(&first) || !r.U32(&count) || all > kMostEntries || first != palette->size() ||
        count > kPaletteChunkEntries || count > all - first || (count == 0 && all != 0) ||
        (begun && all != *total))
        return Misbehaved("it sent a palette out of order or too large");
    *total = all;
    for (uint32_t i = 0; i < count; ++i) {
        RgbaEntry e;
        for (int &c : e) {
            int16_t v;
            // -1 stands for no colour; other values must fit a byte.
            if (!r.I16(&v) || v < -1 || v > 255) return Misbehaved("it sent a palette entry out of range");
            c = v;
        }
        // An entry is wholly a colour or wholly none: if its first component is -1, the others
        // must be too.
        const bool none = e[0] < 0;
        if (std::any_of(e.begin(), e.end(), [&](int c) { return (c < 0) != none; }))
            return Misbehaved("it sent a palette entry out of range");
        palette->push_back(e);
    }
    return r.done() ? Status::Ok() : Misbehaved("it sent a palette entry out of range");
}

// With repeat set, p holds one row that stands for that many equal ones, and the sink gets it in
// one call. Otherwise the rows lie stride_ bytes apart and the first refusal by the sink stops
// them.
Status Session::Rows(const uint8_t *p, uint32_t rows, uint32_t repeat, RowSink &sink) {
    if (repeat) return sink.Rows(p, repeat);
    for (uint32_t i = 0; i < rows; ++i)
        if (Status st = sink.Row(p + size_t{i} * stride_); !st.ok()) return st;
    return Status::Ok();
}

// Takes one band: checks its counts, its seals and its size, copies it, hands it to the sink and
// returns a credit. The checks come before the copy, so band_ grows no larger than kMostBandBytes.
Status Session::Band(Reader &r, Fd &fd, RowSink &sink) {
    uint32_t rows = 0, repeat = 0;
    if (!r.U32(&rows) || !r.U32(&repeat) || !r.done() || fd.get() < 0 || rows == 0 || (repeat && rows != 1))
        return Misbehaved("it sent rows without their shared memory");
    if (uint64_t{rows} * stride_ > kMostBandBytes) return Misbehaved("it sent a band larger than any it may send");
    // One row with a repeat of 50 counts as 50 rows towards the picture, though it takes a single
    // stride of memory.
    const uint64_t count = repeat ? repeat : rows;
    // This check keeps rowsGot_ at or below rowsWanted_, so the subtraction cannot wrap round.
    if (count > rowsWanted_ - rowsGot_)
        return Misbehaved("it sent " + std::to_string(rowsGot_ + count) + " rows where " +
                          std::to_string(rowsWanted_) + " were asked for");
    // Sealed: no one can write it or cut it short while it is read here.
    const int seals = fcntl(fd.get(), F_GET_SEALS);
    // Both seals are needed, whatever others are set: one holds the bytes still, the other the
    // length. They are tested before fstat, so the size found there cannot shrink afterwards.
    if (seals < 0 || (seals & (F_SEAL_WRITE | F_SEAL_SHRINK)) != (F_SEAL_WRITE | F_SEAL_SHRINK))
        return Misbehaved("it sent rows in shared memory that it could still write to");
    const size_t bytes = size_t{rows} * stride_;
    struct stat st{};
    if (fstat(fd.get(), &st) != 0 || st.st_size < 0 || static_cast<uint64_t>(st.st_size) < bytes)
        return Misbehaved("it sent rows in shared memory smaller than the rows");
    // Read, not mapped: a copy into memory used again costs less than
    // mapping fresh pages and unmapping them, band after band.
    band_.resize(bytes);
    for (size_t at = 0; at < bytes;) {
        // Reads at explicit offsets, because the file position is shared with the worker's
        // descriptor.
        const ssize_t n = pread(fd.get(), band_.data() + at, bytes - at, static_cast<off_t>(at));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return Misbehaved("it sent rows in shared memory smaller than the rows");
        at += static_cast<size_t>(n);
    }
    // Lets go of the shared memory before the sink runs, which may take long.
    fd.Reset();
    const Status delivered = Rows(band_.data(), rows, repeat, sink);
    rowsGot_ += static_cast<uint32_t>(count);
    if (!delivered.ok()) return delivered;
    // Sent after the sink has taken the rows, one for each band, so credits follow the pace of
    // delivery.
    const Writer credit(Kind::Credit);
    // Neither blocks nor raises SIGPIPE. If the worker has gone, the next Receive finds out.
    send(channel_.get(), credit.data(), credit.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    return Status::Ok();
}

// Sends the request, then answers each packet according to what has come before it. Any message
// out of turn ends the decode with an error, and the session's destructor deals with the worker.
// The sink is called when streaming alone and is null otherwise; describing fills *description at
// the end instead.
Status Session::Run(Op op, File &file, RowSink *sink, Description *description, const StreamOptions &so,
                    Warnings *warnings) {
    const uint64_t size = file.Size();
    // Header and extension area are read here as well, to have something of the parent's own to
    // compare the worker's description with.
    haveHeader_ = ReadTgaHeader(file.handle(), &header_);
    const ExtensionArea area = ReadExtensionArea(file.handle(), size);
    Fd copy;
    const int input = InputDescriptor(file, &copy);
    if (input < 0) return Fail(Error::CannotOpen, std::string("cannot hand the file to the decoder: ") + strerror(errno));
    if (Status st = Start(input); !st.ok()) return st;
    // The worker has its own descriptor by now, so the parent's hold on the copy can go. It does
    // nothing if the file's own descriptor was used.
    copy.Reset();
    Writer req(Kind::Request);
    // The fields have no tags: their order and widths are what the worker reads by.
    req.U32(static_cast<uint32_t>(op)).U64(size).U64(so.maxPixels).U32(so.firstRow).U32(so.endRow);
    req.U64(so.bandBytes).U8(so.alpha == AlphaChoice::Keep).U8(so.indices).U32(so.layouts).U64(so.picturePixels);
    req.U8(so.wideIndices).U8(so.indicesOnlyWithAlpha);
    // A worker gone already has said why, or its end says it.
    send(channel_.get(), req.data(), req.size(), MSG_NOSIGNAL);

    const bool streaming = op == Op::StreamRows;
    bool opened = false, begun = false;
    std::vector<RgbaEntry> palette;
    uint32_t paletteTotal = 0;
    bool paletteBegun = false;
    ImageInfo info;
    std::vector<uint8_t> packet;
    for (;;) {
        // New for each packet, so a descriptor that came with a message that needs none is closed
        // at the end of the turn.
        Fd fd;
        Status st;
        if (!Receive(&packet, &fd, &st)) return st.ok() ? WhyItEnded() : st;
        Reader r(packet.data(), packet.size());
        uint32_t kind = 0;
        r.U32(&kind);
        // True before a first chunk as well, since not every picture has a palette to send.
        const bool paletteDone = !paletteBegun || palette.size() == paletteTotal;
        // Before it is ready, a worker can do no more than say so or report a failure.
        if (!ready_ && kind != static_cast<uint32_t>(Kind::Ready) && kind != static_cast<uint32_t>(Kind::Failed))
            return Misbehaved("it sent rows before it was locked in");
        switch (static_cast<Kind>(kind)) {
        case Kind::Ready:
            if (ready_ || !r.done()) return Misbehaved("it said twice that it was locked in");
            ready_ = true;
            break;
        case Kind::Failed: return ItFailed(r);
        case Kind::Opened: {
            if (opened || !haveHeader_ || !GetInfo(r, &info) || !r.done())
                return Misbehaved("it described the file twice, or in a way that cannot be read");
            // Where the palette's entries decide about alpha, two answers can be right, and header
            // and extension area cannot tell which; either is accepted. In other cases there is
            // one right answer.
            const bool alphaOk = info.alpha == DecideAlpha(header_, area) ||
                                 (EntriesDecideAlpha(header_) && info.alpha == DecideAlpha(header_, area, true));
            // Sizes for the rows are later taken from header_, so the description has to agree
            // with it first.
            if (info.file != header_ || info.fileSize != size || info.bitmap.width != header_.width ||
                info.bitmap.height != header_.height || !alphaOk)
                return Misbehaved("it described a picture other than the file's");
            opened = true;
            if (streaming && !(st = sink->Opened(info)).ok()) return st;
            break;
        }
        case Kind::PaletteChunk:
            // A palette belongs between the description and the first rows. When streaming it is
            // sent just for requests that allow indices, as other rows carry their colours.
            if (!opened || begun || (streaming && !so.indices))
                return Misbehaved("it sent a palette where none was due");
            // Needed for an empty palette: its total of 0 is reached by the first chunk, and a
            // second one would otherwise pass.
            if (paletteBegun && palette.size() == paletteTotal)
                return Misbehaved("it sent a palette out of order or too large");
            if (!(st = Palette(r, &palette, &paletteTotal, paletteBegun)).ok()) return st;
            paletteBegun = true;
            // The sink gets the palette once, when its last chunk is in.
            if (streaming && palette.size() == paletteTotal && !(st = sink->Palette(palette)).ok()) return st;
            break;
        case Kind::Begin: {
            uint32_t w = 0, h = 0, c = 0;
            // A request may name an end past the picture: endRow 500 in a file of 200 rows means
            // 200.
            const uint32_t end = std::min<uint32_t>(so.endRow, header_.height);
            const bool alphaAllowed = so.alpha == AlphaChoice::Keep && info.alpha.hasAlpha;
            const bool read = r.U32(&w) && r.U32(&h) && r.U32(&c) && r.done();
            // The channels of some layout the file's rows may come in, widened as the request allows.
            bool channelsOk = so.indices && (c == 1 || (so.wideIndices && c == 2));
            // Tries each layout of a file's own rows, where an even count includes alpha, and asks
            // ChannelsFor what this request turns it into. With alpha dropped and a host that
            // takes RGBA alone, 1 and 3 both lead to 4, so 4 is the count accepted.
            for (uint32_t own = 1; own <= 4; ++own)
                if ((own % 2 == 1 || alphaAllowed) && ChannelsFor(own, so.layouts) == c) channelsOk = true;
            // firstRow is compared with end before the subtraction, which would wrap round if it
            // lay beyond.
            if (!streaming || !opened || begun || !paletteDone || !read || w != header_.width || so.firstRow >= end ||
                h != end - so.firstRow || !channelsOk)
                return Misbehaved("it began rows of " + std::to_string(w) + " x " + std::to_string(h) + " x " +
                                  std::to_string(c) + " channels, a shape other than the one asked for");
            // Set along with the sizes that Band checks against; band messages are refused until
            // then.
            begun = true;
            width_ = w;
            rowsWanted_ = h;
            channels_ = c;
            stride_ = size_t{w} * c;
            if (!(st = sink->Begin(w, h, c)).ok()) return st;
            break;
        }
        case Kind::Band:
            if (!begun) return Misbehaved("it sent rows before their shape");
            if (!(st = Band(r, fd, *sink)).ok()) return st;
            break;
        case Kind::End: {
            if (!streaming) {
                uint64_t paletteSize = 0;
                Description d;
                // The palette must be whole and as long as the worker says, and the pixel data
                // cannot hold more bytes than the file has.
                if (!opened || !paletteDone || !r.U64(&paletteSize) || !GetPixelData(r, &d.measured, &d.pixelData) ||
                    !r.done() || paletteSize != palette.size() || d.pixelData.present > size)
                    return Misbehaved("it ended its description before it was complete");
                d.info = info;
                d.paletteSize = static_cast<size_t>(paletteSize);
                d.palette = std::move(palette);
                *description = std::move(d);
                return Status::Ok();
            }
            Warnings w;
            // A short picture is an error even when the worker says it has finished, so the sink's
            // End is reached with all the rows delivered.
            if (!begun || !GetWarnings(r, &w) || !r.done() || rowsGot_ != rowsWanted_ || w.rowsCopied > rowsWanted_)
                return Misbehaved("it said it was done after " + std::to_string(rowsGot_) + " of " +
                                  std::to_string(rowsWanted_) + " rows");
            // The caller may pass null when it does not want them.
            if (warnings) *warnings = w;
            return sink->End();
        }
        default: return Misbehaved("it sent a message of no known kind");
        }
    }
}

bool Executable(const std::string &path) { return !path.empty() && access(path.c_str(), X_OK) == 0; }

} // namespace

// Lists the places in order of preference; the constructor takes the first with a program that can
// be run. A place whose folder is unknown is left out.
std::vector<std::string> WorkerPaths(const Filter &filter) {
    std::vector<std::string> paths;
    // Named: that one and no other.
    if (const char *chosen = getenv(kWorkerVariable); chosen && *chosen) return {chosen};
    if (!filter.path().empty()) paths.push_back(FolderOf(filter.path()) + "/" + kWorkerName);
    const std::string program = ProgramFolder(), module = ModuleFolder();
    // For a plain program both folders are the same, and the path is listed once, below.
    if (!module.empty() && module != program) paths.push_back(module + "/" + kWorkerName);
    if (!program.empty()) {
        paths.push_back(program + "/" + kWorkerName);
        // An install moved as a whole: its libexec folder beside the program's.
        paths.push_back(program + "/" TGAHOST_LIBEXECDIR_FROM_BINDIR "/tgafilter/" + kWorkerName);
    }
    paths.push_back(std::string(TGAHOST_INSTALL_LIBEXECDIR) + "/tgafilter/" + kWorkerName);
    // A program or module of a build tree: that tree's worker, beside its filter.
    for (const std::string &folder : {program, module})
        if (std::string built = Filter::BuildTreeFilter(folder); !built.empty())
            paths.push_back(FolderOf(built) + "/" + kWorkerName);
    return paths;
}

Sandbox::Sandbox(const Filter &filter, SandboxOptions options) : filter_(filter), options_(std::move(options)) {
    if (!options_.worker.empty()) {
        // A worker named in the options is taken without a look; Unavailable checks it at each
        // decode.
        worker_ = options_.worker;
        return;
    }
    const std::vector<std::string> paths = WorkerPaths(filter_);
    // Kept even if it cannot be run, so that the error names this path. If several are listed and
    // none can be run, worker_ stays empty and the error lists them all.
    if (paths.size() == 1) worker_ = paths[0]; // named: its failure to start is the message
    for (const std::string &p : paths)
        if (Executable(p)) {
            worker_ = p;
            return;
        }
}

Sandbox::~Sandbox() = default;

// Blocks until each remaining worker is gone, so none is left as a zombie. Session sent each a
// SIGKILL before adding it.
Sandbox::Reaper::~Reaper() {
    for (const int pid : pids_)
        while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
        }
}

// Clears out the ended ones first, so the list does not grow with the number of decodes. The lock
// is there because decodes on several threads may share one reaper.
void Sandbox::Reaper::Add(int pid) {
    std::lock_guard<std::mutex> lock(m_);
    ReapEnded();
    pids_.push_back(pid);
}

// The caller holds the lock. A result of 0 means the process is still ending and stays listed; its
// own number means it is now reaped, and -1 that there is nothing to wait for, so both are
// dropped.
void Sandbox::Reaper::ReapEnded() {
    std::erase_if(pids_, [](int pid) { return waitpid(pid, nullptr, WNOHANG) != 0; });
}

namespace {
// Asked before each decode and not just once, so a worker removed since the constructor ran is
// reported with its path.
Status Unavailable(const Filter &filter, const std::string &worker) {
    if (filter.path().empty())
        return Fail(Error::SandboxUnavailable, "a filter linked into the program cannot be loaded by a worker");
    if (worker.empty()) {
        std::string where;
        for (const std::string &p : WorkerPaths(filter)) where += " " + p;
        return Fail(Error::SandboxUnavailable, std::string("no ") + kWorkerName + " at" + where);
    }
    if (!Executable(worker)) return Fail(Error::SandboxUnavailable, "no program to run at " + worker);
    return Status::Ok();
}
} // namespace

// The session lives for this one call. Its destructor runs after the result is known and stops the
// worker on success as on failure.
Status Sandbox::StreamRows(File &file, RowSink &sink, const StreamOptions &options, Warnings *warnings) const {
    if (Status st = Unavailable(filter_, worker_); !st.ok()) return st;
    Session s(options_, worker_, filter_.path(), reaper_);
    return s.Run(Op::StreamRows, file, &sink, nullptr, options, warnings);
}

// Default stream options fill the request's row and layout fields, and no warnings are collected.
Status Sandbox::Describe(File &file, Description *out) const {
    if (Status st = Unavailable(filter_, worker_); !st.ok()) return st;
    Session s(options_, worker_, filter_.path(), reaper_);
    return s.Run(Op::Describe, file, nullptr, out, StreamOptions{}, nullptr);
}

// Differs from Describe in the operation sent; the answer takes the same path through Run and says
// itself whether the pixel data was measured.
Status Sandbox::DescribeMeasured(File &file, Description *out) const {
    if (Status st = Unavailable(filter_, worker_); !st.ok()) return st;
    Session s(options_, worker_, filter_.path(), reaper_);
    return s.Run(Op::DescribeMeasured, file, nullptr, out, StreamOptions{}, nullptr);
}

} // namespace tgahost

// SPDX-License-Identifier: MIT
// The sandboxed decode against the decode in this process, on every file
// of both corpora and the fuzz crashers, in every order, alpha choice,
// index mode and row range; and the seccomp program, run here call by call
// on this build's architecture (an emulated one too, where the kernel's
// own filter cannot be).
#include <linux/audit.h>
#include <linux/seccomp.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "../../host/src/sandbox/seccomp_filter.h"
#include "corpus_test.h"
#include "host_fixture.h"
#include "tgahost/sandbox.h"

namespace hosttest {
namespace {

using tgahost::AlphaChoice;

// What one decode left behind. Each comparison fills two of these, one in this process and one
// through the sandbox, and hands them to ExpectSame.
struct Outcome {
    tgahost::Status status;
    CollectRows rows;
    tgahost::Warnings warnings;
};

// One way to decode a file, turned into stream options by OptionsFor. The name ends up in the
// failure message, and an entry that leaves out layouts gets kAnyLayout.
struct Choice {
    const char *name;
    AlphaChoice alpha;
    bool indices;
    bool innerRows; // rows 1 to height - 1, where there are three or more
    size_t bandBytes;
    uint32_t layouts = tgahost::kAnyLayout;
};
const Choice kChoices[] = {
    {"drop", AlphaChoice::Drop, false, false, tgahost::kDefaultBandBytes},
    {"keep, small bands", AlphaChoice::Keep, false, false, 64},
    {"keep, indices", AlphaChoice::Keep, true, false, tgahost::kDefaultBandBytes},
    {"drop, inner rows, small bands", AlphaChoice::Drop, false, true, 64},
    {"keep, indices, inner rows", AlphaChoice::Keep, true, true, 200},
    {"keep, RGBA alone", AlphaChoice::Keep, false, false, tgahost::kDefaultBandBytes, tgahost::kRgbaLayout},
    {"drop, colour layouts", AlphaChoice::Drop, false, true, 64, tgahost::kColourLayouts},
};

tgahost::StreamOptions OptionsFor(const Choice &c, const std::vector<uint8_t> &bytes) {
    tgahost::StreamOptions o;
    o.alpha = c.alpha;
    o.indices = c.indices;
    o.bandBytes = c.bandBytes;
    o.layouts = c.layouts;
    // The height is the little-endian pair at bytes 14 and 15 of the 18-byte TGA header: 0x80,
    // 0x00 is 128. A file too short for a header counts as height 0, so it keeps the default row
    // range and is still decoded, to compare how both sides fail.
    const uint32_t height = bytes.size() >= 18 ? uint32_t{bytes[14]} | uint32_t{bytes[15]} << 8 : 0;
    // A height of 3 gives firstRow 1 and endRow 2, a single row. A height of 2 would give 1 and 1,
    // an empty range, so smaller pictures are decoded whole.
    if (c.innerRows && height >= 3) {
        o.firstRow = 1;
        o.endRow = height - 1;
    }
    return o;
}

// Everything is compared even when both decodes failed: the rows delivered before the error, the
// palettes and the warnings must agree as well as the code and its detail. These are EXPECTs, so
// one mismatch does not hide the next.
void ExpectSame(const Outcome &here, const Outcome &there, const std::string &what) {
    EXPECT_EQ(here.status.code, there.status.code) << what << ": " << here.status.Message() << " | "
                                                   << there.status.Message();
    EXPECT_EQ(here.status.detail, there.status.detail) << what;
    const Picture &a = here.rows.picture, &b = there.rows.picture;
    EXPECT_EQ(a.width, b.width) << what;
    EXPECT_EQ(a.height, b.height) << what;
    EXPECT_EQ(a.channels, b.channels) << what;
    // Compared as a bool, so that a mismatch does not print both pixel buffers.
    EXPECT_TRUE(a.pixels == b.pixels) << what << ": the pixels differ";
    EXPECT_EQ(here.rows.palettes, there.rows.palettes) << what;
    EXPECT_EQ(here.rows.ended, there.rows.ended) << what;
    const tgahost::Warnings &x = here.warnings, &y = there.warnings;
    EXPECT_EQ(x.dataEndedEarly, y.dataEndedEarly) << what;
    EXPECT_EQ(x.endPosition, y.endPosition) << what;
    EXPECT_EQ(x.badIndices, y.badIndices) << what;
    EXPECT_EQ(x.rowsCopied, y.rowsCopied) << what;
    EXPECT_EQ(x.rowsFromFile, y.rowsFromFile) << what;
    EXPECT_EQ(x.height, y.height) << what;
}

class SandboxTest : public HostTest {
protected:
    // Each test gets a new Sandbox, and all the decodes within that test go through the same one.
    void SetUp() override { sandbox_ = std::make_unique<tgahost::Sandbox>(filter(), Options()); }
    static tgahost::SandboxOptions Options() {
        tgahost::SandboxOptions o;
#ifdef TGA_EMULATED_WORKER
        o.worker = TGA_EMULATED_WORKER;
#endif
        return o;
    }
    // Skips, with the reason, where this kernel (or emulator) cannot lock a
    // worker in: there every sandboxed decode says so, and nothing else is
    // to be compared.
    bool Unavailable(const tgahost::Status &st) {
        // Only records the reason. GTEST_SKIP returns from the function it stands in, so inside a
        // helper it would leave the test body running; the tests look at reason_ after each
        // Compare and skip there.
        if (st.code != tgahost::Error::SandboxUnavailable) return false;
        reason_ = st.Message();
        return true;
    }
    // Decodes the bytes once per choice on each side, then describes them with and without
    // measuring. Each side reads through a MemoryFile of its own, so nothing one does to its file
    // object can affect the other.
    void Compare(const std::vector<uint8_t> &bytes, const std::string &name) {
        for (const Choice &c : kChoices) {
            const tgahost::StreamOptions o = OptionsFor(c, bytes);
            Outcome here, there;
            tgahost::MemoryFile a(bytes.data(), bytes.size()), b(bytes.data(), bytes.size());
            here.status = tgahost::StreamRows(filter(), a, here.rows, o, &here.warnings);
            there.status = sandbox_->StreamRows(b, there.rows, o, &there.warnings);
            // Must come before ExpectSame: an unavailable sandbox would otherwise be reported as a
            // difference in status for every file.
            if (Unavailable(there.status)) return;
            ExpectSame(here, there, name + " (" + c.name + ")");
        }
        for (const bool measured : {false, true}) {
            tgahost::Description here, there;
            tgahost::MemoryFile a(bytes.data(), bytes.size()), b(bytes.data(), bytes.size());
            const tgahost::Status x = measured ? tgahost::DescribeMeasured(filter(), a, &here)
                                               : tgahost::Describe(filter(), a, &here);
            const tgahost::Status y = measured ? sandbox_->DescribeMeasured(b, &there) : sandbox_->Describe(b, &there);
            if (Unavailable(y)) return;
            EXPECT_EQ(x.code, y.code) << name << ": " << x.Message() << " | " << y.Message();
            EXPECT_EQ(x.detail, y.detail) << name;
            if (!x.ok()) continue; // a description half made is nobody's
            EXPECT_EQ(here.paletteSize, there.paletteSize) << name;
            EXPECT_EQ(here.palette, there.palette) << name;
            EXPECT_EQ(here.info.alpha, there.info.alpha) << name;
            // Compares the whole struct byte by byte, so a field added to it is covered without a
            // change here. Any padding counts too.
            EXPECT_EQ(memcmp(&here.info.bitmap, &there.info.bitmap, sizeof here.info.bitmap), 0) << name;
            EXPECT_EQ(here.measured, there.measured) << name;
            const tgahost::PixelData &p = here.pixelData, &q = there.pixelData;
            EXPECT_TRUE(p.offset == q.offset && p.present == q.present && p.needed == q.needed &&
                        p.rowsFromFile == q.rowsFromFile)
                << name;
        }
    }
    std::unique_ptr<tgahost::Sandbox> sandbox_;
    // Empty until a sandboxed call reports SandboxUnavailable; from then on it holds that message,
    // which becomes the skip reason.
    std::string reason_;
};

class SandboxOnEachCorpus : public tgatest::OnEachCorpus<SandboxTest> {};

TEST_P(SandboxOnEachCorpus, EveryFileDecodesAsInThisProcess) {
    for (const tgatest::CorpusFile &f : corpus().files) {
        Compare(f.bytes, f.name);
        // Checked after every file, so an unavailable sandbox ends the loop at the first one.
        if (!reason_.empty()) GTEST_SKIP() << reason_;
    }
}
INSTANTIATE_ON_EACH_CORPUS(SandboxOnEachCorpus);

// A file that cannot be opened gives an empty vector, not an error.
std::vector<uint8_t> ReadAll(const std::filesystem::path &p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST_F(SandboxTest, FuzzCrashersDecodeAsInThisProcess) {
    size_t n = 0;
    for (const auto &e : std::filesystem::recursive_directory_iterator(std::string(TGA_SOURCE_DIR) + "/fuzz/crashers"))
        if (e.is_regular_file()) {
            Compare(ReadAll(e.path()), e.path().filename().string());
            if (!reason_.empty()) GTEST_SKIP() << reason_;
            ++n;
        }
    // Keeps the test from passing on a folder that holds next to nothing, where the loop would
    // have compared too little.
    EXPECT_GE(n, 2u);
}

// A filter linked in has no library for a worker to load; no worker found
// is said with the places looked at. Neither decodes unsandboxed.
TEST_F(SandboxTest, WithoutWorkerOrLibraryItSaysSo) {
    const std::vector<uint8_t> bytes = ReadAll(std::string(TGA_SOURCE_DIR) + "/examples/gradient.tga");
    tgahost::SandboxOptions o;
    // A path that does not exist, so there is no worker to start. The same path is then looked for
    // in the status detail.
    o.worker = "/nonexistent/tga-decode-worker";
    tgahost::Sandbox none(filter(), o);
    tgahost::MemoryFile file(bytes.data(), bytes.size());
    CollectRows rows;
    const tgahost::Status st = none.StreamRows(file, rows);
    EXPECT_EQ(st.code, tgahost::Error::SandboxUnavailable) << st.Message();
    EXPECT_NE(st.detail.find("/nonexistent/tga-decode-worker"), std::string::npos) << st.Message();
    // No row reached the sink, which shows that the decode did not quietly fall back to this
    // process.
    EXPECT_EQ(rows.picture.height, 0u);
}

// Where the worker runs, it is locked in or says why not, before it reads
// the file: under qemu-user, which refuses seccomp filters, that it cannot
// be (a kernel's own filter is then not tested here; the program is, below).
TEST_F(SandboxTest, LockedInOrSaysWhyNot) {
    const std::vector<uint8_t> bytes = ReadAll(std::string(TGA_SOURCE_DIR) + "/examples/gradient.tga");
    tgahost::MemoryFile file(bytes.data(), bytes.size());
    CollectRows rows;
    const tgahost::Status st = sandbox_->StreamRows(file, rows);
    // The refusal has to name seccomp and leave the sink empty before it counts as a skip; a
    // failure with another code falls through to the check for ok below.
    if (st.code == tgahost::Error::SandboxUnavailable) {
        EXPECT_NE(st.detail.find("seccomp"), std::string::npos) << st.Message();
        EXPECT_EQ(rows.picture.height, 0u);
        GTEST_SKIP() << st.Message();
    }
    EXPECT_TRUE(st.ok()) << st.Message();
    EXPECT_EQ(rows.picture.height, 128u);
}

// --- The seccomp program, interpreted ---------------------------------

constexpr uint32_t kAllow = SECCOMP_RET_ALLOW, kKill = SECCOMP_RET_KILL_PROCESS;

// One system call as the filter sees it, with the verdict expected. Arguments left out of an entry
// are zero.
struct Call {
    const char *name;
    long nr;
    uint64_t args[6];
    uint32_t want;
};

// The calls are never made: RunFilter works out the program's verdict for each number and its
// arguments, so even execve and ptrace can be tried in the test process.
TEST(SeccompProgram, AllowsDecodingAndNothingElse) {
    using tgahost::sandbox::kChannelFd;
    using tgahost::sandbox::kInputFd;
    // Any number would do, as long as the filter is built for it: tgkill aimed at this pid is
    // allowed, while the entry aimed at 1 is killed.
    constexpr int pid = 4242;
    // The sanitizers' runtimes write where they like (seccomp_filter.h).
    constexpr uint32_t kWriteElsewhere = tgahost::sandbox::kSanitizedRuntime ? kAllow : kKill;
    // Many entries come in pairs that differ in one argument, to pin down what a rule looks at.
    // The descriptor with high bits equals kChannelFd in its low 32 bits, so a filter that
    // compared only that half would let it through. The two mmap entries differ only in PROT_EXEC
    // against PROT_WRITE.
    const Call calls[] = {
        {"read the channel", SYS_read, {kChannelFd, 0, 16}, kAllow},
        {"read the input", SYS_read, {kInputFd, 0, 16}, kAllow},
        {"pread the input", SYS_pread64, {kInputFd, 0, 16, 0}, kAllow},
        {"write the channel", SYS_write, {kChannelFd, 0, 16}, kAllow},
        {"write shared memory of its own", SYS_write, {kInputFd + 2, 0, 16}, kAllow},
        {"write standard error", SYS_write, {2, 0, 16}, kWriteElsewhere},
        {"unmap", SYS_munmap, {0, 4096}, kAllow},
        {"brk", SYS_brk, {0}, kAllow},
        {"madvise", SYS_madvise, {0, 4096, MADV_DONTNEED}, kAllow},
        {"seal", SYS_fcntl, {5, F_ADD_SEALS, F_SEAL_WRITE}, kAllow},
        {"memfd", SYS_memfd_create, {0, MFD_CLOEXEC | MFD_ALLOW_SEALING}, kAllow},
        {"abort itself", SYS_tgkill, {pid, pid, 6}, kAllow},
        {"exit", SYS_exit_group, {0}, kAllow},
        {"read standard input", SYS_read, {0, 0, 16}, kKill},
        {"read another descriptor", SYS_read, {kInputFd + 1, 0, 16}, kKill},
        {"read a descriptor with high bits", SYS_read, {uint64_t{1} << 32 | kChannelFd, 0, 16}, kKill},
        {"pread the channel", SYS_pread64, {kChannelFd, 0, 16, 0}, kKill},
        {"write standard output", SYS_write, {1, 0, 16}, kWriteElsewhere},
        {"write the input", SYS_write, {kInputFd, 0, 16}, kWriteElsewhere},
        {"openat", SYS_openat, {0, 0, O_RDONLY}, kKill},
        {"socket", SYS_socket, {2, 1, 0}, kKill},
        {"connect", SYS_connect, {5, 0, 16}, kKill},
        {"clone", SYS_clone, {0}, kKill},
        {"execve", SYS_execve, {0}, kKill},
        {"kill another", SYS_kill, {1, 9}, kKill},
        {"tgkill another", SYS_tgkill, {1, 1, 9}, kKill},
        {"ptrace", SYS_ptrace, {16, 1}, kKill},
        {"fcntl other than sealing", SYS_fcntl, {5, F_SETFL, 0}, kKill},
        {"memfd of other flags", SYS_memfd_create, {0, MFD_CLOEXEC | 0x8u}, kKill},
        {"prctl", SYS_prctl, {PR_SET_SECCOMP, 2}, kKill},
        {"setrlimit", SYS_setrlimit, {7, 0}, kKill},
        {"mmap executable", tgahost::sandbox::kMapCall, {0, 4096, PROT_READ | PROT_EXEC, MAP_PRIVATE | MAP_ANONYMOUS}, kKill},
        {"mmap for data", tgahost::sandbox::kMapCall, {0, 4096, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS}, kAllow},
    };
    const std::vector<sock_filter> program = tgahost::sandbox::WorkerFilter(pid);
    const uint32_t arch = tgahost::sandbox::FilterArchitecture();
    for (const Call &c : calls)
        EXPECT_EQ(tgahost::sandbox::RunFilter(program, arch, static_cast<int>(c.nr), c.args), c.want) << c.name;
    // The same numbers from another architecture, or x32's, end it.
    const uint64_t none[6] = {kChannelFd, 0, 16};
    // An x86-64 build tries i386; a build for anything else tries x86-64. Either way it differs
    // from arch.
    const uint32_t other = arch == AUDIT_ARCH_X86_64 ? AUDIT_ARCH_I386 : AUDIT_ARCH_X86_64;
    EXPECT_EQ(tgahost::sandbox::RunFilter(program, other, SYS_read, none), kKill);
    // x32 calls report the same architecture value as x86-64 and differ only in bit 30 of the
    // number, so the architecture check alone cannot stop them.
    if (arch == AUDIT_ARCH_X86_64) {
        EXPECT_EQ(tgahost::sandbox::RunFilter(program, arch, 0x40000000 | SYS_read, none), kKill);
    }
}

} // namespace
} // namespace hosttest

// SPDX-License-Identifier: MIT
// Failure of each allocation in turn. The binary is linked with
// -Wl,--wrap=malloc,--wrap=free, so every malloc of the filter's objects
// (linked statically here) comes through a counter that can refuse the
// n-th one, and every block is tracked until it is freed again.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <unordered_set>

#include "recorder.h"
#include "test_file.h"
#include "tga_builder.h"

extern "C" void *__real_malloc(size_t size);
extern "C" void __real_free(void *p);

namespace {

struct AllocWatch {
    bool on = false;
    long calls = 0;
    long refuse = -1; // index of the call that gets null
    std::unordered_set<void *> *live = nullptr;
    int fill = -1; // when 0..255, every block handed out is filled with it, as a reused heap might be
} g;

} // namespace

extern "C" void *__wrap_malloc(size_t size) {
    if (!g.on) return __real_malloc(size);
    if (g.calls++ == g.refuse) return nullptr;
    void *p = __real_malloc(size);
    if (p) g.live->insert(p); // the set allocates through operator new, not here
    if (p && g.fill >= 0) std::memset(p, g.fill, size);
    return p;
}

extern "C" void __wrap_free(void *p) {
    if (g.on && p) g.live->erase(p);
    __real_free(p);
}

namespace tgatest {
namespace {

// Counts the filter's allocations, refusing the n-th, for one scope.
class Watch {
public:
    explicit Watch(long refuse, int fill = -1) {
        g = AllocWatch{true, 0, refuse, &live_, fill};
    }
    ~Watch() { g.on = false; }
    long calls() const { return g.calls; }
    size_t live() const { return live_.size(); }

private:
    std::unordered_set<void *> live_;
};

// How far a host gets through one file when allocations may fail, doing
// what a host must on each failure: stop, and release what it holds.
enum class Reached { NoRecord, NoStream, OpenFailed, Decoded };

struct Outcome {
    Reached reached;
    int open = 0;
    bool lineBufferReleased = false;
    size_t rows = 0;
    size_t hostReads = 0;
};

Outcome DecodeAll(const std::vector<uint8_t> &bytes) {
    Outcome out{Reached::NoRecord};
    TestFile file(bytes);
    TgaProc *proc = VwAllocProc();
    if (!proc) return out;
    CharStream *stream = nullptr;
    VwLocalUp(file.handle(), &stream, proc);
    if (!stream) {
        VwFreeProc(proc);
        out.reached = Reached::NoStream;
        return out;
    }
    Recorder rec;
    rec.Register(proc);
    FileInfo info{};
    out.open = VwStreamOpen(stream, TGA_FILE_TYPE_ID, nullptr, &info, proc);
    out.hostReads = file.reads();
    if (out.open != TGA_OK) {
        out.reached = Reached::OpenFailed;
        out.lineBufferReleased = proc->lineAlloc == nullptr && proc->lineBuf == nullptr;
    } else {
        VwStreamSection(stream, proc);
        while (rec.breaks.empty() || rec.breaks.back() != SO_BREAK_END) VwStreamRead(stream, proc);
        out.reached = Reached::Decoded;
        out.rows = rec.rows.size();
    }
    VwStreamClose(stream, proc);
    HostFile *back = nullptr;
    VwLocalDown(stream, &back, nullptr);
    VwFreeProc(proc);
    return out;
}

const char *Name(Reached r) {
    switch (r) {
    case Reached::NoRecord: return "no record";
    case Reached::NoStream: return "no stream";
    case Reached::OpenFailed: return "open failed";
    case Reached::Decoded: return "decoded";
    }
    return "?";
}

struct Step {
    Reached reached;
    int open; // VwStreamOpen's result, where it was called
};

struct Case {
    const char *name;
    std::vector<uint8_t> file;
    // What the host reaches when allocation n (from 0) is refused; the last
    // entry is the run in which nothing is refused.
    std::vector<Step> steps;
};

TEST(AllocFailure, EachAllocationOfADecodeInTurn) {
    constexpr Step kNoRecord{Reached::NoRecord, 0}, kNoStream{Reached::NoStream, 0};
    constexpr Step kNoLineBuffer{Reached::OpenFailed, TGA_NO_MEMORY}, kDecoded{Reached::Decoded, TGA_OK};
    const std::vector<Case> cases = {
        // record, stream, line buffer
        {"small image", TgaBuilder().type(2).depth(24).size(4, 3).repeat(12, {1, 2, 3}).build(),
         {kNoRecord, kNoStream, kNoLineBuffer, kDecoded}},
        // record, stream, line buffer, then the row's own buffer
        {"row over the line buffer", TgaBuilder().type(2).depth(24).size(3000, 2).repeat(6000, {4, 5, 6}).build(),
         {kNoRecord, kNoStream, kNoLineBuffer, kNoLineBuffer, kDecoded}},
        // a refused type releases the line buffer as well
        {"refused type", TgaBuilder().type(4).depth(8).size(2, 2).build(),
         {kNoRecord, kNoStream, kNoLineBuffer, {Reached::OpenFailed, TGA_UNSUPPORTED}}},
    };
    for (const Case &c : cases) {
        for (size_t n = 0; n < c.steps.size(); ++n) {
            const bool refuses = n + 1 < c.steps.size();
            Watch w(refuses ? static_cast<long>(n) : -1);
            const Outcome out = DecodeAll(c.file);
            const std::string what = std::string(c.name) + ", refusing allocation " + std::to_string(n);
            const Step &want = c.steps[n];
            EXPECT_STREQ(Name(out.reached), Name(want.reached)) << what;
            EXPECT_EQ(w.live(), 0u) << what << ": blocks left allocated";
            if (!refuses) {
                EXPECT_EQ(w.calls(), static_cast<long>(n)) << c.name << ": allocations in a whole decode";
            }
            if (out.reached == Reached::OpenFailed) {
                EXPECT_EQ(out.open, want.open) << what;
                EXPECT_TRUE(out.lineBufferReleased) << what;
                // The first line buffer comes before any read of the file.
                if (n == 2) {
                    EXPECT_EQ(out.hostReads, 0u) << what << ": the file was read";
                }
            }
            if (out.reached == Reached::Decoded) {
                EXPECT_EQ(out.rows, static_cast<size_t>(c.file[14])) << what;
            }
        }
    }
}

// The saved state goes to the host: none of it may be whatever the heap held
// (a raw image never writes its run-length unit, for one).
TEST(AllocFailure, TheSavedStateHoldsNothingFromTheHeap) {
    const std::vector<uint8_t> raw = TgaBuilder().type(2).depth(24).size(4, 3).repeat(12, {1, 2, 3}).build();
    auto savedAfterOneRow = [&](int fill) {
        Watch w(-1, fill);
        TestFile file(raw);
        TgaProc *proc = VwAllocProc();
        CharStream *stream = nullptr;
        VwLocalUp(file.handle(), &stream, proc);
        Recorder rec;
        rec.Register(proc);
        rec.onRowBreak = [](size_t rows) { return rows >= 1 ? 1 : 0; }; // stop after the first row
        FileInfo info{};
        EXPECT_EQ(VwStreamOpen(stream, TGA_FILE_TYPE_ID, nullptr, &info, proc), TGA_OK);
        VwStreamSection(stream, proc);
        VwStreamRead(stream, proc);
        std::vector<uint8_t> saved(TGA_SAVE_SIZE);
        VwGetData(saved.data(), proc);
        VwStreamClose(stream, proc);
        HostFile *back = nullptr;
        VwLocalDown(stream, &back, nullptr);
        VwFreeProc(proc);
        return saved;
    };
    const std::vector<uint8_t> zeros = savedAfterOneRow(0x00), pattern = savedAfterOneRow(0xA5);
    for (size_t i = 0; i < TGA_SAVE_SIZE; ++i)
        ASSERT_EQ(pattern[i], zeros[i]) << "byte " << i << " of the saved state came from the heap";
}

TEST(AllocFailure, LocalUpWritesANullStreamAndResetsTheSlots) {
    TestFile file;
    Watch w(-1);
    TgaProc *proc = VwAllocProc();
    ASSERT_NE(proc, nullptr);
    VwSetSoRtn(SO_EMIT_SCAN_LINE, reinterpret_cast<VwRoutine>(&std::abort), proc);
    g.refuse = g.calls; // the stream's allocation
    CharStream *stream = reinterpret_cast<CharStream *>(&file); // anything but null
    VwLocalUp(file.handle(), &stream, proc);
    EXPECT_EQ(stream, nullptr);
    for (int i = 0; i < TGA_SO_RTN_COUNT; ++i)
        EXPECT_EQ(proc->soRtns[i], reinterpret_cast<VwRoutine>(&SODummy)) << "slot " << i + 1;
    VwFreeProc(proc);
    EXPECT_EQ(w.live(), 0u);
}

TEST(AllocFailure, CharBlockOpenClosesTheNewFileAndFails) {
    TestFile file({1, 2, 3});
    file.openable["side.tga"] = {7, 8};
    file.openableRelative["rel.tga"] = {9};
    Watch w(-1);
    CharStream *stream = VwBlockToChar(file.handle());
    ASSERT_NE(stream, nullptr);
    for (const char *name : {"side.tga", "dir/rel.tga"}) {
        g.refuse = g.calls; // the new stream's allocation
        const size_t opened = file.opened.size();
        EXPECT_EQ(VwCharBlockOpen(stream, name, 0), TGA_BAD_STREAM) << name;
        ASSERT_EQ(file.opened.size(), opened + 1) << name << ": the file did not open";
        EXPECT_TRUE(file.opened.back()->closed) << name << ": the new file stayed open";
    }
    g.refuse = -1;
    CharStream *s = VwCharBlockOpen(stream, "side.tga", 0);
    ASSERT_NE(s, TGA_BAD_STREAM);
    EXPECT_EQ(vxfilbuf(s), 7);
    EXPECT_EQ(VwCharBlockClose(s), TGA_OK);
    EXPECT_TRUE(file.opened.back()->closed);
    VwCharToBlock(stream);
    EXPECT_EQ(w.live(), 0u);
}

TEST(AllocFailure, BlockToCharAndSUAllocGiveNull) {
    TestFile file;
    Watch w(0);
    EXPECT_EQ(VwBlockToChar(file.handle()), nullptr);
    g.refuse = g.calls;
    EXPECT_EQ(SUAlloc(16, nullptr), nullptr);
    g.refuse = g.calls;
    EXPECT_EQ(VwAllocProc(), nullptr);
    EXPECT_EQ(w.live(), 0u);
}

} // namespace
} // namespace tgatest

// The whole host protocol over fuzzed bytes. The first kScriptBytes bytes
// script the host (when it stops, where it marks and returns, how its file
// fails); the rest is the file.
//
// Property: after a successful return, every row equals the row delivered at
// that place the first time. It holds only while the host's file gives the
// same bytes for the same place on both passes, so it is checked only in
// the steady mode (no host faults but failing tells, which the decoder never
// makes); the chaos mode breaks reads and seeks anywhere and checks that
// nothing crashes, results stay in their sets and rows come out whole.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "faulty_file.h"
#include "test_file.h"
#include "tgafilter.h"

namespace {

constexpr size_t kScriptBytes = 8;
// Work per input, so that huge headers stay fast: the host stops once this
// many row bytes (or rows) have gone by.
constexpr uint64_t kRowByteBudget = 1u << 16;
constexpr uint64_t kRowBudget = 1u << 13;
constexpr int kMaxReturns = 2;

void Fail(const char *what, long long have, long long want) {
    std::fprintf(stderr, "protocol_fuzzer: %s: have %lld, want %lld\n", what, have, want);
    std::abort();
}

void Expect(bool ok, const char *what) {
    if (!ok) {
        std::fprintf(stderr, "protocol_fuzzer: %s\n", what);
        std::abort();
    }
}

struct Script {
    bool chaos = false;
    bool registerBreak = true;
    bool failTells = false;
    unsigned stopEvery = 0;   // answer every n-th kind-8 break with nonzero
    unsigned markRow = 0;     // rows delivered when the place is marked
    unsigned returnAfter = 0; // rows past the mark before the host returns
    int returns = 0;
    tgatest::HostFaults faults;
};

Script ParseScript(const uint8_t *s) {
    Script p;
    p.chaos = s[0] & 1;
    p.registerBreak = !(s[0] & 2);
    p.failTells = s[0] & 4;
    p.returns = (s[0] >> 3) % (kMaxReturns + 1);
    p.stopEvery = s[0] >> 5;
    p.markRow = s[1];
    p.returnAfter = s[2];
    const uint8_t kinds = s[3];
    const int64_t first = s[4] & 15;
    const int64_t span = (kinds & 0x40) ? INT64_MAX : 1 + (s[4] >> 4);
    tgatest::HostFaults &f = p.faults;
    if (kinds & 0x01) f.failRead = {first, span};
    f.failedReadDelivers = kinds & 0x02;
    if (kinds & 0x04) f.shortRead = {first, span};
    f.shortTo = s[5] * 17u;
    if (kinds & 0x08) f.overReport = {first, span};
    f.reported = static_cast<uint32_t>(s[6]) << (s[7] & 15);
    if (kinds & 0x10) f.failSeek = {s[7] >> 4, span};
    if (kinds & 0x20) f.failTell = {first, span};
    return p;
}

struct Host {
    TgaProc *proc = nullptr;
    const Script *script = nullptr;
    BitmapHeader header{};
    uint64_t rowBytes = 0;
    uint64_t rowsSeen = 0, bytesSeen = 0;
    uint32_t nextRow = 0;   // the row index the next scan line must carry
    bool ended = false;     // kind 2 seen
    bool stopAsked = false; // out of budget
    bool marked = false;
    int returnsLeft = 0;
    bool pendingReturn = false;
    bool checking = false;  // rows now must equal their first delivery
    unsigned rowBreaks = 0;
    std::vector<std::vector<uint8_t>> firstTime; // rows from the mark on
    uint64_t checksum = 0;
};

Host *From(uint32_t u1, uint32_t u2) {
    return reinterpret_cast<Host *>(static_cast<uintptr_t>(static_cast<uint64_t>(u2) << 32 | u1));
}

bool OverBudget(const Host &h) { return h.bytesSeen > kRowByteBudget || h.rowsSeen > kRowBudget; }

int OnBreak(int kind, int zero, uint32_t u1, uint32_t u2) {
    Host &h = *From(u1, u2);
    if (zero != 0) Fail("second break argument", zero, 0);
    if (kind == SO_BREAK_END) {
        if (h.nextRow != h.header.height) Fail("rows before the final break", h.nextRow, h.header.height);
        h.ended = true;
        return 0;
    }
    if (kind != SO_BREAK_ROW) Fail("break kind", kind, SO_BREAK_ROW);
    ++h.rowBreaks;
    const Script &s = *h.script;
    if (OverBudget(h)) return h.stopAsked = true;
    if (!h.marked && h.nextRow == s.markRow) return 1;
    if (h.marked && h.returnsLeft > 0 && h.nextRow == s.markRow + s.returnAfter) return 1;
    return s.stopEvery != 0 && h.rowBreaks % s.stopEvery == 0;
}

int OnScanLine(uint8_t *line, uint32_t u1, uint32_t u2) {
    Host &h = *From(u1, u2);
    const uint32_t index = h.proc->row - 1u;
    if (index != h.nextRow) Fail("row index", index, h.nextRow);
    ++h.nextRow;
    ++h.rowsSeen;
    h.bytesSeen += h.rowBytes;
    // Every byte of the row is read, so a short line buffer shows at once.
    uint64_t sum = 0;
    for (uint64_t i = 0; i < h.rowBytes; ++i) sum = sum * 31 + line[i];
    h.checksum ^= sum;
    if (!h.marked || index < h.script->markRow) return 0;
    const size_t slot = index - h.script->markRow;
    if (h.checking && slot < h.firstTime.size() && h.rowBytes > 0) {
        if (std::memcmp(h.firstTime[slot].data(), line, h.rowBytes) != 0) {
            size_t x = 0;
            while (h.firstTime[slot][x] == line[x]) ++x;
            std::fprintf(stderr, "row %u, byte %zu: ", index, x);
            Fail("row after a return differs", line[x], h.firstTime[slot][x]);
        }
    } else if (!h.checking && slot == h.firstTime.size() && h.returnsLeft > 0) {
        h.firstTime.emplace_back(line, line + h.rowBytes);
    }
    return 0;
}

int OnHeader(BitmapHeader *header, uint32_t u1, uint32_t u2) {
    Host &h = *From(u1, u2);
    h.header = *header;
    // The whole row, in 32 bits: colour-mapped rows wider than the 16-bit
    // lineBytes come out whole too.
    h.rowBytes = (header->flags & TGA_FLAG_TRUE_COLOR) ? uint64_t{header->width} * 3
                                                         : uint64_t{header->width} * header->bitsPerPixel / 8;
    return 0;
}

int OnPaletteEntry(int r, int g, int b, uint32_t, uint32_t) {
    for (int c : {r, g, b})
        if (c < -1 || c > 255) Fail("palette component", c, 255);
    return 0;
}

template <typename Fn> VwRoutine R(Fn fn) { return reinterpret_cast<VwRoutine>(fn); }

void Mark(Host &h, CharStream *stream, std::vector<uint8_t> &save) {
    VwStreamTell(stream, h.proc);
    VwGetData(save.data(), h.proc);
    h.marked = true;
    h.returnsLeft = h.script->returns;
    h.firstTime.clear();
}

void Return(Host &h, CharStream *stream, const std::vector<uint8_t> &save) {
    --h.returnsLeft;
    VwSetData(save.data(), h.proc);
    const int r = VwStreamSeek(stream, h.proc);
    if (r != TGA_OK && r != TGA_FAIL) Fail("VwStreamSeek", r, TGA_OK);
    // After a failed seek every fetch yields 255: no longer the same rows.
    h.checking = r == TGA_OK && !h.script->chaos;
    h.nextRow = h.script->markRow;
    h.ended = false;
}

void Drive(const Script &script, HostFile *file) {
    Host h;
    h.script = &script;
    h.proc = VwAllocProc();
    Expect(h.proc != nullptr, "no record");
    CharStream *stream = nullptr;
    VwLocalUp(file, &stream, h.proc);
    Expect(stream != nullptr, "no stream");
    if (script.registerBreak) VwSetSoRtn(SO_EMIT_BREAK, R(&OnBreak), h.proc);
    VwSetSoRtn(SO_EMIT_BITMAP_HEADER, R(&OnHeader), h.proc);
    VwSetSoRtn(SO_EMIT_PALETTE_ENTRY, R(&OnPaletteEntry), h.proc);
    VwSetSoRtn(SO_EMIT_SCAN_LINE, R(&OnScanLine), h.proc);
    const uint64_t self = reinterpret_cast<uintptr_t>(&h);
    VwSetUser(static_cast<uint32_t>(self), static_cast<uint32_t>(self >> 32), h.proc);

    FileInfo info{};
    const int open = VwStreamOpen(stream, TGA_FILE_TYPE_ID, nullptr, &info, h.proc);
    if (open != TGA_OK && open != TGA_UNSUPPORTED && open != TGA_NO_MEMORY)
        Fail("VwStreamOpen", open, TGA_OK);
    Expect(std::strcmp(info.formatName, "Truevision TARGA") == 0, "format name");
    if (open == TGA_OK) {
        const int section = VwStreamSection(stream, h.proc);
        if (section != TGA_OK && section != TGA_FAIL) Fail("VwStreamSection", section, TGA_OK);
        std::vector<uint8_t> save(TGA_SAVE_SIZE);
        if (script.markRow == 0) Mark(h, stream, save);
        for (;;) {
            const uint64_t before = h.rowsSeen;
            const bool endedBefore = h.ended;
            Expect(VwStreamRead(stream, h.proc) == TGA_OK, "VwStreamRead gives 0");
            // Without a break callback the filter stops after every row, so
            // the budget is also kept here.
            if (h.stopAsked || OverBudget(h)) break;
            if (!h.marked && h.nextRow == script.markRow && !h.ended) Mark(h, stream, save);
            const bool due = h.marked && h.returnsLeft > 0 &&
                             (h.nextRow == script.markRow + script.returnAfter || h.ended);
            if (due) {
                Return(h, stream, save);
                continue;
            }
            if (h.ended || h.rowsSeen == before || endedBefore) break;
        }
        if (h.ended && h.nextRow != h.header.height) Fail("rows delivered", h.nextRow, h.header.height);
    }
    VwStreamClose(stream, h.proc);
    HostFile *back = nullptr;
    VwLocalDown(stream, &back, nullptr);
    Expect(back == file, "VwLocalDown gives the host's file back");
    VwFreeProc(h.proc);
}

// Colour maps of tens of thousands of entries, and single rows of
// megabytes, cost millions of fetches that the host cannot stop; they teach
// the fuzzer nothing that smaller ones do not, and would slow it to a crawl,
// so such inputs are passed by (the unit tests and sweeps take them).
constexpr uint64_t kColorMapFetchBudget = 1u << 16;

bool TooCostly(const uint8_t *file, size_t size) {
    // Header bytes past the end read as 255, as the decoder reads them.
    auto at = [&](size_t i) -> uint64_t { return i < size ? file[i] : 0xFF; };
    const uint64_t first = at(3) | at(4) << 8, length = at(5) | at(6) << 8;
    const uint64_t entryBytes = (at(7) + 1) / 8;
    if (at(1) != 0 && (first + length) * (entryBytes + 1) > kColorMapFetchBudget) return true;
    const uint64_t type = at(2), width = at(12) | at(13) << 8, depth = at(16);
    const bool trueColor = (type & ~uint64_t{8}) == 2;
    const uint64_t rowBytes = trueColor ? width * 3 : width * depth / 8;
    return rowBytes > kRowByteBudget;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < kScriptBytes) return 0;
    if (TooCostly(data + kScriptBytes, size - kScriptBytes)) return 0;
    const Script script = ParseScript(data);
    tgatest::TestFile file(std::vector<uint8_t>(data + kScriptBytes, data + size));
    file.failTells = script.failTells;
    if (script.chaos) {
        tgatest::FaultyFile faulty(file, script.faults);
        Drive(script, faulty.handle());
    } else {
        Drive(script, file.handle());
    }
    return 0;
}

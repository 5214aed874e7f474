// SPDX-License-Identifier: MIT
// The whole host protocol over fuzzed bytes. The first kScriptBytes bytes
// script the host (when it stops, where it marks and returns, how its file
// fails); the rest is the file.
//
// Steady mode: the host's file never fails but for its tells, which the
// decoder does not make, so the same place gives the same bytes on every
// pass and every row after a successful return must equal its first
// delivery; and without returns the rows are those of a host that never
// stops. Chaos mode breaks reads and seeks anywhere; it checks that
// nothing crashes or leaks, results stay in their sets and rows come out
// whole; it may also hand back a saved state that is not the stream's own.
//
// A bit of a hash of the input has the host ask for the stored alpha; it
// must then see, apart from the alpha, exactly what the same host sees
// without asking.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "alpha_choice.h"
#include "faulty_file.h"
#include "scripted_host.h"
#include "test_file.h"
#include "tga_format.h"

namespace {

namespace format = tga::format;

constexpr size_t kScriptBytes = 8;
// Work per input, so that huge headers stay fast: the host stops once this
// many row bytes (or rows) have gone by.
constexpr uint64_t kRowByteBudget = 1u << 16;
constexpr uint64_t kRowBudget = 1u << 13;
constexpr int kMaxReturns = 2;

struct Script {
    bool chaos = false;
    bool failTells = false;
    tgatest::HostScript host;
    tgatest::HostFaults faults;
};

Script ParseScript(const uint8_t *s) {
    Script p;
    p.chaos = s[0] & 1;
    p.failTells = s[0] & 4;
    tgatest::HostScript &h = p.host;
    h.registerBreak = !(s[0] & 2);
    h.returns = (s[0] >> 3) % (kMaxReturns + 1);
    h.stopEvery = s[0] >> 5;
    h.markRow = s[1];
    h.returnAfter = s[2];
    h.checkReplay = !p.chaos;
    h.rowByteBudget = kRowByteBudget;
    h.rowBudget = kRowBudget;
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

// A saved state that VwGetData did not make for this stream: the bytes
// after the script, XORed over what the host saved.
void AddForeignSave(Script &p, const uint8_t *data, size_t size) {
    if (!p.chaos || !(data[3] & 0x80)) return;
    const size_t n = std::min<size_t>(size - kScriptBytes, TGA_SAVE_SIZE);
    p.host.saveNoise.assign(data + kScriptBytes, data + kScriptBytes + n);
}

// Colour maps of tens of thousands of entries, and single rows of
// megabytes, cost millions of fetches that the host cannot stop; they teach
// the fuzzer nothing that smaller ones do not, and would slow it to a crawl,
// so such inputs are passed by (the unit tests and sweeps take them).
constexpr uint64_t kColorMapFetchBudget = 1u << 16;

bool TooCostly(const uint8_t *file, size_t size) {
    // Header bytes past the end read as 255, as the decoder reads them.
    auto at = [&](size_t i) -> uint64_t { return i < size ? file[i] : 0xFF; };
    auto at16 = [&](size_t i) { return at(i) | at(i + 1) << 8; };
    const uint64_t first = at16(format::kColorMapFirstAt), length = at16(format::kColorMapLengthAt);
    const uint64_t entryBytes = (at(format::kColorMapEntryBitsAt) + 1) / 8;
    if (at(format::kColorMapTypeAt) != 0 && (first + length) * (entryBytes + 1) > kColorMapFetchBudget) return true;
    const uint64_t width = at16(format::kWidthAt), depth = at(format::kPixelDepthAt);
    const bool trueColor = format::IsTrueColorType(static_cast<uint8_t>(at(format::kImageTypeAt)));
    const uint64_t rowBytes = trueColor ? width * 3 : width * depth / 8;
    return rowBytes > kRowByteBudget;
}

tgatest::ScriptedRun RunOnce(const Script &script, const uint8_t *data, size_t size) {
    tgatest::TestFile file(std::vector<uint8_t>(data + kScriptBytes, data + size));
    file.failTells = script.failTells;
    tgatest::FaultyFile faulty(file, script.faults);
    return tgatest::RunScripted(script.chaos ? faulty.handle() : file.handle(), script.host);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < kScriptBytes) return 0;
    if (TooCostly(data + kScriptBytes, size - kScriptBytes)) return 0;
    Script script = ParseScript(data);
    AddForeignSave(script, data, size);
    script.host.askAlpha = tgafuzz::AsksForAlpha(data, size);
    const tgatest::ScriptedRun run = RunOnce(script, data, size);
    if (!run.problem.empty()) {
        std::fprintf(stderr, "protocol_fuzzer: %s\n", run.problem.c_str());
        std::abort();
    }
    // Asking for alpha changes nothing else, faults and returns included
    // (the same calls on the file meet the same faults).
    if (script.host.askAlpha && !run.overBudget) {
        Script without = script;
        without.host.askAlpha = false;
        const tgatest::ScriptedRun plain = RunOnce(without, data, size);
        if (plain.colourChecksum != run.colourChecksum || plain.paletteChecksum != run.paletteChecksum ||
            plain.rowsSeen != run.rowsSeen || plain.seeks != run.seeks) {
            std::fprintf(stderr, "protocol_fuzzer: with alpha asked, not what a host that does not ask sees\n");
            std::abort();
        }
    }
    // Where a steady host stops makes no difference to the rows.
    if (!script.chaos && script.host.returns == 0 && !run.overBudget) {
        tgatest::HostScript straight;
        straight.askAlpha = script.host.askAlpha;
        straight.rowByteBudget = kRowByteBudget;
        straight.rowBudget = kRowBudget;
        tgatest::TestFile again(std::vector<uint8_t>(data + kScriptBytes, data + size));
        const tgatest::ScriptedRun plain = tgatest::RunScripted(again.handle(), straight);
        if (!plain.overBudget && (plain.checksum != run.checksum || plain.rowsSeen != run.rowsSeen)) {
            std::fprintf(stderr, "protocol_fuzzer: rows differ with a host that never stops: have %llu rows, want %llu\n",
                         static_cast<unsigned long long>(run.rowsSeen), static_cast<unsigned long long>(plain.rowsSeen));
            std::abort();
        }
    }
    return 0;
}

// SPDX-License-Identifier: MIT
#include "scripted_host.h"

#include <algorithm>
#include <cstring>

namespace tgatest {
namespace {

// Drives one decoding run by a script and checks the filter's behaviour on the way. RunScripted
// sets up the record and stream, and Deliver calls VwStreamRead until the run ends; the callbacks
// in between find this struct through the user words, count rows and update checksums. OnBreak
// stops the filter at the rows where Deliver has to act, as a place can be marked or returned to
// only between two reads. nextRow ties both sides together: OnScanLine advances it, and Return
// sets it back. The first problem found ends the run.
struct Host {
    TgaProc *proc = nullptr;
    const HostScript *script = nullptr;
    ScriptedRun *run = nullptr;
    uint32_t nextRow = 0; // the index the next scan line must carry
    bool stopAsked = false;
    bool marked = false;
    int returnsLeft = 0;
    bool checking = false; // rows now must equal their first delivery
    unsigned rowBreaks = 0;
    std::vector<std::vector<uint8_t>> firstTime; // rows from the mark on

    // Keeps the first message, as later ones are often just its consequences. It also asks for a
    // stop, which OnBreak answers at the next row break and Deliver obeys after the current read.
    void Problem(const std::string &what) {
        if (run->problem.empty()) run->problem = what;
        stopAsked = true;
    }
    // Both limits may be reached but not passed: with a rowBudget of 10 the run stops once the
    // 11th row was seen. Rows delivered again after a return count too.
    bool OverBudget() const {
        return run->rowsSeen * run->rowBytes > script->rowByteBudget || run->rowsSeen > script->rowBudget;
    }
};

std::string Have(const char *what, long long have, long long want) {
    return std::string(what) + ": have " + std::to_string(have) + ", want " + std::to_string(want);
}

Host *From(uint32_t u1, uint32_t u2) {
    return reinterpret_cast<Host *>(static_cast<uintptr_t>(static_cast<uint64_t>(u2) << 32 | u1));
}

// Answers 1 to stop the filter and 0 to let it go on. The final break is answered with 0 and must
// come when nextRow equals the header's height.
int OnBreak(int kind, int zero, uint32_t u1, uint32_t u2) {
    Host &h = *From(u1, u2);
    const HostScript &s = *h.script;
    if (zero != 0) h.Problem(Have("second break argument", zero, 0));
    if (kind == SO_BREAK_END) {
        if (h.nextRow != h.run->header.height) h.Problem(Have("rows before the final break", h.nextRow, h.run->header.height));
        h.run->ended = true;
        return 0;
    }
    if (kind != SO_BREAK_ROW) h.Problem(Have("break kind", kind, SO_BREAK_ROW));
    ++h.rowBreaks;
    // The assignment is also the answer, so a run past its budget stops here and at each later row
    // break.
    if (h.stopAsked || h.OverBudget()) return h.stopAsked = true;
    if (!h.marked && h.nextRow == s.markRow) return 1;
    // With markRow 4 and returnAfter 3 the filter stops once rows 4, 5 and 6 are out and nextRow
    // is 7, which is where Deliver makes the return.
    if (h.marked && h.returnsLeft > 0 && h.nextRow == s.markRow + s.returnAfter) return 1;
    // A stopEvery of 3 stops at the 3rd, 6th and 9th row break. The zero test comes first, as it
    // guards the remainder against a division by zero.
    return s.stopEvery != 0 && h.rowBreaks % s.stopEvery == 0;
}

// 24-bit pixels store no alpha; 16-bit ones one bit.
void CheckAlpha(Host &h, const uint8_t *line) {
    const uint8_t depth = h.proc->pixelDepth;
    // Alpha is the last of each pixel's four bytes: row bytes 3, 7, 11 and so on. The first bad
    // one ends the check.
    for (uint64_t i = 3; i < h.run->rowBytes; i += 4) {
        const uint8_t a = line[i];
        if ((depth == 24 && a != 255) || (depth == 16 && a != 0 && a != 255)) {
            h.Problem("alpha " + std::to_string(a) + " at row byte " + std::to_string(i) + ", depth " +
                      std::to_string(depth));
            return;
        }
    }
}

int OnScanLine(uint8_t *line, uint32_t u1, uint32_t u2) {
    Host &h = *From(u1, u2);
    ScriptedRun &run = *h.run;
    // proc->row must already count the row being delivered: it is 1 during the first line, which
    // has index 0.
    const uint32_t index = h.proc->row - 1u;
    if (index != h.nextRow) h.Problem(Have("row index", index, h.nextRow));
    ++h.nextRow;
    ++run.rowsSeen;
    // Every byte of the row is read, so a short line buffer shows at once.
    uint64_t sum = run.checksum, colour = run.colourChecksum;
    const bool alphaRow = h.script->askAlpha && (run.header.flags & TGA_FLAG_TRUE_COLOR);
    for (uint64_t i = 0; i < run.rowBytes; ++i) {
        sum = sum * 31 + line[i];
        if (!alphaRow || i % 4 != 3) colour = colour * 31 + line[i];
    }
    run.checksum = sum;
    run.colourChecksum = colour;
    if (alphaRow) CheckAlpha(h, line);
    if (!h.marked || index < h.script->markRow) return 0;
    // Slots count from the mark: with markRow 4, row 6 is slot 2. The test above keeps this
    // subtraction from wrapping.
    const size_t slot = index - h.script->markRow;
    if (h.checking && slot < h.firstTime.size()) {
        const std::vector<uint8_t> &first = h.firstTime[slot];
        for (size_t x = 0; x < first.size(); ++x)
            if (first[x] != line[x]) {
                h.Problem("row " + std::to_string(index) + " byte " + std::to_string(x) + " after a return: " +
                          Have("value", line[x], first[x]));
                break;
            }
    } else if (!h.checking && slot == h.firstTime.size() && h.returnsLeft > 0) {
        // The first pass fills the slots in order, and only while a return is still due, so no
        // rows are kept that nothing would be compared with.
        h.firstTime.emplace_back(line, line + run.rowBytes);
    }
    return 0;
}

int OnHeader(BitmapHeader *header, uint32_t u1, uint32_t u2) {
    Host &h = *From(u1, u2);
    h.run->header = *header;
    // The whole row, in 32 bits: colour-mapped rows wider than the 16-bit
    // lineBytes come out whole too.
    h.run->rowBytes = (header->flags & TGA_FLAG_TRUE_COLOR)
                          ? uint64_t{header->width} * (h.script->askAlpha ? 4 : 3)
                          : uint64_t{header->width} * header->bitsPerPixel / 8;
    return 0;
}

// An entry of all -1 counts as undefined and passes; a -1 beside other values is a problem. Adding
// 1 before summing maps -1 to 0 and 0 to 255 to 1 to 256, so no negative number is converted to
// unsigned.
void SawEntry(Host &h, std::initializer_list<int> components) {
    const bool undefined = std::all_of(components.begin(), components.end(), [](int c) { return c == -1; });
    for (int c : components)
        if (!undefined && (c < 0 || c > 255)) h.Problem(Have("palette component", c, 255));
    uint64_t sum = h.run->paletteChecksum;
    for (int c : components) sum = sum * 31 + static_cast<uint64_t>(c + 1);
    h.run->paletteChecksum = sum;
}

int OnPaletteEntry(int r, int g, int b, uint32_t u1, uint32_t u2) {
    SawEntry(*From(u1, u2), {r, g, b});
    return 0;
}

// The alpha checked as it can be stored, then the colour taken as above.
int OnPaletteEntryAlpha(int r, int g, int b, int a, uint32_t u1, uint32_t u2) {
    Host &h = *From(u1, u2);
    const bool undefined = r == -1 && g == -1 && b == -1;
    const uint8_t bits = h.proc->cmapEntryBits;
    // An undefined colour must come with alpha -1, and a defined one with 0 to 255, narrowed
    // further by the entry's bits.
    if (undefined ? a != -1
                  : a < 0 || a > 255 || (bits == 24 && a != 255) || (bits == 16 && a != 0 && a != 255))
        h.Problem("palette alpha " + std::to_string(a) + " of " + std::to_string(bits) + "-bit entry (" +
                  std::to_string(r) + ", " + std::to_string(g) + ", " + std::to_string(b) + ")");
    SawEntry(h, {r, g, b});
    return 0;
}

template <typename Fn> VwRoutine R(Fn fn) { return reinterpret_cast<VwRoutine>(fn); }

// VwStreamTell comes first, because it stores the position in the record and VwGetData then takes
// the record's state into save.
void Mark(Host &h, CharStream *stream, std::vector<uint8_t> &save) {
    VwStreamTell(stream, h.proc);
    VwGetData(save.data(), h.proc);
    h.marked = true;
    h.returnsLeft = h.script->returns;
    h.firstTime.clear();
}

// save is taken by value on purpose: the noise is XORed into a fresh copy at each return. On a
// shared buffer the second return would cancel the noise of the first.
void Return(Host &h, CharStream *stream, std::vector<uint8_t> save) {
    --h.returnsLeft;
    const std::vector<uint8_t> &noise = h.script->saveNoise;
    for (size_t i = 0; i < noise.size() && i < save.size(); ++i) save[i] ^= noise[i];
    VwSetData(save.data(), h.proc);
    const int r = VwStreamSeek(stream, h.proc);
    h.run->seeks.push_back(r);
    if (r != TGA_OK && r != TGA_FAIL) h.Problem(Have("VwStreamSeek", r, TGA_OK));
    // After a failed seek every fetch yields 255: no longer the same rows.
    h.checking = r == TGA_OK && h.script->checkReplay;
    // The count goes on from the record's own row, so the index check in OnScanLine fits the
    // restored place. Clearing ended lets a return made after the final break read on.
    h.nextRow = h.proc->row;
    h.run->ended = false;
}

void Deliver(Host &h, CharStream *stream) {
    const HostScript &s = *h.script;
    ScriptedRun &run = *h.run;
    std::vector<uint8_t> save(TGA_SAVE_SIZE);
    // A mark at row 0 has to be made before the first read, since afterwards nextRow may already
    // be past it.
    if (s.markRow == 0) Mark(h, stream, save);
    for (;;) {
        const uint64_t before = run.rowsSeen;
        const bool endedBefore = run.ended;
        const int r = VwStreamRead(stream, h.proc);
        if (r != TGA_OK) h.Problem(Have("VwStreamRead", r, TGA_OK));
        // Without a break callback the filter stops after every row, so the
        // budget is also kept here.
        if (h.OverBudget()) run.overBudget = true;
        if (h.stopAsked || run.overBudget) return;
        if (!h.marked && h.nextRow == s.markRow && !run.ended) Mark(h, stream, save);
        // If the image ends before returnAfter rows have passed, the return is made from the end
        // instead, so the script's returns still take place.
        if (h.marked && h.returnsLeft > 0 && (h.nextRow == s.markRow + s.returnAfter || run.ended)) {
            Return(h, stream, save);
            continue;
        }
        // A read that brings no new row also ends the loop; otherwise a filter that makes no
        // progress would keep it running forever.
        if (run.ended || run.rowsSeen == before || endedBefore) return;
    }
}

} // namespace

// Host lives on this stack frame and its address goes into the user words, so the record must be
// freed before the function returns. Failures are reported in problem, never thrown from here.
ScriptedRun RunScripted(HostFile *file, const HostScript &script) {
    ScriptedRun run;
    Host h;
    h.script = &script;
    h.run = &run;
    h.proc = VwAllocProc();
    if (!h.proc) {
        run.problem = "no record";
        return run;
    }
    CharStream *stream = nullptr;
    VwLocalUp(file, &stream, h.proc);
    if (!stream) {
        VwFreeProc(h.proc);
        run.problem = "no stream";
        return run;
    }
    if (script.registerBreak) VwSetSoRtn(SO_EMIT_BREAK, R(&OnBreak), h.proc);
    VwSetSoRtn(SO_EMIT_BITMAP_HEADER, R(&OnHeader), h.proc);
    VwSetSoRtn(SO_EMIT_PALETTE_ENTRY, R(&OnPaletteEntry), h.proc);
    VwSetSoRtn(SO_EMIT_SCAN_LINE, R(&OnScanLine), h.proc);
    if (script.askAlpha) VwSetAlphaRtn(&OnPaletteEntryAlpha, h.proc);
    const uint64_t self = reinterpret_cast<uintptr_t>(&h);
    VwSetUser(static_cast<uint32_t>(self), static_cast<uint32_t>(self >> 32), h.proc);

    FileInfo info{};
    run.open = VwStreamOpen(stream, TGA_FILE_TYPE_ID, nullptr, &info, h.proc);
    if (run.open != TGA_OK && run.open != TGA_UNSUPPORTED && run.open != TGA_NO_MEMORY)
        h.Problem(Have("VwStreamOpen", run.open, TGA_OK));
    // Checked whatever the open returned: the format name has to be filled in even for a file that
    // is turned down.
    if (std::strcmp(info.formatName, TgaId[0].typeName) != 0) h.Problem("format name not filled");
    if (run.open == TGA_OK) {
        run.section = VwStreamSection(stream, h.proc);
        if (run.section != TGA_OK && run.section != TGA_FAIL) h.Problem(Have("VwStreamSection", run.section, TGA_OK));
        // Rows are read even when the section call gave TGA_FAIL, so that the reads after a failed
        // section are exercised as well.
        Deliver(h, stream);
        run.rowsReached = h.nextRow;
        if (run.ended && h.nextRow != run.header.height)
            h.Problem(Have("rows delivered", h.nextRow, run.header.height));
    }
    VwStreamClose(stream, h.proc);
    HostFile *back = nullptr;
    VwLocalDown(stream, &back, nullptr);
    // Unbinding must hand back the same pointer that was bound; the file stays the caller's and is
    // not closed here.
    if (back != file) h.Problem("VwLocalDown did not give the host's file back");
    VwFreeProc(h.proc);
    return run;
}

} // namespace tgatest

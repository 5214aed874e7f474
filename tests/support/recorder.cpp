// SPDX-License-Identifier: MIT
#include "recorder.h"

#include <cstring>

namespace tgatest {

// Turns the filter's callbacks into lists that a test can inspect. Register hands the filter
// static functions and splits the recorder's address into two 32-bit user words. Each callback
// joins those words back into the recorder, notes them, appends an event name and stores what it
// was given. Rows are copied with a length worked out from the header, so the header has to arrive
// before the first scan line unless rowBytes is set.
uint32_t LowWord(const void *p) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p)); }
uint32_t HighWord(const void *p) {
    return static_cast<uint32_t>(static_cast<uint64_t>(reinterpret_cast<uintptr_t>(p)) >> 32);
}

// Joins the halves again: u2 0x7f12 and u1 0x34567890 give 0x7f1234567890. The widening to 64 bits
// comes before the shift, since shifting a 32-bit value by 32 is undefined.
Recorder *Recorder::From(uint32_t u1, uint32_t u2) {
    return reinterpret_cast<Recorder *>(
        static_cast<uintptr_t>(static_cast<uint64_t>(u2) << 32 | u1));
}

template <typename Fn> static VwRoutine R(Fn fn) { return reinterpret_cast<VwRoutine>(fn); }

void Recorder::Register(TgaProc *p) {
    proc = p;
    VwSetSoRtn(SO_EMIT_BREAK, R(&Break), p);
    VwSetSoRtn(SO_EMIT_SECTION_KIND, R(&SectionKind), p);
    VwSetSoRtn(SO_EMIT_BITMAP_HEADER, R(&Header), p);
    VwSetSoRtn(SO_OPEN_PALETTE, R(&OpenPalette), p);
    VwSetSoRtn(SO_EMIT_PALETTE_ENTRY, R(&Entry), p);
    VwSetSoRtn(SO_CLOSE_PALETTE, R(&ClosePalette), p);
    VwSetSoRtn(SO_EMIT_SCAN_LINE, R(&ScanLine), p);
    VwSetUser(LowWord(this), HighWord(this), p);
}

void Recorder::AskAlpha(TgaProc *p) {
    VwSetAlphaRtn(&AlphaEntry, p);
    alphaAsked = true;
}

// A rowBytes of 0 or more wins over the header. Otherwise a width of 5 gives 15 bytes in true
// colour, 20 once AskAlpha was called, and 5 at 8 bits a pixel.
size_t Recorder::RowSize() const {
    if (rowBytes >= 0) return static_cast<size_t>(rowBytes);
    if (header.flags & TGA_FLAG_TRUE_COLOR) return size_t{header.width} * (alphaAsked ? 4 : 3);
    return size_t{header.width} * header.bitsPerPixel / 8;
}

bool Recorder::UserWordsAlwaysMine() const {
    for (auto &w : userWords)
        if (w.first != LowWord(this) || w.second != HighWord(this)) return false;
    return true;
}

std::vector<uint8_t> Recorder::Pixels() const {
    std::vector<uint8_t> all;
    for (auto &r : rows) all.insert(all.end(), r.begin(), r.end());
    return all;
}

// Only a row break consults onRowBreak, with the rows recorded so far; other kinds answer 0. A
// non-zero second argument leaves an extra event, so a comparison of the event list shows it.
int Recorder::Break(int kind, int zero, uint32_t u1, uint32_t u2) {
    Recorder *r = From(u1, u2);
    r->Saw(u1, u2);
    r->events.push_back("break" + std::to_string(kind));
    r->breaks.push_back(kind);
    if (r->proc) r->rowCounterAtBreak.push_back(r->proc->row);
    if (zero != 0) r->events.push_back("nonzero-second-argument");
    return kind == SO_BREAK_ROW ? r->onRowBreak(r->rows.size()) : 0;
}

int Recorder::SectionKind(int kind, uint32_t u1, uint32_t u2) {
    Recorder *r = From(u1, u2);
    r->Saw(u1, u2);
    r->events.push_back("kind" + std::to_string(kind));
    r->sectionKinds.push_back(kind);
    return 0;
}

int Recorder::Header(BitmapHeader *h, uint32_t u1, uint32_t u2) {
    Recorder *r = From(u1, u2);
    r->Saw(u1, u2);
    r->events.push_back("header");
    r->header = *h;
    ++r->headers;
    return 0;
}

int Recorder::OpenPalette(uint32_t u1, uint32_t u2) {
    Recorder *r = From(u1, u2);
    r->Saw(u1, u2);
    r->events.push_back("open");
    ++r->paletteOpens;
    return 0;
}

int Recorder::Entry(int red, int green, int blue, uint32_t u1, uint32_t u2) {
    Recorder *r = From(u1, u2);
    r->Saw(u1, u2);
    r->events.push_back("entry");
    r->palette.push_back({red, green, blue});
    return 0;
}

int Recorder::AlphaEntry(int red, int green, int blue, int alpha, uint32_t u1, uint32_t u2) {
    Recorder *r = From(u1, u2);
    r->Saw(u1, u2);
    r->events.push_back("alpha-entry");
    r->alphaPalette.push_back({red, green, blue, alpha});
    return 0;
}

int Recorder::ClosePalette(uint32_t u1, uint32_t u2) {
    Recorder *r = From(u1, u2);
    r->Saw(u1, u2);
    r->events.push_back("close");
    ++r->paletteCloses;
    return 0;
}

int Recorder::ScanLine(uint8_t *line, uint32_t u1, uint32_t u2) {
    Recorder *r = From(u1, u2);
    r->Saw(u1, u2);
    r->events.push_back("line");
    // The bytes are copied, while lines keeps just the address: use that to compare places, not to
    // read the row later.
    r->rows.emplace_back(line, line + r->RowSize());
    r->lines.push_back(line);
    return 0;
}

} // namespace tgatest

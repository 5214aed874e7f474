// SPDX-License-Identifier: MIT
// The decoder's only way to the host's output callbacks.
#ifndef TGAFILTER_FRAME_CALLBACK_TABLE_H
#define TGAFILTER_FRAME_CALLBACK_TABLE_H

#include "tgafilter.h"

namespace tga {

// Slots follow the ids, except that ids 14, 15 and 16 sit in slots 16, 14
// and 15. Slots count from 1; the result is the array index.
constexpr int SoSlotIndex(int id) {
    switch (id) {
    case 14: return 16 - 1;
    case 15: return 14 - 1;
    case 16: return 15 - 1;
    default: return id - 1;
    }
}

inline VwRoutine DummyRoutine() { return reinterpret_cast<VwRoutine>(&SODummy); }

// A slot holding SODummy is answered as SODummy would answer, without a call
// through a function type that is not its own.
template <typename Fn>
inline Fn HostRoutine(const TgaProc *proc, int id) {
    VwRoutine r = proc->soRtns[SoSlotIndex(id)];
    return r == DummyRoutine() ? nullptr : reinterpret_cast<Fn>(r);
}

inline int SoEmitBreak(TgaProc *proc, int kind) {
    if (auto fn = HostRoutine<SOEmitBreakFn>(proc, SO_EMIT_BREAK))
        return fn(kind, 0, proc->user1, proc->user2);
    return kind;
}

inline void SoEmitSectionKind(TgaProc *proc, int kind) {
    if (auto fn = HostRoutine<SOEmitSectionKindFn>(proc, SO_EMIT_SECTION_KIND))
        fn(kind, proc->user1, proc->user2);
}

inline void SoEmitBitmapHeader(TgaProc *proc) {
    if (auto fn = HostRoutine<SOEmitBitmapHeaderFn>(proc, SO_EMIT_BITMAP_HEADER))
        fn(&proc->header, proc->user1, proc->user2);
}

inline void SoOpenPalette(TgaProc *proc) {
    if (auto fn = HostRoutine<SOOpenPaletteFn>(proc, SO_OPEN_PALETTE))
        fn(proc->user1, proc->user2);
}

// The stored-alpha extension: on while the host's routine is set.
inline bool AlphaAsked(const TgaProc *proc) { return proc->alphaEntry != nullptr; }

// A palette entry goes with its alpha to the extension's routine when the
// host asked for alpha, else without it to SOEmitPaletteEntry. SODummy given
// as the extension's routine is answered as in the table: no call.
inline void SoEmitPaletteEntry(TgaProc *proc, int red, int green, int blue, int alpha) {
    if (AlphaAsked(proc)) {
        if (reinterpret_cast<VwRoutine>(proc->alphaEntry) != DummyRoutine())
            proc->alphaEntry(red, green, blue, alpha, proc->user1, proc->user2);
        return;
    }
    if (auto fn = HostRoutine<SOEmitPaletteEntryFn>(proc, SO_EMIT_PALETTE_ENTRY))
        fn(red, green, blue, proc->user1, proc->user2);
}

inline void SoClosePalette(TgaProc *proc) {
    if (auto fn = HostRoutine<SOClosePaletteFn>(proc, SO_CLOSE_PALETTE))
        fn(proc->user1, proc->user2);
}

inline void SoEmitScanLine(TgaProc *proc, uint8_t *line) {
    if (auto fn = HostRoutine<SOEmitScanLineFn>(proc, SO_EMIT_SCAN_LINE))
        fn(line, proc->user1, proc->user2);
}

} // namespace tga

#endif

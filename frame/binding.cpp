// SPDX-License-Identifier: MIT
// Binding a host file to a record, and the host's callbacks and user words.
#include "callback_table.h"
#include "tgafilter.h"

extern "C" int SODummy(int first) { return first; }

extern "C" void VwLocalUp(HostFile *file, CharStream **streamOut, TgaProc *proc) {
    *streamOut = VwBlockToChar(file); // null when out of memory, as it comes
    for (VwRoutine &slot : proc->soRtns) slot = tga::DummyRoutine();
    proc->alphaEntry = nullptr;
}

extern "C" void VwLocalDown(CharStream *stream, HostFile **fileOut, void *) {
    *fileOut = VwCharToBlock(stream);
}

extern "C" void VwSetSoRtn(int16_t id, VwRoutine routine, TgaProc *proc) {
    if (!routine) routine = tga::DummyRoutine();
    if (id < 1 || id > TGA_SO_RTN_COUNT) return;
    proc->soRtns[tga::SoSlotIndex(id)] = routine;
}

extern "C" void VwSetUser(uint32_t first, uint32_t second, TgaProc *proc) {
    proc->user1 = first;
    proc->user2 = second;
}

extern "C" void VwSetAlphaRtn(SOEmitPaletteEntryAlphaFn entry, TgaProc *proc) {
    // An open stream's rows keep the size its line buffer was made for.
    if (proc->lineAlloc) return;
    proc->alphaEntry = entry;
}

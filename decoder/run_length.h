// Run-length unpacking, one byte at a time, with its state in TgaSave.
#ifndef TGAFILTER_DECODER_RUN_LENGTH_H
#define TGAFILTER_DECODER_RUN_LENGTH_H

#include "tgafilter.h"

namespace tga {

// Read the next packet header and its unit.
void StartPacket(CharStream *stream, TgaProc *proc);

// Read the next packet header and set up the state for its unit, whose
// bytes come next: rleUnitSize of them kept, then any left over (only at
// depths above 32) dropped. Gives the unit's whole byte count.
uint32_t BeginPacket(CharStream *stream, TgaProc *proc);

// A state not made by this stream (a foreign TgaSave) must never index
// outside rleUnit: such a state counts as empty.
inline bool RleStateUsable(const TgaProc *proc) {
    return proc->rleCount > 0 && proc->rleUnitSize > 0 &&
           proc->rleUnitSize <= TGA_RLE_UNIT_SIZE && proc->rleIndex < proc->rleUnitSize;
}

inline int NextRleByte(CharStream *stream, TgaProc *proc) {
    if (!RleStateUsable(proc)) StartPacket(stream, proc);
    const int b = proc->rleUnit[proc->rleIndex];
    if (++proc->rleIndex == proc->rleUnitSize) {
        proc->rleIndex = 0;
        --proc->rleCount;
    }
    return b;
}

} // namespace tga

#endif

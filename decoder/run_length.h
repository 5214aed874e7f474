// SPDX-License-Identifier: MIT
// Run-length unpacking, one byte at a time, with its state in TgaSave.
#ifndef TGAFILTER_DECODER_RUN_LENGTH_H
#define TGAFILTER_DECODER_RUN_LENGTH_H

#include "read_buffer.h"
#include "tga_format.h"
#include "tgafilter.h"

namespace tga {

// Read the next packet header and its unit.
void StartPacket(CharStream *stream, TgaProc *proc);

// Read the next packet header and set up the state for its unit, whose
// bytes come next: rleUnitSize of them kept, then any left over (only at
// depths above 32) dropped. Gives the unit's whole byte count.
inline uint32_t BeginPacket(CharStream *stream, TgaProc *proc) {
    proc->rleIndex = 0;
    const int h = TgaGetByte(stream, proc);
    const uint32_t pixels = static_cast<uint32_t>(h & format::kPacketCountMask) + 1;
    uint32_t unitBytes;
    if (h & format::kRunPacketBit) {
        proc->rleCount = static_cast<uint16_t>(pixels);
        unitBytes = proc->pixelDepth >> 3;
    } else {
        proc->rleCount = 1;
        unitBytes = (pixels * proc->pixelDepth) >> 3; // at most 128 x 255 / 8
    }
    if (unitBytes == 0) unitBytes = 1;
    // Only depths above 32 make raw units over 512 bytes: keep what fits,
    // the caller fetches and drops the rest, so the read position still
    // ends past the packet.
    const uint32_t kept = unitBytes > TGA_RLE_UNIT_SIZE ? TGA_RLE_UNIT_SIZE : unitBytes;
    proc->rleUnitSize = static_cast<uint16_t>(kept);
    return unitBytes;
}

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

// SPDX-License-Identifier: MIT
#include "run_length.h"

#include "read_buffer.h"

namespace tga {

void StartPacket(CharStream *stream, TgaProc *proc) {
    const uint32_t unitBytes = BeginPacket(stream, proc);
    const uint32_t kept = proc->rleUnitSize;
    for (uint32_t i = 0; i < kept; ++i)
        proc->rleUnit[i] = static_cast<uint8_t>(TgaGetByte(stream, proc));
    // A raw packet of 128 pixels at 40 bits takes 640 bytes: 512 are kept and 128 dropped here.
    SkipBytesOneByOne(stream, proc, unitBytes - kept);
}

} // namespace tga

extern "C" int GetRLEByte(CharStream *stream, TgaProc *proc) {
    return tga::NextRleByte(stream, proc);
}

extern "C" uint16_t GetRLEInt(CharStream *stream, TgaProc *proc) {
    // Separate statements fix the fetch order, low byte first; within one expression it would be
    // unspecified. The two bytes may come from different packets.
    const unsigned lo = static_cast<unsigned>(tga::NextRleByte(stream, proc));
    const unsigned hi = static_cast<unsigned>(tga::NextRleByte(stream, proc));
    return static_cast<uint16_t>(lo | hi << 8);
}

#include "run_length.h"

#include "read_buffer.h"

namespace {

constexpr int kRunPacketBit = 0x80;
constexpr int kCountMask = 0x7F;

} // namespace

namespace tga {

uint32_t BeginPacket(CharStream *stream, TgaProc *proc) {
    proc->rleIndex = 0;
    const int h = TgaGetByte(stream, proc);
    const uint32_t pixels = static_cast<uint32_t>(h & kCountMask) + 1;
    uint32_t unitBytes;
    if (h & kRunPacketBit) {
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

void StartPacket(CharStream *stream, TgaProc *proc) {
    const uint32_t unitBytes = BeginPacket(stream, proc);
    const uint32_t kept = proc->rleUnitSize;
    for (uint32_t i = 0; i < kept; ++i)
        proc->rleUnit[i] = static_cast<uint8_t>(TgaGetByte(stream, proc));
    SkipBytes(stream, proc, unitBytes - kept);
}

} // namespace tga

extern "C" int GetRLEByte(CharStream *stream, TgaProc *proc) {
    return tga::NextRleByte(stream, proc);
}

extern "C" uint16_t GetRLEInt(CharStream *stream, TgaProc *proc) {
    const unsigned lo = static_cast<unsigned>(tga::NextRleByte(stream, proc));
    const unsigned hi = static_cast<unsigned>(tga::NextRleByte(stream, proc));
    return static_cast<uint16_t>(lo | hi << 8);
}

// SPDX-License-Identifier: MIT
// Block refill, the 16-bit read, and marking and returning to a position.
#include "read_buffer.h"

#include <stdint.h>

namespace tga {

int FetchPastBlock(CharStream *stream, TgaProc *proc) {
    // Past the end the counter keeps counting fetches, but stops at its floor:
    // wrapping to +32767 would hand out bytes far beyond what was read.
    if (proc->bufLeft > INT16_MIN) --proc->bufLeft;
    return TgaFilBuf(stream, proc);
}

} // namespace tga

extern "C" int TgaFilBuf(CharStream *stream, TgaProc *proc) {
    if (proc->bufCount < TGA_BLOCK_SIZE) return tga::kPastEndByte; // the last block was short
    tga::LoadBlock(stream, proc, proc->bufEnd);
    if (proc->bufCount < 1) return tga::kPastEndByte;
    proc->bufLeft = static_cast<int16_t>(proc->bufCount - 1);
    proc->bufPtr = proc->buf + 1;
    return proc->buf[0];
}

extern "C" uint16_t GetInt(CharStream *stream, TgaProc *proc) {
    const unsigned lo = static_cast<unsigned>(tga::TgaGetByte(stream, proc));
    const unsigned hi = static_cast<unsigned>(tga::TgaGetByte(stream, proc));
    return static_cast<uint16_t>(lo | hi << 8);
}

extern "C" int VwStreamTell(CharStream *, TgaProc *proc) {
    proc->savedPos = proc->bufEnd - TGA_BLOCK_SIZE +
                     static_cast<uint32_t>(int32_t{proc->bufCount} - int32_t{proc->bufLeft});
    return TGA_OK;
}

extern "C" int VwStreamSeek(CharStream *stream, TgaProc *proc) {
    if (proc->bufCount < 1) return TGA_FAIL; // exhausted: nothing more to read
    const uint32_t start = proc->bufEnd - TGA_BLOCK_SIZE;
    const uint32_t pos = proc->savedPos;
    const uint32_t inBlock = static_cast<uint32_t>(proc->bufCount);
    uint32_t off = pos - start;
    if (pos < start || off >= inBlock) {
        constexpr uint32_t kBlockMask = TGA_BLOCK_SIZE - 1;
        tga::LoadBlock(stream, proc, pos & ~kBlockMask);
        if (proc->bufCount < 1) {
            tga::ForgetBufferedBytes(proc);
            return TGA_FAIL;
        }
        off = pos & kBlockMask;
    }
    // A block no longer than off leaves bufLeft at 0 or below: data ended.
    proc->bufLeft = static_cast<int16_t>(proc->bufCount - static_cast<int32_t>(off));
    proc->bufPtr = proc->buf + off;
    return TGA_OK;
}

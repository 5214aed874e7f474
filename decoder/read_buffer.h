// SPDX-License-Identifier: MIT
// The decoder's byte fetch over its own 4096-byte block buffer.
#ifndef TGAFILTER_DECODER_READ_BUFFER_H
#define TGAFILTER_DECODER_READ_BUFFER_H

#include "tga_format.h"
#include "tgafilter.h"

namespace tga {

// What a fetch past the end of the data yields.
using format::kPastEndByte;

// The slow half of the fetch: count the fetch, then refill. Kept out of line
// so that the common path stays a decrement, a test, a step and a load.
int FetchPastBlock(CharStream *stream, TgaProc *proc);

// Written in place wherever a byte is read.
inline int TgaGetByte(CharStream *stream, TgaProc *proc) {
    if (proc->bufLeft > 0) {
        --proc->bufLeft;
        return *proc->bufPtr++;
    }
    return FetchPastBlock(stream, proc);
}

// Take the count a block read reported, never more than was asked for.
inline int16_t ClampBlockCount(uint16_t count) {
    return static_cast<int16_t>(count > TGA_BLOCK_SIZE ? TGA_BLOCK_SIZE : count);
}

// Load the block at offset into buf (or into `into`, which takes its place),
// as every block read does: absolute seek, then read, judged by the count
// alone. bufEnd becomes offset + 4096.
inline void LoadBlock(CharStream *stream, TgaProc *proc, uint32_t offset, uint8_t *into = nullptr) {
    HostFile *file = stream->file;
    VwBlockSeek(file, static_cast<int32_t>(offset), TGA_SEEK_SET);
    proc->bufEnd = offset + TGA_BLOCK_SIZE;
    uint16_t count = 0;
    VwBlockRead(file, into ? into : proc->buf, TGA_BLOCK_SIZE, &count);
    proc->bufCount = ClampBlockCount(count);
}

// After a failed seek or pass-over nothing old may come out of buf again:
// every later fetch yields 255.
inline void ForgetBufferedBytes(TgaProc *proc) {
    if (proc->bufLeft > 0) proc->bufLeft = 0;
}

// The byte path's skip: n fetches, each dropped.
inline void SkipBytesOneByOne(CharStream *stream, TgaProc *proc, uint32_t n) {
    for (uint32_t i = 0; i < n; ++i) TgaGetByte(stream, proc);
}

} // namespace tga

#endif

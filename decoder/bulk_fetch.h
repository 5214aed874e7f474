// SPDX-License-Identifier: MIT
// Many bytes at once from the read buffer, leaving the read state exactly as
// that many TgaGetByte calls would: whole stretches from buf while they are
// buffered, the byte fetch at block edges, and 255s once the data has ended.
#ifndef TGAFILTER_DECODER_BULK_FETCH_H
#define TGAFILTER_DECODER_BULK_FETCH_H

#include <string.h>

#include "read_buffer.h"

namespace tga {

// Every further fetch yields 255 without reading: the buffer is used up and
// the last block was short (or a read or a seek failed).
inline bool DataEnded(const TgaProc *proc) {
    return proc->bufLeft <= 0 && proc->bufCount < TGA_BLOCK_SIZE;
}

// n fetches past the end, counted as FetchPastBlock counts them: down to
// the counter's floor and no further.
inline void CountFetchesPastEnd(TgaProc *proc, uint32_t n) {
    const int32_t left = int32_t{proc->bufLeft} - static_cast<int32_t>(n > 0x10000u ? 0x10000u : n);
    proc->bufLeft = static_cast<int16_t>(left < INT16_MIN ? INT16_MIN : left);
}

// Bytes still in buf, 0 when none.
inline uint32_t Buffered(const TgaProc *proc) {
    return proc->bufLeft > 0 ? static_cast<uint32_t>(proc->bufLeft) : 0;
}

// Take n buffered bytes (n <= Buffered): where they are, then step past.
inline const uint8_t *Consume(TgaProc *proc, uint32_t n) {
    const uint8_t *at = proc->bufPtr;
    proc->bufPtr += n;
    proc->bufLeft = static_cast<int16_t>(proc->bufLeft - static_cast<int32_t>(n));
    return at;
}

// The next n bytes of the file into dst, the read state left as fetching
// them one by one would leave it. A block that the rest of them covers and
// passes is read by the host straight into dst, with the seek and 4096-byte
// read that refilling buf would make: one copy fewer. Only where they go on
// past that block, so the next refill puts a block in buf again before
// anyone can seek back into the one that skipped it; a short block is
// copied into buf as well.
inline void TakeBytes(CharStream *stream, TgaProc *proc, uint8_t *dst, uint32_t n) {
    while (n > 0) {
        if (const uint32_t have = Buffered(proc)) {
            const uint32_t k = have < n ? have : n;
            memcpy(dst, Consume(proc, k), k);
            dst += k;
            n -= k;
        } else if (DataEnded(proc)) {
            memset(dst, kPastEndByte, n);
            CountFetchesPastEnd(proc, n);
            return;
        } else if (n > TGA_BLOCK_SIZE) {
            LoadBlock(stream, proc, proc->bufEnd, dst);
            if (proc->bufCount == TGA_BLOCK_SIZE) { // all of it taken
                proc->bufLeft = 0;
                proc->bufPtr = proc->buf + TGA_BLOCK_SIZE;
                dst += TGA_BLOCK_SIZE;
                n -= TGA_BLOCK_SIZE;
                continue;
            }
            // As the refill that fetched the first byte would leave it.
            if (proc->bufCount > 0) memcpy(proc->buf, dst, static_cast<size_t>(proc->bufCount));
            if (proc->bufCount < 1) {
                if (proc->bufLeft > INT16_MIN) --proc->bufLeft;
                *dst = kPastEndByte;
            } else {
                proc->bufLeft = static_cast<int16_t>(proc->bufCount - 1);
                proc->bufPtr = proc->buf + 1;
            }
            ++dst;
            --n;
        } else {
            *dst++ = static_cast<uint8_t>(TgaGetByte(stream, proc)); // the refill
            --n;
        }
    }
}

// The bulk path's skip: buffered stretches stepped over at once, leaving the
// read state exactly as SkipBytesOneByOne does.
inline void SkipBytesInBulk(CharStream *stream, TgaProc *proc, uint32_t n) {
    while (n > 0) {
        if (const uint32_t have = Buffered(proc)) {
            const uint32_t k = have < n ? have : n;
            Consume(proc, k);
            n -= k;
        } else if (DataEnded(proc)) {
            CountFetchesPastEnd(proc, n);
            return;
        } else {
            TgaGetByte(stream, proc);
            --n;
        }
    }
}

} // namespace tga

#endif

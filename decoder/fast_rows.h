// SPDX-License-Identifier: MIT
// Rows assembled a stretch at a time: pixels converted straight out of the
// read buffer or the run-length unit, run packets filled by pattern. At block
// edges, past the end of the data and in any run-length state that does not
// line up with whole pixels they fall back to the byte path, so rows, read
// state and TgaSave come out exactly as ByteRows leaves them.
#ifndef TGAFILTER_DECODER_FAST_ROWS_H
#define TGAFILTER_DECODER_FAST_ROWS_H

#include "tgafilter.h"

namespace tga {

class FastRows {
public:
    explicit FastRows(const TgaProc *) {}
    void TrueColorRow(CharStream *s, TgaProc *p, uint8_t *line, uint32_t width);
    static void IndexRow(CharStream *s, TgaProc *p, uint8_t *line, uint32_t bytes);

private:
    void TrueColorAlphaRow(CharStream *s, TgaProc *p, uint8_t *line, uint32_t width);
#if defined(__x86_64__) // elsewhere the portable rows alone, nothing to ask
    bool Shuffles();
    // Byte shuffles (SSSE3) for 16- and 32-bit pixels and 24-bit run-length
    // rows. Asking the processor can cost microseconds (a virtual machine
    // traps it), so it is asked only once a call goes on past its first row,
    // and then once.
    bool asked_ = false, shuffles_ = false;
    bool wide_ = false; // 256-bit integer vectors (AVX2) besides: asked with the shuffles
    bool firstRowDone_ = false;
#endif
};

} // namespace tga

#endif

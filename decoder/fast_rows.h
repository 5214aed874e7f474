// Rows assembled a stretch at a time: pixels converted straight out of the
// read buffer or the run-length unit, run packets filled by pattern. At block
// edges, past the end of the data and in any run-length state that does not
// line up with whole pixels they fall back to the byte path, so rows, read
// state and TgaSave come out exactly as ByteRows leaves them.
#ifndef TGAFILTER_DECODER_FAST_ROWS_H
#define TGAFILTER_DECODER_FAST_ROWS_H

#include "tgafilter.h"

namespace tga {

struct FastRows {
    static void TrueColorRow(CharStream *s, TgaProc *p, uint8_t *line, uint32_t width);
    static void IndexRow(CharStream *s, TgaProc *p, uint8_t *line, uint32_t bytes);
};

} // namespace tga

#endif

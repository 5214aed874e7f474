// SPDX-License-Identifier: MIT
// VwStreamRead's loop over rows, with the way rows are assembled left open:
// the filter uses FastRows, the differential test also ByteRows.
#ifndef TGAFILTER_DECODER_ROW_DELIVERY_H
#define TGAFILTER_DECODER_ROW_DELIVERY_H

#include "callback_table.h"
#include "pixel_formats.h"
#include "row_size.h"

namespace tga {

// Hand out the row, then ask whether to go on. True: stop this call.
inline bool FinishRow(TgaProc *p) {
    ++p->row;
    SoEmitScanLine(p, p->lineBuf);
    if (p->row >= p->header.height) {
        SoEmitBreak(p, SO_BREAK_END);
        return true;
    }
    return SoEmitBreak(p, SO_BREAK_ROW) != 0;
}

inline bool DeliverableDepth(uint8_t depth) {
    return depth == kDepth16 || depth == kDepth24 || depth == kDepth32;
}

template <typename Fill> void DeliverRows(TgaProc *p, Fill fillRow) {
    while (p->row < p->header.height) {
        fillRow();
        if (FinishRow(p)) return;
    }
}

// A Rows, made once per call from the record, fills one row with
// TrueColorRow(stream, proc, line, width) or IndexRow(stream, proc, line, bytes).
template <typename Rows> int TrueColorImageWith(CharStream *stream, TgaProc *proc) {
    // Other depths deliver nothing, now or on any later call.
    if (!DeliverableDepth(proc->pixelDepth)) return 0;
    const uint32_t width = proc->header.width;
    Rows rows(proc);
    DeliverRows(proc, [&] { rows.TrueColorRow(stream, proc, proc->lineBuf, width); });
    return 0;
}

template <typename Rows> int ColorMappedImageWith(CharStream *stream, TgaProc *proc) {
    const uint32_t bytes = RowBytes(proc);
    Rows rows(proc);
    DeliverRows(proc, [&] { rows.IndexRow(stream, proc, proc->lineBuf, bytes); });
    return 0;
}

template <typename Rows> int StreamReadWith(CharStream *stream, TgaProc *proc) {
    switch (proc->imageType) {
    case format::kTypeColorMapped:
    case format::kTypeGrayscale:
    case format::kTypeColorMappedRle:
    case format::kTypeGrayscaleRle: ColorMappedImageWith<Rows>(stream, proc); break;
    case format::kTypeTrueColor:
    case format::kTypeTrueColorRle: TrueColorImageWith<Rows>(stream, proc); break;
    default: SoEmitBreak(proc, SO_BREAK_END); break;
    }
    return TGA_OK;
}

} // namespace tga

#endif

// VwStreamRead: rows into the line buffer, one callback each, host may stop.
#include "callback_table.h"
#include "pixel_formats.h"
#include "read_buffer.h"
#include "row_size.h"
#include "run_length.h"

namespace {

struct PlainSource {
    static int Byte(CharStream *s, TgaProc *p) { return tga::TgaGetByte(s, p); }
    static uint16_t Int(CharStream *s, TgaProc *p) { return GetInt(s, p); }
};

struct RleSource {
    static int Byte(CharStream *s, TgaProc *p) { return tga::NextRleByte(s, p); }
    static uint16_t Int(CharStream *s, TgaProc *p) { return GetRLEInt(s, p); }
};

uint8_t AsByte(int b) { return static_cast<uint8_t>(b); }

template <typename Source>
void TrueColorRow(CharStream *s, TgaProc *p, uint8_t *line, uint32_t width) {
    switch (p->pixelDepth) {
    case tga::kDepth16:
        for (uint32_t x = 0; x < width; ++x, line += 3) {
            const uint16_t v = Source::Int(s, p);
            line[0] = tga::Blue5(v);
            line[1] = tga::Green5(v);
            line[2] = tga::Red5(v);
        }
        return;
    case tga::kDepth24:
    case tga::kDepth32:
        for (uint32_t x = 0; x < width; ++x, line += 3) {
            line[0] = AsByte(Source::Byte(s, p));
            line[1] = AsByte(Source::Byte(s, p));
            line[2] = AsByte(Source::Byte(s, p));
            if (p->pixelDepth == tga::kDepth32) Source::Byte(s, p); // alpha dropped
        }
        return;
    }
}

template <typename Source>
void IndexRow(CharStream *s, TgaProc *p, uint8_t *line, uint32_t bytes) {
    for (uint32_t j = 0; j < bytes; ++j) line[j] = AsByte(Source::Byte(s, p));
}

// Hand out the row, then ask whether to go on. True: stop this call.
bool FinishRow(TgaProc *p) {
    ++p->row;
    tga::SoEmitScanLine(p, p->lineBuf);
    if (p->row >= p->header.height) {
        tga::SoEmitBreak(p, SO_BREAK_END);
        return true;
    }
    return tga::SoEmitBreak(p, SO_BREAK_ROW) != 0;
}

template <typename Row>
void DeliverRows(TgaProc *p, Row fillRow) {
    while (p->row < p->header.height) {
        fillRow();
        if (FinishRow(p)) return;
    }
}

bool DeliverableDepth(uint8_t depth) {
    return depth == tga::kDepth16 || depth == tga::kDepth24 || depth == tga::kDepth32;
}

} // namespace

extern "C" int TrueColorImage(CharStream *stream, TgaProc *proc) {
    // Other depths deliver nothing, now or on any later call.
    if (!DeliverableDepth(proc->pixelDepth)) return 0;
    const uint32_t width = proc->header.width;
    if (proc->rle)
        DeliverRows(proc, [&] { TrueColorRow<RleSource>(stream, proc, proc->lineBuf, width); });
    else
        DeliverRows(proc, [&] { TrueColorRow<PlainSource>(stream, proc, proc->lineBuf, width); });
    return 0;
}

extern "C" int ColorMappedImage(CharStream *stream, TgaProc *proc) {
    const uint32_t bytes = tga::RowBytes(proc);
    if (proc->rle)
        DeliverRows(proc, [&] { IndexRow<RleSource>(stream, proc, proc->lineBuf, bytes); });
    else
        DeliverRows(proc, [&] { IndexRow<PlainSource>(stream, proc, proc->lineBuf, bytes); });
    return 0;
}

extern "C" int VwStreamRead(CharStream *stream, TgaProc *proc) {
    switch (proc->imageType) {
    case 1: case 3: case 9: case 11: ColorMappedImage(stream, proc); break;
    case 2: case 10: TrueColorImage(stream, proc); break;
    default: tga::SoEmitBreak(proc, SO_BREAK_END); break;
    }
    return TGA_OK;
}

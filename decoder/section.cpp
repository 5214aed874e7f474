// SPDX-License-Identifier: MIT
// VwStreamSection: announce the bitmap, send the palette or pass over the map.
#include "callback_table.h"
#include "pixel_data.h"
#include "pixel_formats.h"
#include "read_buffer.h"

namespace {

constexpr int kUndefined = -1; // component of a palette entry without a colour

void SendColorMapEntry(CharStream *s, TgaProc *p) {
    switch (p->cmapEntryBits) {
    case tga::kDepth16: {
        const uint16_t w = GetInt(s, p);
        tga::SoEmitPaletteEntry(p, tga::Red5(w), tga::Green5(w), tga::Blue5(w), tga::Alpha1(w));
        return;
    }
    case tga::kDepth24:
    case tga::kDepth32: {
        const int b = tga::TgaGetByte(s, p);
        const int g = tga::TgaGetByte(s, p);
        const int r = tga::TgaGetByte(s, p);
        const int a = p->cmapEntryBits == tga::kDepth32 ? tga::TgaGetByte(s, p) : tga::kOpaque;
        tga::SoEmitPaletteEntry(p, r, g, b, a);
        return;
    }
    default:
        // Not interpreted, but the entry still takes its room in the file.
        tga::SkipBytesOneByOne(s, p, tga::EntryBytes(p->cmapEntryBits));
        tga::SoEmitPaletteEntry(p, kUndefined, kUndefined, kUndefined, kUndefined);
        return;
    }
}

void SendPalette(CharStream *s, TgaProc *p) {
    tga::SoOpenPalette(p);
    for (uint16_t i = 0; i < p->cmapFirst; ++i)
        tga::SoEmitPaletteEntry(p, kUndefined, kUndefined, kUndefined, kUndefined);
    for (uint16_t i = 0; i < p->cmapLength; ++i) SendColorMapEntry(s, p);
    tga::SoClosePalette(p);
}

// One block load at the first pixel byte; the map's bytes are never read.
int PassOverColorMap(CharStream *s, TgaProc *p) {
    tga::LoadBlock(s, p, tga::PixelDataOffset(p));
    if (p->bufCount < 1) {
        tga::ForgetBufferedBytes(p);
        return TGA_FAIL;
    }
    p->bufLeft = p->bufCount;
    p->bufPtr = p->buf;
    return TGA_OK;
}

} // namespace

extern "C" int VwStreamSection(CharStream *stream, TgaProc *proc) {
    tga::SoEmitSectionKind(proc, SO_SECTION_BITMAP);
    tga::SoEmitBitmapHeader(proc);
    if (proc->cmapType == tga::format::kNoColorMap) {
        tga::SkipBytesOneByOne(stream, proc, proc->idLength);
        return TGA_OK;
    }
    if (proc->header.flags & TGA_FLAG_TRUE_COLOR) return PassOverColorMap(stream, proc);
    tga::SkipBytesOneByOne(stream, proc, proc->idLength);
    SendPalette(stream, proc);
    return TGA_OK;
}

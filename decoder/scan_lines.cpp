// SPDX-License-Identifier: MIT
// VwStreamRead: rows into the line buffer, one callback each, host may stop.
#include "fast_rows.h"
#include "row_delivery.h"

extern "C" int TrueColorImage(CharStream *stream, TgaProc *proc) {
    return tga::TrueColorImageWith<tga::FastRows>(stream, proc);
}

extern "C" int ColorMappedImage(CharStream *stream, TgaProc *proc) {
    return tga::ColorMappedImageWith<tga::FastRows>(stream, proc);
}

extern "C" int VwStreamRead(CharStream *stream, TgaProc *proc) {
    return tga::StreamReadWith<tga::FastRows>(stream, proc);
}

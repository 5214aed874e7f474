// SPDX-License-Identifier: MIT
// VwStreamOpen and VwStreamClose: the TARGA header and the line buffer.
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "pixel_formats.h"
#include "read_buffer.h"
#include "row_size.h"
#include "tga_format.h"

namespace {

constexpr uint16_t kInfoCode1 = 4;
constexpr uint16_t kInfoCode2 = 3;
namespace format = tga::format;

bool AllocateLine(TgaProc *proc, uint32_t bytes) {
    proc->lineAlloc = static_cast<uint8_t *>(SUAlloc(bytes, proc));
    proc->lineBuf = proc->lineAlloc;
    return proc->lineAlloc != nullptr;
}

void EnterStartingState(TgaProc *proc) {
    proc->row = 0;
    proc->rleCount = 0;
    proc->rleUnitSize = 0;
    proc->rleIndex = 0;
    // The empty read buffer: the first fetch loads the block at offset 0.
    proc->bufCount = TGA_BLOCK_SIZE;
    proc->bufEnd = 0;
    proc->bufLeft = 0;
    proc->bufPtr = proc->buf;
    BitmapHeader &h = proc->header;
    h.structSize = sizeof(BitmapHeader);
    h.flags = 0;
    h.tileHeight = 1;
    h.reserved1 = 0;
    h.reserved2 = 0;
}

int Byte(CharStream *s, TgaProc *p) { return tga::TgaGetByte(s, p); }
uint8_t Byte8(CharStream *s, TgaProc *p) { return static_cast<uint8_t>(Byte(s, p)); }

void ReadFileHeader(CharStream *s, TgaProc *p) {
    p->idLength = Byte8(s, p);
    p->cmapType = Byte8(s, p);
    p->imageType = Byte8(s, p);
    p->cmapFirst = GetInt(s, p);
    p->cmapLength = GetInt(s, p);
    p->cmapEntryBits = tga::StoredDepth(Byte8(s, p));
    GetInt(s, p); // x origin: no effect
    GetInt(s, p); // y origin: no effect
    p->header.width = GetInt(s, p);
    p->header.tileWidth = p->header.width;
    p->header.height = GetInt(s, p);
    p->pixelDepth = tga::StoredDepth(Byte8(s, p));
    p->descriptor = Byte8(s, p);
}

// Kind of image by type: flags and delivered bits per pixel; false if refused.
bool ChooseKind(TgaProc *p) {
    BitmapHeader &h = p->header;
    switch (p->imageType) {
    case format::kTypeColorMapped:
    case format::kTypeColorMappedRle:
        h.flags = TGA_FLAG_COLOR_MAPPED;
        h.bitsPerPixel = p->pixelDepth;
        return true;
    case format::kTypeTrueColor:
    case format::kTypeTrueColorRle:
        h.flags = TGA_FLAG_TRUE_COLOR;
        h.bitsPerPixel = 24;
        return true;
    case format::kTypeGrayscale:
    case format::kTypeGrayscaleRle:
        h.flags = TGA_FLAG_GRAYSCALE;
        h.bitsPerPixel = p->pixelDepth;
        return true;
    default: return false;
    }
}

} // namespace

extern "C" int VwStreamOpen(CharStream *stream, int16_t fileType, void *, FileInfo *info,
                            TgaProc *proc) {
    if (fileType != TgaId[0].typeId) return TGA_FAIL;
    info->infoCode1 = kInfoCode1;
    info->infoCode2 = kInfoCode2;
    strcpy(info->formatName, TgaId[0].typeName);

    EnterStartingState(proc);
    if (!AllocateLine(proc, TGA_LINE_BUF_SIZE)) {
        VwStreamClose(stream, proc);
        return TGA_NO_MEMORY;
    }

    ReadFileHeader(stream, proc);
    if (!ChooseKind(proc)) {
        VwStreamClose(stream, proc);
        return TGA_UNSUPPORTED;
    }
    proc->rle = (proc->imageType & format::kRunLengthTypeBit) ? 1 : 0;
    if (!(proc->descriptor & format::kDescriptorTopFirst)) proc->header.flags |= TGA_FLAG_BOTTOM_FIRST;
    proc->header.planes = 1;
    // Kept as the low 16 bits; delivery uses the full row size below.
    proc->lineBytes = static_cast<uint16_t>(
        uint32_t{proc->header.width} * proc->header.bitsPerPixel / 8u);

    // Rows are delivered whole: a row longer than the line buffer gets a
    // buffer of its own size (at most 65535 x 255 / 8 bytes, so no overflow).
    const uint32_t rowBytes = tga::RowBytes(proc);
    if (rowBytes > TGA_LINE_BUF_SIZE) {
        free(proc->lineAlloc);
        if (!AllocateLine(proc, rowBytes)) return TGA_NO_MEMORY;
    }
    return TGA_OK;
}

extern "C" void VwStreamClose(CharStream *, TgaProc *proc) {
    if (proc->lineAlloc) free(proc->lineAlloc);
    proc->lineAlloc = nullptr;
    proc->lineBuf = nullptr;
}

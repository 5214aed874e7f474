// SPDX-License-Identifier: MIT
#include "messages.h"

#include <unistd.h>

#include <cerrno>

namespace tgahost::sandbox {

// Writes picture descriptions, warnings, pixel-data positions and palette chunks as flat sequences
// of fixed-width fields, and reads all but the palette chunks back. The fields carry no tags, so
// each Put function and its Get partner must name the same fields in the same order and widths; a
// change to one needs the same change to the other. A Get function returns false as soon as a read
// fails, and its caller decides whether bytes may be left over. WriteAll stands apart and moves
// bulk bytes to a descriptor.
void PutInfo(Writer &w, const ImageInfo &i) {
    const TgaHeader &h = i.file;
    w.U8(h.idLength).U8(h.cmapType).U8(h.imageType).U16(h.cmapFirst).U16(h.cmapLength).U8(h.cmapEntryBits);
    w.U16(h.xOrigin).U16(h.yOrigin).U16(h.width).U16(h.height).U8(h.pixelDepth).U8(h.descriptor);
    const BitmapHeader &b = i.bitmap;
    w.U16(b.structSize).U16(b.flags).U16(b.width).U16(b.height).U16(b.tileWidth).U16(b.tileHeight);
    w.U16(b.bitsPerPixel).U16(b.planes).U16(b.reserved1).U16(b.reserved2);
    w.U16(i.fileInfo.infoCode1).U16(i.fileInfo.infoCode2).Bytes(i.fileInfo.formatName, sizeof i.fileInfo.formatName);
    w.U8(i.hasPalette).U64(i.fileSize);
    w.U8(static_cast<uint8_t>(i.alpha.rule)).U8(i.alpha.hasAlpha).U8(i.alpha.premultiplied);
    w.I32(i.alpha.extensionAttributes).U8(i.alpha.provisional);
}

// Fills a local copy and hands it over at the end, so *out is untouched when the result is false.
bool GetInfo(Reader &r, ImageInfo *out) {
    ImageInfo i;
    TgaHeader &h = i.file;
    BitmapHeader &b = i.bitmap;
    uint8_t rule = 0;
    const bool read = r.U8(&h.idLength) && r.U8(&h.cmapType) && r.U8(&h.imageType) && r.U16(&h.cmapFirst) &&
                      r.U16(&h.cmapLength) && r.U8(&h.cmapEntryBits) && r.U16(&h.xOrigin) && r.U16(&h.yOrigin) &&
                      r.U16(&h.width) && r.U16(&h.height) && r.U8(&h.pixelDepth) && r.U8(&h.descriptor) &&
                      r.U16(&b.structSize) && r.U16(&b.flags) && r.U16(&b.width) && r.U16(&b.height) &&
                      r.U16(&b.tileWidth) && r.U16(&b.tileHeight) && r.U16(&b.bitsPerPixel) && r.U16(&b.planes) &&
                      r.U16(&b.reserved1) && r.U16(&b.reserved2) && r.U16(&i.fileInfo.infoCode1) &&
                      r.U16(&i.fileInfo.infoCode2) &&
                      r.Bytes(i.fileInfo.formatName, sizeof i.fileInfo.formatName) && r.Flag(&i.hasPalette) &&
                      r.U64(&i.fileSize) && r.U8(&rule) && r.Flag(&i.alpha.hasAlpha) &&
                      r.Flag(&i.alpha.premultiplied) && r.I32(&i.alpha.extensionAttributes) &&
                      r.Flag(&i.alpha.provisional);
    // The rule travels as a plain byte, and its range is checked before the cast so that no value
    // past the last enumerator gets into the enum.
    if (!read || rule > static_cast<uint8_t>(AlphaRule::DescriptorStored)) return false;
    i.alpha.rule = static_cast<AlphaRule>(rule);
    // A name that fills the field has no end: it gets one.
    i.fileInfo.formatName[sizeof i.fileInfo.formatName - 1] = '\0';
    *out = i;
    return true;
}

void PutWarnings(Writer &w, const Warnings &x) {
    w.U8(x.dataEndedEarly).U32(x.rowsFromFile).U32(x.height).U32(x.endPosition).U64(x.fileSize);
    w.U64(x.badIndices).U32(x.rowsCopied);
}

// Writes straight into *x, so a failed read can leave it partly filled; use it just when the
// result is true.
bool GetWarnings(Reader &r, Warnings *x) {
    return r.Flag(&x->dataEndedEarly) && r.U32(&x->rowsFromFile) && r.U32(&x->height) && r.U32(&x->endPosition) &&
           r.U64(&x->fileSize) && r.U64(&x->badIndices) && r.U32(&x->rowsCopied);
}

void PutPixelData(Writer &w, bool measured, const PixelData &p) {
    w.U8(measured).U64(p.offset).U64(p.present).U64(p.needed).U32(p.rowsFromFile);
}

// Like GetWarnings, it may have set some fields by the time it returns false.
bool GetPixelData(Reader &r, bool *measured, PixelData *p) {
    return r.Flag(measured) && r.U64(&p->offset) && r.U64(&p->present) && r.U64(&p->needed) &&
           r.U32(&p->rowsFromFile);
}

// The caller keeps first + count within the entries. The full size goes into each chunk, which
// lets the receiver check the order and tell when the palette is whole.
void PutPaletteChunk(Writer &w, const std::vector<RgbaEntry> &entries, uint32_t first, uint32_t count) {
    w.U32(static_cast<uint32_t>(entries.size())).U32(first).U32(count);
    // Components are sent signed, because -1 marks an entry without a colour.
    for (uint32_t i = first; i < first + count; ++i)
        for (int c : entries[i]) w.I16(static_cast<int16_t>(c));
}

// A write may take fewer bytes than offered, so the loop goes on from where the last one stopped.
// An interrupted write is tried again, and zero bytes to write is a success.
bool WriteAll(int fd, const uint8_t *bytes, size_t n) {
    for (size_t at = 0; at < n;) {
        const ssize_t k = write(fd, bytes + at, n - at);
        if (k < 0 && errno == EINTR) continue;
        if (k <= 0) return false;
        at += static_cast<size_t>(k);
    }
    return true;
}

} // namespace tgahost::sandbox

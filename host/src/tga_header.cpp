#include "tgahost/tga_header.h"

namespace tgahost {

namespace {
uint16_t Le16(const uint8_t *p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
} // namespace

bool ReadTgaHeader(HostFile *file, TgaHeader *out) {
    uint8_t b[kTgaHeaderSize];
    uint32_t got = 0;
    if (file->FileSeek(file, TGA_SEEK_SET, 0) != 0) return false;
    while (got < kTgaHeaderSize) {
        uint32_t n = 0;
        if (file->FileRead(file, b + got, kTgaHeaderSize - got, &n) != 0 || n == 0) return false;
        got += n;
    }
    TgaHeader &h = *out;
    h.idLength = b[0];
    h.cmapType = b[1];
    h.imageType = b[2];
    h.cmapFirst = Le16(b + 3);
    h.cmapLength = Le16(b + 5);
    h.cmapEntryBits = b[7];
    h.xOrigin = Le16(b + 8);
    h.yOrigin = Le16(b + 10);
    h.width = Le16(b + 12);
    h.height = Le16(b + 14);
    h.pixelDepth = b[16];
    h.descriptor = b[17];
    return true;
}

const char *ImageTypeName(uint8_t imageType) {
    switch (imageType) {
    case 0: return "no image data";
    case 1: return "colour-mapped";
    case 2: return "true colour";
    case 3: return "grayscale";
    case 9: return "colour-mapped, RLE";
    case 10: return "true colour, RLE";
    case 11: return "grayscale, RLE";
    case 32: case 33: return "compressed colour-mapped (Huffman/Delta)";
    default: return "unknown";
    }
}

} // namespace tgahost

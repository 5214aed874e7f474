#include "tgahost/tga_header.h"

#include <cstring>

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

uint64_t TgaHeader::pixelDataOffset() const {
    const uint64_t entryBytes = (uint64_t{cmapEntryBits} + 1) / 8;
    return kTgaHeaderSize + idLength + (cmapType ? cmapLength * entryBytes : 0);
}

bool KnownImageType(uint8_t imageType) { return strcmp(ImageTypeName(imageType), "unknown") != 0; }

const char *GuessOtherFormat(const uint8_t *bytes, size_t size) {
    struct Magic {
        const char *bytes;
        size_t size;
        const char *what;
    };
    static const Magic kMagics[] = {
        {"\x89PNG\r\n\x1a\n", 8, "a PNG image"},
        {"\xff\xd8\xff", 3, "a JPEG image"},
        {"GIF87a", 6, "a GIF image"},
        {"GIF89a", 6, "a GIF image"},
        {"BM", 2, "a BMP image"},
        {"II*\0", 4, "a TIFF image"},
        {"MM\0*", 4, "a TIFF image"},
        {"RIFF", 4, "a RIFF file (WebP?)"},
        {"8BPS", 4, "a Photoshop image"},
        {"%PDF", 4, "a PDF document"},
        {"\x7f" "ELF", 4, "an ELF program or library"},
        {"PK\x03\x04", 4, "a ZIP archive"},
        {"\x1f\x8b", 2, "a gzip file"},
    };
    for (const Magic &m : kMagics)
        if (size >= m.size && memcmp(bytes, m.bytes, m.size) == 0) return m.what;
    // Netpbm: P1 to P7 and a space.
    if (size >= 3 && bytes[0] == 'P' && bytes[1] >= '1' && bytes[1] <= '7' &&
        (bytes[2] == '\n' || bytes[2] == ' ' || bytes[2] == '\r' || bytes[2] == '\t'))
        return "a Netpbm image";
    return nullptr;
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

#include "tgahost/tga_header.h"

namespace tgahost {

namespace {
namespace format = tga::format;
uint16_t Le16(const uint8_t *p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
} // namespace

bool ReadTgaHeader(HostFile *file, TgaHeader *out) {
    uint8_t b[format::kHeaderBytes];
    uint32_t got = 0;
    if (file->FileSeek(file, TGA_SEEK_SET, 0) != 0) return false;
    while (got < format::kHeaderBytes) {
        uint32_t n = 0;
        if (file->FileRead(file, b + got, format::kHeaderBytes - got, &n) != 0 || n == 0) return false;
        got += n;
    }
    TgaHeader &h = *out;
    h.idLength = b[format::kIdLengthAt];
    h.cmapType = b[format::kColorMapTypeAt];
    h.imageType = b[format::kImageTypeAt];
    h.cmapFirst = Le16(b + format::kColorMapFirstAt);
    h.cmapLength = Le16(b + format::kColorMapLengthAt);
    h.cmapEntryBits = b[format::kColorMapEntryBitsAt];
    h.xOrigin = Le16(b + format::kXOriginAt);
    h.yOrigin = Le16(b + format::kYOriginAt);
    h.width = Le16(b + format::kWidthAt);
    h.height = Le16(b + format::kHeightAt);
    h.pixelDepth = b[format::kPixelDepthAt];
    h.descriptor = b[format::kDescriptorAt];
    return true;
}

const char *ImageTypeName(uint8_t imageType) {
    switch (imageType) {
    case format::kTypeNoImage: return "no image data";
    case format::kTypeColorMapped: return "colour-mapped";
    case format::kTypeTrueColor: return "true colour";
    case format::kTypeGrayscale: return "grayscale";
    case format::kTypeColorMappedRle: return "colour-mapped, RLE";
    case format::kTypeTrueColorRle: return "true colour, RLE";
    case format::kTypeGrayscaleRle: return "grayscale, RLE";
    case format::kTypeHuffmanColorMapped:
    case format::kTypeHuffmanColorMapped4Pass: return "compressed colour-mapped (Huffman/Delta)";
    default: return "unknown";
    }
}

} // namespace tgahost

// SPDX-License-Identifier: MIT
#include "tgahost/tga_header.h"

#include <cstring>

namespace tgahost {

namespace {
namespace format = tga::format;
// The bytes are promoted to int before the shift, so 0x80 0x02 gives 0x0280, or 640, whatever the
// host's own byte order.
uint16_t Le16(const uint8_t *p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
} // namespace

// Fields are stored as found, with no check of their values. On a failed seek or read, or a file
// shorter than the header, the answer is false and out is left untouched.
bool ReadTgaHeader(HostFile *file, TgaHeader *out) {
    uint8_t b[format::kHeaderBytes];
    uint32_t got = 0;
    if (file->FileSeek(file, TGA_SEEK_SET, 0) != 0) return false;
    // A host read may deliver less than asked, say 10 bytes and then 8, so the rest is asked for
    // again. A count of zero has to end the loop, or a short file would keep it going forever.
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

// A map counts whenever the type field is nonzero, whatever the image type. With no ID and 256
// entries of 24 bits the pixels start at 18 + 0 + 256 x 3 = 786.
uint64_t TgaHeader::pixelDataOffset() const {
    const uint64_t entryBytes = format::EntryBytes(cmapEntryBits);
    return format::kHeaderBytes + idLength + (cmapType != format::kNoColorMap ? cmapLength * entryBytes : 0);
}

// A lower bound for run-length data, reached when every packet is a run of 128 pixels. For 100 x
// 10 pixels of 24 bits that is 8 packets of 4 bytes, 32 in all, against 3000 plain. Width is
// widened first because 65535 x 65535 overflows an int.
uint64_t TgaHeader::leastPixelBytes() const {
    const uint64_t pixels = uint64_t{width} * height;
    const uint64_t pixelBytes = format::StoredDepth(pixelDepth) / 8u;
    if (!(imageType & format::kRunLengthTypeBit)) return pixels * pixelBytes;
    const uint64_t packets = (pixels + format::kMaxPacketPixels - 1) / format::kMaxPacketPixels;
    return packets * (1 + pixelBytes); // a header byte and one pixel each
}

// 0 stands for a run-length image, whose size depends on its packets.
uint64_t TgaHeader::rawPixelBytes() const {
    return imageType & format::kRunLengthTypeBit ? 0 : leastPixelBytes();
}

// Relies on the exact text of the default case in ImageTypeName, so the two must change together.
// Types 0, 32 and 33 count as known too.
bool KnownImageType(uint8_t imageType) { return strcmp(ImageTypeName(imageType), "unknown") != 0; }

const char *GuessOtherFormat(const uint8_t *bytes, size_t size) {
    struct Magic {
        const char *bytes;
        size_t size;
        const char *what;
    };
    // Sizes are spelled out because the TIFF marks contain a NUL, where strlen would stop short.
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
    // The size test comes first, so memcmp never reads past a short buffer.
    for (const Magic &m : kMagics)
        if (size >= m.size && memcmp(bytes, m.bytes, m.size) == 0) return m.what;
    // Netpbm: P1 to P7 and a space.
    if (size >= 3 && bytes[0] == 'P' && bytes[1] >= '1' && bytes[1] <= '7' &&
        (bytes[2] == '\n' || bytes[2] == ' ' || bytes[2] == '\r' || bytes[2] == '\t'))
        return "a Netpbm image";
    // Null means only that no listed mark matched, not that the bytes are a TARGA file.
    return nullptr;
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

// SPDX-License-Identifier: MIT
// VwStreamOpen and VwStreamClose: file type, FileInfo, header, line buffer.
#include <gtest/gtest.h>

#include <cstring>

#include "session.h"
#include "tga_builder.h"

namespace tgatest {
namespace {

// Checks what opening and closing a stream leave behind, on small TGA files built in memory. A
// test wraps the bytes, mostly made by TgaBuilder, in a Session, calls Open, and then compares the
// returned code, s.info and the fields of s.proc with values worked out by hand. The files can be
// this small because open needs the header alone. Where a test must prove that bytes were left
// untouched, it first fills them with 0x77.
TEST(StreamOpen, WrongFileTypeChangesNothingAndReadsNothing) {
    Session s(TgaBuilder().type(2).depth(24).size(1, 1).build());
    std::memset(&s.info, 0x77, sizeof s.info);
    EXPECT_EQ(s.Open(1513), TGA_FAIL);
    EXPECT_TRUE(s.file.ops.empty());
    // Compares byte by byte, so a write to any field, or to padding between fields, shows against
    // the fill.
    for (size_t i = 0; i < sizeof s.info; ++i)
        ASSERT_EQ(reinterpret_cast<uint8_t *>(&s.info)[i], 0x77);
}

// FileInfo is filled even though the file is then refused. With nothing to read, the type byte
// comes back as 255, which is no supported image type.
TEST(StreamOpen, EmptyFileFillsFileInfoAndIsRefusedAsType255) {
    Session s({});
    std::memset(&s.info, 0x77, sizeof s.info);
    EXPECT_EQ(s.Open(), TGA_UNSUPPORTED);
    EXPECT_EQ(s.info.infoCode1, 4);
    EXPECT_EQ(s.info.infoCode2, 3);
    EXPECT_STREQ(s.info.formatName, "Truevision TARGA");
    // The name takes 17 bytes with its terminator, indexes 0 to 16, and the two codes take the
    // other 4. Index 17 is therefore the first byte that must keep its fill.
    EXPECT_EQ(s.info.formatName[17], 0x77); // 21 bytes written, no more
    EXPECT_EQ(s.proc->imageType, 255);
    EXPECT_EQ(s.proc->lineAlloc, nullptr);
    EXPECT_EQ(s.proc->lineBuf, nullptr);
}

// Type, depth, descriptor and width go into the file; the fields after them are what open must
// derive.
struct HeaderCase {
    const char *what;
    uint8_t type, depth, descriptor;
    uint16_t width;
    uint16_t flags, bitsPerPixel, lineBytes;
    uint8_t pixelDepth, rle;
};

TEST(StreamOpen, HeaderFieldsByTypeDepthAndDescriptor) {
    constexpr uint8_t kTop = format::kDescriptorTopFirst;
    constexpr uint16_t kTrue = TGA_FLAG_TRUE_COLOR, kMapped = TGA_FLAG_COLOR_MAPPED,
                       kGray = TGA_FLAG_GRAYSCALE, kBottom = TGA_FLAG_BOTTOM_FIRST;
    // True colour comes out at 24 bits whatever the stored depth, so 640 pixels make 1920 bytes.
    // Other types keep their depth, with 15 rounded up to 16: 10 pixels make 20 bytes. Part bytes
    // are dropped: 3 pixels of 4 bits are 12 bits, giving 1. lineBytes has 16 bits, so 65535 * 3 =
    // 196605 wraps to 65533.
    const HeaderCase cases[] = {
        {"true colour 32, descriptor 8", format::kTypeTrueColor, 32, 8, 640, kTrue | kBottom, 24, 1920, 32, 0},
        {"true colour 32, top first", format::kTypeTrueColor, 32, kTop | 8, 640, kTrue, 24, 1920, 32, 0},
        {"rle colour-mapped 8", format::kTypeColorMappedRle, 8, 0, 100, kMapped | kBottom, 8, 100, 8, 1},
        {"grayscale 15 stored as 16", format::kTypeGrayscale, 15, kTop, 10, kGray, 16, 20, 16, 0},
        {"rle true colour 15", format::kTypeTrueColorRle, 15, kTop, 10, kTrue, 24, 30, 16, 1},
        {"colour-mapped at depth 4", format::kTypeColorMapped, 4, kTop, 3, kMapped, 4, 1, 4, 0},
        {"width 65535 at 24 bits", format::kTypeTrueColor, 24, kTop, 65535, kTrue, 24, 65533, 24, 0},
        {"rle grayscale 8", format::kTypeGrayscaleRle, 8, 0, 7, kGray | kBottom, 8, 7, 8, 1},
        {"width 0", format::kTypeTrueColor, 24, 0, 0, kTrue | kBottom, 24, 0, 24, 0},
    };
    for (const auto &c : cases) {
        // A file of the header alone: bytes past it read as 255, which open never needs.
        Session s(TgaBuilder().type(c.type).depth(c.depth).descriptor(c.descriptor).size(c.width, 480)
                      .origin(123, 456).build());
        ASSERT_EQ(s.Open(), TGA_OK) << c.what;
        const BitmapHeader &h = s.proc->header;
        EXPECT_EQ(h.structSize, 20) << c.what;
        EXPECT_EQ(h.flags, c.flags) << c.what;
        EXPECT_EQ(h.width, c.width) << c.what;
        // A tile is one whole row: as wide as the picture and, as checked below, one row high.
        EXPECT_EQ(h.tileWidth, c.width) << c.what;
        EXPECT_EQ(h.height, 480) << c.what;
        EXPECT_EQ(h.tileHeight, 1) << c.what;
        EXPECT_EQ(h.bitsPerPixel, c.bitsPerPixel) << c.what;
        EXPECT_EQ(h.planes, 1) << c.what;
        EXPECT_EQ(h.reserved1, 0) << c.what;
        EXPECT_EQ(h.reserved2, 0) << c.what;
        EXPECT_EQ(s.proc->lineBytes, c.lineBytes) << c.what;
        EXPECT_EQ(s.proc->pixelDepth, c.pixelDepth) << c.what;
        EXPECT_EQ(s.proc->rle, c.rle) << c.what;
        EXPECT_EQ(s.proc->row, 0) << c.what;
        EXPECT_EQ(s.proc->rleCount, 0) << c.what;
        // The TGA header is 18 bytes long; open must stop right behind it.
        EXPECT_EQ(s.Position(), 18u) << c.what;
    }
}

// The colour map values differ from one another, so swapped fields would show. The ID length is
// the count of ID bytes, here 3.
TEST(StreamOpen, StoresTheColourMapFieldsWith15As16) {
    Session s(TgaBuilder().type(1).depth(8).colorMap(1, 3, 200, 15).id({1, 2, 3}).size(2, 2).build());
    ASSERT_EQ(s.Open(), TGA_OK);
    EXPECT_EQ(s.proc->idLength, 3);
    EXPECT_EQ(s.proc->cmapType, 1);
    EXPECT_EQ(s.proc->cmapFirst, 3);
    EXPECT_EQ(s.proc->cmapLength, 200);
    EXPECT_EQ(s.proc->cmapEntryBits, 16);
}

// The type is stored and the whole header consumed before the refusal, but no line buffer may
// remain.
TEST(StreamOpen, UnsupportedTypesAreRefusedAndReleaseTheLineBuffer) {
    for (uint8_t type : {0, 4, 5, 8, 12, 32, 255}) {
        Session s(TgaBuilder().type(type).depth(8).size(4, 4).build());
        EXPECT_EQ(s.Open(), TGA_UNSUPPORTED) << "type " << int{type};
        EXPECT_EQ(s.proc->lineAlloc, nullptr);
        EXPECT_EQ(s.proc->imageType, type);
        EXPECT_EQ(s.Position(), 18u);
    }
}

TEST(StreamOpen, LineBufferIsZeroedAndReleasedOnceByClose) {
    Session s(TgaBuilder().type(2).depth(24).size(10, 10).build());
    ASSERT_EQ(s.Open(), TGA_OK);
    ASSERT_NE(s.proc->lineAlloc, nullptr);
    EXPECT_EQ(s.proc->lineBuf, s.proc->lineAlloc);
    // A row here needs just 30 bytes, yet the buffer must have at least TGA_LINE_BUF_SIZE of them,
    // all zero.
    for (int i = 0; i < TGA_LINE_BUF_SIZE; ++i) ASSERT_EQ(s.proc->lineBuf[i], 0);
    VwStreamClose(s.stream, s.proc);
    EXPECT_EQ(s.proc->lineAlloc, nullptr);
    EXPECT_EQ(s.proc->lineBuf, nullptr);
    VwStreamClose(s.stream, s.proc); // nothing left to release
    s.opened = false;
}

TEST(StreamOpen, HeaderIsReadFromOffsetZeroWhereverTheHostFileStands) {
    Session s(TgaBuilder().type(3).depth(8).size(5, 6).build());
    // Offset 11 lies inside the header, so reading on from there would give a wrong width and
    // height.
    s.file.pos = 11;
    ASSERT_EQ(s.Open(), TGA_OK);
    EXPECT_EQ(s.proc->header.width, 5);
    EXPECT_EQ(s.proc->header.height, 6);
}

// The type, byte 2, survives the cut, so the file still opens. Width, height and depth start at
// byte 12 and are made of missing bytes: two of 255 give 65535.
TEST(StreamOpen, FileEndingInsideTheHeaderReadsTheRestAs255) {
    std::vector<uint8_t> bytes = TgaBuilder().type(2).depth(24).size(9, 9).build();
    bytes.resize(12); // ends before the width
    Session s(bytes);
    ASSERT_EQ(s.Open(), TGA_OK);
    EXPECT_EQ(s.proc->header.width, 65535);
    EXPECT_EQ(s.proc->header.height, 65535);
    EXPECT_EQ(s.proc->pixelDepth, 255);
}

// The buffer must be sized from the full row length, not from lineBytes: 40000 pixels of 2 bytes
// are 80000, of which 16 bits keep 80000 - 65536 = 14464.
TEST(StreamOpen, RowsLongerThanTheLineBufferGetABufferOfTheirOwnSize) {
    struct Case { uint8_t type, depth; uint16_t width; size_t rowBytes; } cases[] = {
        {2, 24, 2730, 8190},   // fits
        {2, 24, 3000, 9000},   // true colour, three bytes a pixel
        {1, 16, 40000, 80000}, // lineBytes keeps only 14464 of it
        {3, 8, 8193, 8193},
    };
    for (auto c : cases) {
        Session s(TgaBuilder().type(c.type).depth(c.depth).size(c.width, 1).build());
        ASSERT_EQ(s.Open(), TGA_OK);
        // Under the address sanitizer a smaller block would trap here.
        std::memset(s.proc->lineBuf, 1, c.rowBytes);
        if (c.rowBytes <= TGA_LINE_BUF_SIZE) {
            EXPECT_NE(s.proc->lineBuf, nullptr);
        }
    }
}

// Wherever the image ID and the colour map put the first pixel byte, the
// line is lineAlloc itself and holds a whole row.
TEST(StreamOpen, LineIsLineAllocAndHoldsARowWhereverThePixelDataBegins) {
    // The ID and map sizes shift the first pixel byte. An ID of 7 and 5 entries of 2 bytes put it
    // at 18 + 7 + 10 = 35; with map type 0 the map length counts for nothing.
    struct Case {
        const char *what;
        uint8_t type, depth, mapType;
        uint16_t mapLength;
        uint8_t mapBits;
        size_t id;
        uint16_t width;
    } cases[] = {
        {"no ID, no map", 2, 24, 0, 0, 0, 0, 10},
        {"ID of 1", 2, 24, 0, 0, 0, 1, 10},
        {"ID of 63, a row longer than the line buffer", 3, 8, 0, 0, 0, 63, 9000},
        {"true colour passing over a map of 5 16-bit entries", 2, 24, 1, 5, 16, 7, 3000},
        {"colour-mapped with 3 24-bit entries", 1, 8, 1, 3, 24, 2, 10},
        {"map length given, map type 0: no map", 3, 8, 0, 9, 24, 0, 10},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Session s(TgaBuilder().type(c.type).depth(c.depth).size(c.width, 1)
                      .id(std::vector<uint8_t>(c.id, 'i'))
                      .colorMap(c.mapType, 0, c.mapLength, c.mapBits)
                      .build());
        ASSERT_EQ(s.Open(), TGA_OK);
        ASSERT_NE(s.proc->lineAlloc, nullptr);
        EXPECT_EQ(s.proc->lineBuf, s.proc->lineAlloc);
        // True colour rows take three bytes a pixel; the other cases are 8 bits deep and take one.
        const size_t rowBytes = c.type == 2 ? size_t{c.width} * 3 : c.width;
        std::memset(s.proc->lineBuf, 1, rowBytes); // a short line traps here under the address sanitizer
    }
}

} // namespace
} // namespace tgatest

// SPDX-License-Identifier: MIT
// VwStreamRead: rows by type and depth, breaks, stops, marks and returns.
#include <gtest/gtest.h>

#include "first_difference.h"
#include "session.h"
#include "tga_builder.h"

namespace tgatest {
namespace {

// FirstDifference gives an empty text when the rows are equal, so a failure reports one place
// instead of thousands of bytes. A message can still be added with <<.
#define EXPECT_ROWS(have, want) EXPECT_EQ(FirstDifference(have, want), "")

// Blue is in the low five bits, red in the high ones, and the top bit does not affect the colour.
// A channel becomes the whole part of v * 255 / 31: 1 gives 8 and 16 gives 131, where repeating
// the top bits would give 132.
TEST(ScanLines, SixteenBitTrueColourWidensToBlueGreenRed) {
    struct Case { uint16_t v; std::vector<uint8_t> bgr; } cases[] = {
        {32767, {255, 255, 255}}, {32768, {0, 0, 0}}, {31, {255, 0, 0}}, {1, {8, 0, 0}},
        {16, {131, 0, 0}},        {992, {0, 255, 0}}, {31744, {0, 0, 255}},
    };
    for (uint8_t type : {2, 10}) {
        TgaBuilder b;
        b.type(type).depth(16).size(7, 1);
        std::vector<uint8_t> want;
        // Writes only the packet header for seven raw pixels; the loop below appends their bytes.
        if (type == 10) b.rleRaw(7, {});
        for (auto c : cases) {
            b.bytes({static_cast<uint8_t>(c.v), static_cast<uint8_t>(c.v >> 8)});
            want.insert(want.end(), c.bgr.begin(), c.bgr.end());
        }
        EXPECT_ROWS(Decode(b.build()).rows, Rows{want}) << "type " << int{type};
    }
}

// All four bytes are consumed from the file or the packet unit but three reach the row. Using
// three-byte steps would shift every pixel after the first.
TEST(ScanLines, ThirtyTwoBitPixelsDropTheirFourthByte) {
    const Rows want = {{1, 2, 3, 5, 6, 7}};
    EXPECT_ROWS(Decode(TgaBuilder().type(2).depth(32).size(2, 1).bytes({1, 2, 3, 4, 5, 6, 7, 8}).build()).rows, want);
    EXPECT_ROWS(Decode(TgaBuilder().type(10).depth(32).size(2, 1).rleRaw(2, {1, 2, 3, 4, 5, 6, 7, 8}).build()).rows, want);
    EXPECT_ROWS(Decode(TgaBuilder().type(10).depth(32).size(2, 1).rleRun(2, {1, 2, 3, 4}).build()).rows,
                (Rows{{1, 2, 3, 1, 2, 3}}));
}

// No widening or reordering takes place for these types, whatever the depth. In the last case
// three pixels of 4 bits are 12 bits, and the whole part of 12 / 8 makes the row a single byte.
TEST(ScanLines, IndexedAndGrayRowsAreTheFileBytes) {
    // Colour-mapped with 16-bit indices: two bytes a pixel, low byte first.
    EXPECT_ROWS(Decode(TgaBuilder().type(1).depth(16).size(2, 2).bytes({1, 0, 0, 1, 2, 3, 4, 5}).build()).rows,
                (Rows{{1, 0, 0, 1}, {2, 3, 4, 5}}));
    EXPECT_ROWS(Decode(TgaBuilder().type(3).depth(8).size(3, 1).bytes({9, 8, 7}).build()).rows, (Rows{{9, 8, 7}}));
    EXPECT_ROWS(Decode(TgaBuilder().type(9).depth(8).size(3, 1).rleRun(3, {4}).build()).rows, (Rows{{4, 4, 4}}));
    EXPECT_ROWS(Decode(TgaBuilder().type(11).depth(16).size(2, 1).rleRun(2, {7, 200}).build()).rows,
                (Rows{{7, 200, 7, 200}}));
    // Depth 4: (width x 4) / 8 bytes a row.
    EXPECT_ROWS(Decode(TgaBuilder().type(1).depth(4).size(3, 2).bytes({0x12, 0x34}).build()).rows,
                (Rows{{0x12}, {0x34}}));
}

// The only row is also the last, so no row break comes before the end break.
TEST(ScanLines, HeightOneGivesOneLineThenTheEndBreak) {
    auto d = Decode(TgaBuilder().type(3).depth(8).size(2, 1).bytes({1, 2}).build());
    EXPECT_EQ(d.events, (std::vector<std::string>{"kind4", "header", "line", "break2"}));
}

// Three ways to have no rows: height zero, true colour at depth 8, and true colour at depth 0. Not
// even an end break is sent, and repeated reads change neither the row counter nor the position.
TEST(ScanLines, NothingIsDeliveredForHeightZeroOrAnUndeliverableDepth) {
    for (auto bytes : {TgaBuilder().type(2).depth(24).size(5, 0).build(),
                       TgaBuilder().type(2).depth(8).size(2, 2).bytes({1, 2, 3, 4}).build(),
                       TgaBuilder().type(10).depth(0).size(2, 2).build()}) {
        Session s(bytes);
        ASSERT_EQ(s.Open(), TGA_OK);
        ASSERT_EQ(s.Section(), TGA_OK);
        const uint32_t pos = s.Position();
        for (int call = 0; call < 3; ++call) EXPECT_EQ(s.Read(), TGA_OK);
        EXPECT_EQ(s.rec.events, (std::vector<std::string>{"kind4", "header"}));
        EXPECT_EQ(s.proc->row, 0);
        EXPECT_EQ(s.Position(), pos);
    }
}

// Rows without pixels still count: each gets its line and its break. The run-length file must not
// fetch a packet header for them, so the position stays at 18.
TEST(ScanLines, WidthZeroDeliversEmptyRowsAndReadsNothing) {
    for (uint8_t type : {2, 3, 10}) {
        Session s(TgaBuilder().type(type).depth(24).size(0, 3).build());
        ASSERT_EQ(s.Open(), TGA_OK);
        ASSERT_EQ(s.Section(), TGA_OK);
        s.ReadAll();
        EXPECT_EQ(s.rec.rows, Rows(3)) << "type " << int{type};
        EXPECT_EQ(s.rec.breaks, (std::vector<int>{SO_BREAK_ROW, SO_BREAK_ROW, SO_BREAK_END}));
        EXPECT_EQ(s.Position(), 18u);
    }
}

TEST(ScanLines, UnsupportedTypeInTheRecordGetsTheEndBreakAlone) {
    Session s(TgaBuilder().type(3).depth(8).size(1, 1).bytes({1}).build());
    ASSERT_EQ(s.Open(), TGA_OK);
    // Set after the open, so that the read itself meets the unsupported type. Section is not
    // called, which is why no kind or header event comes first.
    s.proc->imageType = 5;
    EXPECT_EQ(s.Read(), TGA_OK);
    EXPECT_EQ(s.rec.events, (std::vector<std::string>{"break2"}));
}

// The counter is raised before the row is handed over, so at the first break it reads 1, and a
// mark taken there names the next row to read.
TEST(ScanLines, RowCounterCountsTheRowBeforeItsLineAndBreak) {
    Session s(TgaBuilder().type(3).depth(8).size(1, 3).bytes({1, 2, 3}).build());
    ASSERT_EQ(s.Open(), TGA_OK);
    ASSERT_EQ(s.Section(), TGA_OK);
    s.Read();
    EXPECT_EQ(s.rec.rowCounterAtBreak, (std::vector<uint16_t>{1, 2, 3}));
}

// Missing bytes are read as 255 and the image keeps its full height.
TEST(ScanLines, TruncatedPixelDataIsCompletedWith255) {
    EXPECT_ROWS(Decode(TgaBuilder().type(2).depth(24).size(2, 2).bytes({1, 2, 3, 4}).build()).rows,
                (Rows{{1, 2, 3, 4, 255, 255}, {255, 255, 255, 255, 255, 255}}));
    // The packet covers two of six pixels. The missing header is read as 255, a run of 128 pixels
    // of 255, which fills the remaining four.
    EXPECT_ROWS(Decode(TgaBuilder().type(9).depth(8).size(3, 2).rleRaw(2, {5, 6}).build()).rows,
                (Rows{{5, 6, 255}, {255, 255, 255}}));
}

// Each row is longer than the 8192-byte line buffer, so it cannot be delivered properly if the row
// is cut at that size. At depth 32 the file holds 11200 bytes a row and 8400 come out.
TEST(ScanLines, RowsWiderThanTheLineBufferComeOutWhole) {
    struct Case { uint8_t type, depth; uint16_t width; size_t pixelBytes, rowBytes; } cases[] = {
        {2, 24, 3000, 3, 9000},
        {10, 32, 2800, 4, 8400},
        {1, 16, 40000, 2, 80000},
        {11, 8, 9000, 1, 9000},
    };
    for (auto c : cases) {
        std::vector<uint8_t> pixels(size_t{c.width} * c.pixelBytes * 2);
        // Neighbouring bytes differ by 4 or 5 (0, 4, 8, 13), so a piece of a row that is lost or
        // repeated shows up.
        for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<uint8_t>(i * 31 / 7);
        TgaBuilder b;
        b.type(c.type).depth(c.depth).size(c.width, 2);
        if (c.type & format::kRunLengthTypeBit) {
            constexpr size_t kMax = format::kMaxPacketPixels;
            // Packets are cut without regard to rows: 2800 is not a multiple of 128, so one packet
            // spans the two rows. The last one takes what is left, 5600 - 43 x 128 = 96 pixels.
            for (size_t at = 0; at < pixels.size(); at += kMax * c.pixelBytes) {
                const size_t n = std::min<size_t>(kMax, (pixels.size() - at) / c.pixelBytes);
                b.rleRaw(static_cast<unsigned>(n),
                         std::vector<uint8_t>(pixels.begin() + static_cast<long>(at),
                                              pixels.begin() + static_cast<long>(at + n * c.pixelBytes)));
            }
        } else {
            b.bytes(pixels);
        }
        Rows want(2);
        // Builds the expected rows from the same pixels, leaving out the fourth byte at depth 32.
        for (size_t r = 0; r < 2; ++r)
            for (size_t x = 0; x < c.width; ++x)
                for (size_t k = 0; k < (c.depth == 32 ? 3u : c.pixelBytes); ++k)
                    want[r].push_back(pixels[(r * c.width + x) * c.pixelBytes + k]);
        auto d = Decode(b.build());
        ASSERT_EQ(d.open, TGA_OK);
        // Checks the table's own row size before the rows are compared.
        ASSERT_EQ(want[0].size(), c.rowBytes);
        EXPECT_ROWS(d.rows, want) << "type " << int{c.type} << " width " << c.width;
    }
}

// The run of four fills the first row of three pixels and gives one to the second, ahead of the
// two raw pixels. A stop between the rows must not lose that pixel or fetch a new header in its
// place.
TEST(ScanLines, PacketSpanningTwoRowsGivesTheSameBytesWithOrWithoutAStop) {
    const auto bytes = TgaBuilder().type(10).depth(24).size(3, 2).rleRun(4, {1, 2, 3}).rleRaw(2, {4, 5, 6, 7, 8, 9}).build();
    const Rows want = {{1, 2, 3, 1, 2, 3, 1, 2, 3}, {1, 2, 3, 4, 5, 6, 7, 8, 9}};
    EXPECT_ROWS(Decode(bytes).rows, want);
    Session s(bytes);
    s.rec.onRowBreak = [](size_t) { return 1; };
    ASSERT_EQ(s.Open(), TGA_OK);
    ASSERT_EQ(s.Section(), TGA_OK);
    s.Read();
    EXPECT_EQ(s.rec.rows.size(), 1u);
    EXPECT_EQ(s.proc->rleCount, 1); // one pixel of the run carried into the next row
    s.Read();
    EXPECT_ROWS(s.rec.rows, want);
}

// Marks after row 4 (at the break), reads on, returns, and must get row 5 again.
void ExpectRowFiveAgainAfterReturn(const std::vector<uint8_t> &bytes) {
    Session s(bytes);
    std::vector<uint8_t> mark;
    // The mark is made inside the break callback, while the read is still in progress, and the
    // answer 0 lets the read go on to the end.
    s.rec.onRowBreak = [&](size_t rows) {
        if (rows == 4) mark = s.Mark();
        return 0;
    };
    ASSERT_EQ(s.Open(), TGA_OK);
    ASSERT_EQ(s.Section(), TGA_OK);
    s.Read();
    const Rows first = s.rec.rows;
    ASSERT_EQ(first.size(), 8u);
    // An empty mark would mean that the callback never saw row 4.
    ASSERT_FALSE(mark.empty());
    // The recorder adds to its lists, so they are emptied to hold only what comes after the
    // return.
    s.rec.rows.clear();
    s.rec.breaks.clear();
    s.rec.onRowBreak = [](size_t) { return 0; };
    ASSERT_EQ(s.Return(mark), TGA_OK);
    // Four rows are done, so index 4, the fifth row, comes next.
    EXPECT_EQ(s.proc->row, 4);
    s.Read();
    EXPECT_ROWS(s.rec.rows, Rows(first.begin() + 4, first.end()));
}

TEST(ScanLines, RowFiveComesBackByteForByteAfterAReturn) {
    std::vector<uint8_t> raw;
    // Twice the 1500 x 3 x 8 = 36000 bytes the plain image needs; the run-length image takes its
    // raw pixels from the start of the same data.
    for (int i = 0; i < 3000 * 8 * 3; ++i) raw.push_back(static_cast<uint8_t>(i * 5 + i / 97));
    // Plain rows that cross block edges, and run-length packets across rows.
    ExpectRowFiveAgainAfterReturn(TgaBuilder().type(2).depth(24).size(1500, 8).bytes(raw).build());
    TgaBuilder rle;
    rle.type(10).depth(24).size(100, 8);
    // Ten pairs of 50 + 30 pixels make the 800 of a 100 x 8 image. The mark after row 4 is at
    // pixel 400, where the sixth pair begins, and row 5 ends at 500, inside the run of the
    // seventh. The last byte of each run differs, so returning to the wrong pair shows.
    for (int i = 0; i < 10; ++i) rle.rleRun(50, {1, 2, static_cast<uint8_t>(i)}).rleRaw(30, std::vector<uint8_t>(raw.begin(), raw.begin() + 90));
    ExpectRowFiveAgainAfterReturn(rle.build());
}

} // namespace
} // namespace tgatest

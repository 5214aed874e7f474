// SPDX-License-Identifier: MIT
// A 640 x 480 24-bit bottom-first file from open to the last row.
#include <gtest/gtest.h>

#include "session.h"
#include "tga_builder.h"

namespace tgatest {
namespace {

// Bytes rise by one along a row and each row starts 7 higher than the one before, modulo 256, so a
// row that is shifted, skipped or swapped with its neighbour differs from what is expected.
TEST(Road, TrueColor640x480FromOpenToLastRow) {
    TgaBuilder b;
    b.type(2).depth(24).size(640, 480);
    std::vector<uint8_t> pixels;
    for (int y = 0; y < 480; ++y)
        for (int x = 0; x < 640; ++x)
            for (int c = 0; c < 3; ++c) pixels.push_back(static_cast<uint8_t>(x * 3 + y * 7 + c));
    b.bytes(pixels);

    Session s(b.build());
    ASSERT_EQ(s.Open(), TGA_OK);
    EXPECT_EQ(s.file.ops.front().kind, FileOp::Seek);
    EXPECT_EQ(s.file.ops.front().b, 0); // the header block is read from offset 0
    EXPECT_EQ(s.proc->header.flags, TGA_FLAG_TRUE_COLOR | TGA_FLAG_BOTTOM_FIRST);
    EXPECT_EQ(s.proc->header.bitsPerPixel, 24);
    EXPECT_EQ(s.proc->header.width, 640);
    EXPECT_EQ(s.proc->header.height, 480);
    // The position is the logical one, just after the 18 header bytes, however much the block read
    // brought in.
    EXPECT_EQ(s.Position(), 18u);

    ASSERT_EQ(s.Section(), TGA_OK);
    EXPECT_EQ(s.rec.sectionKinds, std::vector<int>{SO_SECTION_BITMAP});
    EXPECT_EQ(s.rec.headers, 1);
    // With neither an ID field nor a colour map there is nothing to pass over, so the section
    // leaves the position alone.
    EXPECT_EQ(s.Position(), 18u);

    ASSERT_EQ(s.Read(), TGA_OK);
    ASSERT_EQ(s.rec.rows.size(), 480u);
    EXPECT_EQ(s.rec.Pixels(), pixels);
    // The last row gets the end break in place of a row break: 479 and 1 for 480 rows.
    std::vector<int> breaks(479, SO_BREAK_ROW);
    breaks.push_back(SO_BREAK_END);
    EXPECT_EQ(s.rec.breaks, breaks);
    EXPECT_EQ(s.rec.rowCounterAtBreak.front(), 1);
    EXPECT_TRUE(s.rec.UserWordsAlwaysMine());
}

// A nonzero answer at a break makes the read return, still with TGA_OK, so each call delivers one
// row and the next call carries on from the saved row.
TEST(Road, HostStopAtAKindEightBreakResumesWithTheNextRow) {
    std::vector<uint8_t> pixels;
    for (int i = 0; i < 4 * 3 * 3; ++i) pixels.push_back(static_cast<uint8_t>(i));
    Session s(TgaBuilder().type(2).depth(24).size(4, 3).bytes(pixels).build());
    s.rec.onRowBreak = [](size_t) { return 1; };
    ASSERT_EQ(s.Open(), TGA_OK);
    ASSERT_EQ(s.Section(), TGA_OK);
    for (size_t call = 1; call <= 3; ++call) {
        EXPECT_EQ(s.Read(), TGA_OK);
        EXPECT_EQ(s.rec.rows.size(), call);
    }
    EXPECT_EQ(s.rec.breaks, (std::vector<int>{SO_BREAK_ROW, SO_BREAK_ROW, SO_BREAK_END}));
    // A read after the end break must not repeat that break, so the count of events has to stand
    // still.
    const size_t events = s.rec.events.size();
    EXPECT_EQ(s.Read(), TGA_OK); // after the end: nothing
    EXPECT_EQ(s.rec.events.size(), events);
    EXPECT_EQ(s.rec.Pixels(), pixels);
}

} // namespace
} // namespace tgatest

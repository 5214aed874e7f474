// SPDX-License-Identifier: MIT
// The block wrappers over the host's file operations.
#include <gtest/gtest.h>

#include "test_file.h"

namespace tgatest {
namespace {

// Runs the VwBlock wrappers against a TestFile, which logs each host call in ops and can be told
// to fail or to report a chosen count. The tests look at both sides: the arguments that reach the
// host, and the result and count handed back to the caller.
TEST(BlockAccess, ReadPassesTheHostCountBackEvenWhenItFails) {
    TestFile f({1, 2, 3, 4, 5});
    uint8_t dest[8] = {};
    uint16_t count = 999;
    EXPECT_EQ(VwBlockRead(f.handle(), dest, 8, &count), TGA_OK);
    EXPECT_EQ(count, 5);
    EXPECT_EQ(dest[4], 5);

    f.failReads = true;
    f.reportCount = 3;
    EXPECT_EQ(VwBlockRead(f.handle(), dest, 8, &count), TGA_FAIL);
    EXPECT_EQ(count, 3);
}

TEST(BlockAccess, ReadHandsBackTheLowSixteenBitsOfTheHostCount) {
    TestFile f({1, 2, 3});
    // 0x10002 is 65538; cut to sixteen bits it leaves 2.
    f.reportCount = 0x10002;
    uint8_t dest[4];
    uint16_t count = 0;
    VwBlockRead(f.handle(), dest, 4, &count);
    EXPECT_EQ(count, 2);
    EXPECT_EQ(f.ops.at(0).a, 4); // size widened without sign
}

TEST(BlockAccess, SeekPassesOriginThenOffsetUnchanged) {
    // Origin 9 names no seek mode, yet it has to reach the host as it is: the wrapper does not
    // check it. In the log, a is the origin and b the offset.
    struct Case { int32_t offset; uint16_t origin; } cases[] = {{100, 0}, {-5, 1}, {-10, 2}, {7, 9}};
    for (auto c : cases) {
        TestFile f(std::vector<uint8_t>(200));
        f.pos = 50;
        VwBlockSeek(f.handle(), c.offset, c.origin);
        ASSERT_EQ(f.ops.size(), 1u);
        EXPECT_EQ(f.ops[0].kind, FileOp::Seek);
        EXPECT_EQ(f.ops[0].a, c.origin);
        EXPECT_EQ(f.ops[0].b, c.offset);
    }
    TestFile f;
    f.failSeeks = true;
    EXPECT_EQ(VwBlockSeek(f.handle(), 0, 0), TGA_FAIL);
}

TEST(BlockAccess, TellGivesThePositionOrAllBitsSet) {
    TestFile f(std::vector<uint8_t>(10));
    f.pos = 7;
    EXPECT_EQ(VwBlockTell(f.handle()), 7u);
    f.failTells = true;
    EXPECT_EQ(VwBlockTell(f.handle()), 0xFFFFFFFFu);
}

TEST(BlockAccess, CloseAnswersZeroWhateverTheHostSays) {
    TestFile f;
    f.failClose = true;
    EXPECT_EQ(VwBlockClose(f.handle()), TGA_OK);
    EXPECT_TRUE(f.closed);
}

} // namespace
} // namespace tgatest

// SPDX-License-Identifier: MIT
// The buffered character stream over a host file.
#include <gtest/gtest.h>

#include <numeric>

#include "test_file.h"

namespace tgatest {
namespace {

// Exercises the buffered stream through its visible fields: base is the file offset of the first
// buffered byte, count the bytes buffered and left those not yet taken. The position is thus base
// + count - left. Take reads as a host would, and the TestFile log shows which steps went to the
// host. Counting supplies the file contents, so that a byte from a wrong offset is noticed.
std::vector<uint8_t> Counting(size_t n) {
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(i * 13 + i / 256);
    // The i / 256 term keeps the pattern from repeating every 256 bytes: offset 0 gives 0, but
    // offset 2048 gives 8.
    return v;
}

struct Stream {
    TestFile file;
    CharStream *s;
    // file is declared before s and so is built first; its handle is needed to make the stream.
    explicit Stream(std::vector<uint8_t> bytes) : file(std::move(bytes)), s(VwBlockToChar(file.handle())) {}
    ~Stream() { VwCharToBlock(s); }
    // Takes a byte as the host's own reader would: from the buffer, else refill.
    int Take() {
        if (s->left > 0) {
            --s->left;
            return *s->ptr++;
        }
        // The refill returns the first new byte itself and has already counted it as taken, so it
        // must not be fetched from ptr again.
        return vxfilbuf(s);
    }
};

TEST(CharStream, NewStreamStandsAtZeroAndReadsThereFirst) {
    Stream st(Counting(10));
    EXPECT_EQ(st.s->count, 0u);
    EXPECT_EQ(st.s->left, 0);
    EXPECT_EQ(st.s->file, st.file.handle());
    EXPECT_EQ(VwCharTell(st.s), 0u);
    EXPECT_EQ(st.Take(), Counting(10)[0]);
    // The host's file already stood at 0: asked, not moved.
    EXPECT_EQ(st.file.count(FileOp::Seek), 0u);
    EXPECT_EQ(st.file.ops.at(0).kind, FileOp::Tell);
    EXPECT_EQ(st.file.ops.at(1).a, TGA_CHAR_BUF_SIZE);
}

TEST(CharStream, RefillSeeksOnlyWhenTheHostFileStandsElsewhere) {
    Stream st(Counting(5000));
    st.file.pos = 777; // moved by another reader
    EXPECT_EQ(st.Take(), Counting(5000)[0]);
    ASSERT_EQ(st.file.count(FileOp::Seek), 1u);
    // The refill goes to the stream's own position, 0, and not on from 777.
    EXPECT_EQ(st.file.ops.at(1).b, 0);
    // Empties the first buffer of 2048 bytes, so that the next Take has to refill and notices the
    // second move.
    for (int i = 1; i < 2048; ++i) ASSERT_EQ(st.Take(), Counting(5000)[static_cast<size_t>(i)]);
    st.file.pos = 1; // moved again
    EXPECT_EQ(st.Take(), Counting(5000)[2048]);
    EXPECT_EQ(st.file.count(FileOp::Seek), 2u);
    EXPECT_EQ(VwCharTell(st.s), 2049u);
}

TEST(CharStream, SingleByteReadsAdvanceOneByteEach) {
    Stream st(Counting(5));
    st.file.maxRead = 1;
    for (size_t i = 0; i < 5; ++i) {
        EXPECT_EQ(st.Take(), Counting(5)[i]);
        // The one byte read was handed out by the refill itself, so nothing is left, and base
        // moves on by one with each call.
        EXPECT_EQ(st.s->left, 0);
        EXPECT_EQ(st.s->base, i);
    }
    EXPECT_EQ(st.Take(), -1);
}

TEST(CharStream, EndOfDataGivesMinusOneAgainAndAgainWithBaseAtTheEnd) {
    Stream st(Counting(3));
    for (int i = 0; i < 3; ++i) st.Take();
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(vxfilbuf(st.s), -1);
        EXPECT_EQ(st.s->count, 0u);
        EXPECT_EQ(st.s->base, 3u);
    }
}

TEST(CharStream, FailedReadIsEndOfDataWhateverCountTheHostStored) {
    Stream st(Counting(100));
    st.file.failReads = true;
    st.file.reportCount = 50;
    EXPECT_EQ(vxfilbuf(st.s), -1);
    EXPECT_EQ(st.s->count, 0u);
    st.file.failReads = false;
    st.file.reportCount = -1;
    EXPECT_EQ(vxfilbuf(st.s), Counting(100)[0]); // tried again at the same place
}

TEST(CharStream, HostCountAboveTheBufferIsCutToTheBuffer) {
    Stream st(Counting(3000));
    // 60000 does not fit the signed 16-bit left, so the count has to be limited before it is
    // stored there.
    st.file.reportCount = 60000;
    st.Take();
    EXPECT_EQ(st.s->count, uint32_t{TGA_CHAR_BUF_SIZE});
    EXPECT_EQ(st.s->left, TGA_CHAR_BUF_SIZE - 1);
}

TEST(CharStream, SeekWindowIsHalfOpen) {
    Stream st(Counting(5000));
    ASSERT_EQ(VwCharSeek(st.s, 100, 0), TGA_OK); // empty: goes to the host
    EXPECT_EQ(st.file.count(FileOp::Seek), 1u);
    st.Take(); // buffers [100, 2148)
    // Counted after the refill, so that the comparisons below see just the seeks made by
    // VwCharSeek.
    const size_t seeks = st.file.count(FileOp::Seek);

    ASSERT_EQ(VwCharSeek(st.s, 100, 0), TGA_OK); // base itself: kept
    // left equal to count means that the stream was rewound to the start of the buffer without
    // reading it again.
    EXPECT_EQ(st.s->left, static_cast<int16_t>(st.s->count));
    EXPECT_EQ(st.Take(), Counting(5000)[100]);
    ASSERT_EQ(VwCharSeek(st.s, 2147, 0), TGA_OK); // last buffered byte: kept
    EXPECT_EQ(st.file.count(FileOp::Seek), seeks);
    EXPECT_EQ(st.Take(), Counting(5000)[2147]);

    ASSERT_EQ(VwCharSeek(st.s, 2148, 0), TGA_OK); // just past: dropped
    EXPECT_EQ(st.file.count(FileOp::Seek), seeks + 1);
    EXPECT_EQ(st.s->count, 0u);
    EXPECT_EQ(st.s->base, 2148u);
    EXPECT_EQ(st.Take(), Counting(5000)[2148]);
}

TEST(CharStream, OriginsOtherThanOneAndTwoCountFromTheStart) {
    for (int16_t origin : {0, 3, -1, 100}) {
        Stream st(Counting(300));
        ASSERT_EQ(VwCharSeek(st.s, 42, origin), TGA_OK);
        EXPECT_EQ(VwCharTell(st.s), 42u) << "origin " << origin;
        EXPECT_EQ(st.Take(), Counting(300)[42]);
    }
}

TEST(CharStream, OriginOneMovesFromTheStreamPosition) {
    Stream st(Counting(300));
    for (int i = 0; i < 10; ++i) st.Take();
    // Ten bytes were taken, so the target is 10 - 4 = 6, still inside the buffer.
    ASSERT_EQ(VwCharSeek(st.s, -4, 1), TGA_OK);
    EXPECT_EQ(st.Take(), Counting(300)[6]);
    ASSERT_EQ(VwCharSeek(st.s, 0, 1), TGA_OK); // a byte left: buffer kept
    EXPECT_EQ(st.file.count(FileOp::Seek), 0u);
    EXPECT_EQ(st.Take(), Counting(300)[7]);
}

TEST(CharStream, OriginOneWithNothingLeftDropsTheBuffer) {
    Stream st(Counting(3000));
    for (int i = 0; i < 2048; ++i) st.Take();
    ASSERT_EQ(st.s->left, 0);
    // The target is 2048, one past the window [0, 2048), so even a move by zero drops the buffer
    // and seeks in the host file.
    ASSERT_EQ(VwCharSeek(st.s, 0, 1), TGA_OK);
    EXPECT_EQ(st.s->count, 0u);
    EXPECT_EQ(st.s->base, 2048u);
    EXPECT_EQ(st.file.count(FileOp::Seek), 1u);
}

TEST(CharStream, OriginTwoAsksTheHostForTheTarget) {
    Stream st(Counting(300));
    ASSERT_EQ(VwCharSeek(st.s, -10, 2), TGA_OK);
    // The end of 300 bytes less 10 is 290.
    EXPECT_EQ(VwCharTell(st.s), 290u);
    EXPECT_EQ(st.Take(), Counting(300)[290]);

    Stream failing(Counting(300));
    // Fills the buffer first, so that base, count and left hold something a failed seek could
    // spoil.
    failing.Take();
    failing.file.failTells = true;
    const CharStream before = *failing.s;
    EXPECT_EQ(VwCharSeek(failing.s, -10, 2), TGA_FAIL);
    EXPECT_EQ(failing.s->base, before.base);
    EXPECT_EQ(failing.s->count, before.count);
    EXPECT_EQ(failing.s->left, before.left);
}

TEST(CharStream, FailedSeekOutsideTheBufferStillMovesBase) {
    Stream st(Counting(300));
    st.file.failSeeks = true;
    EXPECT_EQ(VwCharSeek(st.s, 200, 0), TGA_FAIL);
    // The stream now stands at 200 with an empty buffer, although the host file did not move.
    EXPECT_EQ(st.s->base, 200u);
    EXPECT_EQ(st.s->count, 0u);
}

} // namespace
} // namespace tgatest

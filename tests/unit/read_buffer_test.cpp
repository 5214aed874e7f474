// SPDX-License-Identifier: MIT
// The decoder's block buffer: byte fetch, refill, end of data, tell and seek.
#include <gtest/gtest.h>

#include <cstring>

#include "read_buffer.h"
#include "test_file.h"

namespace tgatest {
namespace {

// Drives the decoder's block buffer in TgaProc through single-byte fetches, tells and seeks.
// Reader sets up the empty state, and its Tell and SeekTo pass positions through savedPos, as
// VwStreamTell and VwStreamSeek expect. The TestFile log lets the tests check which steps cost a
// read and where it started. Past the end of the data a fetch yields 255, and the position still
// advances.
std::vector<uint8_t> Counting(size_t n) {
    std::vector<uint8_t> v(n);
    // The remainder stays within 0 to 250, so no data byte can be mistaken for the 255 given past
    // the end.
    for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>((i * 7 + i / 4096) % 251);
    return v;
}

// A record in the empty read state that open sets before the header.
struct Reader {
    TestFile file;
    TgaProc *proc = VwAllocProc();
    CharStream *stream = VwBlockToChar(file.handle());
    explicit Reader(std::vector<uint8_t> bytes) : file(std::move(bytes)) {
        std::memset(static_cast<void *>(proc), 0, sizeof(TgaProc));
        // A block shorter than TGA_BLOCK_SIZE marks the end of the data, so the empty state claims
        // a full one; otherwise the first fetch would not read.
        proc->bufCount = TGA_BLOCK_SIZE;
        proc->bufEnd = 0;
        proc->bufLeft = 0;
        proc->bufPtr = proc->buf;
    }
    ~Reader() {
        VwCharToBlock(stream);
        VwFreeProc(proc);
    }
    int Fetch() { return tga::TgaGetByte(stream, proc); }
    uint32_t Tell() {
        VwStreamTell(stream, proc);
        return proc->savedPos;
    }
    int SeekTo(uint32_t pos) {
        // VwStreamSeek takes its target from savedPos, so this must be set before the call; Tell
        // overwrites the same field.
        proc->savedPos = pos;
        return VwStreamSeek(stream, proc);
    }
};

TEST(ReadBuffer, TellCountsEveryFetchAlsoPastTheEnd) {
    Reader r(Counting(100));
    EXPECT_EQ(r.Tell(), 0u);
    for (uint32_t k = 1; k <= 300; ++k) {
        r.Fetch();
        ASSERT_EQ(r.Tell(), k);
    }
}

TEST(ReadBuffer, ShortFileEndsWithBytesOf255AndNoFurtherRead) {
    Reader r(Counting(100));
    for (size_t i = 0; i < 100; ++i) ASSERT_EQ(r.Fetch(), Counting(100)[i]);
    EXPECT_EQ(r.file.reads(), 1u);
    for (int i = 0; i < 50; ++i) ASSERT_EQ(r.Fetch(), 255);
    // 100 bytes are less than a block, which already tells the reader that the data has ended; no
    // second read is needed to find out.
    EXPECT_EQ(r.file.reads(), 1u);
}

TEST(ReadBuffer, EveryBlockReadIsPrecededByAnAbsoluteSeek) {
    Reader r(Counting(10000));
    for (size_t i = 0; i < 10000; ++i) ASSERT_EQ(r.Fetch(), Counting(10000)[i]) << "byte " << i;
    std::vector<int64_t> seeks;
    for (size_t i = 0; i < r.file.ops.size(); ++i) {
        const FileOp &op = r.file.ops[i];
        if (op.kind != FileOp::Read) continue;
        ASSERT_GT(i, 0u);
        ASSERT_EQ(r.file.ops[i - 1].kind, FileOp::Seek);
        EXPECT_EQ(r.file.ops[i - 1].a, TGA_SEEK_SET);
        EXPECT_EQ(op.a, TGA_BLOCK_SIZE);
        seeks.push_back(r.file.ops[i - 1].b);
    }
    // 10000 bytes take three blocks, the last one delivering 1808.
    EXPECT_EQ(seeks, (std::vector<int64_t>{0, 4096, 8192}));
}

TEST(ReadBuffer, FileOfExactlyOneBlockIsExhaustedAfterIt) {
    Reader r(Counting(4096));
    for (int i = 0; i < 4096; ++i) r.Fetch();
    EXPECT_EQ(r.Fetch(), 255); // reads a second block, which delivers nothing
    EXPECT_EQ(r.file.reads(), 2u);
    EXPECT_EQ(r.Fetch(), 255);
    EXPECT_EQ(r.file.reads(), 2u);
    // Position 10 lies in the first block, which is no longer buffered; after a read that
    // delivered nothing, a seek fails instead of loading it again.
    EXPECT_EQ(r.SeekTo(10), TGA_FAIL);
}

TEST(ReadBuffer, EmptyFileYields255AndSeeksFail) {
    Reader r({});
    EXPECT_EQ(r.Fetch(), 255);
    EXPECT_EQ(r.SeekTo(0), TGA_FAIL);
    EXPECT_EQ(r.Fetch(), 255);
}

TEST(ReadBuffer, ManyFetchesPastTheEndNeverReadBeyondTheDeliveredBytes) {
    Reader r(Counting(10));
    r.Fetch();
    // Bytes past the ten delivered must never come out.
    std::memset(r.proc->buf + 10, 0x11, TGA_BLOCK_SIZE - 10);
    for (int i = 1; i < 10; ++i) r.Fetch();
    // 200000 fetches would take a 16-bit counter round more than three times, so a count that
    // wrapped would let the 0x11 bytes out.
    for (int i = 0; i < 200000; ++i) ASSERT_EQ(r.Fetch(), 255) << "fetch " << i << " past the end";
    EXPECT_EQ(r.file.reads(), 1u);
    EXPECT_GT(r.Tell(), 10u + 32767u); // still past the end
}

TEST(ReadBuffer, HostCountAboveTheBlockIsCutToTheBlock) {
    Reader r(Counting(5000));
    r.file.reportCount = 40000; // would be negative as a 16-bit signed count
    EXPECT_EQ(r.Fetch(), Counting(5000)[0]);
    EXPECT_EQ(r.proc->bufCount, TGA_BLOCK_SIZE);
}

TEST(ReadBuffer, GetIntIsLittleEndian) {
    Reader r({1, 2, 0xFF, 0xFF});
    // The low byte comes first: 1 + 2 * 256 = 513.
    EXPECT_EQ(GetInt(r.stream, r.proc), 513);
    EXPECT_EQ(GetInt(r.stream, r.proc), 65535);
    // Two fetches past the end give 255 each, the same value as the real FF FF before.
    EXPECT_EQ(GetInt(r.stream, r.proc), 65535); // past the end
}

TEST(ReadBuffer, SeekInsideTheBlockDoesNoInputOrOutput) {
    Reader r(Counting(3000));
    for (int i = 0; i < 500; ++i) r.Fetch();
    const size_t ops = r.file.ops.size();
    ASSERT_EQ(r.SeekTo(123), TGA_OK);
    EXPECT_EQ(r.file.ops.size(), ops);
    EXPECT_EQ(r.Fetch(), Counting(3000)[123]);
    EXPECT_EQ(r.Tell(), 124u);
}

TEST(ReadBuffer, SeekToAnEarlierBlockReloadsItsAlignedBlock) {
    Reader r(Counting(20000));
    for (int i = 0; i < 13000; ++i) r.Fetch();
    ASSERT_EQ(r.SeekTo(5000), TGA_OK);
    // A reload logs a seek and then a read, so the seek is the last entry but one.
    const FileOp &seek = r.file.ops[r.file.ops.size() - 2];
    EXPECT_EQ(seek.kind, FileOp::Seek);
    // 5000 rounded down to a multiple of 4096; the block then ends at 8192, which is bufEnd.
    EXPECT_EQ(seek.b, 4096);
    EXPECT_EQ(r.proc->bufEnd, 8192u);
    EXPECT_EQ(r.Fetch(), Counting(20000)[5000]);
    // Runs on past 8192, so the block after the reloaded one has to follow in order.
    for (size_t i = 5001; i < 9000; ++i) ASSERT_EQ(r.Fetch(), Counting(20000)[i]);
}

TEST(ReadBuffer, TellThenSeekStaysPutAndIsFreeWhileBytesRemain) {
    Reader r(Counting(5000));
    r.Fetch();
    VwStreamTell(r.stream, r.proc);
    const size_t ops = r.file.ops.size();
    ASSERT_EQ(VwStreamSeek(r.stream, r.proc), TGA_OK);
    EXPECT_EQ(r.file.ops.size(), ops);
    EXPECT_EQ(r.Fetch(), Counting(5000)[1]);

    Reader fresh(Counting(5000)); // right after open: the block is reloaded
    VwStreamTell(fresh.stream, fresh.proc);
    ASSERT_EQ(VwStreamSeek(fresh.stream, fresh.proc), TGA_OK);
    // The seek itself loads the block, and the fetch below takes its byte from there without a
    // second read.
    EXPECT_EQ(fresh.file.reads(), 1u);
    EXPECT_EQ(fresh.Fetch(), Counting(5000)[0]);
    EXPECT_EQ(fresh.file.reads(), 1u);
}

TEST(ReadBuffer, SeekPastTheEndOfAShortBlockLeavesTheDataEnded) {
    Reader r(Counting(5000));
    ASSERT_EQ(r.SeekTo(4990), TGA_OK); // block [4096, 5000)
    for (int i = 0; i < 10; ++i) r.Fetch();
    EXPECT_EQ(r.Fetch(), 255);
    // 6096 is within the 4096-byte span of the current block, so the seek succeeds, but no data
    // was delivered there.
    ASSERT_EQ(r.SeekTo(4096 + 2000), TGA_OK); // beyond the 904 bytes delivered
    EXPECT_EQ(r.Fetch(), 255);
    ASSERT_EQ(r.SeekTo(4100), TGA_OK); // and back into it
    EXPECT_EQ(r.Fetch(), Counting(5000)[4100]);
}

TEST(ReadBuffer, AfterAFailedSeekEveryFetchYields255) {
    Reader r(Counting(9000));
    for (int i = 0; i < 5000; ++i) r.Fetch(); // buffered: [4096, 8192), bytes left
    r.file.failReads = true;
    ASSERT_EQ(r.SeekTo(100), TGA_FAIL);
    r.file.failReads = false;
    // 3192 bytes of the old block were still unread (8192 - 5000); 5000 fetches show that none of
    // them comes out after the failure.
    for (int i = 0; i < 5000; ++i) ASSERT_EQ(r.Fetch(), 255) << "fetch " << i;
    // Reads work again by now, but the failed state stays and the seek is still refused.
    EXPECT_EQ(r.SeekTo(100), TGA_FAIL);
}

} // namespace
} // namespace tgatest

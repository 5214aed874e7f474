// SPDX-License-Identifier: MIT
// Run-length unpacking, byte by byte, with its state in the saved region.
#include <gtest/gtest.h>

#include <cstring>

#include "session.h"
#include "tga_builder.h"

namespace tgatest {
namespace {

// A run-length grayscale stream of the given depth, positioned at its pixel data.
struct Packets : Session {
    // The 1 x 1 size does not limit these tests, since they pull unpacked bytes directly instead
    // of reading rows. With no ID field and no map, the position after Section is the first packet
    // header.
    Packets(uint8_t depth, std::vector<uint8_t> data)
        : Session(TgaBuilder().type(11).depth(depth).size(1, 1).bytes(std::move(data)).build()) {
        EXPECT_EQ(Open(), TGA_OK);
        EXPECT_EQ(Section(), TGA_OK);
    }
    int Next() { return GetRLEByte(stream, proc); }
    // Packed bytes taken since the pixel data began, packet headers included.
    uint32_t Consumed() { return Position() - format::kHeaderBytes; }
};

// A header of 128 or more is a run of (header - 128) + 1 pixels, so 131 repeats 7 four times. A
// lower one is raw with header + 1 pixels, so 2 brings three bytes, taken together as one unit: 2
// + 1 + 3 = 6 consumed.
TEST(RunLength, RunPacketRepeatsItsUnitAndReadsItOnce) {
    Packets p(8, {131, 7, 2, 1, 2, 3});
    EXPECT_EQ(p.Next(), 7);
    EXPECT_EQ(p.Consumed(), 2u);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(p.Next(), 7);
    EXPECT_EQ(p.Consumed(), 2u);
    EXPECT_EQ(p.proc->rleCount, 0);
    EXPECT_EQ(p.Next(), 1); // a new header: raw, three pixels, read at once
    EXPECT_EQ(p.Consumed(), 6u);
    EXPECT_EQ(p.Next(), 2);
    EXPECT_EQ(p.Next(), 3);
    EXPECT_EQ(p.Consumed(), 6u);
}

// A run's unit is one pixel, repeated count times; a raw packet is one unit holding all its
// pixels, used once. Sizes are the whole part of bits / 8 but at least 1: five pixels of 4 bits
// are 20 bits, so 2 bytes, and one such pixel still takes 1. Depth 15 counts as 16, so two raw
// pixels take 4 bytes.
TEST(RunLength, UnitSizesByDepth) {
    struct Case { uint8_t depth, header; uint16_t count, unitSize; } cases[] = {
        {24, 130, 3, 3},   {24, 1, 1, 6},     {16, 0x85, 6, 2},  {32, 255, 128, 4},
        {32, 127, 1, 512}, {4, 0x80, 1, 1},   {4, 4, 1, 2},      {4, 0, 1, 1},
        {0, 0x83, 4, 1},   {0, 9, 1, 1},      {15, 1, 1, 4},
    };
    for (auto c : cases) {
        // The data is the header alone. The unit is filled from past the end of the file, and
        // those bytes still count in the position.
        Packets p(c.depth, std::vector<uint8_t>(1, c.header));
        p.Next();
        EXPECT_EQ(p.proc->rleUnitSize, c.unitSize) << "depth " << int{c.depth} << " header " << int{c.header};
        EXPECT_EQ(p.Consumed(), 1u + c.unitSize) << "depth " << int{c.depth} << " header " << int{c.header};
        // The count drops when the last byte of a unit is handed out. After one byte that has
        // happened only for one-byte units.
        const uint16_t left = c.unitSize == 1 ? static_cast<uint16_t>(c.count - 1) : c.count;
        EXPECT_EQ(p.proc->rleCount, left) << "depth " << int{c.depth};
    }
}

// The low byte comes first, so 0x34, 0x12 reads as 0x1234.
TEST(RunLength, SixteenBitRunRepeatsTheValue) {
    Packets p(16, {0x82, 0x34, 0x12});
    for (int i = 0; i < 3; ++i) EXPECT_EQ(GetRLEInt(p.stream, p.proc), 0x1234);
    EXPECT_EQ(p.proc->rleCount, 0);
}

// The whole packet has to be taken from the stream even though only 512 bytes are kept. Otherwise
// the next header would be read from the middle of the pixel data.
TEST(RunLength, RawUnitOver512BytesKeepsTheFirst512AndEndsPastThePacket) {
    std::vector<uint8_t> data = {127}; // 128 pixels of 255 bits: 4080 bytes
    for (int i = 0; i < 4080; ++i) data.push_back(static_cast<uint8_t>(i));
    data.push_back(0x80);
    data.push_back(99); // the next packet
    Packets p(255, data);
    // Mark the bytes just past rleUnit: they must survive.
    const BitmapHeader header = p.proc->header;
    EXPECT_EQ(p.Next(), 0);
    EXPECT_EQ(p.proc->rleUnitSize, TGA_RLE_UNIT_SIZE);
    EXPECT_EQ(p.Consumed(), 1u + 4080u);
    EXPECT_EQ(std::memcmp(&p.proc->header, &header, sizeof header), 0);
    for (int i = 1; i < 512; ++i) ASSERT_EQ(p.Next(), i % 256);
    // Byte 513 comes from the next packet, a run of one pixel of 99; bytes 512 to 4079 of the long
    // unit are never handed out.
    EXPECT_EQ(p.Next(), 99);
}

// Each case has packets left but a unit size of 0 or above 512, or an index at or past the unit
// size, as 3 in a unit of 3. The state must be dropped and a new packet header read, which yields
// 42.
TEST(RunLength, ForeignStateIsTakenAsEmpty) {
    struct Case { uint16_t count, unitSize, index; } cases[] = {
        {1, 0, 0}, {1, 513, 0}, {1, 60000, 600}, {5, 3, 3}, {5, 3, 40000},
    };
    for (auto c : cases) {
        Packets p(8, {0x80, 42});
        std::vector<uint8_t> save(TGA_SAVE_SIZE);
        VwGetData(save.data(), p.proc);
        TgaSave s;
        std::memcpy(&s, save.data(), sizeof s);
        s.rleCount = c.count;
        s.rleUnitSize = c.unitSize;
        s.rleIndex = c.index;
        VwSetData(&s, p.proc);
        EXPECT_EQ(p.Next(), 42) << "count " << c.count << " size " << c.unitSize << " index " << c.index;
        EXPECT_LE(p.proc->rleUnitSize, TGA_RLE_UNIT_SIZE);
    }
}

// The run gives 4 x 3 = 12 bytes and the raw packet 9, 21 in all. The mark is taken after 4, at
// the second byte of the run's second pixel, so 17 remain and the first of them is 2.
TEST(RunLength, ReturningToAPlaceInsideARunYieldsTheSameBytes) {
    Packets p(24, {0x83, 1, 2, 3, 0x02, 4, 5, 6, 7, 8, 9, 10, 11, 12});
    for (int i = 0; i < 4; ++i) p.Next();
    const std::vector<uint8_t> mark = p.Mark();
    std::vector<int> first, again;
    for (int i = 0; i < 17; ++i) first.push_back(p.Next());
    ASSERT_EQ(p.Return(mark), TGA_OK);
    for (int i = 0; i < 17; ++i) again.push_back(p.Next());
    EXPECT_EQ(first, again);
    EXPECT_EQ(first.front(), 2);
    EXPECT_EQ(first.back(), 12);
}

// Header 5 promises six pixels but two are there, so four are filled with 255. The next header is
// then also read as 255, a run of 128, of which one byte has been taken.
TEST(RunLength, DataEndingInsideAPacketGoesOnWithRunsOf255) {
    Packets p(8, {0x05, 1, 2});
    EXPECT_EQ(p.Next(), 1);
    EXPECT_EQ(p.Next(), 2);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(p.Next(), 255);
    EXPECT_EQ(p.Next(), 255); // a header of 255: run of 128 of 255
    EXPECT_EQ(p.proc->rleCount, 127);
}

} // namespace
} // namespace tgatest

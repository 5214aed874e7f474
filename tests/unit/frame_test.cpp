// SPDX-License-Identifier: MIT
// Routine table, information items and the instance record.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

#include "tgafilter.h"

namespace {

// Checks what the filter shows its host without decoding a file: the routine table, the VwGetInfo
// items, the type record TgaId and the layout of TgaProc. Most tests first fill the target with a
// known value, such as Marker() or 0xAB, then call the routine and look at what changed; this
// shows both missing writes and writes beyond the promised size. R casts routines of different
// signatures to one pointer type so that they can be stored and compared.
template <typename Fn> VwRoutine R(Fn fn) { return reinterpret_cast<VwRoutine>(fn); }

VwRoutine Marker() { return reinterpret_cast<VwRoutine>(&VwGetSectionData); }

TEST(RoutineTable, FillsPositionsOneToEighteenInOrder) {
    VwRoutine t[TGA_RTN_TABLE_FULL];
    for (auto &e : t) e = Marker();
    // The array has room for entry 19, but the call announces only 18, so a write too far lands in
    // memory the test can inspect.
    VwGetRtns(t, TGA_RTN_TABLE_MIN);
    // Positions 16 and 17 must be written as null: entries left alone would still hold Marker()
    // and fail the comparison.
    const VwRoutine want[TGA_RTN_TABLE_MIN] = {
        R(&VwStreamOpen), R(&VwStreamSection), R(&VwStreamRead), R(&VwStreamTell),
        R(&VwStreamSeek), R(&VwGetInfo),       R(&VwGetData),    R(&VwSetData),
        R(&VwLocalUp),    R(&VwLocalDown),     R(&VwAllocProc),  R(&VwFreeProc),
        R(&VwSetUser),    R(&VwSetSoRtn),      R(&VwStreamClose), nullptr,
        nullptr,          R(&VwStreamReadRecord)};
    for (int i = 0; i < TGA_RTN_TABLE_MIN; ++i) EXPECT_EQ(t[i], want[i]) << "position " << i + 1;
    EXPECT_EQ(t[TGA_RTN_DO_SPECIAL - 1], Marker()) << "entry 19 written without room";
}

TEST(RoutineTable, EntryNineteenOnlyWithRoomForIt) {
    // Exactly enough room, one entry more, and the largest count a uint16_t can carry.
    for (uint16_t count : {19, 20, 65535}) {
        std::vector<VwRoutine> t(count, Marker());
        VwGetRtns(t.data(), count);
        EXPECT_EQ(t[TGA_RTN_DO_SPECIAL - 1], R(&VwDoSpecial)) << "count " << count;
        if (count > 19) {
            EXPECT_EQ(t[19], Marker()) << "wrote past entry 19";
        }
    }
}

TEST(RoutineTable, ShortTableGetsOnlyWhatFits) {
    for (uint16_t count : {0, 1, 5, 17}) {
        // The table is full size whatever count says, so entries from count on can be checked for
        // stray writes.
        std::vector<VwRoutine> t(TGA_RTN_TABLE_FULL, Marker());
        VwGetRtns(t.data(), count);
        for (uint16_t i = count; i < TGA_RTN_TABLE_FULL; ++i)
            EXPECT_EQ(t[i], Marker()) << "count " << count << " wrote entry " << i + 1;
        if (count > 0) {
            EXPECT_EQ(t[0], R(&VwStreamOpen));
        }
    }
}

struct Info16 {
    uint16_t item;
    uint16_t want;
};

TEST(GetInfo, SixteenBitItems) {
    // Item 2 is computed because the offset of soRtns depends on the pointer size of the build;
    // the other values are fixed.
    const Info16 cases[] = {{1, 524}, {2, offsetof(TgaProc, soRtns)}, {3, 0}, {4, 400},
                            {5, 440}, {6, 1}, {7, 1512}, {10, 0}, {11, 0}};
    for (auto c : cases) {
        uint8_t buf[8];
        std::memset(buf, 0xAB, sizeof buf);
        ASSERT_EQ(VwGetInfo(buf, c.item, nullptr), 1) << "item " << c.item;
        uint16_t v;
        std::memcpy(&v, buf, 2);
        EXPECT_EQ(v, c.want) << "item " << c.item;
        // A 16-bit item may fill two bytes and no more, since a host may pass a buffer of just
        // that size.
        for (int i = 2; i < 8; ++i) EXPECT_EQ(buf[i], 0xAB) << "item " << c.item << " wrote byte " << i;
    }
}

TEST(GetInfo, SoRtnsOffsetIsTheRealOneOfThisBuild) {
    uint16_t v = 0;
    VwGetInfo(&v, TGA_INFO_SO_RTNS_OFFSET, nullptr);
    EXPECT_EQ(v, offsetof(TgaProc, soRtns));
    if (sizeof(void *) == 4) {
        EXPECT_EQ(v, TGA_SO_RTNS_OFFSET32);
    }
}

TEST(GetInfo, BuildDateAndTimeForms) {
    char date[16], time[16];
    std::memset(date, 'x', sizeof date);
    std::memset(time, 'x', sizeof time);
    ASSERT_EQ(VwGetInfo(date, TGA_INFO_BUILD_DATE, nullptr), 1);
    ASSERT_EQ(VwGetInfo(time, TGA_INFO_BUILD_TIME, nullptr), 1);
    // The date is 11 characters and a terminator, the time 8 and a terminator; the 'x' after each
    // shows that writing stopped there.
    EXPECT_EQ(date[11], '\0');
    EXPECT_EQ(date[12], 'x');
    EXPECT_EQ(time[8], '\0');
    EXPECT_EQ(time[9], 'x');
    const std::string months = "JanFebMarAprMayJunJulAugSepOctNovDec";
    EXPECT_NE(months.find(std::string(date, 3)), std::string::npos) << date;
    EXPECT_EQ(date[3], ' ');
    // As in the standard __DATE__, a day below 10 has a space in place of its first digit.
    EXPECT_TRUE(date[4] == ' ' || (date[4] >= '0' && date[4] <= '3')) << date;
    EXPECT_TRUE(date[5] >= '0' && date[5] <= '9') << date;
    EXPECT_EQ(date[6], ' ');
    for (int i = 7; i < 11; ++i) EXPECT_TRUE(date[i] >= '0' && date[i] <= '9') << date;
    for (int i : {0, 1, 3, 4, 6, 7}) EXPECT_TRUE(time[i] >= '0' && time[i] <= '9') << time;
    EXPECT_EQ(time[2], ':');
    EXPECT_EQ(time[5], ':');
}

TEST(GetInfo, ByteOrderMarkIsFourNativeBytes) {
    uint8_t buf[6];
    std::memset(buf, 0xAB, sizeof buf);
    ASSERT_EQ(VwGetInfo(buf, TGA_INFO_BYTE_ORDER, nullptr), 1);
    uint32_t v;
    std::memcpy(&v, buf, 4);
    // Compared as a whole number, so the test holds on either byte order; a little-endian build
    // stores 78 56 34 12.
    EXPECT_EQ(v, 0x12345678u);
    EXPECT_EQ(buf[4], 0xAB);
}

TEST(GetInfo, UnknownItemsWriteNothing) {
    for (uint16_t item : {0, 13, 100, 65535}) {
        uint8_t buf[16];
        std::memset(buf, 0xAB, sizeof buf);
        EXPECT_EQ(VwGetInfo(buf, item, nullptr), 0) << "item " << item;
        for (uint8_t b : buf) EXPECT_EQ(b, 0xAB) << "item " << item;
    }
}

TEST(Identity, OneRecordForTargaFiles) {
    EXPECT_EQ(sizeof(TgaIdRecord), 44u);
    EXPECT_EQ(TgaId[0].typeId, 1512);
    EXPECT_EQ(TgaId[0].typeCode, 4);
    EXPECT_STREQ(TgaId[0].typeName, "Truevision TARGA");
    // The name takes 16 characters; the rest of the field has to be zero.
    for (size_t i = 16; i < sizeof TgaId[0].typeName; ++i) EXPECT_EQ(TgaId[0].typeName[i], '\0');
}

TEST(InstanceRecord, SaveRegionIsTheLeading524Bytes) {
    EXPECT_EQ(sizeof(TgaSave), 524u);
    // The header starts right where the save region ends, so copying TGA_SAVE_SIZE bytes cannot
    // reach it.
    EXPECT_EQ(offsetof(TgaProc, header), 524u);
}

TEST(InstanceRecord, AllocatedRecordHoldsAtLeast4952WritableBytes) {
    TgaProc *p = VwAllocProc();
    ASSERT_NE(p, nullptr);
    // Under the address sanitizer this would trap if the block were smaller.
    std::memset(static_cast<void *>(p), 0, TGA_PROC_ALLOC_SIZE > sizeof(TgaProc) ? TGA_PROC_ALLOC_SIZE
                                                                              : sizeof(TgaProc));
    VwFreeProc(p);
    // Freeing null must be accepted.
    VwFreeProc(nullptr);
}

TEST(InstanceRecord, SetDataThenGetDataRoundTripsAndTouchesNothingElse) {
    TgaProc *p = VwAllocProc();
    std::memset(static_cast<void *>(p), 0x5A, sizeof(TgaProc));
    // p + 1 is the end of the record, so this snapshot holds all sizeof(TgaProc) bytes.
    std::vector<uint8_t> before(reinterpret_cast<uint8_t *>(p), reinterpret_cast<uint8_t *>(p + 1));
    // b has four bytes more than the save region, to catch a copy that runs on.
    uint8_t a[TGA_SAVE_SIZE], b[TGA_SAVE_SIZE + 4];
    // Neighbouring bytes differ, so a copy shifted by one would not compare equal.
    for (int i = 0; i < TGA_SAVE_SIZE; ++i) a[i] = static_cast<uint8_t>(i * 7 + 1);
    std::memset(b, 0xEE, sizeof b);
    VwSetData(a, p);
    VwGetData(b, p);
    EXPECT_EQ(std::memcmp(a, b, TGA_SAVE_SIZE), 0);
    for (size_t i = TGA_SAVE_SIZE; i < sizeof b; ++i) EXPECT_EQ(b[i], 0xEE) << "copied past 524";
    const auto *after = reinterpret_cast<const uint8_t *>(p);
    for (size_t i = TGA_SAVE_SIZE; i < sizeof(TgaProc); ++i)
        ASSERT_EQ(after[i], before[i]) << "record byte " << i << " changed";
    VwFreeProc(p);
}

TEST(InstanceRecord, SuAllocGivesZeroedBlocks) {
    // 100000 needs more than sixteen bits; cut to sixteen it would be 34464, and the loop would
    // run past the block.
    for (uint32_t size : {1u, 8192u, 100000u}) {
        auto *block = static_cast<uint8_t *>(SUAlloc(size, nullptr));
        ASSERT_NE(block, nullptr);
        for (uint32_t i = 0; i < size; ++i) ASSERT_EQ(block[i], 0) << "size " << size << " byte " << i;
        // The caller owns the block and releases it with plain free.
        free(block);
    }
}

TEST(InstanceRecord, RoutinesThatDoNothingChangeNothing) {
    TgaProc *p = VwAllocProc();
    std::memset(static_cast<void *>(p), 0x33, sizeof(TgaProc));
    std::vector<uint8_t> before(reinterpret_cast<uint8_t *>(p), reinterpret_cast<uint8_t *>(p + 1));
    // The record is passed for each pointer argument, so a write through one of them would show in
    // the comparison.
    VwStreamReadRecord(p, p, p);
    VwDoSpecial(p, p, p, p, p, p);
    VwGetSectionData(p, p);
    VwSetSectionData(p, p);
    EXPECT_EQ(std::memcmp(before.data(), p, sizeof(TgaProc)), 0);
    VwFreeProc(p);
}

} // namespace

// SPDX-License-Identifier: MIT
// Binding a file to a record; callback slots and user words.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <string>

#include "session.h"
#include "tga_builder.h"

namespace tgatest {
namespace {

// Checks how a host file is bound to a record and what the record's callback slots and user words
// hold. Bound calls VwLocalUp and VwLocalDown by hand, for tests that look at the slots alone;
// Session runs a decode and records the callbacks in rec. Dummy is the expected content of a slot
// with no routine registered. Marker is merely a different address to store and compare.
VwRoutine Dummy() { return reinterpret_cast<VwRoutine>(&SODummy); }
VwRoutine Marker() { return reinterpret_cast<VwRoutine>(&VwGetSectionData); }

struct Bound {
    TestFile file;
    TgaProc *proc = VwAllocProc();
    CharStream *stream = nullptr;
    Bound() { VwLocalUp(file.handle(), &stream, proc); }
    // Takes the binding down and up again on the same record, so whatever proc still holds
    // afterwards has survived VwLocalUp.
    void Rebind() {
        HostFile *back;
        VwLocalDown(stream, &back, nullptr);
        VwLocalUp(file.handle(), &stream, proc);
    }
    // The stream is taken down before its record is freed; file is a member, so it outlives both
    // steps.
    ~Bound() {
        HostFile *back;
        VwLocalDown(stream, &back, nullptr);
        VwFreeProc(proc);
    }
};

TEST(Binding, LocalUpResetsEverySlotAndKeepsUserWords) {
    Bound b;
    // Gives one slot a value other than Dummy(), so that the reset in Rebind has something to
    // undo.
    VwSetSoRtn(40, Marker(), b.proc);
    VwSetUser(11, 22, b.proc);
    b.Rebind();
    for (int i = 0; i < TGA_SO_RTN_COUNT; ++i) EXPECT_EQ(b.proc->soRtns[i], Dummy()) << "slot " << i + 1;
    EXPECT_EQ(b.proc->user1, 11u);
    EXPECT_EQ(b.proc->user2, 22u);
}

TEST(Binding, LocalDownGivesTheSameFileBackUnclosed) {
    TestFile file;
    TgaProc *proc = VwAllocProc();
    CharStream *stream = nullptr;
    VwLocalUp(file.handle(), &stream, proc);
    ASSERT_NE(stream, nullptr);
    EXPECT_EQ(stream->file, file.handle());
    HostFile *back = nullptr;
    VwLocalDown(stream, &back, nullptr);
    EXPECT_EQ(back, file.handle());
    EXPECT_FALSE(file.closed);
    EXPECT_TRUE(file.ops.empty());
    VwFreeProc(proc);
}

TEST(Binding, SetSoRtnStoresByIdWithSlotsFourteenToSixteenSwapped) {
    Bound b;
    for (int id = 1; id <= TGA_SO_RTN_COUNT; ++id) {
        // Puts Dummy() back everywhere; otherwise the marker stored for the previous id would
        // still be found in its slot.
        b.Rebind();
        VwSetSoRtn(static_cast<int16_t>(id), Marker(), b.proc);
        // Three ids rotate: 14 lands in slot 16, 15 in slot 14 and 16 in slot 15. Id 15 is
        // therefore looked for at soRtns[13]; the other ids keep their own number.
        const int slot = id == 14 ? 16 : id == 15 ? 14 : id == 16 ? 15 : id;
        for (int s = 1; s <= TGA_SO_RTN_COUNT; ++s)
            ASSERT_EQ(b.proc->soRtns[s - 1], s == slot ? Marker() : Dummy()) << "id " << id << " slot " << s;
    }
}

// Where two copies of the record first differ, by offset and the table's place.
std::string FirstDifference(const TgaProc &have, const TgaProc &want) {
    const auto *a = reinterpret_cast<const unsigned char *>(&have);
    const auto *b = reinterpret_cast<const unsigned char *>(&want);
    // Compares raw bytes, padding included, so the reference copy has to be made with memcpy and
    // not by assignment.
    for (size_t i = 0; i < sizeof(TgaProc); ++i)
        if (a[i] != b[i])
            return "byte " + std::to_string(i) + " of the record (the table spans " +
                   std::to_string(offsetof(TgaProc, soRtns)) + " to " + std::to_string(offsetof(TgaProc, user1)) + ")";
    return "";
}

// Not one byte of the record changes: the fields just before the table
// (colour map, descriptor) and the user words just after it included.
TEST(Binding, IdsOutsideTheTableAreIgnoredAndNullMeansDummy) {
    Bound b;
    b.proc->cmapEntryBits = 24;
    b.proc->pixelDepth = 8;
    b.proc->descriptor = 0x28;
    b.proc->idLength = 5;
    b.proc->rle = 1;
    VwSetUser(0x11111111, 0x22222222, b.proc);
    TgaProc before;
    std::memcpy(&before, b.proc, sizeof before);
    for (int16_t id : {0, 66, -1, 32767, -32768})
        for (VwRoutine routine : {Marker(), VwRoutine{}}) {
            VwSetSoRtn(id, routine, b.proc);
            ASSERT_EQ(FirstDifference(*b.proc, before), "") << "id " << id << (routine ? "" : ", null routine");
        }
    // The marker goes in first: the slot held Dummy() from the binding, and the null call would
    // otherwise prove nothing. Id 40 is index 39.
    VwSetSoRtn(40, Marker(), b.proc);
    VwSetSoRtn(40, nullptr, b.proc);
    EXPECT_EQ(b.proc->soRtns[39], Dummy());
}

TEST(Binding, SoDummyAnswersItsFirstArgument) {
    for (int v : {0, 2, 8, -1, 12345}) EXPECT_EQ(SODummy(v), v);
}

TEST(Binding, UnregisteredBreakIsAnsweredWithItsKindSoEveryRowStopsTheCall) {
    Session s(TgaBuilder().type(3).depth(8).size(2, 3).bytes({1, 2, 3, 4, 5, 6}).build());
    // With null the slot falls back to SODummy, which returns its first argument, here the nonzero
    // break kind. The decoder takes that as a request to stop, so three calls are needed for three
    // rows.
    VwSetSoRtn(SO_EMIT_BREAK, nullptr, s.proc);
    ASSERT_EQ(s.Open(), TGA_OK);
    ASSERT_EQ(s.Section(), TGA_OK);
    for (size_t call = 1; call <= 3; ++call) {
        s.Read();
        EXPECT_EQ(s.rec.rows.size(), call);
    }
    EXPECT_TRUE(s.rec.breaks.empty());
}

TEST(Binding, NullScanLineRoutineDeliversNoRow) {
    Session s(TgaBuilder().type(3).depth(8).size(2, 3).bytes({1, 2, 3, 4, 5, 6}).build());
    VwSetSoRtn(SO_EMIT_SCAN_LINE, nullptr, s.proc);
    ASSERT_EQ(s.Open(), TGA_OK);
    ASSERT_EQ(s.Section(), TGA_OK);
    s.Read();
    EXPECT_TRUE(s.rec.rows.empty());
    // Breaks are still reported for rows that nobody receives: one after each of the first two
    // rows, then the end.
    EXPECT_EQ(s.rec.breaks, (std::vector<int>{SO_BREAK_ROW, SO_BREAK_ROW, SO_BREAK_END}));
}

TEST(Binding, EveryCallbackGetsTheUserWordsLastInOrder) {
    Session s(TgaBuilder().type(1).depth(8).size(2, 2).colorMap(1, 1, 1, 24)
                  .mapBytes({1, 2, 3}).bytes({0, 1, 1, 0}).build());
    ASSERT_EQ(s.Open(), TGA_OK);
    ASSERT_EQ(s.Section(), TGA_OK);
    s.ReadAll();
    // kind, header, open, 2 entries, close, 2 lines, 2 breaks
    EXPECT_EQ(s.rec.userWords.size(), 10u);
    EXPECT_TRUE(s.rec.UserWordsAlwaysMine());
    VwSetUser(7, 9, s.proc); // a new pair takes effect from the next call
    EXPECT_EQ(s.proc->user1, 7u);
    EXPECT_EQ(s.proc->user2, 9u);
    s.rec.userWords.clear();
    // The two words carry the address of s.rec in halves, so they are put back before
    // VwStreamSection makes callbacks again.
    VwSetUser(LowWord(&s.rec), HighWord(&s.rec), s.proc);
    VwStreamSection(s.stream, s.proc);
    EXPECT_TRUE(s.rec.UserWordsAlwaysMine());
}

} // namespace
} // namespace tgatest

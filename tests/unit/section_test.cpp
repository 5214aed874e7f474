// SPDX-License-Identifier: MIT
// VwStreamSection: section kind, header, palette or pass-over of the map.
#include <gtest/gtest.h>

#include "session.h"
#include "tga_builder.h"

namespace tgatest {
namespace {

using Entry = std::array<int, 3>;
// Stands for an entry whose three colour values were all sent as -1.
const Entry kUndefined = {-1, -1, -1};

// Opens in the constructor and keeps the result in open, since a constructor cannot return it;
// tests that need it check the field.
struct Opened : Session {
    explicit Opened(const TgaBuilder &b) : Session(b.build()) { open = Open(); }
    int open;
};

// The map starts at entry 2 with three entries, so five are sent and the first two are undefined.
// File order is blue, green, red, and the palette call takes red first: 10, 20, 30 becomes 30, 20,
// 10. Nine map bytes after the header put the position at 27.
TEST(Section, PaletteStartsAtFirstWithUndefinedEntriesBeforeIt) {
    Opened s(TgaBuilder().type(1).depth(8).size(1, 1).colorMap(1, 2, 3, 24)
                 .mapBytes({10, 20, 30, 40, 50, 60, 70, 80, 90}).bytes({4}));
    ASSERT_EQ(s.open, TGA_OK);
    EXPECT_EQ(s.Section(), TGA_OK);
    EXPECT_EQ(s.rec.events, (std::vector<std::string>{"kind4", "header", "open", "entry", "entry",
                                                      "entry", "entry", "entry", "close"}));
    EXPECT_EQ(s.rec.palette, (std::vector<Entry>{kUndefined, kUndefined, {30, 20, 10}, {60, 50, 40}, {90, 80, 70}}));
    EXPECT_EQ(s.Position(), 27u);
    EXPECT_EQ(s.rec.header.flags, TGA_FLAG_COLOR_MAPPED | TGA_FLAG_BOTTOM_FIRST);
}

// Sizes 15 and 16 both take two bytes, low byte first, and give the same colours: red in the high
// five bits, blue in the low. The top bit alone is black. Seven entries are 14 bytes.
TEST(Section, SixteenBitEntriesWidenFiveBitChannels) {
    struct Case { uint16_t w; Entry want; } cases[] = {
        {31744, {255, 0, 0}}, {992, {0, 255, 0}}, {31, {0, 0, 255}}, {32767, {255, 255, 255}},
        {32768, {0, 0, 0}},   {1, {0, 0, 8}},     {16, {0, 0, 131}},
    };
    for (uint8_t bits : {15, 16}) {
        TgaBuilder b;
        b.type(1).depth(8).size(0, 0).colorMap(1, 0, 7, bits);
        for (auto c : cases) b.mapBytes({static_cast<uint8_t>(c.w), static_cast<uint8_t>(c.w >> 8)});
        Opened s(b);
        ASSERT_EQ(s.Section(), TGA_OK);
        ASSERT_EQ(s.rec.palette.size(), 7u);
        for (size_t i = 0; i < 7; ++i) EXPECT_EQ(s.rec.palette[i], cases[i].want) << "value " << cases[i].w;
        EXPECT_EQ(s.Position(), 18u + 14u);
    }
}

TEST(Section, ThirtyTwoBitEntryDropsItsFourthByte) {
    Opened s(TgaBuilder().type(1).depth(8).size(0, 0).colorMap(1, 0, 2, 32).mapBytes({1, 2, 3, 4, 5, 6, 7, 8}));
    ASSERT_EQ(s.Section(), TGA_OK);
    EXPECT_EQ(s.rec.palette, (std::vector<Entry>{{3, 2, 1}, {7, 6, 5}}));
}

// The map lies behind the ID field: 18 + 5 + 3 = 26. Without the skip, the first entry would be
// made of nines.
TEST(Section, ImageIdFieldIsPassedOver) {
    Opened s(TgaBuilder().type(1).depth(8).size(0, 0).id({9, 9, 9, 9, 9}).colorMap(1, 0, 1, 24).mapBytes({1, 2, 3}));
    ASSERT_EQ(s.Section(), TGA_OK);
    EXPECT_EQ(s.rec.palette, (std::vector<Entry>{{3, 2, 1}}));
    EXPECT_EQ(s.Position(), 26u);
}

// Map type 0 overrules a first entry of 5 and a count of 100: nothing is sent or skipped for them,
// and only the two ID bytes are passed, 18 + 2 = 20.
TEST(Section, NoColourMapMeansNoPaletteWhateverTheMapFieldsSay) {
    for (uint8_t type : {1, 2, 3}) {
        Opened s(TgaBuilder().type(type).depth(8).size(0, 0).id({1, 2}).colorMap(0, 5, 100, 24));
        ASSERT_EQ(s.Section(), TGA_OK);
        EXPECT_EQ(s.rec.events, (std::vector<std::string>{"kind4", "header"})) << "type " << int{type};
        EXPECT_EQ(s.Position(), 20u);
    }
}

// Only zero means no map, so 7 counts as one. Grayscale pixels do not need the palette, yet it is
// sent.
TEST(Section, AnyNonzeroMapTypeAndGrayscaleImagesGetThePalette) {
    for (uint8_t type : {1, 3, 9, 11}) {
        Opened s(TgaBuilder().type(type).depth(8).size(0, 0).colorMap(7, 0, 1, 24).mapBytes({1, 2, 3}));
        ASSERT_EQ(s.Section(), TGA_OK);
        EXPECT_EQ(s.rec.palette, (std::vector<Entry>{{3, 2, 1}})) << "type " << int{type};
    }
}

TEST(Section, EmptyMapStillOpensAndClosesThePalette) {
    Opened s(TgaBuilder().type(1).depth(8).size(0, 0).colorMap(1, 0, 0, 24));
    ASSERT_EQ(s.Section(), TGA_OK);
    EXPECT_EQ(s.rec.events, (std::vector<std::string>{"kind4", "header", "open", "close"}));
}

// An entry takes the whole part of (bits + 1) / 8 bytes: 6 bits give 0, 7 give 1, 31 give 4 and
// 255 give 32. The position must move by that much, even past the end of the file, or the pixel
// data would be looked for in the wrong place.
TEST(Section, EntriesOfOtherSizesAreUndefinedButTakeTheirRoom) {
    struct Case { uint8_t bits; uint32_t bytesEach; } cases[] = {{8, 1}, {6, 0}, {7, 1}, {31, 4}, {255, 32}};
    for (auto c : cases) {
        Opened s(TgaBuilder().type(1).depth(8).size(0, 0).colorMap(1, 0, 4, c.bits));
        ASSERT_EQ(s.Section(), TGA_OK);
        EXPECT_EQ(s.rec.palette, std::vector<Entry>(4, kUndefined)) << "bits " << int{c.bits};
        EXPECT_EQ(s.Position(), 18u + 4 * c.bytesEach) << "bits " << int{c.bits};
    }
}

// 65535 undefined entries and 65535 read ones make 131070, more than a 16-bit counter can hold.
TEST(Section, LargestPaletteIsSentWhole) {
    Opened s(TgaBuilder().type(1).depth(16).size(0, 0).colorMap(1, 65535, 65535, 24));
    ASSERT_EQ(s.Section(), TGA_OK);
    EXPECT_EQ(s.rec.palette.size(), 131070u);
    EXPECT_EQ(s.rec.palette.back(), (Entry{255, 255, 255})); // the file ended: bytes of 255
}

// True colour has no use for the palette, so the map is jumped over by a seek to 18 + 256 x 3 =
// 786 and one read, not byte by byte.
TEST(Section, TrueColourMapIsPassedOverWithOneBlockRead) {
    std::vector<uint8_t> map(256 * 3, 0xAA);
    Opened s(TgaBuilder().type(2).depth(24).size(1, 1).colorMap(1, 0, 256, 24).mapBytes(map).bytes({1, 2, 3}));
    const size_t reads = s.file.reads();
    ASSERT_EQ(s.Section(), TGA_OK);
    EXPECT_EQ(s.rec.events, (std::vector<std::string>{"kind4", "header"}));
    EXPECT_EQ(s.file.reads(), reads + 1);
    // The seek is the last operation but one, as the block read follows it.
    EXPECT_EQ(s.file.ops[s.file.ops.size() - 2].b, 786); // the seek
    EXPECT_EQ(s.Position(), 786u);
    s.Read();
    EXPECT_EQ(s.rec.rows.at(0), (std::vector<uint8_t>{1, 2, 3}));
}

// The skip rounds as the palette does: 15 bits are 2 bytes, so three entries take 6. Counting 15 /
// 8 = 1 would land inside the map.
TEST(Section, TrueColourFifteenBitMapTakesTwoBytesAnEntry) {
    Opened s(TgaBuilder().type(10).depth(24).size(1, 1).id({5}).colorMap(1, 0, 3, 15).mapBytes({0, 0, 0, 0, 0, 0}).bytes({0x80, 1, 2, 3}));
    ASSERT_EQ(s.Section(), TGA_OK);
    EXPECT_EQ(s.Position(), 18u + 1 + 6);
}

// The map would end at 18 + 300 = 318 but the file has only 21 bytes, so the skip fails. That
// happens after the kind and header have been sent, so the host has already seen both.
TEST(Section, TrueColourMapReachingPastTheEndFailsAfterKindAndHeader) {
    Opened s(TgaBuilder().type(2).depth(24).size(2, 2).colorMap(1, 0, 100, 24).mapBytes({1, 2, 3}));
    EXPECT_EQ(s.Section(), TGA_FAIL);
    EXPECT_EQ(s.rec.events, (std::vector<std::string>{"kind4", "header"}));
    EXPECT_EQ(s.Seek(), TGA_FAIL);
    // Nothing of the old block comes out again: every row is made of 255.
    s.ReadAll();
    // Reading on after the failure still gives the full height, with six bytes a row.
    ASSERT_EQ(s.rec.rows.size(), 2u);
    for (auto &row : s.rec.rows) EXPECT_EQ(row, std::vector<uint8_t>(6, 255));
}

} // namespace
} // namespace tgatest

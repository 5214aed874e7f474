// SPDX-License-Identifier: MIT
// The stored-alpha extension: VwSetAlphaRtn, true-colour rows of blue,
// green, red and alpha, palette entries with their alpha.
#include <gtest/gtest.h>

#include "first_difference.h"
#include "session.h"
#include "tga_builder.h"

namespace tgatest {
namespace {

#define EXPECT_ROWS(have, want) EXPECT_EQ(FirstDifference(have, want), "")

using Entry4 = std::array<int, 4>;
const Entry4 kUndefined4 = {-1, -1, -1, -1};

// The pixels as one row, plain (type 2) or as raw packets of one pixel and a
// run of two (type 10), so that runs lay down the alpha too.
struct PixelCase {
    uint8_t depth;
    std::vector<uint8_t> pixel; // as the file stores it
    std::vector<uint8_t> bgra;  // as the row carries it
};

TEST(StoredAlpha, TrueColourPixelsCarryTheirAlpha) {
    const PixelCase cases[] = {
        {16, {0x00, 0x80}, {0, 0, 0, 255}},     // the top bit alone
        {16, {0xFF, 0x7F}, {255, 255, 255, 0}}, // every colour bit, no top bit
        {16, {0x1F, 0x80}, {255, 0, 0, 255}},
        {16, {0x10, 0x00}, {131, 0, 0, 0}},
        {15, {0x00, 0x80}, {0, 0, 0, 255}},     // 15 is read as 16: its top bit too
        {24, {1, 2, 3}, {1, 2, 3, 255}},
        {32, {1, 2, 3, 4}, {1, 2, 3, 4}},
        {32, {9, 8, 7, 0}, {9, 8, 7, 0}},
        {32, {0, 0, 0, 255}, {0, 0, 0, 255}},
    };
    for (const PixelCase &c : cases) {
        std::vector<uint8_t> want;
        for (int i = 0; i < 3; ++i) want.insert(want.end(), c.bgra.begin(), c.bgra.end());
        std::vector<uint8_t> three;
        for (int i = 0; i < 3; ++i) three.insert(three.end(), c.pixel.begin(), c.pixel.end());
        const auto plain = TgaBuilder().type(2).depth(c.depth).size(3, 1).bytes(three).build();
        const auto rle = TgaBuilder().type(10).depth(c.depth).size(3, 1).rleRaw(1, c.pixel).rleRun(2, c.pixel).build();
        for (const auto &bytes : {plain, rle}) {
            const Decoded d = Decode(bytes, Alpha::Asked);
            EXPECT_ROWS(d.rows, Rows{want}) << "depth " << int{c.depth} << " pixel " << int{c.pixel[0]} << " "
                                            << int{c.pixel[1]} << (bytes == rle ? ", run-length" : "");
            EXPECT_EQ(d.header.bitsPerPixel, 24); // the header is as without
        }
    }
}

// Every entry size, each with the alpha it stores; undefined entries first
// and for sizes that are not read.
TEST(StoredAlpha, PaletteEntriesCarryTheirAlpha) {
    struct Case {
        uint8_t bits;
        std::vector<uint8_t> map; // two entries
        std::vector<Entry4> want; // after the two undefined entries
    } cases[] = {
        {16, {0x00, 0x80, 0xFF, 0x7F}, {{0, 0, 0, 255}, {255, 255, 255, 0}}},
        {15, {0x00, 0xFC, 0x1F, 0x00}, {{255, 0, 0, 255}, {0, 0, 255, 0}}},
        {24, {10, 20, 30, 40, 50, 60}, {{30, 20, 10, 255}, {60, 50, 40, 255}}},
        {32, {1, 2, 3, 4, 5, 6, 7, 0}, {{3, 2, 1, 4}, {7, 6, 5, 0}}},
        {8, {1, 2}, {kUndefined4, kUndefined4}},
    };
    for (const Case &c : cases) {
        const auto bytes = TgaBuilder().type(1).depth(8).size(2, 1).colorMap(1, 2, 2, c.bits).mapBytes(c.map)
                               .bytes({2, 3}).build();
        std::vector<Entry4> want = {kUndefined4, kUndefined4};
        want.insert(want.end(), c.want.begin(), c.want.end());
        const Decoded asked = Decode(bytes, Alpha::Asked);
        EXPECT_EQ(asked.alphaPalette, want) << "entry bits " << int{c.bits};
        EXPECT_TRUE(asked.palette.empty()) << "SOEmitPaletteEntry called as well";
        EXPECT_EQ(asked.events, (std::vector<std::string>{"kind4", "header", "open", "alpha-entry", "alpha-entry",
                                                          "alpha-entry", "alpha-entry", "close", "line", "break2"}));
        // The colours are those a host that does not ask gets.
        const Decoded plain = Decode(bytes);
        ASSERT_EQ(plain.palette.size(), want.size());
        for (size_t i = 0; i < want.size(); ++i)
            EXPECT_EQ(plain.palette[i], (std::array<int, 3>{want[i][0], want[i][1], want[i][2]})) << "entry " << i;
        EXPECT_EQ(asked.rows, plain.rows);
    }
}

TEST(StoredAlpha, GrayAndIndexRowsAreAsWithout) {
    const std::vector<uint8_t> pixels = {1, 0x80, 2, 0x7F, 3, 0xFF, 4, 0};
    for (uint8_t type : {1, 3, 9, 11}) {
        for (uint8_t depth : {8, 16}) {
            TgaBuilder b;
            b.type(type).depth(depth).size(static_cast<uint16_t>(8 / (depth / 8)), 1);
            if (type & format::kRunLengthTypeBit) b.rleRaw(8 / (depth / 8u), pixels);
            else b.bytes(pixels);
            const Decoded asked = Decode(b.build(), Alpha::Asked);
            EXPECT_ROWS(asked.rows, Rows{pixels}) << "type " << int{type} << " depth " << int{depth};
        }
    }
}

// Missing bytes read as 255: the pixels made of them are opaque white.
TEST(StoredAlpha, PixelsPastTheEndAreOpaqueWhite) {
    for (uint8_t depth : {16, 24, 32}) {
        for (uint8_t type : {2, 10}) {
            const std::vector<uint8_t> pixel(depth / 8u, 0);
            TgaBuilder b;
            b.type(type).depth(depth).size(2, 2);
            if (type == 10) b.rleRaw(1, pixel);
            else b.bytes(pixel);
            EXPECT_ROWS(Decode(b.build(), Alpha::Asked).rows,
                        (Rows{{0, 0, 0, depth == 24 ? uint8_t{255} : uint8_t{0}, 255, 255, 255, 255},
                              {255, 255, 255, 255, 255, 255, 255, 255}}))
                << "type " << int{type} << " depth " << int{depth};
        }
    }
}

// Rows of four bytes a pixel over the 8192-byte line buffer, up to the
// widest a header can say.
TEST(StoredAlpha, RowsWiderThanTheLineBufferComeOutWhole) {
    for (uint16_t width : {2048, 2049, 3000, 65535}) {
        for (uint8_t type : {2, 10}) {
            std::vector<uint8_t> row;
            for (uint32_t i = 0; i < width * 4u; ++i) row.push_back(static_cast<uint8_t>(i * 7 + i / 251));
            TgaBuilder b;
            b.type(type).depth(32).size(width, 2);
            for (int r = 0; r < 2; ++r) {
                if (type == 2) {
                    b.bytes(row);
                    continue;
                }
                for (uint32_t x = 0; x < width; x += 128) {
                    const uint32_t n = std::min<uint32_t>(128, width - x);
                    b.rleRaw(n, std::vector<uint8_t>(row.begin() + 4 * x, row.begin() + 4 * (x + n)));
                }
            }
            const Decoded d = Decode(b.build(), Alpha::Asked);
            EXPECT_ROWS(d.rows, (Rows{row, row})) << "type " << int{type} << " width " << width;
        }
    }
}

// A run across rows, marked inside it and returned to: the rows, alpha and
// all, come again.
TEST(StoredAlpha, RowsAfterAReturnCarryTheirAlphaAgain) {
    const std::vector<uint8_t> raw = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    for (uint8_t depth : {16, 24, 32}) {
        const uint32_t bpp = depth / 8u;
        TgaBuilder b;
        b.type(10).depth(depth).size(3, 6);
        for (uint8_t i = 0; i < 4; ++i) {
            const std::vector<uint8_t> pixel = {i, 0x80, 0x40, 0x20};
            b.rleRun(4, std::vector<uint8_t>(pixel.begin(), pixel.begin() + bpp));
            b.rleRaw(2, std::vector<uint8_t>(raw.begin(), raw.begin() + 2 * bpp));
        }
        Session s(b.build());
        s.AskAlpha();
        std::vector<uint8_t> mark;
        s.rec.onRowBreak = [&](size_t rows) {
            if (rows == 1) mark = s.Mark(); // one pixel of the first run left
            return 0;
        };
        ASSERT_EQ(s.Open(), TGA_OK);
        ASSERT_EQ(s.Section(), TGA_OK);
        s.Read();
        const Rows first = s.rec.rows;
        ASSERT_EQ(first.size(), 6u);
        ASSERT_EQ(first[0].size(), 12u);
        s.rec.rows.clear();
        s.rec.onRowBreak = [](size_t) { return 0; };
        ASSERT_EQ(s.Return(mark), TGA_OK);
        s.Read();
        EXPECT_ROWS(s.rec.rows, Rows(first.begin() + 1, first.end())) << "depth " << int{depth};
    }
}

TEST(StoredAlpha, AskedBetweenLocalUpAndOpenAndClearedByLocalUp) {
    const SOEmitPaletteEntryAlphaFn entry = [](int, int, int, int, uint32_t, uint32_t) { return 0; };
    TgaProc *proc = VwAllocProc();
    ASSERT_NE(proc, nullptr);
    EXPECT_EQ(proc->alphaEntry, nullptr);
    VwSetAlphaRtn(entry, proc);
    EXPECT_EQ(proc->alphaEntry, entry);
    VwSetAlphaRtn(nullptr, proc);
    EXPECT_EQ(proc->alphaEntry, nullptr);
    VwSetAlphaRtn(entry, proc);
    TestFile file;
    CharStream *stream = nullptr;
    VwLocalUp(file.handle(), &stream, proc);
    EXPECT_EQ(proc->alphaEntry, nullptr);
    HostFile *back = nullptr;
    VwLocalDown(stream, &back, nullptr);
    VwFreeProc(proc);
}

// Once a stream is open its rows keep the size the line buffer was made
// for: asking then, or turning alpha off then, changes nothing.
TEST(StoredAlpha, AnOpenStreamKeepsItsRows) {
    const auto bytes = TgaBuilder().type(2).depth(32).size(2500, 2).repeat(5000, {1, 2, 3, 4}).build();
    const std::vector<uint8_t> bgr = [] {
        std::vector<uint8_t> v;
        for (int i = 0; i < 2500; ++i) v.insert(v.end(), {1, 2, 3});
        return v;
    }();
    {
        Session s(bytes);
        ASSERT_EQ(s.Open(), TGA_OK);
        s.AskAlpha();
        EXPECT_EQ(s.proc->alphaEntry, nullptr);
        s.rec.alphaAsked = false; // rows as they come: three bytes a pixel
        ASSERT_EQ(s.Section(), TGA_OK);
        s.ReadAll();
        EXPECT_ROWS(s.rec.rows, (Rows{bgr, bgr}));
    }
    {
        Session s(bytes);
        s.AskAlpha();
        ASSERT_EQ(s.Open(), TGA_OK);
        VwSetAlphaRtn(nullptr, s.proc);
        ASSERT_EQ(s.Section(), TGA_OK);
        s.ReadAll();
        ASSERT_EQ(s.rec.rows.size(), 2u);
        EXPECT_EQ(s.rec.rows[0].size(), 10000u);
    }
}

// SODummy given as the routine: alpha rows, and entries answered without a
// call through a type that is not its own.
SOEmitPaletteEntryAlphaFn DummyAsAlphaRoutine() {
    return reinterpret_cast<SOEmitPaletteEntryAlphaFn>(reinterpret_cast<VwRoutine>(&SODummy));
}

TEST(StoredAlpha, SoDummyAsTheRoutineTakesTheEntries) {
    Session s(TgaBuilder().type(10).depth(32).size(1, 1).colorMap(1, 0, 1, 24).mapBytes({1, 2, 3})
                  .rleRaw(1, {5, 6, 7, 8}).build());
    VwSetAlphaRtn(DummyAsAlphaRoutine(), s.proc);
    s.rec.alphaAsked = true;
    ASSERT_EQ(s.Open(), TGA_OK);
    ASSERT_EQ(s.Section(), TGA_OK);
    s.ReadAll();
    EXPECT_ROWS(s.rec.rows, (Rows{{5, 6, 7, 8}}));
    Session mapped(TgaBuilder().type(1).depth(8).size(1, 1).colorMap(1, 0, 2, 24).mapBytes({1, 2, 3, 4, 5, 6})
                       .bytes({1}).build());
    VwSetAlphaRtn(DummyAsAlphaRoutine(), mapped.proc);
    ASSERT_EQ(mapped.Open(), TGA_OK);
    ASSERT_EQ(mapped.Section(), TGA_OK);
    EXPECT_EQ(mapped.rec.events, (std::vector<std::string>{"kind4", "header", "open", "close"}));
}

} // namespace
} // namespace tgatest

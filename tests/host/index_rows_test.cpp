// SPDX-License-Identifier: MIT
// Index rows (DecodeOptions::indices, StreamOptions::indices): 8-bit
// colour-mapped files give their indices and the palette apart, through a
// whole decode, streamed rows (bands of bottom-first files, row ranges) and
// the push decoder. Looked up through the palette they give, the indices
// are the colours the same decode gives without them; other files come as
// without.
#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>

#include "host_fixture.h"
#include "random_tga.h"
#include "tga_builder.h"

namespace {

using namespace hosttest;
using tgahost::AlphaChoice;
using tgahost::RgbaEntry;
using tgatest::TgaBuilder;
namespace f = tga::format;

using IndexRows = HostTest;

constexpr uint8_t kTop = f::kDescriptorTopFirst;
constexpr uint8_t kRtl = f::kDescriptorRightToLeft;
using tga::format::kOpaque;

using Result = Decoded;

tgahost::DecodeOptions Options(AlphaChoice alpha, bool indices) {
    tgahost::DecodeOptions o;
    o.alpha = alpha;
    o.indices = indices;
    return o;
}

Result Whole(const tgahost::Filter &filter, const std::vector<uint8_t> &bytes, AlphaChoice alpha, bool indices) {
    return DecodeWhole(filter, bytes, Options(alpha, indices));
}

// Rows [first, end), in bands of `bandBytes`.
Result Streamed(const tgahost::Filter &filter, const std::vector<uint8_t> &bytes, AlphaChoice alpha, bool indices,
                uint32_t first, uint32_t end, size_t bandBytes) {
    tgahost::StreamOptions o;
    o.alpha = alpha;
    o.indices = indices;
    o.firstRow = first;
    o.endRow = end;
    o.bandBytes = bandBytes;
    return DecodeStreamed(filter, bytes, o);
}

Result Pushed(const tgahost::Filter &filter, const std::vector<uint8_t> &bytes, AlphaChoice alpha, bool indices,
              size_t piece) {
    return DecodePushed(filter, bytes, Options(alpha, indices), piece);
}

// Index rows through their palette, as the colour modes show them: an
// index that names no colour black and opaque.
Picture LookedUp(const Picture &indices, const std::vector<RgbaEntry> &palette, uint32_t channels) {
    Picture p = indices;
    p.channels = channels;
    p.pixels.clear();
    for (uint8_t i : indices.pixels) {
        RgbaEntry e = i < palette.size() ? palette[i] : RgbaEntry{-1, -1, -1, -1};
        if (e[0] < 0) e = {0, 0, 0, kOpaque};
        for (uint32_t c = 0; c < channels; ++c) p.pixels.push_back(static_cast<uint8_t>(e[c]));
    }
    return p;
}

struct Case {
    const char *name;
    std::vector<uint8_t> bytes;
};
void PrintTo(const Case &c, std::ostream *os) { *os << c.name; }

// Raw indices of a random colour-mapped file as the file stores them (unit
// bytes each), each row of the picture's display order.
std::vector<uint8_t> StoredIndices(const std::vector<uint8_t> &file, uint16_t w, uint16_t h, bool topFirst,
                                   bool rightToLeft, size_t pixelsAt, size_t unit = 1) {
    std::vector<uint8_t> out(size_t{w} * h * unit);
    for (uint32_t fileRow = 0; fileRow < h; ++fileRow)
        for (uint32_t x = 0; x < w; ++x) {
            const uint32_t y = topFirst ? fileRow : h - 1 - fileRow;
            const uint32_t col = rightToLeft ? w - 1 - x : x;
            for (size_t b = 0; b < unit; ++b)
                out[(size_t{y} * w + col) * unit + b] = file[pixelsAt + (size_t{fileRow} * w + x) * unit + b];
        }
    return out;
}

std::vector<Case> IndexedCases() {
    auto random = [](uint8_t type, uint8_t descriptor, uint16_t entries, uint16_t w, uint16_t h) {
        return tgatest::RandomTga{.type = type, .depth = f::kDepth8, .width = w, .height = h,
                                  .descriptor = descriptor, .paletteEntries = entries, .seed = 18}
            .build();
    };
    // Fillers below the first entry (0, 1), three entries, indices past them
    // (5, 200, 255); 32-bit entries whose alpha the descriptor keeps.
    auto gaps = [](uint8_t entryBits, uint8_t descriptor) {
        TgaBuilder b;
        b.type(f::kTypeColorMapped).depth(f::kDepth8).size(4, 3).descriptor(descriptor).colorMap(1, 2, 3, entryBits);
        if (entryBits == f::kDepth32) b.mapBytes({10, 20, 30, 0, 40, 50, 60, 128, 70, 80, 90, 255});
        else b.mapBytes({10, 20, 30, 40, 50, 60, 70, 80, 90});
        return b.bytes({0, 1, 2, 3, 4, 5, 200, 255, 4, 3, 2, 2}).build();
    };
    // 16-bit entries: their top bit is alpha only where the extension area says so.
    auto sixteen = [](int attributes) {
        TgaBuilder b;
        b.type(f::kTypeColorMappedRle).depth(f::kDepth8).size(5, 2).descriptor(1).colorMap(1, 0, 2, f::kDepth16);
        b.mapBytes({0x1f, 0x80, 0xe0, 0x03}).rleRun(3, {1}).rleRaw(7, {0, 1, 0, 1, 1, 0, 0});
        if (attributes >= 0) b.extensionArea(static_cast<uint8_t>(attributes));
        return b.build();
    };
    std::vector<uint8_t> cut = random(f::kTypeColorMappedRle, 0, 100, 300, 40);
    cut.resize(cut.size() / 2);
    return {
        {"Raw256TopFirst", random(f::kTypeColorMapped, kTop, 256, 700, 9)},
        {"Raw100BottomFirst", random(f::kTypeColorMapped, 0, 100, 700, 9)},
        {"RawRightToLeft", random(f::kTypeColorMapped, kRtl, 256, 333, 7)},
        {"RleBottomFirstRightToLeft", random(f::kTypeColorMappedRle, kRtl, 100, 500, 30)},
        {"RleTopFirst", random(f::kTypeColorMappedRle, kTop, 256, 64, 64)},
        {"FillersAndIndicesPastThePalette", gaps(f::kDepth24, kTop)},
        {"Entries32WithAlpha", gaps(f::kDepth32, 8)},
        {"Entries32AlphaBitsZero", gaps(f::kDepth32, 0)},
        {"Entries16NoExtensionArea", sixteen(-1)},
        {"Entries16AttributesStored", sixteen(3)},
        {"Entries16AttributesOpaque", sixteen(2)},
        {"CutShortInThePixels", cut},
    };
}

class IndexedFile : public HostTest, public ::testing::WithParamInterface<Case> {};

// Every way of decoding gives the same indices and palette, and the
// indices through the palette are the colours of the same decode without
// them, alpha kept or dropped; the warnings are the colour decode's.
TEST_P(IndexedFile, IndicesThroughThePaletteAreTheColours) {
    const std::vector<uint8_t> &bytes = GetParam().bytes;
    for (AlphaChoice alpha : {AlphaChoice::Keep, AlphaChoice::Drop}) {
        SCOPED_TRACE(alpha == AlphaChoice::Keep ? "alpha kept" : "alpha dropped");
        const Result colour = Whole(filter(), bytes, alpha, false);
        ASSERT_TRUE(colour.status.ok()) << colour.status.Message();
        const Result whole = Whole(filter(), bytes, alpha, true);
        ASSERT_TRUE(whole.status.ok()) << whole.status.Message();
        ASSERT_EQ(whole.picture.channels, 1u);
        EXPECT_EQ(Compare(LookedUp(whole.picture, whole.palette, colour.picture.channels), colour.picture, 0), "");
        EXPECT_EQ(whole.warnings.badIndices, colour.warnings.badIndices);
        EXPECT_EQ(whole.warnings.dataEndedEarly, colour.warnings.dataEndedEarly);
        if (alpha == AlphaChoice::Drop) {
            for (const RgbaEntry &e : whole.palette) EXPECT_TRUE(e[3] == kOpaque || e[0] < 0);
        }

        const uint32_t h = whole.picture.height;
        for (size_t band : {size_t{1}, size_t{1000}, tgahost::kDefaultBandBytes}) {
            const Result all = Streamed(filter(), bytes, alpha, true, 0, tgahost::kAllRows, band);
            ASSERT_TRUE(all.status.ok()) << all.status.Message();
            EXPECT_EQ(all.palettes.size(), 1u);
            EXPECT_EQ(all.palette, whole.palette);
            EXPECT_EQ(Compare(all.picture, whole.picture, 0), "") << "bands of " << band;
            EXPECT_EQ(all.warnings.badIndices, whole.warnings.badIndices);
            const Result some = Streamed(filter(), bytes, alpha, true, h / 3, h - h / 4, band);
            ASSERT_TRUE(some.status.ok()) << some.status.Message();
            EXPECT_EQ(Compare(some.picture, RowsOf(whole.picture, h / 3, h - h / 4), 0), "") << "bands of " << band;
        }
        for (size_t piece : {size_t{7}, size_t{4096}, bytes.size()}) {
            const Result pushed = Pushed(filter(), bytes, alpha, true, piece);
            ASSERT_TRUE(pushed.status.ok()) << pushed.status.Message();
            EXPECT_EQ(pushed.palette, whole.palette) << "pieces of " << piece;
            EXPECT_EQ(Compare(pushed.picture, whole.picture, 0), "") << "pieces of " << piece;
            EXPECT_EQ(pushed.warnings.badIndices, whole.warnings.badIndices);
            EXPECT_EQ(pushed.warnings.dataEndedEarly, whole.warnings.dataEndedEarly);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Files, IndexedFile, ::testing::ValuesIn(IndexedCases()),
                         [](const auto &info) { return std::string(info.param.name); });

// The indices are the file's own bytes, in display order: rows turned over
// for bottom-first files, each reversed for right-to-left ones.
TEST_F(IndexRows, AreTheStoredIndicesInDisplayOrder) {
    for (uint8_t descriptor : {uint8_t{0}, kTop, kRtl, uint8_t(kTop | kRtl)}) {
        const uint16_t w = 301, h = 17, entries = 200;
        const std::vector<uint8_t> bytes = tgatest::RandomTga{.type = f::kTypeColorMapped, .depth = f::kDepth8,
                                                              .width = w, .height = h, .descriptor = descriptor,
                                                              .paletteEntries = entries, .seed = 9}
                                               .build();
        const Result r = Whole(filter(), bytes, AlphaChoice::Keep, true);
        ASSERT_TRUE(r.status.ok()) << r.status.Message();
        EXPECT_EQ(r.picture.pixels, StoredIndices(bytes, w, h, descriptor & kTop, descriptor & kRtl,
                                                  f::kHeaderBytes + size_t{entries} * 3))
            << "descriptor " << int(descriptor);
        ASSERT_EQ(r.palette.size(), entries);
        EXPECT_EQ(r.palette[0][0], bytes[f::kHeaderBytes + 2]) << "red is the entry's third byte";
    }
}

// The palette as the filter sends it: fillers below the first entry have no
// colour; 32-bit entries keep their alpha where the rules say so.
TEST_F(IndexRows, ThePaletteHasItsFillersAndAlpha) {
    TgaBuilder b;
    b.type(f::kTypeColorMapped).depth(f::kDepth8).size(2, 1).descriptor(8).colorMap(1, 2, 2, f::kDepth32);
    const std::vector<uint8_t> bytes = b.mapBytes({10, 20, 30, 0, 40, 50, 60, 128}).bytes({2, 3}).build();
    const Result keep = Whole(filter(), bytes, AlphaChoice::Keep, true);
    ASSERT_TRUE(keep.status.ok()) << keep.status.Message();
    const std::vector<RgbaEntry> want = {{-1, -1, -1, -1}, {-1, -1, -1, -1}, {30, 20, 10, 0}, {60, 50, 40, 128}};
    EXPECT_EQ(keep.palette, want);
    const Result drop = Whole(filter(), bytes, AlphaChoice::Drop, true);
    EXPECT_EQ(drop.palette[3], (RgbaEntry{60, 50, 40, 255}));
}

// Pushed bytes: the header's answer first; where the footer changes the
// entries' alpha, the palette comes once more, the rows only once.
TEST_F(IndexRows, PushedFooterChangesOnlyThePalette) {
    TgaBuilder b;
    b.type(f::kTypeColorMapped).depth(f::kDepth8).size(3, 2).colorMap(1, 0, 2, f::kDepth16);
    const std::vector<uint8_t> bytes = b.mapBytes({0x1f, 0x80, 0xe0, 0x03}).bytes({0, 1, 0, 1, 1, 0}).extensionArea(3).build();
    const Result pushed = Pushed(filter(), bytes, AlphaChoice::Keep, true, 5);
    ASSERT_TRUE(pushed.status.ok()) << pushed.status.Message();
    ASSERT_EQ(pushed.palettes.size(), 2u);
    EXPECT_EQ(pushed.palettes[0][0][3], 255) << "16-bit entries are opaque by the header alone";
    EXPECT_EQ(pushed.palettes[1][0][3], 255) << "the top bit set";
    EXPECT_EQ(pushed.palettes[1][1][3], 0) << "the top bit clear";
    EXPECT_EQ(pushed.rowCalls, 2u);
    EXPECT_EQ(pushed.palette, Whole(filter(), bytes, AlphaChoice::Keep, true).palette);
}

// Asked for wide indices too, 15- and 16-bit ones come as two bytes a
// pixel, low byte first, in display order, through every decode; 8-bit
// ones as before. An index past the palette counts as in colour.
TEST_F(IndexRows, WideIndicesAreTheStoredTwoBytes) {
    for (uint8_t descriptor : {uint8_t{0}, uint8_t(kTop | kRtl)}) {
        SCOPED_TRACE("descriptor " + std::to_string(descriptor));
        const uint16_t w = 37, h = 11, entries = 300;
        std::vector<uint8_t> bytes = tgatest::RandomTga{.type = f::kTypeColorMapped, .depth = f::kDepth16,
                                                        .width = w, .height = h, .descriptor = descriptor,
                                                        .paletteEntries = entries, .seed = 5}
                                         .build();
        const size_t pixelsAt = f::kHeaderBytes + size_t{entries} * 3;
        bytes[pixelsAt + 1] = 0xff; // the first index names no entry
        const std::vector<uint8_t> want = StoredIndices(bytes, w, h, descriptor & kTop, descriptor & kRtl, pixelsAt, 2);
        tgahost::DecodeOptions o = Options(AlphaChoice::Keep, true);
        o.wideIndices = true;
        tgahost::StreamOptions so;
        so.alpha = o.alpha;
        so.indices = so.wideIndices = true;
        so.bandBytes = 100;
        tgahost::DecodeOptions unscaled = o; // a scaled read at the file's own size: copies, not means
        unscaled.scale.width = w;
        unscaled.scale.height = h;
        const Result colour = Whole(filter(), bytes, AlphaChoice::Keep, false);
        const Result results[] = {DecodeWhole(filter(), bytes, o), DecodeStreamed(filter(), bytes, so),
                                  DecodePushed(filter(), bytes, o, 33), DecodeWhole(filter(), bytes, unscaled)};
        for (const Result &r : results) {
            ASSERT_TRUE(r.status.ok()) << r.status.Message();
            EXPECT_EQ(r.picture.channels, 2u);
            EXPECT_EQ(r.picture.pixels, want);
            EXPECT_EQ(r.palette.size(), entries);
            EXPECT_EQ(r.warnings.badIndices, colour.warnings.badIndices);
        }
        EXPECT_EQ(colour.warnings.badIndices, 1u);
    }
}

// indicesOnlyWithAlpha: index rows where the file's answer is alpha, colour
// rows for an opaque palette.
TEST_F(IndexRows, OnlyWithAlphaLeavesOpaquePalettesInColour) {
    auto file = [](uint8_t descriptor) {
        TgaBuilder b;
        b.type(f::kTypeColorMapped).depth(f::kDepth8).size(2, 1).descriptor(descriptor).colorMap(1, 0, 2, f::kDepth32);
        return b.mapBytes({10, 20, 30, 40, 50, 60, 70, 80}).bytes({1, 0}).build();
    };
    tgahost::StreamOptions o;
    o.alpha = AlphaChoice::Keep;
    o.indices = o.indicesOnlyWithAlpha = true;
    const Result stored = DecodeStreamed(filter(), file(8), o);
    ASSERT_TRUE(stored.status.ok()) << stored.status.Message();
    EXPECT_EQ(stored.palettes.size(), 1u);
    EXPECT_EQ(stored.picture.pixels, (std::vector<uint8_t>{1, 0}));
    // Every entry's alpha 0: the rules say opaque, and the rows come in colour.
    std::vector<uint8_t> opaque = file(8);
    opaque[f::kHeaderBytes + 3] = opaque[f::kHeaderBytes + 7] = 0;
    const Result colour = DecodeStreamed(filter(), opaque, o);
    ASSERT_TRUE(colour.status.ok()) << colour.status.Message();
    EXPECT_TRUE(colour.palettes.empty());
    EXPECT_EQ(colour.picture.channels, 3u);
    EXPECT_EQ(colour.picture.pixels, (std::vector<uint8_t>{70, 60, 50, 30, 20, 10}));
}

// Files whose pixels are not 8-bit indices into a map come as without.
TEST_F(IndexRows, OtherFilesComeAsWithout) {
    auto random = [](uint8_t type, uint8_t depth, uint16_t entries) {
        return tgatest::RandomTga{.type = type, .depth = depth, .width = 40, .height = 5, .paletteEntries = entries, .seed = 3}
            .build();
    };
    TgaBuilder grayWithMap;
    grayWithMap.type(f::kTypeGrayscale).depth(f::kDepth8).size(2, 1).colorMap(1, 0, 1, f::kDepth24).mapBytes({1, 2, 3}).bytes({5, 6});
    const std::pair<const char *, std::vector<uint8_t>> files[] = {
        {"16-bit indices", random(f::kTypeColorMapped, f::kDepth16, 300)},
        {"no colour map", random(f::kTypeColorMapped, f::kDepth8, 0)},
        {"gray with a map", grayWithMap.build()},
        {"true colour", random(f::kTypeTrueColorRle, f::kDepth32, 0)},
    };
    for (const auto &[what, bytes] : files) {
        const Result with = Whole(filter(), bytes, AlphaChoice::Keep, true);
        const Result without = Whole(filter(), bytes, AlphaChoice::Keep, false);
        ASSERT_TRUE(with.status.ok()) << what << ": " << with.status.Message();
        EXPECT_EQ(Compare(with.picture, without.picture, 0), "") << what;
        EXPECT_TRUE(with.palette.empty()) << what;
        const Result streamed = Streamed(filter(), bytes, AlphaChoice::Keep, true, 0, tgahost::kAllRows, 100);
        EXPECT_TRUE(streamed.palettes.empty()) << what;
        EXPECT_EQ(Compare(streamed.picture, without.picture, 0), "") << what;
        const Result pushed = Pushed(filter(), bytes, AlphaChoice::Keep, true, 33);
        EXPECT_TRUE(pushed.palettes.empty()) << what;
    }
}

} // namespace

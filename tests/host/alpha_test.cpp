// SPDX-License-Identifier: MIT
// Alpha as the file means it: one small file for each rule and each place a
// rule is hard to apply (the footer, 16-bit pixels, 32-bit colour maps,
// right-to-left rows, files ending early), through Describe, Decode and
// StreamRows with alpha kept and dropped; every corpus file against its
// RGBA reference.
#include <gtest/gtest.h>

#include "corpus_test.h"
#include "host_fixture.h"
#include "random_tga.h"
#include "tga_builder.h"

namespace {

using namespace hosttest;
using tgahost::AlphaChoice;
using tgahost::AlphaRule;
using tgatest::TgaBuilder;
namespace f = tga::format;

using AlphaRules = HostTest;
using AlphaFooter = HostTest;

// The low bits of the descriptor byte count alpha bits and the order flags sit above them, so the
// tests OR these together. A descriptor of 0 therefore means bottom-first, left to right, no alpha
// bits.
constexpr uint8_t kTop = f::kDescriptorTopFirst;
constexpr uint8_t kRtl = f::kDescriptorRightToLeft;
constexpr uint8_t kBits8 = 8, kBits1 = 1;

// px must hold w * h * ch bytes with the top row first; nothing here checks the length, so a
// miscounted expectation shows up only when it is compared.
Picture Pic(uint32_t w, uint32_t h, uint32_t ch, std::vector<uint8_t> px) {
    Picture p;
    p.width = w;
    p.height = h;
    p.channels = ch;
    p.pixels = std::move(px);
    return p;
}

// The colour of a picture, its alpha left out.
Picture ColourOf(const Picture &p) {
    // Pictures of 1 or 3 channels carry no alpha and come back whole, so this may be applied to
    // any expected picture, opaque ones included.
    if (p.channels == 1 || p.channels == 3) return p;
    Picture q = p;
    // Alpha is the last channel, so 2 channels become 1 and 4 become 3. With 4 channels the loop
    // leaves out bytes 3, 7, 11 and so on, those whose index modulo 4 is 3.
    q.channels = p.channels - 1;
    q.pixels.clear();
    for (size_t i = 0; i < p.pixels.size(); ++i)
        if (i % p.channels != p.channels - 1) q.pixels.push_back(p.pixels[i]);
    return q;
}

// What both Decode and StreamAll return, so that one test can check either path with the same
// expectations.
struct Decoded {
    tgahost::Status status;
    Picture picture;
    tgahost::ImageInfo info;
    tgahost::Warnings warnings;
};

// Builds a new Decoder for each call, so no result can depend on a file decoded before it.
// Warnings are collected even when the status is a failure.
Decoded Decode(const tgahost::Filter &filter, const std::vector<uint8_t> &bytes, AlphaChoice alpha) {
    tgahost::MemoryFile file(bytes.data(), bytes.size());
    tgahost::Decoder decoder(filter);
    tgahost::Image image;
    tgahost::DecodeOptions options;
    options.alpha = alpha;
    Decoded d;
    d.status = decoder.Decode(file, image, options, &d.warnings);
    d.info = decoder.info();
    // After a failure the image is not looked at and the picture stays default-constructed, so
    // callers assert the status before they trust a comparison.
    if (d.status.ok()) d.picture = FromImage(image);
    return d;
}

// Rows collected, with what the sink was told before Begin.
class CollectWithInfo : public CollectRows {
public:
    // Keeps the info that StreamAll hands on as Decoded::info. Returning Ok lets the stream go on
    // to its rows.
    tgahost::Status Opened(const tgahost::ImageInfo &i) override {
        info = i;
        ++opened;
        return tgahost::Status::Ok();
    }
    tgahost::ImageInfo info;
    int opened = 0;
};

// The streaming twin of Decode. The band size is a parameter so that a test can force a picture to
// be cut into several bands; left out, it is the library's default.
Decoded StreamAll(const tgahost::Filter &filter, const std::vector<uint8_t> &bytes, AlphaChoice alpha,
               size_t bandBytes = tgahost::kDefaultBandBytes) {
    tgahost::MemoryFile file(bytes.data(), bytes.size());
    tgahost::StreamOptions options;
    options.alpha = alpha;
    options.bandBytes = bandBytes;
    CollectWithInfo sink;
    Decoded d;
    d.status = tgahost::StreamRows(filter, file, sink, options, &d.warnings);
    // Copied whatever the status is, unlike in Decode: after a failure the picture holds whatever
    // the sink had collected by then.
    d.picture = sink.picture;
    d.info = sink.info;
    return d;
}

// A failure is recorded without stopping the test, so the caller still goes on to compare the
// description it gets back.
tgahost::Description Describe(const tgahost::Filter &filter, const std::vector<uint8_t> &bytes) {
    tgahost::MemoryFile file(bytes.data(), bytes.size());
    tgahost::Description d;
    const tgahost::Status st = tgahost::Describe(filter, file, &d);
    EXPECT_TRUE(st.ok()) << st.Message();
    return d;
}

// Two pixels: blue, green, red, alpha.
const std::vector<uint8_t> kBgra = {10, 20, 30, 40, 50, 60, 70, 0};
// kBgra with the first and third byte of each pixel exchanged: 10, 20, 30, 40 becomes 30, 20, 10,
// 40. Alpha keeps its place, and the 0 in the second pixel shows that a fully transparent pixel
// keeps its colour.
const Picture kRgba = Pic(2, 1, 4, {30, 20, 10, 40, 70, 60, 50, 0});
const Picture kRgbaOpaque = Pic(2, 1, 4, {30, 20, 10, 255, 70, 60, 50, 255});
// 16-bit: pure blue with the attribute bit set, pure red without.
const std::vector<uint8_t> k16 = {0x1F, 0x80, 0x00, 0x7C};
// The words are little-endian. 0x801F has its five low bits set, so blue is 255, and its top bit
// set, so alpha is 255. 0x7C00 has the five red bits set and the top bit clear, so alpha is 0.
const Picture k16Rgba = Pic(2, 1, 4, {0, 0, 255, 255, 255, 0, 0, 0});
// 16-bit gray: gray, alpha.
const std::vector<uint8_t> kGrayAlpha = {100, 7, 200, 255};
// The same bytes as the file holds: gray and alpha are already in output order, so nothing is
// exchanged.
const Picture kGa = Pic(2, 1, 2, {100, 7, 200, 255});

// Always two pixels in one row, so pixels must hold 8 bytes at 32 bits, 6 at 24 and 4 at 15 or 16.
// The builder is returned unbuilt so that a case can still add an extension area or a footer.
TgaBuilder TrueColour(uint8_t depth, uint8_t descriptor, std::vector<uint8_t> pixels) {
    TgaBuilder b;
    b.type(f::kTypeTrueColor).depth(depth).size(2, 1).descriptor(descriptor).bytes(std::move(pixels));
    return b;
}

// A one-row picture with one pixel for each index. Since there is only one row, the default
// descriptor's bottom-first order makes no difference to the expected pixels.
TgaBuilder Mapped(uint8_t entryBits, std::vector<uint8_t> map, std::vector<uint8_t> indices, uint8_t descriptor = 0) {
    TgaBuilder b;
    // The entry count follows from the map's bytes: 8 bytes of 32-bit entries make 2 entries, 3
    // bytes of 24-bit entries make 1. An index at or above that count is past the map, which one
    // case uses on purpose.
    const uint16_t entries = static_cast<uint16_t>(map.size() / f::EntryBytes(entryBits));
    b.type(f::kTypeColorMapped).depth(f::kDepth8).size(static_cast<uint16_t>(indices.size()), 1);
    b.descriptor(descriptor).colorMap(1, 0, entries, entryBits).mapBytes(std::move(map)).bytes(std::move(indices));
    return b;
}

// A footer whose extension area lies apart from it: the area, then bytes
// of another kind, then the footer.
std::vector<uint8_t> AreaBeforeOtherBytes(TgaBuilder b, uint8_t attributesType) {
    std::vector<uint8_t> file = b.build();
    // Taken before anything is appended, so it is the offset at which the area will start, and the
    // value the footer has to carry.
    const uint32_t at = static_cast<uint32_t>(file.size());
    std::vector<uint8_t> area(f::kExtensionAreaBytes, 0); // its size field left 0, as some writers do
    area[f::kExtensionAttributesTypeAt] = attributesType;
    // These bytes separate the area from the footer. A reader that took the area to lie directly
    // before the footer, instead of following the offset, would find 0xAB as the attributes type.
    area.resize(area.size() + 300, 0xAB);
    TgaBuilder tail;
    // The builder makes a whole file, header included; only its last kFooterBytes are copied
    // below, with the offset already in them.
    std::vector<uint8_t> footer = tail.footer(at).build();
    file.insert(file.end(), area.begin(), area.end());
    file.insert(file.end(), footer.end() - f::kFooterBytes, footer.end());
    return file;
}

// Counts from 1 for the last byte, so fromEnd must lie between 1 and the file's size. On a file
// with a footer, 1 hits the signature's closing NUL, turning it into 0x20, and 5 hits its text.
std::vector<uint8_t> Damaged(std::vector<uint8_t> file, size_t fromEnd) {
    // Exclusive-or with a nonzero value changes the byte whatever it held, so the damage cannot
    // turn out to be no change.
    file[file.size() - fromEnd] ^= 0x20;
    return file;
}

// One file with everything expected of it. Only the picture with alpha kept is written out; the
// one with alpha dropped is derived from it by ColourOf.
struct RuleCase {
    const char *what;
    std::vector<uint8_t> file;
    AlphaRule rule;
    int extension; // attributes type, or -1: no area found
    Picture kept;  // Decode with alpha kept
    // Last and with a default, so that only the one case that expects it has to name it.
    bool premultiplied = false;
};

// The shared builders are const and each case extends a copy, so an area or footer added for one
// case cannot leak into the next.
std::vector<RuleCase> RuleCases() {
    const TgaBuilder c32 = TrueColour(f::kDepth32, kTop | kBits8, kBgra);
    const TgaBuilder c32NoBits = TrueColour(f::kDepth32, kTop, kBgra);
    const std::vector<uint8_t> plain = c32.build();
    const uint32_t footerAt = static_cast<uint32_t>(plain.size()); // where a footer after the pixels begins
    // One nonzero alpha is enough for a 32-bit map to count as storing alpha, even with alpha bits
    // 0 in the descriptor. The first map has a 9 and so keeps its alpha; the second has only zeros
    // and reads as opaque, unless an extension area says otherwise.
    const std::vector<uint8_t> map32 = {1, 2, 3, 9, 4, 5, 6, 0}, map32Clear = {1, 2, 3, 0, 4, 5, 6, 0};
    // The cases fix this order. Pixels or entries without room for alpha give StoresNone whatever
    // the file claims. Otherwise attributes types 0 to 2 mean opaque, and 3 and 4 mean stored.
    // Types such as 5 and 255 are reported but decide nothing; then the descriptor's alpha bits
    // decide, or for 32-bit maps the entries themselves. The attribute bit of 16-bit colour counts
    // only when the extension area asks for it, not for alpha bits 1.
    return {
        {"32-bit, alpha bits 8", plain, AlphaRule::DescriptorStored, -1, kRgba},
        {"32-bit, alpha bits 0", c32NoBits.build(), AlphaRule::DescriptorOpaque, -1, ColourOf(kRgba)},
        {"32-bit RLE, alpha bits 8",
         TgaBuilder().type(f::kTypeTrueColorRle).depth(f::kDepth32).size(3, 1).descriptor(kTop | kBits8)
             .rleRun(2, {1, 2, 3, 4}).rleRaw(1, {5, 6, 7, 8}).build(),
         AlphaRule::DescriptorStored, -1, Pic(3, 1, 4, {3, 2, 1, 4, 3, 2, 1, 4, 7, 6, 5, 8})},
        {"extension 0 over alpha bits 8", TgaBuilder(c32).extensionArea(0).build(), AlphaRule::ExtensionOpaque, 0, ColourOf(kRgba)},
        {"extension 1", TgaBuilder(c32).extensionArea(1).build(), AlphaRule::ExtensionOpaque, 1, ColourOf(kRgba)},
        {"extension 2", TgaBuilder(c32).extensionArea(2).build(), AlphaRule::ExtensionOpaque, 2, ColourOf(kRgba)},
        {"extension 3 over alpha bits 0", TgaBuilder(c32NoBits).extensionArea(3).build(), AlphaRule::ExtensionStored, 3, kRgba},
        {"extension 4: premultiplied, kept as stored", TgaBuilder(c32NoBits).extensionArea(4).build(),
         AlphaRule::ExtensionStored, 4, kRgba, true},
        {"extension 5 is ignored: alpha bits 8", TgaBuilder(c32).extensionArea(5).build(), AlphaRule::DescriptorStored, 5, kRgba},
        {"extension 255 is ignored: alpha bits 0", TgaBuilder(c32NoBits).extensionArea(255).build(),
         AlphaRule::DescriptorOpaque, 255, ColourOf(kRgba)},
        {"an area apart from the footer, its size field 0", AreaBeforeOtherBytes(c32, 0), AlphaRule::ExtensionOpaque, 0,
         ColourOf(kRgba)},
        {"footer without an area (offset 0)", TgaBuilder(c32).footer(0).build(), AlphaRule::DescriptorStored, -1, kRgba},
        {"footer pointing into itself", TgaBuilder(c32NoBits).footer(footerAt + 1 - f::kExtensionAreaBytes).build(),
         AlphaRule::DescriptorOpaque, -1, ColourOf(kRgba)},
        {"footer pointing past the file", TgaBuilder(c32NoBits).footer(0xFFFFFF00u).build(), AlphaRule::DescriptorOpaque, -1,
         ColourOf(kRgba)},
        {"damaged signature", Damaged(TgaBuilder(c32).extensionArea(0).build(), 5), AlphaRule::DescriptorStored, -1, kRgba},
        {"signature without its NUL", Damaged(TgaBuilder(c32).extensionArea(0).build(), 1), AlphaRule::DescriptorStored, -1, kRgba},
        {"16-bit, attribute bit and alpha bits 1", TrueColour(f::kDepth16, kTop | kBits1, k16).build(),
         AlphaRule::DescriptorOpaque, -1, ColourOf(k16Rgba)},
        {"16-bit, extension 3: the attribute bit", TrueColour(f::kDepth16, kTop | kBits1, k16).extensionArea(3).build(),
         AlphaRule::ExtensionStored, 3, k16Rgba},
        {"15-bit, extension 3", TrueColour(f::kDepth15, kTop, k16).extensionArea(3).build(), AlphaRule::StoresNone, 3,
         ColourOf(k16Rgba)},
        {"24-bit, extension 3, alpha bits 8", TrueColour(f::kDepth24, kTop | kBits8, {1, 2, 3, 4, 5, 6}).extensionArea(3).build(),
         AlphaRule::StoresNone, 3, Pic(2, 1, 3, {3, 2, 1, 6, 5, 4})},
        {"16-bit gray, alpha bits 8",
         TgaBuilder().type(f::kTypeGrayscale).depth(f::kDepth16).size(2, 1).descriptor(kTop | kBits8).bytes(kGrayAlpha).build(),
         AlphaRule::DescriptorStored, -1, kGa},
        {"16-bit gray, alpha bits 0",
         TgaBuilder().type(f::kTypeGrayscale).depth(f::kDepth16).size(2, 1).descriptor(kTop).bytes(kGrayAlpha).build(),
         AlphaRule::DescriptorOpaque, -1, Pic(2, 1, 1, {100, 200})},
        {"16-bit gray, extension 0",
         TgaBuilder().type(f::kTypeGrayscale).depth(f::kDepth16).size(2, 1).descriptor(kTop | kBits8).bytes(kGrayAlpha)
             .extensionArea(0).build(),
         AlphaRule::ExtensionOpaque, 0, Pic(2, 1, 1, {100, 200})},
        {"8-bit gray, alpha bits 8",
         TgaBuilder().type(f::kTypeGrayscale).depth(f::kDepth8).size(2, 1).descriptor(kTop | kBits8).bytes({9, 8}).build(),
         AlphaRule::StoresNone, -1, Pic(2, 1, 1, {9, 8})},
        {"32-bit entries, alpha bits 0", Mapped(f::kDepth32, map32, {0, 1}).build(), AlphaRule::DescriptorStored, -1,
         Pic(2, 1, 4, {3, 2, 1, 9, 6, 5, 4, 0})},
        {"32-bit entries, every alpha 0", Mapped(f::kDepth32, map32Clear, {0, 1}, kBits8).build(), AlphaRule::DescriptorOpaque,
         -1, Pic(2, 1, 3, {3, 2, 1, 6, 5, 4})},
        {"32-bit entries, every alpha 0, extension 3", Mapped(f::kDepth32, map32Clear, {0, 1}).extensionArea(3).build(),
         AlphaRule::ExtensionStored, 3, Pic(2, 1, 4, {3, 2, 1, 0, 6, 5, 4, 0})},
        {"32-bit entries, extension 2", Mapped(f::kDepth32, map32, {0, 1}).extensionArea(2).build(), AlphaRule::ExtensionOpaque,
         2, Pic(2, 1, 3, {3, 2, 1, 6, 5, 4})},
        {"32-bit entries, an index past the map: black, opaque", Mapped(f::kDepth32, map32, {0, 7}).build(),
         AlphaRule::DescriptorStored, -1, Pic(2, 1, 4, {3, 2, 1, 9, 0, 0, 0, 255})},
        {"16-bit entries, attribute bit and alpha bits 1", Mapped(f::kDepth16, k16, {1, 0}, kBits1).build(),
         AlphaRule::DescriptorOpaque, -1, Pic(2, 1, 3, {255, 0, 0, 0, 0, 255})},
        {"16-bit entries, extension 3", Mapped(f::kDepth16, k16, {1, 0}).extensionArea(3).build(), AlphaRule::ExtensionStored,
         3, Pic(2, 1, 4, {255, 0, 0, 0, 0, 0, 255, 255})},
        {"24-bit entries, extension 3", Mapped(f::kDepth24, {1, 2, 3}, {0, 0}).extensionArea(3).build(), AlphaRule::StoresNone,
         3, Pic(2, 1, 3, {3, 2, 1, 3, 2, 1})},
        {"right to left, 32-bit", TrueColour(f::kDepth32, kTop | kRtl | kBits8, kBgra).build(), AlphaRule::DescriptorStored, -1,
         Pic(2, 1, 4, {70, 60, 50, 0, 30, 20, 10, 40})},
        {"right to left, 16-bit gray",
         TgaBuilder().type(f::kTypeGrayscale).depth(f::kDepth16).size(2, 1).descriptor(kTop | kRtl | kBits8).bytes(kGrayAlpha)
             .build(),
         AlphaRule::DescriptorStored, -1, Pic(2, 1, 2, {200, 255, 100, 7})},
        {"right to left, 32-bit entries", Mapped(f::kDepth32, map32, {0, 1}, kRtl).build(), AlphaRule::DescriptorStored, -1,
         Pic(2, 1, 4, {6, 5, 4, 0, 3, 2, 1, 9})},
        {"bottom-first, 32-bit",
         TgaBuilder().type(f::kTypeTrueColor).depth(f::kDepth32).size(1, 2).descriptor(kBits8).bytes(kBgra).build(),
         AlphaRule::DescriptorStored, -1, Pic(1, 2, 4, {70, 60, 50, 0, 30, 20, 10, 40})},
    };
}

TEST_F(AlphaRules, EachRuleThroughDescribeDecodeAndStreamRows) {
    for (const RuleCase &c : RuleCases()) {
        SCOPED_TRACE(c.what);
        const tgahost::Description d = Describe(filter(), c.file);
        const tgahost::AlphaDecision &a = d.info.alpha;
        // Compared by name so that a failure prints the two rules as words.
        EXPECT_STREQ(tgahost::AlphaRuleName(a.rule), tgahost::AlphaRuleName(c.rule));
        // The decision must agree with the shape of the expected picture: 2 or 4 channels mean
        // alpha, 1 or 3 mean none.
        EXPECT_EQ(a.hasAlpha, tgahost::ChannelsHaveAlpha(c.kept.channels));
        EXPECT_EQ(a.premultiplied, c.premultiplied);
        // The type found in the area is expected even where it did not decide, as with type 5 or
        // with 24-bit pixels; -1 stands for no area found.
        EXPECT_EQ(a.extensionAttributes, c.extension);
        EXPECT_FALSE(a.provisional);

        const Decoded kept = Decode(filter(), c.file, AlphaChoice::Keep);
        // A failed ASSERT returns from the whole test, so later cases do not run; the EXPECT
        // checks around it let them go on.
        ASSERT_TRUE(kept.status.ok()) << kept.status.Message();
        EXPECT_EQ(Compare(kept.picture, c.kept, 0), "");
        // Describe and Decode must reach the same decision, so a host may size its buffers from
        // the first before calling the second.
        EXPECT_EQ(kept.info.alpha, a);
        // Dropped: the colour alone, as the old signature gives it.
        const Decoded dropped = Decode(filter(), c.file, AlphaChoice::Drop);
        EXPECT_EQ(Compare(dropped.picture, ColourOf(c.kept), 0), "");
        tgahost::Image old;
        ASSERT_TRUE(DecodeBytes(c.file, &old).ok());
        EXPECT_EQ(Compare(FromImage(old), ColourOf(c.kept), 0), "");

        for (AlphaChoice choice : {AlphaChoice::Keep, AlphaChoice::Drop}) {
            const Decoded s = StreamAll(filter(), c.file, choice);
            ASSERT_TRUE(s.status.ok()) << s.status.Message();
            EXPECT_EQ(Compare(s.picture, choice == AlphaChoice::Keep ? c.kept : ColourOf(c.kept), 0), "");
            // Checked for both choices: dropping alpha changes the rows delivered, not the rule
            // reported for the file.
            EXPECT_EQ(s.info.alpha.rule, c.rule);
        }
    }
}

// The RGBA palette for hosts that keep indices: each entry's stored alpha
// where the file has alpha, 255 where it is opaque, -1 where no colour.
TEST_F(AlphaRules, RgbaPaletteFollowsTheRules) {
    const std::vector<uint8_t> map = {1, 2, 3, 9, 4, 5, 6, 0};
    using Entries = std::vector<tgahost::RgbaEntry>;
    // Entries are stored blue first like pixels, so 1, 2, 3, 9 becomes 3, 2, 1, 9. The descriptor
    // is 0 here; the 9 alone makes both stored alphas count, the second entry's 0 included.
    EXPECT_EQ(Describe(filter(), Mapped(f::kDepth32, map, {0}).build()).palette, (Entries{{3, 2, 1, 9}, {6, 5, 4, 0}}));
    // The same map under attributes type 0: the stored 9 and 0 both give way to 255.
    EXPECT_EQ(Describe(filter(), Mapped(f::kDepth32, map, {0}).extensionArea(0).build()).palette,
              (Entries{{3, 2, 1, 255}, {6, 5, 4, 255}}));
    EXPECT_EQ(Describe(filter(), Mapped(f::kDepth16, k16, {0}).extensionArea(3).build()).palette,
              (Entries{{0, 0, 255, 255}, {255, 0, 0, 0}}));
    // 24-bit entries have no alpha byte, so the palette supplies 255.
    EXPECT_EQ(Describe(filter(), Mapped(f::kDepth24, {1, 2, 3}, {0}).build()).palette, (Entries{{3, 2, 1, 255}}));

    // A Stream that drops alpha still gives the palette by the rules.
    const auto file = Mapped(f::kDepth32, map, {0}).build();
    tgahost::MemoryFile m(file.data(), file.size());
    tgahost::Stream s(filter(), m);
    ASSERT_TRUE(s.Open().ok());
    // One alpha for each entry in map order, apart from the colours: the fourth byte of each
    // stored entry.
    EXPECT_EQ(s.entryAlpha(), (std::vector<uint8_t>{9, 0}));
    EXPECT_EQ(s.RgbaPalette(), (Entries{{3, 2, 1, 9}, {6, 5, 4, 0}}));
}

// A file ending inside its pixels: the rows past the end read as bytes of
// 255, alpha among them, with the warning.
TEST_F(AlphaRules, FilesEndingEarlyKeepTheirAlpha) {
    struct Case {
        const char *what;
        std::vector<uint8_t> file;
        Picture kept;
    };
    // Three pixels for a picture of four, so the last one has to come from past the end.
    const std::vector<uint8_t> px = {10, 20, 30, 40, 50, 60, 70, 0, 1, 2, 3, 4};
    // Each file ends at a different kind of place: between two pixels, after a run of 3 where 4
    // pixels are due, and inside a pixel. In the 16-bit gray file 5 of 8 bytes are there, so the
    // third pixel keeps its gray 5 and gets 255 as its alpha.
    const Case cases[] = {
        {"32-bit", TgaBuilder().type(f::kTypeTrueColor).depth(f::kDepth32).size(2, 2).descriptor(kTop | kBits8).bytes(px).build(),
         Pic(2, 2, 4, {30, 20, 10, 40, 70, 60, 50, 0, 3, 2, 1, 4, 255, 255, 255, 255})},
        {"32-bit RLE",
         TgaBuilder().type(f::kTypeTrueColorRle).depth(f::kDepth32).size(2, 2).descriptor(kTop | kBits8).rleRun(3, {5, 6, 7, 8}).build(),
         Pic(2, 2, 4, {7, 6, 5, 8, 7, 6, 5, 8, 7, 6, 5, 8, 255, 255, 255, 255})},
        {"16-bit gray", TgaBuilder().type(f::kTypeGrayscale).depth(f::kDepth16).size(2, 2).descriptor(kTop | kBits8).bytes({1, 2, 3, 4, 5}).build(),
         Pic(2, 2, 2, {1, 2, 3, 4, 5, 255, 255, 255})},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // The two results live in the braced list, which lasts as long as the loop, so the
        // reference into it stays valid.
        for (const Decoded &d : {Decode(filter(), c.file, AlphaChoice::Keep), StreamAll(filter(), c.file, AlphaChoice::Keep)}) {
            ASSERT_TRUE(d.status.ok()) << d.status.Message();
            // Ending early is a warning beside a successful status, so both have to be checked.
            EXPECT_TRUE(d.warnings.dataEndedEarly);
            EXPECT_EQ(Compare(d.picture, c.kept, 0), "");
        }
    }
}

// Bottom-first bands of a file of whole blocks that ends early: the
// filter's record cannot seek back once it read past the end, so the bands
// come from a fresh record, which must be asked for alpha again.
TEST_F(AlphaRules, BandsFromAFreshRecordKeepTheirAlpha) {
    constexpr size_t kTwoBlocks = 2 * TGA_BLOCK_SIZE;
    for (uint8_t type : {f::kTypeTrueColor, f::kTypeTrueColorRle}) {
        SCOPED_TRACE("type " + std::to_string(type));
        std::vector<uint8_t> bytes = TgaBuilder().type(type).depth(f::kDepth32).descriptor(kBits8).size(100, 100).build();
        // Fills the bare header up to exactly two blocks. The values keep changing, i * 7 modulo
        // 256, so a row taken from the wrong place or a lost alpha would show.
        for (size_t i = bytes.size(); i < kTwoBlocks; ++i) bytes.push_back(static_cast<uint8_t>(i * 7));
        const Decoded whole = Decode(filter(), bytes, AlphaChoice::Keep);
        ASSERT_TRUE(whole.status.ok()) << whole.status.Message();
        // The whole decode is the reference for the bands. If it lost its alpha too, the
        // comparison below could pass without testing anything.
        ASSERT_EQ(whole.picture.channels, tgahost::kRgbaChannels);
        // A row is 100 pixels of 4 bytes, 400 bytes, so a band has room for 7 rows and the 100
        // rows take several bands.
        const Decoded banded = StreamAll(filter(), bytes, AlphaChoice::Keep, 7 * 400);
        ASSERT_TRUE(banded.status.ok()) << banded.status.Message();
        EXPECT_TRUE(banded.warnings.dataEndedEarly);
        EXPECT_EQ(Compare(banded.picture, whole.picture, 0), "");
    }
}

// Right to left with alpha, rows long enough to start inside blocks: the
// left-to-right file's picture mirrored, alpha with its colour, whole and
// in bands (straight through top-first, marked and decoded again bottom-first).
TEST_F(AlphaRules, RightToLeftRowsMirrorTheirAlpha) {
    struct Kind {
        uint8_t type, depth;
    };
    for (const Kind k : {Kind{f::kTypeTrueColor, f::kDepth32}, Kind{f::kTypeTrueColorRle, f::kDepth32},
                         Kind{f::kTypeGrayscale, f::kDepth16}, Kind{f::kTypeGrayscaleRle, f::kDepth16}})
        for (uint8_t order : {uint8_t{0}, kTop}) {
            SCOPED_TRACE("type " + std::to_string(k.type) + (order ? ", top-first" : ", bottom-first"));
            // Both directions use the same seed and differ only in the descriptor's direction bit,
            // so the left-to-right decode can serve as the source of the expected mirror image.
            auto file = [&](uint8_t rtl) {
                return tgatest::RandomTga{.type = k.type, .depth = k.depth, .width = 700, .height = 9,
                                          .descriptor = static_cast<uint8_t>(kBits8 | order | rtl), .seed = 3}
                    .build();
            };
            const Decoded ltr = Decode(filter(), file(0), AlphaChoice::Keep);
            ASSERT_TRUE(ltr.status.ok()) << ltr.status.Message();
            ASSERT_TRUE(tgahost::ChannelsHaveAlpha(ltr.picture.channels));
            // Copied for its size and channels; the loops below then overwrite every pixel.
            Picture want = ltr.picture;
            const size_t c = want.channels, stride = size_t{want.width} * c;
            // Pixel x goes to width - 1 - x, so 0 goes to 699 and 699 to 0. All c bytes of a pixel
            // move together, which keeps alpha with its colour; reversing the row byte by byte
            // would not.
            for (uint32_t y = 0; y < want.height; ++y)
                for (uint32_t x = 0; x < want.width; ++x)
                    std::copy_n(ltr.picture.pixels.begin() + static_cast<ptrdiff_t>(y * stride + x * c), c,
                                want.pixels.begin() + static_cast<ptrdiff_t>(y * stride + (want.width - 1 - x) * c));
            EXPECT_EQ(Compare(Decode(filter(), file(kRtl), AlphaChoice::Keep).picture, want, 0), "");
            // One byte is less than any row here, 1400 bytes at the least, so it asks for the
            // smallest bands the streamer will make.
            for (size_t band : {size_t{1}, tgahost::kDefaultBandBytes})
                EXPECT_EQ(Compare(StreamAll(filter(), file(kRtl), AlphaChoice::Keep, band).picture, want, 0), "")
                    << "bands of " << band << " bytes";
        }
}

// The footer is read through the file's own operations, and the file is
// left where it was.
TEST_F(AlphaFooter, ReadingTheAreaLeavesThePositionAlone) {
    const auto file = TrueColour(f::kDepth32, kTop, kBgra).extensionArea(4).build();
    tgahost::MemoryFile m(file.data(), file.size());
    HostFile *h = m.handle();
    // A position that is neither the start nor the end, so that a reader which merely rewinds
    // would be caught as well.
    ASSERT_EQ(h->FileSeek(h, TGA_SEEK_SET, 5), 0);
    const tgahost::ExtensionArea area = tgahost::ReadExtensionArea(h, file.size());
    EXPECT_TRUE(area.present);
    EXPECT_EQ(area.attributesType, f::kAttributesPremultiplied);
    uint32_t pos = 0;
    ASSERT_EQ(h->FileTell(h, &pos), 0);
    EXPECT_EQ(pos, 5u);
    // Shorter than a footer; a size that is not the file's.
    EXPECT_FALSE(tgahost::ReadExtensionArea(h, f::kFooterBytes - 1).present);
    EXPECT_FALSE(tgahost::ReadExtensionArea(h, file.size() + 3).present);
}

// Zeros, then an extension area and its footer at the end of a file of
// `size` bytes; nothing is stored but those.
class FarFooter : public tgahost::File {
public:
    FarFooter(uint64_t size, uint8_t attributesType) : size_(size) {
        const std::vector<uint8_t> tail = TgaBuilder().extensionArea(attributesType).build();
        // The builder's file is a header, the area and the footer. Without the header the tail
        // starts at the area, which is what the indexing below relies on.
        tail_.assign(tail.begin() + f::kHeaderBytes, tail.end());
        const uint64_t at = size - tail_.size(); // the area's offset, into the footer
        // The builder's offset fits its own small file, so it is replaced by the area's place in
        // the large one, low byte first. The field has four bytes, so the area must start below 4
        // GiB.
        for (int i = 0; i < 4; ++i)
            tail_[f::kExtensionAreaBytes + f::kFooterExtensionOffsetAt + i] = static_cast<uint8_t>(at >> (8 * i));
    }
    uint64_t Size() const override { return size_; }

protected:
    // Serves bytes from pos_, which the base class holds, and moves it along. At the end of the
    // file it returns fewer bytes than asked for, with the number in count, and still reports
    // success.
    int Read(void *dest, uint32_t size, uint32_t *count) override {
        // Positions before this read as zero; from here on they index the tail, starting at 0.
        const uint64_t tailAt = size_ - tail_.size();
        uint32_t n = 0;
        for (; n < size && pos_ < size_; ++n, ++pos_)
            static_cast<uint8_t *>(dest)[n] = pos_ < tailAt ? 0 : tail_[pos_ - tailAt];
        *count = n;
        return 0;
    }
    int Close() override { return 0; }

private:
    uint64_t size_;
    std::vector<uint8_t> tail_;
};

// Past 2 GiB seeks count from the end: positions are 32 bits, offsets signed.
TEST_F(AlphaFooter, AFooterPastTwoGigabytesIsFound) {
    // 3 GiB and the largest size 32 bits can hold. Both are beyond what a signed 32-bit offset can
    // reach from the start. The shifts are done in 64 bits because they would overflow an int.
    for (uint64_t size : {uint64_t{3} << 30, (uint64_t{4} << 30) - 1}) {
        FarFooter file(size, f::kAttributesAlpha);
        const tgahost::ExtensionArea area = tgahost::ReadExtensionArea(file.handle(), size);
        EXPECT_TRUE(area.present) << size;
        EXPECT_EQ(area.attributesType, f::kAttributesAlpha) << size;
    }
}

using AlphaCorpus = tgatest::OnEachCorpus<HostTest>;

TEST_P(AlphaCorpus, EveryFileDecodesToItsRgbaReference) {
    if (!corpus().hasAlphaReferences()) GTEST_SKIP() << corpus().alphaAbsent;
    int checked = 0;
    for (const tgatest::CorpusFile *file : corpus().Decodable()) {
        SCOPED_TRACE(file->name);
        // A file without a reference fails the test but does not stop it, so one run names every
        // such file.
        if (!file->alpha) {
            ADD_FAILURE() << "no alpha reference";
            continue;
        }
        const tgatest::AlphaReference &ref = *file->alpha;
        const Picture want = ReadNetpbm(ref.ref);
        const tgahost::Description d = Describe(filter(), file->bytes);
        // The reference names the rule that decided, so a right picture reached by the wrong rule
        // still fails.
        EXPECT_EQ(tgahost::AlphaRuleName(d.info.alpha.rule), ref.decidedBy);
        EXPECT_EQ(d.info.alpha.hasAlpha, ref.hasAlpha);
        EXPECT_EQ(d.info.alpha.premultiplied, ref.premultiplied());
        EXPECT_EQ(d.info.alpha.extensionAttributes, ref.extAttributesType);

        const Decoded kept = Decode(filter(), file->bytes, AlphaChoice::Keep);
        ASSERT_TRUE(kept.status.ok()) << kept.status.Message();
        EXPECT_EQ(tgahost::ChannelsHaveAlpha(kept.picture.channels), ref.hasAlpha);
        // The reference is always RGBA, so gray and opaque pictures are widened first. The
        // tolerance is the corpus file's own.
        EXPECT_EQ(Compare(AsRgba(kept.picture), want, file->tolerance), "");
        // Streamed in bands of a few rows, so that bottom-first files take several.
        const Decoded streamed = StreamAll(filter(), file->bytes, AlphaChoice::Keep, 4096);
        ASSERT_TRUE(streamed.status.ok()) << streamed.status.Message();
        // No tolerance here: both pictures come from the same library, so whole and streamed
        // decoding must agree to the byte.
        EXPECT_EQ(Compare(streamed.picture, kept.picture, 0), "");

        // Dropped: today's pictures, through both.
        const Picture rgb = ReadNetpbm(file->ref);
        EXPECT_EQ(Compare(AsRgb(Decode(filter(), file->bytes, AlphaChoice::Drop).picture), rgb, file->tolerance), "");
        EXPECT_EQ(Compare(AsRgb(StreamAll(filter(), file->bytes, AlphaChoice::Drop, 4096).picture), rgb, file->tolerance), "");
        // Reached only by files that had a reference, so the count printed below leaves out those
        // skipped above.
        ++checked;
    }
    std::printf("alpha (%s): %d files against their RGBA references\n", corpus().label.c_str(), checked);
}

INSTANTIATE_ON_EACH_CORPUS(AlphaCorpus);

} // namespace

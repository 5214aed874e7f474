// SPDX-License-Identifier: MIT
// What a file says about itself (tgahost/metadata.h): every field of the
// extension area as stored and as shown, the developer directory, each kind
// of damage named and left out or escaped (and the picture the same as
// without it), and the postage stamp decoded like a small picture of the
// image's kind, alpha by the same rules.
#include "tgahost/metadata.h"

#include <algorithm>

#include "extension_builder.h"
#include "host_fixture.h"
#include "tga_builder.h"

namespace {

using namespace hosttest;
namespace f = tga::format;
using tgatest::ExtensionBuilder;
using tgatest::TgaBuilder;

// The low four bits of the descriptor count the alpha bits a pixel. With only these set, the
// top-first bit is clear, so images built with this value store their bottom row first.
constexpr uint8_t kAlphaBits8 = 8;

// 4 x 2 BGRA pixels, each different, bottom row first.
std::vector<uint8_t> Rgba4x2() {
    // Red is 200 throughout; blue, green and alpha grow with i, so no two pixels match and a
    // swapped row or column shows. The largest value is 7 * 30 = 210, which still fits a byte.
    // With an 18-byte header and 8 pixels of 4 bytes the image is 50 bytes long, the offset at
    // which anything appended to it begins.
    TgaBuilder b;
    b.type(f::kTypeTrueColor).depth(f::kDepth32).descriptor(kAlphaBits8).size(4, 2);
    for (uint8_t i = 0; i < 8; ++i) b.bytes({static_cast<uint8_t>(i * 10), static_cast<uint8_t>(i * 20), 200, static_cast<uint8_t>(i * 30)});
    return b.build();
}

// Fixture whose helpers go from bytes in memory to metadata, to the decoded picture or to the
// decoded stamp. Its name hides the struct of the same name inside the tests, which is why they
// write tgahost::Metadata in full.
class Metadata : public HostTest {
protected:
    // The header is read first because ReadMetadata takes it as well as the file. EXPECT is used,
    // as ASSERT needs a function that returns void; a failed header read is recorded and the test
    // goes on.
    static tgahost::Metadata Read(const std::vector<uint8_t> &bytes) {
        tgahost::MemoryFile file(bytes.data(), bytes.size());
        tgahost::TgaHeader h;
        EXPECT_TRUE(tgahost::ReadTgaHeader(file.handle(), &h));
        return tgahost::ReadMetadata(file, h);
    }
    // Alpha is kept so that damage which changed the alpha answer would show in the picture, in
    // its channel count or its fourth bytes.
    static Picture Decoded(const std::vector<uint8_t> &bytes) {
        tgahost::Image image;
        tgahost::DecodeOptions options;
        options.alpha = tgahost::AlphaChoice::Keep;
        const tgahost::Status st = DecodeBytes(bytes, &image, options);
        EXPECT_TRUE(st.ok()) << st.Message();
        return FromImage(image);
    }
    // Returns the status instead of checking it, so that a test can also expect a failure. *out is
    // written only on success and otherwise keeps what the caller had in it.
    static tgahost::Status Stamp(const std::vector<uint8_t> &bytes, tgahost::AlphaChoice alpha, Picture *out) {
        tgahost::MemoryFile file(bytes.data(), bytes.size());
        tgahost::TgaHeader h;
        tgahost::ReadTgaHeader(file.handle(), &h);
        const tgahost::Metadata m = tgahost::ReadMetadata(file, h);
        tgahost::Image image;
        tgahost::DecodeOptions options;
        options.alpha = alpha;
        const tgahost::Status st = tgahost::DecodePostageStamp(filter(), file, h, m, options, &image);
        if (st.ok()) *out = FromImage(image);
        return st;
    }
};

// No lines give an empty string, so comparing the result with "" both checks that nothing was
// reported and prints every line when something was.
std::string Joined(const std::vector<std::string> &lines) {
    std::string s;
    for (const std::string &l : lines) s += l + "; ";
    return s;
}

TEST_F(Metadata, EveryFieldAsStoredAndAsShown) {
    const std::vector<uint8_t> bytes = ExtensionBuilder(Rgba4x2())
                                           .author("Ricky True   ")
                                           .comment(0, "Sample 32 bit uncompressed true color image")
                                           .comment(2, "third line, the second empty")
                                           .date(2, 24, 1990, 13, 5, 9)
                                           .jobName("TGA Utilities")
                                           .jobTime(100, 2, 3)
                                           .software("TGAEdit")
                                           .version(140, 'b')
                                           .keyColor(0x80102030)
                                           .aspect(4, 3)
                                           .gamma(22, 10)
                                           .attributesType(f::kAttributesAlpha)
                                           .stamp(2, 1, std::vector<uint8_t>(2 * 4, 7))
                                           .scanLineTable(2)
                                           .colorCorrection()
                                           .developerTag(7, {1, 2, 3})
                                           .developerTag(40000, {})
                                           .build();
    const tgahost::Metadata m = Read(bytes);
    // Checked first: a sound file must report no damage, and a line here explains the failures
    // that would follow below.
    EXPECT_EQ(Joined(m.damage), "");
    ASSERT_TRUE(m.footer && m.extension);
    EXPECT_EQ(m.extensionSize, f::kExtensionAreaBytes);
    // The stored text keeps its trailing spaces; the shown text drops them.
    EXPECT_EQ(m.author.stored, "Ricky True   ");
    EXPECT_EQ(m.author.text, "Ricky True");
    EXPECT_EQ(m.comment, "Sample 32 bit uncompressed true color image\n\nthird line, the second empty");
    EXPECT_EQ(m.comments[3].stored, "");
    EXPECT_EQ(m.date, "1990-02-24T13:05:09");
    // The stored order is month, day, year, hour, minute, second; the shown date puts the year
    // first and pads each part to its width.
    EXPECT_EQ(m.dateStored, (std::array<uint16_t, 6>{2, 24, 1990, 13, 5, 9}));
    EXPECT_EQ(m.jobName.text, "TGA Utilities");
    // Job time is a length and not a time of day, so 100 hours is a valid value.
    EXPECT_EQ(m.jobTime, "100:02:03");
    EXPECT_EQ(m.software.text, "TGAEdit");
    // The number is stored in hundredths: 140 is shown as 1.40, followed by its letter.
    EXPECT_EQ(m.version, "1.40b");
    EXPECT_EQ(m.softwareWithVersion(), "TGAEdit 1.40b");
    EXPECT_TRUE(m.hasKeyColor);
    // The stored value has alpha in its top byte, then red, green and blue. 0x80102030 therefore
    // comes out as red 0x10, green 0x20, blue 0x30 and alpha 0x80 last.
    EXPECT_EQ(m.keyColor, (std::array<uint8_t, 4>{0x10, 0x20, 0x30, 0x80}));
    EXPECT_DOUBLE_EQ(m.aspect, 4.0 / 3.0);
    EXPECT_DOUBLE_EQ(m.gamma, 2.2);
    EXPECT_EQ(m.attributesType, f::kAttributesAlpha);
    EXPECT_TRUE(m.hasPostageStamp);
    EXPECT_EQ(m.stampWidth, 2);
    EXPECT_EQ(m.stampHeight, 1);
    EXPECT_TRUE(m.hasScanLineTable);
    EXPECT_TRUE(m.hasColorCorrection);
    // Where the layout put them: stamp, scan-line table, correction table after the area.
    EXPECT_EQ(m.postageStampOffset, m.extensionOffset + f::kExtensionAreaBytes);
    // The stamp's size header is followed by 2 x 1 pixels of 4 bytes, hence the 8.
    EXPECT_EQ(m.scanLineOffset, m.postageStampOffset + f::kStampHeaderBytes + 8);
    EXPECT_EQ(m.colorCorrectionOffset, m.scanLineOffset + 2 * f::kScanLineEntryBytes);
    ASSERT_TRUE(m.developer);
    EXPECT_EQ(m.developerCount, 2);
    ASSERT_EQ(m.tags.size(), 2u);
    EXPECT_EQ(m.tags[0].tag, 7);
    EXPECT_EQ(m.tags[0].size, 3u);
    // The first tag's data lies straight after the image, so its offset is the image's length. The
    // second tag has no data and still counts as inside the file.
    EXPECT_EQ(m.tags[0].offset, Rgba4x2().size());
    EXPECT_TRUE(m.tags[0].inFile && m.tags[1].inFile);
    EXPECT_EQ(m.tags[1].tag, 40000);
}

TEST_F(Metadata, WithoutAnAreaNothingIsThere) {
    const std::vector<uint8_t> image = Rgba4x2();
    struct Case {
        const char *name;
        std::vector<uint8_t> bytes;
        bool footer;
    } cases[] = {
        {"no footer", image, false},
        {"a footer with no offsets",
         TgaBuilder().type(f::kTypeTrueColor).depth(f::kDepth24).size(1, 1).bytes({1, 2, 3}).footer(0).build(), true},
        {"a signature one byte off",
         [&] {
             auto b = ExtensionBuilder(image).author("x").build();
             // The footer ends in the signature's last letter, a full stop and a NUL, so the third
             // byte from the end is that letter: E (0x45) becomes D (0x44). The area is still in
             // the file, but without the signature there is no footer to lead to it.
             b[b.size() - 3] ^= 1;
             return b;
         }(),
         false},
        {"shorter than a footer", {1, 2, 3}, false},
    };
    // Read() is not used here because it expects the header read to succeed, and the three-byte
    // file is shorter than a header.
    for (const Case &c : cases) {
        tgahost::MemoryFile file(c.bytes.data(), c.bytes.size());
        tgahost::TgaHeader h;
        tgahost::ReadTgaHeader(file.handle(), &h);
        const tgahost::Metadata m = tgahost::ReadMetadata(file, h);
        EXPECT_EQ(m.footer, c.footer) << c.name;
        EXPECT_FALSE(m.extension || m.developer || m.author.present()) << c.name;
        EXPECT_TRUE(m.damage.empty()) << c.name << ": " << Joined(m.damage);
    }
}

// Each kind of damage: named in `damage`, the field left out or escaped,
// the rest read, and the picture what the same image decodes to with a
// sound area of the same attributes type.
TEST_F(Metadata, DamageIsNamedLeftOutOrEscapedAndNeverChangesThePicture) {
    const std::vector<uint8_t> image = Rgba4x2();
    // The image is 50 bytes, and the offsets built on this value point into the area that follows
    // it. The scan-line table at 150 needs only 4 bytes for each of 2 rows, so it fits the file
    // and is named for overlapping the area. The correction table at 250 is 2048 bytes long, so it
    // runs past this small file and is named for that.
    const uint32_t pixelsEnd = static_cast<uint32_t>(image.size());
    // A fresh builder for each case, sound but for the one thing the case changes. The author is
    // there to show that the rest of the area is still read, the attributes type to make the
    // picture depend on the area.
    const auto base = [&] { return ExtensionBuilder(image).author("Ricky True").attributesType(f::kAttributesAlpha); };
    using Check = bool (*)(const tgahost::Metadata &);
    // One damaged file with the line it must produce and the state it must leave. The lambdas
    // capture nothing, so they convert to the plain function pointer Check. Some values sit just
    // outside a rule: 1900 divides by 100 but not by 400 and so has no February 29, and a gamma of
    // 200 / 10 is 20, past the limit of 10.
    struct Case {
        const char *name;
        ExtensionBuilder file;
        const char *damage; // the line expected, in part
        Check check;        // what is left out or shown
    } cases[] = {
        {"a text with no NUL", base().software(std::string(f::kExtensionSoftwareBytes, 'S')), "software: no NUL",
         [](const tgahost::Metadata &m) { return m.software.text == std::string(f::kExtensionSoftwareBytes, 'S'); }},
        {"bytes outside ASCII", base().comment(1, "caf\xe9\x01"), "comment line 2: bytes outside printable ASCII",
         [](const tgahost::Metadata &m) { return m.comments[1].text == "caf\\xe9\\x01" && m.comments[1].stored == "caf\xe9\x01"; }},
        {"month 13", base().date(13, 1, 2000, 0, 0, 0), "date: not a date",
         [](const tgahost::Metadata &m) { return m.date.empty() && m.dateStored[0] == 13; }},
        {"February 29 of a year not leap", base().date(2, 29, 1900, 0, 0, 0), "date: not a date",
         [](const tgahost::Metadata &m) { return m.date.empty(); }},
        {"60 minutes", base().jobTime(1, 60, 0), "job time: not a time",
         [](const tgahost::Metadata &m) { return m.jobTime.empty(); }},
        {"a version letter that is no letter", base().version(140, 7), "software version: letter \\x07",
         [](const tgahost::Metadata &m) { return m.version == "1.40"; }},
        {"an aspect of 0", base().aspect(0, 3), "pixel aspect ratio: 0 / 3",
         [](const tgahost::Metadata &m) { return m.aspect == 0; }},
        {"a gamma past 10", base().gamma(200, 10), "gamma: 200 / 10, outside",
         [](const tgahost::Metadata &m) { return m.gamma == 0; }},
        {"a stamp past the file", base().stampOffset(1u << 30), "postage stamp: past the end of the file",
         [](const tgahost::Metadata &m) { return !m.hasPostageStamp; }},
        {"a stamp over the pixels", base().stampOffset(f::kHeaderBytes), "postage stamp: over the pixel data",
         [](const tgahost::Metadata &m) { return !m.hasPostageStamp; }},
        {"a stamp of 0 x 5", base().stamp(0, 5, {}), "postage stamp: 0 x 5",
         [](const tgahost::Metadata &m) { return !m.hasPostageStamp; }},
        {"a stamp larger than what follows", base().stamp(200, 200, std::vector<uint8_t>(16, 1)),
         "postage stamp: past the end of the file", [](const tgahost::Metadata &m) { return !m.hasPostageStamp; }},
        {"a scan-line table over the area", base().scanLineOffset(pixelsEnd + 100), "scan-line table: over the extension area",
         [](const tgahost::Metadata &m) { return !m.hasScanLineTable; }},
        {"a correction table past the file", base().colorCorrectionOffset(pixelsEnd + 200),
         "colour correction table: past the end of the file",
         [](const tgahost::Metadata &m) { return !m.hasColorCorrection; }},
        {"an area past the file", base().extensionOffset(0xFFFFFF00u), "extension area: past the end of the file",
         [](const tgahost::Metadata &m) { return !m.extension && !m.author.present(); }},
        {"an area over the pixels", base().extensionOffset(f::kHeaderBytes + 4), "extension area: over the pixel data",
         [](const tgahost::Metadata &m) { return !m.extension && !m.author.present(); }},
        {"a size field of 0", base().sizeField(0), "extension area: its size field says 0",
         [](const tgahost::Metadata &m) { return m.extension && m.author.text == "Ricky True"; }},
        {"a directory claiming 1000 tags", base().developerTag(1, {9}).developerCount(1000),
         "developer area: 1000 tags, ", [](const tgahost::Metadata &m) { return m.tags.size() < 1000 && !m.tags.empty(); }},
        {"a developer area past the file", base().developerOffset(0x7FFFFFF0u), "developer area: past the end of the file",
         [](const tgahost::Metadata &m) { return !m.developer; }},
    };
    for (Case &c : cases) {
        const std::vector<uint8_t> bytes = c.file.build();
        // Alpha reads the attributes type of any area that ends before the
        // footer (alpha.h); the picture is that of a sound area of that type.
        tgahost::MemoryFile file(bytes.data(), bytes.size());
        // The alpha rules use this reader, which can accept an area that ReadMetadata leaves out.
        // The expected picture is therefore built from the attributes type it sees, and from the
        // image alone when it sees no area.
        const tgahost::ExtensionArea seen = tgahost::ReadExtensionArea(file.handle(), bytes.size());
        const Picture sound = Decoded(seen.present ? ExtensionBuilder(image).attributesType(seen.attributesType).build() : image);
        const tgahost::Metadata m = Read(bytes);
        const std::string damage = Joined(m.damage);
        // A search and not a comparison, since the expected text is only part of a line and one
        // change may bring other lines with it.
        EXPECT_NE(damage.find(c.damage), std::string::npos) << c.name << ": " << damage;
        EXPECT_TRUE(c.check(m)) << c.name;
        // Where the whole area is left out there is no author to look for; those cases test its
        // absence in their own check.
        if (m.extension) {
            EXPECT_EQ(m.author.text, "Ricky True") << c.name;
        }
        EXPECT_EQ(Compare(Decoded(bytes), sound, 0), "") << c.name;
    }
}

// The file is read twice: once sound, to learn where the directory is, and again after the second
// tag's size has been overwritten. The entry has to stay in the list, marked as outside the file,
// and not be dropped.
TEST_F(Metadata, ADeveloperTagPastTheFileIsMarked) {
    std::vector<uint8_t> bytes = ExtensionBuilder(Rgba4x2()).developerTag(3, {1, 2}).developerTag(4, {5}).build();
    tgahost::Metadata m = Read(bytes);
    ASSERT_EQ(m.tags.size(), 2u);
    // The second tag's size, 1, made far larger.
    const size_t sizeAt = m.developerOffset + f::kDeveloperCountBytes + f::kDeveloperTagBytes + f::kDeveloperTagSizeAt;
    // Sizes are stored low byte first, so this sets the highest byte: 1 becomes 0x40000001, over a
    // thousand million bytes.
    bytes[sizeAt + 3] = 0x40;
    m = Read(bytes);
    ASSERT_EQ(m.tags.size(), 2u);
    EXPECT_TRUE(m.tags[0].inFile);
    EXPECT_FALSE(m.tags[1].inFile);
    EXPECT_NE(Joined(m.damage).find("developer tag 4: past the end of the file"), std::string::npos) << Joined(m.damage);
}

TEST_F(Metadata, ReadingLeavesTheFilesPositionWhereItWas) {
    const std::vector<uint8_t> bytes = ExtensionBuilder(Rgba4x2()).author("a").stamp(1, 1, {1, 2, 3, 4}).build();
    tgahost::MemoryFile file(bytes.data(), bytes.size());
    HostFile *h = file.handle();
    // Any position other than the start would do; 5 cannot be mistaken for a file left rewound.
    ASSERT_EQ(h->FileSeek(h, TGA_SEEK_SET, 5), 0);
    tgahost::TgaHeader header;
    tgahost::ReadTgaHeader(file.handle(), &header);
    // Set again because reading the header may move the position, and only ReadMetadata and
    // DecodePostageStamp are under test.
    ASSERT_EQ(h->FileSeek(h, TGA_SEEK_SET, 5), 0);
    const tgahost::Metadata m = tgahost::ReadMetadata(file, header);
    uint32_t pos = 0;
    ASSERT_EQ(h->FileTell(h, &pos), 0);
    EXPECT_EQ(pos, 5u);
    tgahost::Image stamp;
    // The stamp's 4 bytes make exactly one pixel at the image's 32 bits, so this decode succeeds
    // after reading from far behind position 5.
    ASSERT_TRUE(tgahost::DecodePostageStamp(filter(), file, header, m, {}, &stamp).ok());
    ASSERT_EQ(h->FileTell(h, &pos), 0);
    EXPECT_EQ(pos, 5u);
}

// The stamp is a small picture of the image's own kind: its type without
// run-length, its depth, descriptor (orientation) and colour map, and alpha
// by the same rules.
TEST_F(Metadata, PostageStampDecodesLikeASmallPictureOfTheSameKind) {
    // Two pixels as stored: blue, green, red, alpha. The first, 1, 2, 3, 40, has to come out as 3,
    // 2, 1, 40, or as 3, 2, 1 where alpha is dropped or opaque.
    const std::vector<uint8_t> bgra = {1, 2, 3, 40, 4, 5, 6, 50};
    // Each stamp is 2 x 1 whatever the image's size, and its bytes are never packed, even when the
    // image is run-length. In the colour-mapped case the stamp holds indices 1 and 0, so the
    // image's second entry comes first: stored 40, 50, 60, shown 60, 50, 40.
    struct Case {
        const char *name;
        std::vector<uint8_t> image;
        std::vector<uint8_t> stampPixels; // 2 x 1
        int attributesType;               // -1: the area's default, 0
        tgahost::AlphaChoice alpha;
        Picture want;
    } cases[] = {
        {"32-bit, attributes type alpha", Rgba4x2(), bgra, f::kAttributesAlpha, tgahost::AlphaChoice::Keep,
         {2, 1, 4, {3, 2, 1, 40, 6, 5, 4, 50}, {}}},
        {"32-bit, attributes type none: opaque", Rgba4x2(), bgra, f::kAttributesNone, tgahost::AlphaChoice::Keep,
         {2, 1, 3, {3, 2, 1, 6, 5, 4}, {}}},
        {"32-bit, alpha dropped", Rgba4x2(), bgra, f::kAttributesAlpha, tgahost::AlphaChoice::Drop,
         {2, 1, 3, {3, 2, 1, 6, 5, 4}, {}}},
        {"run-length true colour: a plain stamp",
         TgaBuilder().type(f::kTypeTrueColorRle).depth(f::kDepth24).size(4, 1).rleRun(4, {9, 9, 9}).build(),
         {1, 2, 3, 4, 5, 6}, -1, tgahost::AlphaChoice::Keep, {2, 1, 3, {3, 2, 1, 6, 5, 4}, {}}},
        {"colour-mapped: the image's map",
         TgaBuilder().type(f::kTypeColorMapped).depth(f::kDepth8).colorMap(1, 0, 2, f::kDepth24).size(1, 1)
             .mapBytes({10, 20, 30, 40, 50, 60}).bytes({0}).build(),
         {1, 0}, -1, tgahost::AlphaChoice::Keep, {2, 1, 3, {60, 50, 40, 30, 20, 10}, {}}},
        {"gray", TgaBuilder().type(f::kTypeGrayscale).depth(f::kDepth8).size(1, 1).bytes({5}).build(), {7, 8}, -1,
         tgahost::AlphaChoice::Keep, {2, 1, 1, {7, 8}, {}}},
    };
    for (const Case &c : cases) {
        ExtensionBuilder b(c.image);
        b.stamp(2, 1, c.stampPixels);
        // A case with -1 leaves the builder's own value in place.
        if (c.attributesType >= 0) b.attributesType(static_cast<uint8_t>(c.attributesType));
        Picture got;
        const tgahost::Status st = Stamp(b.build(), c.alpha, &got);
        ASSERT_TRUE(st.ok()) << c.name << ": " << st.Message();
        EXPECT_EQ(Compare(got, c.want, 0), "") << c.name;
    }
}

TEST_F(Metadata, PostageStampRowsComeTopFirstAsTheImagesDo) {
    // The three bytes of each pixel are equal, so blue and red changing places cannot hide or
    // cause a difference; only the order of the rows counts.
    const std::vector<uint8_t> rows = {1, 1, 1, 2, 2, 2}; // 1 x 2, first stored row 1s
    for (const bool topFirst : {false, true}) {
        TgaBuilder image;
        image.type(f::kTypeTrueColor).depth(f::kDepth24).size(1, 1).bytes({0, 0, 0});
        if (topFirst) image.topFirst();
        Picture got;
        ASSERT_TRUE(Stamp(ExtensionBuilder(image.build()).stamp(1, 2, rows).build(), tgahost::AlphaChoice::Keep, &got).ok());
        // Orientation comes from the image's descriptor. In a bottom-first file the first stored
        // row is the lowest, so the 2s come out on top; in a top-first one the stored order stays.
        const Picture want = topFirst ? Picture{1, 2, 3, {1, 1, 1, 2, 2, 2}, {}} : Picture{1, 2, 3, {2, 2, 2, 1, 1, 1}, {}};
        EXPECT_EQ(Compare(got, want, 0), "") << (topFirst ? "top first" : "bottom first");
    }
}

// The file has a sound area with an author but no stamp. The decode has to answer with EmptyImage,
// and got stays as it was.
TEST_F(Metadata, WithoutAStampNothingIsDecoded) {
    const std::vector<uint8_t> bytes = ExtensionBuilder(Rgba4x2()).author("a").build();
    Picture got;
    EXPECT_EQ(Stamp(bytes, tgahost::AlphaChoice::Keep, &got).code, tgahost::Error::EmptyImage);
}

} // namespace

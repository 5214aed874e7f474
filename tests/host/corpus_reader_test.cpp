// SPDX-License-Identifier: MIT
// The corpus reader's RGBA references: both alpha manifests complete and
// true to their PAMs, colour equal to the colour references; and what the
// PAM reader refuses.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "corpus_test.h"
#include "pixels.h"

namespace {

using hosttest::Picture;
using tgatest::CorpusFile;

using CorpusAlpha = tgatest::OnEachCorpus<>;

// Compared with an empty list rather than asked for its size, so a failure prints the problems
// themselves, next to the corpus folder.
TEST_P(CorpusAlpha, EveryFileThatDecodesHasItsRgbaReference) {
    EXPECT_EQ(tgatest::AlphaManifestProblems(corpus()), std::vector<std::string>{}) << corpus().dir;
}

TEST_P(CorpusAlpha, RgbaReferencesHoldTheColourReferenceAndTheAlphaTheirRowsSay) {
    if (!corpus().hasAlphaReferences()) GTEST_SKIP() << corpus().alphaAbsent;
    int checked = 0;
    for (const CorpusFile *f : corpus().Decodable()) {
        if (!f->alpha) continue; // reported by the test above
        const tgatest::Pam pam = f->alpha->Read();
        ASSERT_TRUE(pam.ok()) << pam.error;
        EXPECT_EQ(pam.tupleType, tgatest::kTupleRgbAlpha) << f->name;
        // The loop below takes three bytes a pixel from this picture, so the reference is brought
        // to RGB first.
        const Picture rgb = hosttest::AsRgb(hosttest::ReadNetpbm(f->ref));
        ASSERT_EQ(rgb.error, "");
        // One index walks both buffers, so the sizes must agree before the loop; ASSERT leaves the
        // test where EXPECT would read on.
        ASSERT_EQ(pam.width, rgb.width) << f->name;
        ASSERT_EQ(pam.height, rgb.height) << f->name;
        // Each starts at the far end of its range, so the first pixel sets both: a picture opaque
        // throughout ends as 255 and 255.
        int lowest = 255, highest = 0;
        // Counted rather than expected byte by byte, so a wrong picture gives one failure, not one
        // per byte.
        size_t colourDiffers = 0;
        for (size_t i = 0; i < size_t{pam.width} * pam.height; ++i) {
            for (size_t c = 0; c < 3; ++c) colourDiffers += pam.pixels[4 * i + c] != rgb.pixels[3 * i + c];
            lowest = std::min<int>(lowest, pam.pixels[4 * i + 3]);
            highest = std::max<int>(highest, pam.pixels[4 * i + 3]);
        }
        EXPECT_EQ(colourDiffers, 0u) << f->name << ": colour bytes unlike " << f->ref;
        EXPECT_EQ(lowest, f->alpha->alphaMin) << f->name;
        EXPECT_EQ(highest, f->alpha->alphaMax) << f->name;
        ++checked;
    }
    // Without this a corpus whose files all lack a reference would pass with nothing compared.
    EXPECT_GT(checked, 0);
}

INSTANTIATE_ON_EACH_CORPUS(CorpusAlpha);

// A literal becomes a std::string up to its first zero byte, so the pixel bytes written in these
// tests are all nonzero.
std::vector<uint8_t> Bytes(const std::string &s) { return {s.begin(), s.end()}; }

// Ends right after the ENDHDR line, so whatever a test appends is pixels: 2 x 1 x 4 = 8 bytes make
// it whole.
const std::string kRgbaHeader = "P7\nWIDTH 2\nHEIGHT 1\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n";

TEST(PamReader, ReadsEachTupleTypeWithCommentsInTheHeader) {
    const tgatest::Pam rgba = tgatest::ParsePam(Bytes(kRgbaHeader + "\x01\x02\x03\x04\x05\x06\x07\x08"), "rgba");
    ASSERT_TRUE(rgba.ok()) << rgba.error;
    EXPECT_EQ(rgba.width, 2u);
    EXPECT_EQ(rgba.depth, 4u);
    EXPECT_EQ(rgba.pixels, Bytes("\x01\x02\x03\x04\x05\x06\x07\x08"));
    const tgatest::Pam gray = tgatest::ParsePam(
        Bytes("P7\n# a comment\nWIDTH 1\nHEIGHT 2\nDEPTH 2\nMAXVAL 255\nTUPLTYPE GRAYSCALE_ALPHA\nENDHDR\n"
              "\x10\x20\x30\x40"),
        "gray");
    ASSERT_TRUE(gray.ok()) << gray.error;
    EXPECT_EQ(gray.tupleType, tgatest::kTupleGrayAlpha);
    EXPECT_EQ(gray.height, 2u);
    // PPM and PGM by the same reader: RGB and GRAYSCALE.
    const tgatest::Pam ppm = tgatest::ParsePam(Bytes("P6\n# made by hand\n2 1\n255\n\x01\x02\x03\x04\x05\x06"), "ppm");
    ASSERT_TRUE(ppm.ok()) << ppm.error;
    EXPECT_EQ(ppm.tupleType, tgatest::kTupleRgb);
    EXPECT_EQ(ppm.pixels, Bytes("\x01\x02\x03\x04\x05\x06"));
    // The pixels are themselves a newline and a space: a reader that skipped more than the one
    // whitespace byte after the maxval would lose them.
    const tgatest::Pam pgm = tgatest::ParsePam(Bytes("P5 1 2 255\n\x0a\x20"), "pgm");
    ASSERT_TRUE(pgm.ok()) << pgm.error;
    EXPECT_EQ(pgm.depth, 1u);
    EXPECT_EQ(pgm.pixels, Bytes("\x0a\x20"));
}

TEST(PamReader, RefusesWhatIsNotAWholeEightBitPamNamingTheFile) {
    // Each row spoils one thing, and why is the part of the message that must name it. The pixel
    // counts wanted come from the header: P6 of 2 x 1 takes 2 * 3 = 6 bytes.
    const struct {
        std::string bytes, why;
    } cases[] = {
        {"P3\n2 1\n255\n1 2 3 4 5 6\n", "no P7, P6 or P5 line"},
        {"P6\n2 1\n65535\n\x01\x02\x03\x04\x05\x06", "maxval 65535"},
        {"P5\n2\n", "without width, height and maxval"},
        {"P6\n2 1\n255\n\x01\x02\x03\x04\x05", "5 bytes of pixels, want 6"},
        {"P7\nWIDTH 2\nHEIGHT 1\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\n", "no ENDHDR"},
        {"P7\nWIDTH 2\nHEIGHT 1\nDEPTH 4\nMAXVAL 65535\nTUPLTYPE RGB_ALPHA\nENDHDR\n", "MAXVAL 65535"},
        {"P7\nWIDTH two\nHEIGHT 1\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n", "no number for WIDTH"},
        {"P7\nWIDTH 2\nHEIGHT 1\nDEPTH 4\nMAXVAL 255\nENDHDR\n", "TUPLTYPE \"\""},
        {"P7\nWIDTH 2\nHEIGHT 1\nDEPTH 3\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n", "DEPTH 3 for TUPLTYPE RGB_ALPHA"},
        {kRgbaHeader + "\x01\x02\x03\x04\x05\x06\x07", "7 bytes of pixels, want 8"},
        {kRgbaHeader + "\x01\x02\x03\x04\x05\x06\x07\x08\x09", "9 bytes of pixels, want 8"},
    };
    for (const auto &c : cases) {
        const tgatest::Pam p = tgatest::ParsePam(Bytes(c.bytes), "made.pam");
        EXPECT_FALSE(p.ok()) << c.why;
        EXPECT_NE(p.error.find("made.pam: "), std::string::npos) << p.error;
        EXPECT_NE(p.error.find(c.why), std::string::npos) << p.error;
        EXPECT_TRUE(p.pixels.empty()) << c.why;
    }
    EXPECT_EQ(tgatest::ReadPam("/nonexistent/x.pam").error, "/nonexistent/x.pam: cannot be opened");
}

TEST(PamReader, AsRgbaWidensGrayAndFillsOpaqueAlpha) {
    const struct {
        uint32_t channels;
        std::vector<uint8_t> pixels, rgba;
    } cases[] = {
        {1, {7}, {7, 7, 7, 255}},
        {2, {7, 9}, {7, 7, 7, 9}},
        {3, {1, 2, 3}, {1, 2, 3, 255}},
        {4, {1, 2, 3, 4}, {1, 2, 3, 4}},
    };
    for (const auto &c : cases) {
        // One pixel of each channel count: gray is repeated for red, green and blue, and a missing
        // alpha becomes 255, so {7} gives 7, 7, 7, 255 while {7, 9} keeps its 9.
        const Picture p = hosttest::AsRgba(Picture{1, 1, c.channels, c.pixels, ""});
        EXPECT_EQ(p.channels, 4u);
        EXPECT_EQ(p.pixels, c.rgba) << c.channels << " channels";
    }
}

} // namespace

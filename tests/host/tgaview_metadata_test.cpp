// SPDX-License-Identifier: MIT
// tgaview and what a file says about itself: info's text and JSON, the
// PNG chunks convert writes (and --strip leaves out), --postage-stamp.
#include <filesystem>
#include <map>
#include <vector>

#include "extension_builder.h"
#include "host_fixture.h"
#include "run_tool.h"
#include "tga_builder.h"

namespace {

using namespace hosttest;
namespace fs = std::filesystem;
namespace f = tga::format;
using tgatest::ExtensionBuilder;
using tgatest::TgaBuilder;

// Runs the tgaview program on small TGA files built in memory and checks what becomes of the data
// stored beside the pixels. SetUp writes two files with the same picture into a fresh folder,
// `full` with extension and developer areas and `plain` with neither. The tests pass one of these,
// or a colour-mapped file of their own, to the info or convert command, then read back the printed
// text or the written picture. The expected strings and numbers repeat the values given to the
// builder, so a change in SetUp must be carried into the tests.
class TgaviewMetadata : public HostTest {
protected:
    void SetUp() override {
        dir = TempFolder("tgaview-metadata");
        TgaBuilder image;
        // Pixel bytes are stored blue, green, red, so {10, 20, 30} must come back from a PNG as
        // 30, 20, 10.
        image.type(f::kTypeTrueColor).depth(f::kDepth24).size(2, 2).topFirst().repeat(4, {10, 20, 30});
        full = At("full.tga");
        // Numbers are given in their stored form: version 140 is shown as 1.40, gamma 22 over 10
        // as 2.2, aspect 2 over 1 as 2. The quotes in the comment are there to make the JSON
        // output escape something.
        WriteBytes(full, ExtensionBuilder(image.build())
                             .author("Ricky True")
                             .comment(0, "Sample \"32 bit\"")
                             .comment(1, "second line")
                             .date(2, 24, 1990, 0, 0, 0)
                             .jobName("TGA Utilities")
                             .software("TGAEdit")
                             .version(140, ' ')
                             .aspect(2, 1)
                             .gamma(22, 10)
                             .stamp(1, 2, {1, 2, 3, 4, 5, 6})
                             .developerTag(9, {0})
                             .build());
        // The same image bytes without the wrapper, so a difference between the two files can only
        // come from the metadata.
        plain = At("plain.tga");
        WriteBytes(plain, image.build());
    }
    void TearDown() override { fs::remove_all(dir); }
    std::string At(const std::string &name) const { return (dir / name).string(); }
    fs::path dir;
    std::string full, plain;
};

bool Has(const std::string &s, const std::string &part) { return s.find(part) != std::string::npos; }

TEST_F(TgaviewMetadata, InfoShowsEveryField) {
    const ToolRun text = RunTool({"info", full});
    ASSERT_EQ(text.exitCode, 0) << text.err;
    // Most entries end in a newline, so trailing text on those lines fails too. The stamp and
    // developer entries stop before the byte offset, which depends on the layout of the file.
    for (const char *line : {"  author       Ricky True\n", "  comment      Sample \"32 bit\"\n               second line\n",
                             "  date         1990-02-24T00:00:00\n", "  job          TGA Utilities\n",
                             "  software     TGAEdit 1.40\n", "  pixel aspect 2 (2/1)\n", "  gamma        2.2 (22/10)\n",
                             "  stamp        1 x 2 at byte ", "  developer    1 tag: 9 (1 bytes at "})
        EXPECT_TRUE(Has(text.out, line)) << line << "\n" << text.out;
    const ToolRun json = RunTool({"info", "--json", full});
    ASSERT_EQ(json.exitCode, 0) << json.err;
    // Some values are expected twice: once made readable, as the ISO date, and once under "stored"
    // as the raw numbers in the file's order of month, day, year.
    for (const char *member : {"\"author\": \"Ricky True\"", "\"comment\": \"Sample \\\"32 bit\\\"\\nsecond line\"",
                               "\"date\": \"1990-02-24T00:00:00\"", "\"jobName\": \"TGA Utilities\"",
                               "\"software\": \"TGAEdit\"", "\"version\": \"1.40\"", "\"pixelAspectRatio\": 2",
                               "\"gamma\": 2.2", "\"postageStamp\": {\"width\": 1, \"height\": 2, ",
                               "\"stored\": {\"size\": 495, \"author\": \"Ricky True\"", "\"date\": [2, 24, 1990, 0, 0, 0]",
                               "\"developer\": {\"count\": 1, \"tags\": [{\"tag\": 9, ", "\"damage\": []"})
        EXPECT_TRUE(Has(json.out, member)) << member << "\n" << json.out;
    // A file without a footer still gets the whole metadata object, with zero offsets and nulls,
    // so a reader of the JSON finds the same keys.
    const ToolRun none = RunTool({"info", "--json", plain});
    EXPECT_TRUE(Has(none.out, "\"metadata\": {\"footer\": false, \"extensionOffset\": 0, \"developerOffset\": 0, "
                              "\"extension\": null, \"developer\": null, \"damage\": []}"))
        << none.out;
}

TEST_F(TgaviewMetadata, PngsKeepItUnlessStripped) {
    ASSERT_EQ(RunTool({"convert", full, "-o", At("full.png")}).exitCode, 0);
    const PngNotes notes = ReadPngNotes(At("full.png"));
    ASSERT_EQ(notes.error, "");
    // The whole map is compared, so an extra text entry fails as surely as a missing one. The two
    // comment lines arrive joined by a newline.
    const std::map<std::string, std::string> want = {{"Author", "Ricky True"},
                                                     {"Description", "Sample \"32 bit\"\nsecond line"},
                                                     {"Creation Time", "1990-02-24T00:00:00"},
                                                     {"Title", "TGA Utilities"},
                                                     {"Software", "TGAEdit 1.40"}};
    EXPECT_EQ(notes.texts, want);
    // A pixel twice as wide as high: half as many a unit across.
    EXPECT_EQ(notes.pixelsPerUnitX, 1u);
    EXPECT_EQ(notes.pixelsPerUnitY, 2u);
    // Unit 0 in a PNG means unknown: the two numbers give only the pixel's shape, not a size in
    // metres.
    EXPECT_EQ(notes.physUnit, 0);
    // PNG stores gamma as an integer scaled by 100000: 100000 / 2.2 = 45454.5, rounded to 45455.
    EXPECT_EQ(notes.gamma, 45455u); // 1 / 2.2
    EXPECT_EQ(Compare(ReadPng(At("full.png")), Picture{2, 2, 3, {30, 20, 10, 30, 20, 10, 30, 20, 10, 30, 20, 10}, {}}, 0), "");

    ASSERT_EQ(RunTool({"convert", "--strip", full, "-o", At("stripped.png")}).exitCode, 0);
    const PngNotes stripped = ReadPngNotes(At("stripped.png"));
    EXPECT_TRUE(stripped.texts.empty());
    // The full PNG gave unit 0 above, so -1 here tells an absent entry from an unknown unit.
    EXPECT_EQ(stripped.physUnit, -1);
    EXPECT_EQ(stripped.gamma, 0u);
    // Stripping may drop the notes but must leave the pixels as they were.
    EXPECT_EQ(Compare(ReadPng(At("stripped.png")), ReadPng(At("full.png")), 0), "");
}

// An 8-bit colour map with alpha becomes a palette PNG, which keeps the
// same chunks.
TEST_F(TgaviewMetadata, PalettePngsKeepItUnlessStripped) {
    TgaBuilder image;
    // Two palette entries of blue, green, red, alpha, then the pixels as indices 1, 0. The first
    // pixel is therefore the second entry, {40, 50, 60, 255}, which reads as 60, 50, 40, 255 in
    // `want`.
    image.type(f::kTypeColorMapped).depth(8).size(2, 1).topFirst().colorMap(1, 0, 2, 32)
        .mapBytes({10, 20, 30, 0, 40, 50, 60, 255}).bytes({1, 0});
    const std::string in = At("mapped.tga");
    // Attributes type 3 declares the alpha to be useful, so the 0 and 255 in the palette must
    // reach the PNG.
    WriteBytes(in, ExtensionBuilder(image.build()).author("Ricky True").gamma(22, 10).attributesType(3).build());
    const Picture want{2, 1, 4, {60, 50, 40, 255, 30, 20, 10, 0}, {}};

    ASSERT_EQ(RunTool({"convert", in, "-o", At("mapped.png")}).exitCode, 0);
    // Comparing colours alone would also accept a PNG expanded to RGBA; the indices show that the
    // palette and its order were kept.
    EXPECT_EQ(ReadPngIndices(At("mapped.png")), (std::vector<uint8_t>{1, 0}));
    EXPECT_EQ(Compare(ReadPng(At("mapped.png")), want, 0), "");
    const PngNotes notes = ReadPngNotes(At("mapped.png"));
    ASSERT_EQ(notes.error, "");
    EXPECT_EQ(notes.texts, (std::map<std::string, std::string>{{"Author", "Ricky True"}}));
    EXPECT_EQ(notes.gamma, 45455u);

    ASSERT_EQ(RunTool({"convert", "--strip", in, "-o", At("stripped.png")}).exitCode, 0);
    EXPECT_EQ(ReadPngIndices(At("stripped.png")), (std::vector<uint8_t>{1, 0}));
    const PngNotes stripped = ReadPngNotes(At("stripped.png"));
    EXPECT_TRUE(stripped.texts.empty());
    EXPECT_EQ(stripped.gamma, 0u);
}

TEST_F(TgaviewMetadata, ThePostageStampIsAPictureOfItsOwn) {
    ASSERT_EQ(RunTool({"convert", "--postage-stamp", full, "-o", At("stamp.png")}).exitCode, 0);
    // 1 x 2, top row first as the image: blue, green, red stored.
    EXPECT_EQ(Compare(ReadPng(At("stamp.png")), Picture{1, 2, 3, {3, 2, 1, 6, 5, 4}, {}}, 0), "");
    ASSERT_EQ(RunTool({"convert", "--postage-stamp", full, "-o", At("stamp.pam")}).exitCode, 0);
    EXPECT_EQ(Compare(ReadNetpbm(At("stamp.pam")), Picture{1, 2, 3, {3, 2, 1, 6, 5, 4}, {}}, 0), "");

    // A missing stamp is a failure of that file, hence status 1, a message that names it and no
    // output. Asking for rows of a stamp below is a command-line mistake, hence status 2.
    const ToolRun none = RunTool({"convert", "--postage-stamp", plain, "-o", At("none.png")});
    EXPECT_EQ(none.exitCode, 1);
    EXPECT_TRUE(Has(none.err, plain + ": ") && Has(none.err, "no postage stamp")) << none.err;
    EXPECT_FALSE(fs::exists(At("none.png")));
    const ToolRun rows = RunTool({"convert", "--postage-stamp", "--rows", "0:1", full, "-o", At("rows.png")});
    EXPECT_EQ(rows.exitCode, 2);
    EXPECT_TRUE(Has(rows.err, "--postage-stamp")) << rows.err;
}

} // namespace

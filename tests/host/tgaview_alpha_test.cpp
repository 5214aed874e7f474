// SPDX-License-Identifier: MIT
// tgaview with alpha: the PNG and PAM of every corpus file against its RGBA
// reference; files without an alpha channel, and --alpha drop, as before
// alpha; 8-bit colour maps with alpha as PNG palettes with transparency;
// PAM's tuple types; bottom-first bands; the option's mistakes; info's
// alpha fields.
#include <filesystem>
#include <map>

#include "corpus_test.h"
#include "host_fixture.h"
#include "random_tga.h"
#include "run_tool.h"
#include "tga_builder.h"

namespace {

using namespace hosttest;
namespace fs = std::filesystem;
namespace f = tga::format;
using tgatest::CorpusFile;
using tgatest::TgaBuilder;

// Values for the low bits of the header's descriptor: 8 for 32-bit colour and 16-bit gray, 1 for
// 16-bit colour.
constexpr uint8_t kAlphaBits8 = 8, kAlphaBits1 = 1;

// Gives each test a temporary folder of its own. The tests compare the files the tool writes there
// with pictures decoded in this process or with stored references.
class TgaviewAlpha : public HostTest {
protected:
    void SetUp() override { dir = TempFolder("tgaview-alpha"); }
    // Takes the folder with everything in it, so outputs need no cleaning up in the tests, even
    // after a failed ASSERT.
    void TearDown() override { fs::remove_all(dir); }
    std::string At(const std::string &name) const { return (dir / name).string(); }
    // Returns the full path, so a call can stand directly in a command line. Loops over cases
    // write the same name again.
    std::string Write(const std::string &name, const std::vector<uint8_t> &bytes) const {
        WriteBytes(dir / name, bytes);
        return At(name);
    }
    // What tgahost decodes `bytes` to, alpha kept or dropped.
    static Picture Decoded(const std::vector<uint8_t> &bytes, tgahost::AlphaChoice alpha) {
        // Decodes in this process without the tool, so a difference points at the tool's own
        // reading, banding or writing of files.
        tgahost::Image image;
        tgahost::DecodeOptions options;
        options.alpha = alpha;
        const tgahost::Status st = DecodeBytes(bytes, &image, options);
        // EXPECT and not ASSERT, because gtest's ASSERT macros need a function that returns void.
        EXPECT_TRUE(st.ok()) << st.Message();
        return FromImage(image);
    }
    fs::path dir;
};

// ---- The corpora ----------------------------------------------------------

using CorpusAlpha = tgatest::OnEachCorpus<TgaviewAlpha>;

// Every file that decodes, each into `folder` as `format`, in one run.
void ConvertAll(const std::vector<const CorpusFile *> &files, const fs::path &folder, const std::string &format,
                const std::vector<std::string> &extra = {}) {
    // The tool names the outputs itself from the input names; OutputOf must follow the same rule
    // to find them.
    std::vector<std::string> args = {"convert", "-q", "--format", format, "--outdir", folder.string()};
    // Extra options go in before the input paths, and apply to the whole run.
    args.insert(args.end(), extra.begin(), extra.end());
    for (const CorpusFile *file : files) args.push_back(file->path);
    const ToolRun run = RunTool(args);
    ASSERT_EQ(run.exitCode, 0) << run.err;
}

// Replaces the extension and keeps the rest of the name: x.tga as png is folder/x.png.
std::string OutputOf(const fs::path &folder, const CorpusFile &file, const std::string &format) {
    return (folder / fs::path(file.name).replace_extension("." + format)).string();
}

TEST_P(CorpusAlpha, PngAndPamEqualTheRgbaReferences) {
    // A corpus may come without RGBA references. It is then skipped with its stated reason instead
    // of failing.
    if (!corpus().hasAlphaReferences()) GTEST_SKIP() << corpus().alphaAbsent;
    const std::vector<const CorpusFile *> files = corpus().Decodable();
    ConvertAll(files, dir / "png", "png");
    ConvertAll(files, dir / "pam", "pam");
    int withAlpha = 0;
    for (const CorpusFile *file : files) {
        // Stops here, since the next lines read through file->alpha.
        ASSERT_TRUE(file->alpha) << file->name << " has no RGBA reference";
        const Picture want = ReadNetpbm(file->alpha->ref);
        for (const Picture &have : {ReadPng(OutputOf(dir / "png", *file, "png")), ReadNetpbm(OutputOf(dir / "pam", *file, "pam"))}) {
            // Checked apart from the pixels: AsRgba gives the output four channels in any case, so
            // the comparison below can't show whether the file itself had an alpha channel.
            EXPECT_EQ(tgahost::ChannelsHaveAlpha(have.channels), file->alpha->hasAlpha) << file->name;
            // The references are RGBA even for files without alpha, so outputs of one to three
            // channels are widened first. The tolerance is the corpus file's own.
            EXPECT_EQ(Compare(AsRgba(have), want, file->tolerance), "") << file->name;
        }
        // The flag counts as 0 or 1.
        withAlpha += file->alpha->hasAlpha;
    }
    std::printf("tgaview alpha (%s): %zu files to PNG and PAM, %d with alpha\n", corpus().label.c_str(),
                files.size(), withAlpha);
}

// Without an alpha channel, keeping it changes no byte; --alpha drop is
// colour alone, the reference decode's, for every file; PPM is colour alone
// either way.
TEST_P(CorpusAlpha, WithoutAlphaOutputsAreTheColourOnesOfBefore) {
    if (!corpus().hasAlphaReferences()) GTEST_SKIP() << corpus().alphaAbsent;
    const std::vector<const CorpusFile *> files = corpus().Decodable();
    for (const std::string format : {"png", "pam"}) {
        // Passes no --alpha at all, so this run also tests that keeping is the default.
        ConvertAll(files, dir / ("keep-" + format), format);
        ConvertAll(files, dir / ("drop-" + format), format, {"--alpha", "drop"});
    }
    ConvertAll(files, dir / "ppm", "ppm");
    for (const CorpusFile *file : files) {
        SCOPED_TRACE(file->name);
        for (const std::string format : {"png", "pam"}) {
            const std::string kept = OutputOf(dir / ("keep-" + format), *file, format),
                              dropped = OutputOf(dir / ("drop-" + format), *file, format);
            if (!file->alpha->hasAlpha) {
                // Compares the files byte for byte, not just their pixels, so a different header,
                // chunk or compression would show too.
                EXPECT_EQ(ReadBytes(kept), ReadBytes(dropped)) << format;
            }
            // The dropped output is checked for every file, with alpha or without: first that no
            // alpha channel is left, then its colours.
            const Picture colour = format == "png" ? ReadPng(dropped) : ReadNetpbm(dropped);
            EXPECT_FALSE(tgahost::ChannelsHaveAlpha(colour.channels)) << format;
            // Gray outputs have a single channel, so they are widened to the reference's RGB.
            EXPECT_EQ(Compare(AsRgb(colour), ReadNetpbm(file->ref), file->tolerance), "") << format;
        }
        // A PPM has three channels by its format and needs no widening.
        EXPECT_EQ(Compare(ReadNetpbm(OutputOf(dir / "ppm", *file, "ppm")), ReadNetpbm(file->ref), file->tolerance), "");
    }
}

// Parameterised tests run only once instantiated; this line gives them their corpora.
INSTANTIATE_ON_EACH_CORPUS(CorpusAlpha);

// ---- Palettes with transparency -------------------------------------------

// A PNG's chunks: their lengths by type (the last of a type), and IHDR's
// colour type.
struct Chunks {
    // A type that is missing from the file has no entry, so look it up with count before at.
    std::map<std::string, uint32_t> lengths;
    // Stays -1 when no IHDR is found, which matches no PNG colour type.
    int colourType = -1;
};

// Walks the chunks from the end of the signature, reading lengths and types. Checksums are stepped
// over, not checked.
Chunks ChunksOf(const std::vector<uint8_t> &png) {
    // IHDR's data begins with width and height of 4 bytes each and a bit depth of 1, which puts
    // the colour type at offset 9.
    constexpr size_t kSignature = 8, kColourTypeInIhdr = 9;
    Chunks c;
    // Eight bytes must be left for a length and a type. A length that runs past the end of the
    // file ends the loop.
    for (size_t at = kSignature; at + 8 <= png.size();) {
        // PNG numbers are big-endian.
        const uint32_t length = uint32_t{png[at]} << 24 | uint32_t{png[at + 1]} << 16 | uint32_t{png[at + 2]} << 8 | png[at + 3];
        const std::string type(png.begin() + static_cast<ptrdiff_t>(at + 4), png.begin() + static_cast<ptrdiff_t>(at + 8));
        c.lengths[type] = length;
        if (type == "IHDR" && at + 8 + kColourTypeInIhdr < png.size()) c.colourType = png[at + 8 + kColourTypeInIhdr];
        // Length, type and checksum take 4 bytes each on top of the data. IHDR holds 13 bytes, so
        // from 8 the next chunk is at 33. The sum is made in size_t so that a large length can't
        // wrap in 32 bits.
        at += 12 + size_t{length};
    }
    return c;
}

// Colour types as IHDR stores them.
constexpr int kPngIndexed = 3, kPngRgb = 2, kPngRgba = 6;

// Map entries of 4 bytes (blue, green, red, alpha) from a pattern.
std::vector<uint8_t> Entries32(size_t n, uint8_t (*alpha)(size_t)) {
    std::vector<uint8_t> b;
    for (size_t i = 0; i < n; ++i) {
        // Wraps after 255, so entry 256 of a longer map repeats the colour of entry 0. Up to 256
        // entries the colours all differ: entry 1 is 1, 254, 0.
        const uint8_t v = static_cast<uint8_t>(i);
        b.insert(b.end(), {v, static_cast<uint8_t>(255 - v), static_cast<uint8_t>(v / 2), alpha(i)});
    }
    return b;
}

std::vector<uint8_t> Indices(size_t n, size_t values) {
    std::vector<uint8_t> b;
    // Steps by 7 and wraps, so neighbouring pixels differ. With 256 values, pixel 36 is 252 and
    // pixel 37 is 259 - 256 = 3.
    for (size_t i = 0; i < n; ++i) b.push_back(static_cast<uint8_t>(i * 7 % values));
    return b;
}

TEST_F(TgaviewAlpha, EightBitColourMapsWithAlphaBecomePalettesWithTransparency) {
    // These lambdas capture nothing, which lets them convert to the plain function pointer
    // Entries32 takes.
    const auto rising = [](size_t i) { return static_cast<uint8_t>(i); };
    const auto clear = [](size_t) { return uint8_t{0}; };
    // Alphas 255, 0, 128, 255: the last one below 255 is entry 2, so tRNS needs 3 bytes.
    const auto some = [](size_t i) { return static_cast<uint8_t>(i == 1 ? 0 : i == 2 ? 128 : 255); };
    struct Case {
        const char *name;
        std::vector<uint8_t> bytes;
        // A palette, or plain RGB or RGBA where the map can't become one.
        int colourType;
        // PLTE takes 3 bytes an entry, tRNS 1. Maps shorter than 256 gain the entry for values
        // past them: 4 entries give 15 bytes, 3 give 12 and 2 give 9, while 256 stay at 768. In
        // the 16-bit case the second entry has its top bit clear, so its alpha is 0 and tRNS is 2
        // long.
        uint32_t plte, trns; // chunk lengths; 0: none
        // 3 where pixels point past the map. The outputs are still written then, and are compared
        // like the others.
        int exitCode;
        // Rows from the top, while these files store the bottom row first. The file's 0 1 2 3 9, 3
        // 2 1 0 200 becomes 3 2 1 0 4, 0 1 2 3 4: both 9 and 200 turn into the added entry 4.
        std::vector<uint8_t> stored = {}; // the PNG's indices, where the case shows them
    } cases[] = {
        // tRNS stops at the last entry below 255: index 254.
        {"256 entries of rising alpha", TgaBuilder().type(f::kTypeColorMapped).depth(8).size(40, 3).topFirst()
             .colorMap(1, 0, 256, 32).mapBytes(Entries32(256, rising)).bytes(Indices(120, 256)).build(),
         kPngIndexed, 768, 255, 0},
        // Index values past the map show black, opaque: one entry more.
        {"4 entries and indices past them", TgaBuilder().type(f::kTypeColorMapped).depth(8).size(5, 2)
             .colorMap(1, 0, 4, 32).mapBytes(Entries32(4, some)).bytes({0, 1, 2, 3, 9, 3, 2, 1, 0, 200}).build(),
         kPngIndexed, 15, 3, 3, {3, 2, 1, 0, 4, 0, 1, 2, 3, 4}},
        // Entries 0 and 1 are one colour: each pixel keeps the file's own index.
        {"run-length, bottom first, a colour twice", TgaBuilder().type(f::kTypeColorMappedRle).depth(8).size(6, 2)
             .colorMap(1, 0, 3, 32).mapBytes({1, 2, 3, 0, 1, 2, 3, 0, 9, 9, 9, 77})
             .rleRun(4, {1}).rleRaw(4, {0, 2, 1, 0}).rleRun(4, {2}).build(),
         kPngIndexed, 12, 3, 0, {1, 0, 2, 2, 2, 2, 1, 1, 1, 1, 0, 2}},
        {"16-bit entries, extension area type 3", TgaBuilder().type(f::kTypeColorMapped).depth(8).size(4, 1)
             .descriptor(kAlphaBits1).colorMap(1, 0, 2, 16).mapBytes({0x1f, 0x80, 0xe0, 0x03}).bytes({0, 1, 1, 0})
             .extensionArea(3).build(),
         kPngIndexed, 9, 2, 0},
        // Every entry's alpha 0: the map's alpha means nothing, and the
        // picture is opaque.
        {"32-bit entries all of alpha 0", TgaBuilder().type(f::kTypeColorMapped).depth(8).size(4, 1)
             .colorMap(1, 0, 4, 32).mapBytes(Entries32(4, clear)).bytes({0, 1, 2, 3}).build(),
         kPngRgb, 0, 0, 0},
        // More index values than a PNG palette holds.
        {"16-bit indices", TgaBuilder().type(f::kTypeColorMapped).depth(16).size(2, 1)
             .colorMap(1, 0, 300, 32).mapBytes(Entries32(300, rising)).bytes({1, 0, 43, 1}).build(),
         kPngRgba, 0, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The names are the same for each case, so a case overwrites the files of the one before.
        const std::string in = Write("in.tga", c.bytes), png = At("out.png"), pam = At("out.pam");
        EXPECT_EQ(RunTool({"convert", in, "-o", png}).exitCode, c.exitCode);
        EXPECT_EQ(RunTool({"convert", in, "-o", pam}).exitCode, c.exitCode);
        const Chunks chunks = ChunksOf(ReadBytes(png));
        EXPECT_EQ(chunks.colourType, c.colourType);
        // An absent chunk counts as length 0, as in the table; at alone would throw.
        EXPECT_EQ(chunks.lengths.count("PLTE") ? chunks.lengths.at("PLTE") : 0, c.plte);
        EXPECT_EQ(chunks.lengths.count("tRNS") ? chunks.lengths.at("tRNS") : 0, c.trns);
        // ReadPng gives pixels and not indices, so palette and plain outputs are held to the same
        // decoded picture.
        const Picture want = Decoded(c.bytes, tgahost::AlphaChoice::Keep);
        EXPECT_EQ(Compare(ReadPng(png), want, 0), "");
        EXPECT_EQ(Compare(ReadNetpbm(pam), want, 0), "");
        if (!c.stored.empty()) {
            // Pixels can't tell two entries of one colour apart, so a palette with merged or
            // reordered entries would pass the comparison above. The raw indices show it.
            EXPECT_EQ(ReadPngIndices(png), c.stored);
        }
    }
}

// ---- PAM, bands, the option -------------------------------------------------

std::string PamHeader(uint32_t w, uint32_t h, uint32_t depth, const char *tupleType) {
    // Compared as exact text, so the order of the fields and the single newlines count.
    return "P7\nWIDTH " + std::to_string(w) + "\nHEIGHT " + std::to_string(h) + "\nDEPTH " + std::to_string(depth) +
           "\nMAXVAL 255\nTUPLTYPE " + tupleType + "\nENDHDR\n";
}

TEST_F(TgaviewAlpha, PamTupleTypesFollowTheAlphaChannel) {
    const std::vector<uint8_t> rgba32 =
        TgaBuilder().type(f::kTypeTrueColor).depth(32).descriptor(kAlphaBits8).size(2, 1).bytes({1, 2, 3, 0, 4, 5, 6, 200}).build();
    struct Case {
        const char *name;
        std::vector<uint8_t> bytes;
        // Empty means the default, which is to keep alpha; anything here is --alpha drop. The
        // expected picture below is chosen by this.
        std::vector<std::string> extra;
        // PAM's DEPTH, the channels of a pixel, not the bits of the TGA: 16-bit gray with alpha
        // has 2.
        uint32_t depth;
        const char *tupleType;
    } cases[] = {
        {"8-bit gray", TgaBuilder().type(f::kTypeGrayscale).depth(8).size(2, 1).bytes({9, 99}).build(), {}, 1, "GRAYSCALE"},
        {"16-bit gray with alpha", TgaBuilder().type(f::kTypeGrayscale).depth(16).descriptor(kAlphaBits8).size(2, 1)
             .bytes({9, 0, 99, 128}).build(), {}, 2, "GRAYSCALE_ALPHA"},
        {"16-bit gray with alpha, dropped", TgaBuilder().type(f::kTypeGrayscale).depth(16).descriptor(kAlphaBits8)
             .size(2, 1).bytes({9, 0, 99, 128}).build(), {"--alpha", "drop"}, 1, "GRAYSCALE"},
        {"24-bit", TgaBuilder().type(f::kTypeTrueColor).depth(24).size(2, 1).bytes({1, 2, 3, 4, 5, 6}).build(), {}, 3, "RGB"},
        {"32-bit with alpha", rgba32, {}, 4, "RGB_ALPHA"},
        {"32-bit with alpha, dropped", rgba32, {"--alpha", "drop"}, 3, "RGB"},
        {"32-bit of 0 alpha bits", TgaBuilder().type(f::kTypeTrueColor).depth(32).size(2, 1).bytes({1, 2, 3, 0, 4, 5, 6, 0}).build(),
         {}, 3, "RGB"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> args = {"convert", Write("in.tga", c.bytes), "-o", At("out.pam")};
        args.insert(args.end(), c.extra.begin(), c.extra.end());
        const ToolRun run = RunTool(args);
        ASSERT_EQ(run.exitCode, 0) << run.err;
        const std::vector<uint8_t> out = ReadBytes(At("out.pam"));
        const std::string header = PamHeader(2, 1, c.depth, c.tupleType);
        // Guards the iterator arithmetic below against a file shorter than its header.
        ASSERT_GE(out.size(), header.size());
        EXPECT_EQ(std::string(out.begin(), out.begin() + static_cast<ptrdiff_t>(header.size())), header);
        const Picture want = Decoded(c.bytes, c.extra.empty() ? tgahost::AlphaChoice::Keep : tgahost::AlphaChoice::Drop);
        // The rest of the file must be the pixels and nothing more, since comparing the vectors
        // compares their lengths too.
        EXPECT_EQ(std::vector<uint8_t>(out.begin() + static_cast<ptrdiff_t>(header.size()), out.end()), want.pixels);
    }
}

// A bottom-first picture larger than a band (4 MiB) goes out in bands, last
// band first, alpha and all; a range of rows is the same rows of it.
TEST_F(TgaviewAlpha, BottomFirstFilesKeepTheirAlphaAcrossBands) {
    // 1100 * 1000 * 4 is 4400000 bytes, above the 4194304 of a band, which holds 953 whole rows;
    // so the picture needs two. The descriptor has no top-first bit.
    const std::vector<uint8_t> bytes = tgatest::RandomTga{.type = f::kTypeTrueColorRle, .depth = 32, .width = 1100,
                                                          .height = 1000, .descriptor = kAlphaBits8, .seed = 3}
                                           .build();
    const std::string in = Write("big.tga", bytes);
    const Picture want = Decoded(bytes, tgahost::AlphaChoice::Keep);
    // With three channels the picture would be 3300000 bytes and fit in one band, so the test
    // would prove nothing.
    ASSERT_EQ(want.channels, tgahost::kRgbaChannels);
    ASSERT_EQ(RunTool({"convert", in, "-o", At("big.pam")}).exitCode, 0);
    ASSERT_EQ(RunTool({"convert", in, "-o", At("big.png")}).exitCode, 0);
    // Cuts a few rows off both ends, yet what is left is still larger than one band.
    ASSERT_EQ(RunTool({"convert", in, "--rows", "3:997", "-o", At("rows.pam")}).exitCode, 0);
    EXPECT_EQ(Compare(ReadNetpbm(At("big.pam")), want, 0), "");
    EXPECT_EQ(Compare(ReadPng(At("big.png")), want, 0), "");
    EXPECT_EQ(Compare(ReadNetpbm(At("rows.pam")), RowsOf(want, 3, 997), 0), "");
}

TEST_F(TgaviewAlpha, AlphaOptionAndFormatsThatHoldNone) {
    const std::vector<uint8_t> rgba32 =
        TgaBuilder().type(f::kTypeTrueColor).depth(32).descriptor(kAlphaBits8).size(2, 1).bytes({1, 2, 3, 0, 4, 5, 6, 200}).build();
    const std::string in = Write("in.tga", rgba32);
    // A command line to refuse, and a part of the message expected on the error stream.
    struct Mistake {
        std::vector<std::string> args;
        const char *message;
    } mistakes[] = {
        {{"convert", in, "--alpha", "maybe", "-o", At("x.png")}, "--alpha must be keep or drop, not 'maybe'"},
        {{"convert", in, "--alpha", "keep", "-o", At("x.ppm")}, "PPM and PGM hold no alpha"},
        {{"convert", in, "--alpha=keep", "--format", "pgm", "--outdir", At("out")}, "PPM and PGM hold no alpha"},
        {{"info", "--alpha", "drop", in}, "--alpha is an option of convert, not of info"},
    };
    for (const Mistake &m : mistakes) {
        const ToolRun run = RunTool(m.args);
        // A refused command line ends with 2, apart from the 3 of a picture with index values past
        // its map.
        EXPECT_EQ(run.exitCode, 2) << m.message;
        EXPECT_NE(run.err.find(m.message), std::string::npos) << run.err;
    }
    // Must stay ahead of the conversions below, which do write into this folder.
    EXPECT_EQ(FilesIn(dir), std::vector<std::string>{"in.tga"}) << "a refused command line writes nothing";
    // Without the option, PPM is the colour alone; with drop, PNG too.
    const Picture colour = Decoded(rgba32, tgahost::AlphaChoice::Drop);
    // Accepted although the file has alpha: PPM is refused only when the command line asks to keep
    // it.
    ToolRun run = RunTool({"convert", in, "-o", At("x.ppm")});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(Compare(ReadNetpbm(At("x.ppm")), colour, 0), "");
    run = RunTool({"convert", in, "--alpha", "drop", "-o", At("x.png")});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(Compare(ReadPng(At("x.png")), colour, 0), "");
    // An output of - sends the picture to standard output, which RunTool captures in run.out.
    run = RunTool({"convert", in, "--alpha", "keep", "--format", "pam", "-o", "-"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    // Searching backwards from position 0 can match only there, so this asks whether the output
    // starts with the header.
    EXPECT_EQ(run.out.rfind(PamHeader(2, 1, 4, "RGB_ALPHA"), 0), 0u) << run.out;
}

// ---- info --------------------------------------------------------------------

TEST_F(TgaviewAlpha, InfoSaysWhatTheAlphaIsAndWhichRuleDecided) {
    // Blue, green, red, alpha, so the two alphas are 4 and 8.
    const std::vector<uint8_t> pixels32 = {1, 2, 3, 4, 5, 6, 7, 8};
    // The cases run through the rules in turn. The extension area outranks the header when its
    // type has a meaning, as 4 and 0 do; with 7 the header decides, and the type is still
    // reported.
    struct Case {
        const char *name;
        std::vector<uint8_t> bytes;
        // Ends with the newline, so text added after the expected words fails the test.
        const char *line;
        // Pieces looked for one by one, so their order and the spacing between them in the JSON
        // don't matter.
        std::vector<const char *> fields;
    } cases[] = {
        {"24-bit", TgaBuilder().type(f::kTypeTrueColor).depth(24).size(2, 1).bytes({1, 2, 3, 4, 5, 6}).build(),
         "alpha        none (opaque): the format has no room for alpha (rule stores-none)\n",
         {"\"hasAlpha\": false", "\"decidedBy\": \"stores-none\"", "\"premultiplied\": false",
          "\"extensionAttributesType\": null", "\"channels\": 3"}},
        {"32-bit, 8 alpha bits", TgaBuilder().type(f::kTypeTrueColor).depth(32).descriptor(kAlphaBits8).size(2, 1).bytes(pixels32).build(),
         "alpha        RGBA: the header says the alpha is stored (rule descriptor-stored)\n",
         {"\"hasAlpha\": true", "\"decidedBy\": \"descriptor-stored\"", "\"channels\": 4",
          "32-bit blue, green, red, alpha pixels"}},
        {"32-bit, 0 alpha bits", TgaBuilder().type(f::kTypeTrueColor).depth(32).size(2, 1).bytes(pixels32).build(),
         "alpha        none (opaque): the header says opaque (rule descriptor-opaque)\n",
         {"\"hasAlpha\": false", "\"decidedBy\": \"descriptor-opaque\"", "\"channels\": 3",
          "the stored alpha is not used (opaque)"}},
        {"32-bit, premultiplied", TgaBuilder().type(f::kTypeTrueColor).depth(32).descriptor(kAlphaBits8).size(2, 1)
             .bytes(pixels32).extensionArea(4).build(),
         "alpha        RGBA, premultiplied (kept as stored): the extension area says the alpha is stored (rule "
         "extension-stored); extension area attributes type 4\n",
         {"\"hasAlpha\": true", "\"decidedBy\": \"extension-stored\"", "\"premultiplied\": true",
          "\"extensionAttributesType\": 4"}},
        {"32-bit, an attributes type that means nothing", TgaBuilder().type(f::kTypeTrueColor).depth(32).descriptor(kAlphaBits8)
             .size(2, 1).bytes(pixels32).extensionArea(7).build(),
         "alpha        RGBA: the header says the alpha is stored (rule descriptor-stored); extension area attributes type 7\n",
         {"\"decidedBy\": \"descriptor-stored\"", "\"extensionAttributesType\": 7"}},
        {"16-bit, extension area type 0", TgaBuilder().type(f::kTypeTrueColor).depth(16).descriptor(kAlphaBits1).size(2, 1)
             .bytes({0, 0x80, 0, 0}).extensionArea(0).build(),
         "alpha        none (opaque): the extension area says opaque (rule extension-opaque); extension area attributes type 0\n",
         {"\"hasAlpha\": false", "\"decidedBy\": \"extension-opaque\"", "\"extensionAttributesType\": 0"}},
        {"16-bit gray with alpha", TgaBuilder().type(f::kTypeGrayscale).depth(16).descriptor(kAlphaBits8).size(2, 1)
             .bytes({9, 0, 99, 128}).build(),
         "alpha        gray and alpha: the header says the alpha is stored (rule descriptor-stored)\n",
         {"\"hasAlpha\": true", "\"channels\": 2", "16-bit gray and alpha pixels, bottom row first"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string in = Write("in.tga", c.bytes);
        ToolRun run = RunTool({"info", in});
        EXPECT_EQ(run.exitCode, 0) << run.err;
        EXPECT_NE(run.out.find(c.line), std::string::npos) << run.out;
        // The same file again as JSON, so both forms of the answer are held to one case.
        run = RunTool({"info", "--json", in});
        EXPECT_EQ(run.exitCode, 0) << run.err;
        for (const char *field : c.fields) EXPECT_NE(run.out.find(field), std::string::npos) << field << " in " << run.out;
    }
}

} // namespace

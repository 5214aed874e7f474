// SPDX-License-Identifier: MIT
// tgaview as a user runs it: outputs, row bands, messages, exit statuses,
// and no file left behind by a conversion that fails.
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <regex>

#include "corpus_test.h"
#include "held_tool.h"
#include "host_fixture.h"
#include "run_tool.h"
#include "tga_builder.h"

namespace {

using namespace hosttest;
namespace fs = std::filesystem;
using tgatest::CorpusFile;
using tgatest::TgaBuilder;

// Runs the tgaview program as a separate process and judges it by its exit status, its messages
// and the files it leaves. Tests on the corpora compare converted pictures with reference images
// or with a full decode, while the others build small TGA files to provoke one failure or warning
// each. The interruption tests hold the tool just before its output goes into place, send a signal
// and look at the folder. Statuses seen here are 0 for success, 1 for a file that failed, 2 for a
// usage mistake and 3 for an image written with a warning.
const std::string kSample = std::string(TGA_SOURCE_DIR) + "/examples/gradient.tga";

// The corpus's decodable files that `keep` picks, the first `most` of them.
template <class Keep>
std::vector<const CorpusFile *> Pick(const tgatest::CorpusSet &corpus, size_t most, Keep keep) {
    // Fewer than `most` files, or none, may come back, so the tests that index into the result
    // assert its size first. Once the list is full, `keep` is no longer called.
    std::vector<const CorpusFile *> out;
    for (const CorpusFile *f : corpus.Decodable())
        if (out.size() < most && keep(*f)) out.push_back(f);
    return out;
}

// Gives each test its own temporary folder, removed with its contents afterwards, so a listing of
// it shows only what that test and its tool runs put there.
class Tgaview : public ::testing::Test {
protected:
    void SetUp() override { dir = TempFolder("tgaview"); }
    void TearDown() override { fs::remove_all(dir); }
    std::string At(const std::string &name) const { return (dir / name).string(); }
    // Returns the full path as a string, ready to go straight into an argument list.
    std::string Write(const std::string &name, const std::vector<uint8_t> &bytes) const {
        WriteBytes(dir / name, bytes);
        return At(name);
    }
    fs::path dir;
};

using CorpusTgaview = tgatest::OnEachCorpus<Tgaview>;

TEST_P(CorpusTgaview, RowsGiveTheSameRowsAsAFullDecode) {
    // Image types from 9 up are run-length coded, and bottom-first files store the picture's top
    // row last. A band counted from the top thus lies behind packets that must be gone through
    // first.
    const auto files = Pick(corpus(), 3, [](const CorpusFile &f) {
        return f.Number("top_first") == 0 && f.Number("image_type") >= 9 && f.Number("height") >= 4;
    });
    ASSERT_FALSE(files.empty()) << "no bottom-first RLE file of 4 rows or more";
    for (const CorpusFile *f : files) {
        const std::string &name = f->name;
        ASSERT_EQ(RunTool({"convert", f->path, "-o", At("full.png")}).exitCode, 0);
        const Picture full = ReadPng(At("full.png"));
        // The end of a range is exclusive. With 32 rows, a = 8 and b = 29: the band 8:29 holds
        // rows 8 to 28, "29:" the last three and ":8" the first eight, so together they cover the
        // picture.
        const uint32_t a = full.height / 4, b = full.height - 3;
        const ToolRun run = RunTool({"convert", "--rows", std::to_string(a) + ":" + std::to_string(b),
                                     f->path, "-o", At("band.png")});
        ASSERT_EQ(run.exitCode, 0) << run.err;
        EXPECT_EQ(Compare(ReadPng(At("band.png")), RowsOf(full, a, b), 0), "") << name;
        ASSERT_EQ(RunTool({"convert", "--rows", std::to_string(b) + ":", f->path, "-o", At("tail.png")}).exitCode, 0);
        EXPECT_EQ(Compare(ReadPng(At("tail.png")), RowsOf(full, b, full.height), 0), "") << name;
        ASSERT_EQ(RunTool({"convert", "--rows", ":" + std::to_string(a), f->path, "-o", At("head.png")}).exitCode, 0);
        EXPECT_EQ(Compare(ReadPng(At("head.png")), RowsOf(full, 0, a), 0), "") << name;
    }
}

// A colour-mapped file to PPM gives the reference's very bytes; a gray one to PGM its pixels.
TEST_P(CorpusTgaview, PpmOutputEqualsTheReferenceBytes) {
    // Tolerance 0 is needed because the output is compared byte for byte, header included, which
    // leaves no room for a rounding difference.
    const auto mapped = Pick(corpus(), 1, [](const CorpusFile &f) {
        return f.Number("cmap_type") == 1 && f.Number("depth") == 8 && f.tolerance == 0;
    });
    // The mask drops the run-length bit, so both type 3 and type 11 (11 & 7 = 3) count as gray.
    const auto gray = Pick(corpus(), 1, [](const CorpusFile &f) {
        return (f.Number("image_type") & 7) == 3 && f.Number("depth") == 8;
    });
    ASSERT_EQ(mapped.size(), 1u);
    ASSERT_EQ(gray.size(), 1u);
    ASSERT_EQ(RunTool({"convert", mapped[0]->path, "-o", At("out.ppm")}).exitCode, 0);
    EXPECT_EQ(ReadBytes(At("out.ppm")), ReadBytes(mapped[0]->ref)) << mapped[0]->name;
    ASSERT_EQ(RunTool({"convert", gray[0]->path, "-o", At("gray.pgm")}).exitCode, 0);
    // The PGM has one channel and the reference is compared as RGB, so the gray is widened before
    // comparing.
    EXPECT_EQ(Compare(AsRgb(ReadNetpbm(At("gray.pgm"))), ReadNetpbm(gray[0]->ref), 0), "") << gray[0]->name;
}

// Every decodable file in one call: each PNG, read back with libpng, holds
// the reference pixels.
TEST_P(CorpusTgaview, PngsHoldTheReferencePixels) {
    const std::vector<const CorpusFile *> files = corpus().Decodable();
    std::vector<std::string> args = {"convert", "--outdir", dir.string()};
    for (const CorpusFile *f : files) args.push_back(f->path);
    const ToolRun run = RunTool(args);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    for (const CorpusFile *f : files) {
        // With --outdir the output takes the input's name with its extension replaced by .png.
        const std::string png = At(fs::path(f->name).replace_extension(".png").string());
        EXPECT_EQ(Compare(AsRgb(ReadPng(png)), ReadNetpbm(f->ref), f->tolerance), "") << f->name;
    }
}

// Each failure: a one-line message naming the file and the reason, exit 1,
// and nothing at all left in the output folder.
TEST_F(Tgaview, FilesThatCannotBeDecodedLeaveNoOutput) {
    const fs::path out = dir / "out";
    fs::create_directory(out);
    // 6400 pixels, well over the 1000 allowed in one case below, and in colour for the case that
    // asks for PGM.
    const std::string colour = Write("200x32.tga", TgaBuilder().type(2).depth(24).size(200, 32).repeat(200 * 32, {9, 8, 7}).build());
    struct Case {
        std::string input, message;
        std::vector<std::string> extra;
    } cases[] = {
        {At("missing.tga"), "cannot open: No such file or directory", {}},
        {Write("type32.tga", TgaBuilder().type(32).depth(8).size(1, 1).build()),
         "not a type the filter reads: image type 32", {}},
        {Write("short.tga", {0, 0, 2}), "bad header", {}},
        {Write("huge.tga", TgaBuilder().type(2).depth(24).size(65535, 65535).header()),
         "more than the limit of 268435456 pixels", {}},
        {Write("header.tga", TgaBuilder().type(2).depth(24).size(875, 842).header()),
         "file cut short: no pixel data: the file ends at byte 18, its pixels would begin at byte 18", {}},
        {colour, "more than the limit of 1000 pixels", {"--max-pixels", "1000"}},
        {colour, "a colour image cannot go to PGM", {"--format", "pgm"}},
    };
    // huge.tga is only a header, yet its message must be about the limit: 65535 x 65535 is about
    // 4.29 billion pixels, and the size is refused before the lack of data is. header.tga has an
    // acceptable size, so there the missing pixels are reported.
    for (const Case &c : cases) {
        std::vector<std::string> args = {"convert", c.input, "--outdir", out.string()};
        args.insert(args.end(), c.extra.begin(), c.extra.end());
        const ToolRun run = RunTool(args);
        EXPECT_EQ(run.exitCode, 1) << c.input;
        // rfind with position 0 can match only at the start, so this tests for a prefix.
        EXPECT_EQ(run.err.rfind("tgaview: " + c.input + ": ", 0), 0u) << "names the file: " << run.err;
        EXPECT_NE(run.err.find(c.message), std::string::npos) << "have: " << run.err << "want: " << c.message;
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
        // The cases share one folder, so it is checked after each run to pin a leftover on the
        // case that made it.
        EXPECT_EQ(FilesIn(out), std::vector<std::string>{}) << c.input;
    }
}

TEST_F(Tgaview, WarningsStillWriteTheImageWithTheirOwnExitStatus) {
    // A row takes 6 bytes and the image 12, but only 7 are given: one whole row and a stray byte.
    // The 25 bytes in the warning are the 18 of the header plus these 7.
    const std::string shortData =
        Write("short.tga", TgaBuilder().type(2).depth(24).size(2, 2).bytes({1, 2, 3, 4, 5, 6, 7}).build());
    // The palette has a single entry, so index 0 is valid and index 9 is not. The second pixel is
    // expected as black.
    const std::string badIndex = Write(
        "index.tga", TgaBuilder().type(1).depth(8).size(2, 1).colorMap(1, 0, 1, 24).mapBytes({1, 2, 3}).bytes({0, 9}).build());
    ToolRun run = RunTool({"convert", shortData, "-o", At("a.png")});
    EXPECT_EQ(run.exitCode, 3);
    EXPECT_NE(run.err.find("short.tga: warning: pixel data ends early: 1 of 2 rows came from the file (25 bytes)"),
              std::string::npos) << run.err;
    EXPECT_TRUE(fs::exists(At("a.png")));
    run = RunTool({"convert", badIndex, "-o", At("b.png")});
    EXPECT_EQ(run.exitCode, 3);
    EXPECT_NE(run.err.find("index.tga: warning: 1 pixels have colour-map indices outside the palette"),
              std::string::npos) << run.err;
    EXPECT_EQ(ReadPng(At("b.png")).pixels, (std::vector<uint8_t>{3, 2, 1, 0, 0, 0}));
}

TEST_P(CorpusTgaview, OneBadFileAmongManyFailsOnlyItself) {
    // Comes first on the command line, so the good files after it show that the run goes on past a
    // failure.
    const std::string bad = Write("bad.tga", {1, 2, 3});
    std::vector<std::string> args = {"convert", "-j", "3", "--outdir", dir.string(), bad};
    // The bad input lies in the output folder itself, so its own name is expected in the listing,
    // but no bad.png.
    std::vector<std::string> want = {"bad.tga"};
    for (const CorpusFile *f : Pick(corpus(), 4, [](const CorpusFile &) { return true; })) {
        args.push_back(f->path);
        want.push_back(fs::path(f->name).replace_extension(".png").string());
    }
    // The listing is compared as an ordered vector, and the order in which three jobs finish must
    // not matter.
    std::sort(want.begin(), want.end());
    const ToolRun run = RunTool(args);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(FilesIn(dir), want);
}

// Runs the TEST_P tests above once for each corpus; gtest does not run a parameterised test that
// is never instantiated.
INSTANTIATE_ON_EACH_CORPUS(CorpusTgaview);

// True once the process has a file open in `dir` (an unnamed temporary
// shows there as "DIR/#inode (deleted)").
bool WritingInto(int pid, const fs::path &dir) {
    // With the error code, a process that has gone yields an empty listing and so false, not an
    // exception.
    std::error_code ec;
    for (const auto &e : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec)) {
        // A descriptor may be closed between the listing and this read; such an entry sets `ec`
        // and is passed over. The slash added to the folder's name keeps a sibling such as "out2"
        // from matching "out".
        const std::string to = fs::read_symlink(e.path(), ec).string();
        if (!ec && to.rfind(dir.string() + "/", 0) == 0) return true;
    }
    return false;
}

// Held at the moment it would put its output in place, the picture written,
// the tool stopped by any signal (even SIGKILL) leaves nothing. Replacing a
// file, the new one is linked in beside it and renamed over it; a signal
// between the two leaves the old file as it was and nothing beside it.
TEST_F(Tgaview, AnInterruptedConversionLeavesNothing) {
    const fs::path out = dir / "out";
    fs::create_directory(out);
    const std::vector<std::string> args = {"convert", kSample, "--outdir", out.string()};
    std::string why;
    for (int sig : {SIGTERM, SIGINT, SIGKILL}) {
        HeldTool tool(args);
        if (!tool.Supported(&why)) GTEST_SKIP() << why;
        ASSERT_TRUE(tool.Held(&why)) << why;
        // Without this the empty folder below would prove little, since the tool might not have
        // begun its output yet.
        ASSERT_TRUE(WritingInto(tool.pid(), out)) << "signal " << sig;
        kill(tool.pid(), sig);
        // A death by signal is reported as 128 plus its number, as shells do: 143 for SIGTERM, 137
        // for SIGKILL. SIGKILL cannot be caught, so there it is the kernel that drops the unnamed
        // file when its last descriptor closes.
        EXPECT_EQ(tool.Wait(), 128 + sig);
        EXPECT_EQ(FilesIn(out), std::vector<std::string>{}) << "signal " << sig;
    }
    const std::vector<uint8_t> old = {1, 2, 3};
    // An existing output makes the tool take the link-and-rename path. The three bytes are no PNG,
    // so an overwritten file is easily told from the old one.
    WriteBytes(out / "gradient.png", old);
    // SIGKILL is left out: at this point the new file has a name, and a killed tool gets no chance
    // to remove it.
    for (int sig : {SIGTERM, SIGINT}) {
        HeldTool tool(args, 1); // past the link, at the rename
        ASSERT_TRUE(tool.Held(&why)) << why;
        // Taken while the tool is held: the old file and the temporary beside it. The hidden name
        // is expected first, as '.' sorts before 'g'.
        const std::vector<std::string> beside = FilesIn(out);
        ASSERT_EQ(beside.size(), 2u);
        EXPECT_EQ(beside[0].rfind(".gradient.png.", 0), 0u) << beside[0];
        kill(tool.pid(), sig);
        EXPECT_EQ(tool.Wait(), 128 + sig);
        EXPECT_EQ(FilesIn(out), std::vector<std::string>{"gradient.png"}) << "signal " << sig;
        EXPECT_EQ(ReadBytes((out / "gradient.png").string()), old) << "signal " << sig;
    }
}

// Where the file system has no unnamed files: a named temporary beside the
// output, removed on signals, renamed into place when complete.
TEST_F(Tgaview, WithoutUnnamedFilesANamedTemporaryIsUsedAndCleanedUp) {
#ifndef NO_TMPFILE_SHIM
    GTEST_SKIP() << "no preloaded shim in sanitized builds";
#else
    // The tool inherits the environment, so the variable must be set before it starts. The
    // destructor clears it on each way out, including the returns inside GTEST_SKIP and ASSERT, so
    // later tests run without the shim.
    struct Preload {
        Preload() { setenv("LD_PRELOAD", NO_TMPFILE_SHIM, 1); }
        ~Preload() { unsetenv("LD_PRELOAD"); }
    } preload;
    const fs::path out = dir / "out";
    fs::create_directory(out);
    {
        HeldTool tool({"convert", kSample, "--outdir", out.string()}); // at the rename
        std::string why;
        if (!tool.Supported(&why)) GTEST_SKIP() << why;
        ASSERT_TRUE(tool.Held(&why)) << why;
        // Unlike an unnamed file, the temporary shows in the listing while the tool is held, so
        // its removal after the signal can be seen.
        ASSERT_EQ(FilesIn(out).size(), 1u);
        EXPECT_EQ(FilesIn(out)[0].rfind(".gradient.png.", 0), 0u) << FilesIn(out)[0];
        kill(tool.pid(), SIGTERM);
        EXPECT_EQ(tool.Wait(), 128 + SIGTERM);
        EXPECT_EQ(FilesIn(out), std::vector<std::string>{});
    }
    // The same path without an interruption: the temporary must have become one.png, with nothing
    // left beside it.
    const ToolRun run = RunTool({"convert", kSample, "-o", (out / "one.png").string()});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(FilesIn(out), std::vector<std::string>{"one.png"});
#endif
}

TEST_F(Tgaview, CommandLineMistakesAreUsageErrors) {
    // The inputs need not exist: a missing file gives status 1, so status 2 shows that the
    // arguments are judged first. The two x.tga inputs would both become out/x.png, 5:5 is an
    // empty range, and ":" names no bound.
    const std::vector<std::vector<std::string>> mistakes = {
        {"convert"},
        {"paint", "x.tga"},
        {"convert", "a.tga", "b.tga", "-o", "x.png"},
        {"convert", "a.tga", "-o", "x.jpg"},
        {"convert", "a/x.tga", "b/x.tga", "--outdir", "out"},
        {"convert", "a.tga", "--rows", "5:5"},
        {"convert", "a.tga", "--rows", ":"},
        {"convert", "a.tga", "-j", "0"},
        {"convert", "a.tga", "--bogus"},
    };
    for (const auto &args : mistakes) {
        const ToolRun run = RunTool(args);
        EXPECT_EQ(run.exitCode, 2) << args.back() << ": " << run.err;
        EXPECT_EQ(run.err.rfind("tgaview: ", 0), 0u) << run.err;
    }
}

TEST_F(Tgaview, HelpVersionAndInfo) {
    ToolRun run = RunTool({"--help"});
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_NE(run.out.find("tgaview convert IN.tga..."), std::string::npos);
    run = RunTool({"--version"});
    EXPECT_EQ(run.exitCode, 0);
    // "built Mmm dd yyyy hh:mm:ss" from VwGetInfo items 8 and 9.
    EXPECT_TRUE(std::regex_search(run.out, std::regex("built [A-Z][a-z]{2} [ 0-9][0-9] [0-9]{4} [0-9]{2}:[0-9]{2}:[0-9]{2}\n")))
        << run.out;
    TgaBuilder topRight;
    // In the descriptor 0x38, bits 4 and 5 put the first pixel at the top right, and the low four
    // bits give 8 attribute bits.
    topRight.type(10).depth(32).size(75, 70).descriptor(0x38);
    // One packet a row: 75 pixels fit within the 128 a packet can hold, and no run crosses into
    // the next row.
    for (int row = 0; row < 70; ++row) topRight.rleRun(75, {1, 2, 3, 4});
    run = RunTool({"info", "--json", Write("top_right.tga", topRight.build())});
    EXPECT_EQ(run.exitCode, 0);
    for (const char *field : {"\"type\": 10", "\"width\": 75", "\"height\": 70", "\"depth\": 32",
                              "\"orientation\": \"top-right\"", "\"idLength\": 0", "\"flags\": 32",
                              "\"bitsPerPixel\": 24", "\"paletteSize\": 0"})
        EXPECT_NE(run.out.find(field), std::string::npos) << field << " in " << run.out;
    // 256 entries of 16 bits need the 512 palette bytes given here.
    run = RunTool({"info", Write("p_16.tga", TgaBuilder().type(1).depth(8).size(1, 1).colorMap(1, 0, 256, 16)
                                                  .mapBytes(std::vector<uint8_t>(512, 0)).bytes({0}).build())});
    EXPECT_NE(run.out.find("colour map   type 1, first 0, length 256, entry 16 bits"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("palette      256 entries"), std::string::npos) << run.out;
}

} // namespace

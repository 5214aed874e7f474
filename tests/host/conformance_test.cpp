// Every corpus file through tgahost against its reference decode, and the
// PNG that tgaview writes for it read back with libpng.
#include <gtest/gtest.h>

#include <filesystem>

#include "corpus.h"
#include "host_fixture.h"
#include "run_tool.h"

namespace {

using namespace hosttest;

using Conformance = HostTest;

TEST_F(Conformance, EveryCorpusFileDecodesToItsReference) {
    const std::vector<CorpusFile> files = Corpus();
    ASSERT_EQ(files.size(), 40u) << "corpus manifest at " TGA_CORPUS_DIR;
    tgahost::Decoder decoder(filter());
    tgahost::Image image;
    int passed = 0;
    for (const CorpusFile &f : files) {
        tgahost::FdFile in(f.path);
        ASSERT_TRUE(in.ok()) << f.path << ": " << in.openError();
        tgahost::Warnings w;
        const tgahost::Status st = decoder.Decode(in, image, &w);
        if (!st.ok()) {
            ADD_FAILURE() << f.name << ": " << st.Message();
            continue;
        }
        EXPECT_FALSE(w.any()) << f.name << ": unexpected warning";
        const std::string diff = Compare(AsRgb(FromImage(image)), ReadPpm(f.ref), ToleranceOf(f));
        if (diff.empty()) ++passed;
        else ADD_FAILURE() << f.name << ": " << diff;
    }
    std::printf("conformance: %zu files, %d passed\n", files.size(), passed);
}

TEST_F(Conformance, TgaviewPngsHoldTheReferencePixels) {
    const std::vector<CorpusFile> files = Corpus();
    const std::filesystem::path out = TempFolder("conformance");
    std::vector<std::string> args = {"convert", "--outdir", out.string()};
    for (const CorpusFile &f : files) args.push_back(f.path);
    const ToolRun run = RunTool(args);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    for (const CorpusFile &f : files) {
        const std::string png = (out / std::filesystem::path(f.name).replace_extension(".png")).string();
        const std::string diff = Compare(AsRgb(ReadPng(png)), ReadPpm(f.ref), ToleranceOf(f));
        EXPECT_EQ(diff, "") << f.name;
    }
    std::filesystem::remove_all(out);
}

} // namespace

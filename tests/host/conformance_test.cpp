// SPDX-License-Identifier: MIT
// Every corpus file through tgahost against its reference decode, and the
// damaged files doing what their manifest rows expect. (tgaview's PNGs of
// them: tgaview_test.cpp.)
#include <gtest/gtest.h>

#include "corpus_test.h"
#include "host_fixture.h"
#include "tga_format.h"

namespace {

using namespace hosttest;
using tgatest::CorpusFile;

using Conformance = tgatest::OnEachCorpus<HostTest>;

TEST_P(Conformance, TheManifestListsEveryFileWithItsReference) {
    EXPECT_EQ(tgatest::ManifestProblems(corpus()), std::vector<std::string>{}) << corpus().dir;
    EXPECT_FALSE(corpus().Decodable().empty()) << corpus().dir;
}

TEST_P(Conformance, EveryCorpusFileDecodesToItsReference) {
    const std::vector<const CorpusFile *> files = corpus().Decodable();
    tgahost::Decoder decoder(filter());
    tgahost::Image image;
    int passed = 0;
    for (const CorpusFile *f : files) {
        tgahost::FdFile in(f->path);
        ASSERT_TRUE(in.ok()) << f->path << ": " << in.openError();
        tgahost::Warnings w;
        const tgahost::Status st = decoder.Decode(in, image, &w);
        if (!st.ok()) {
            ADD_FAILURE() << f->name << ": " << st.Message();
            continue;
        }
        EXPECT_FALSE(w.any()) << f->name << ": unexpected warning";
        const std::string diff = Compare(AsRgb(FromImage(image)), ReadNetpbm(f->ref), f->tolerance);
        if (diff.empty()) ++passed;
        else ADD_FAILURE() << f->name << ": " << diff;
    }
    std::printf("conformance (%s): %zu files, %d passed\n", corpus().label.c_str(), files.size(), passed);
}

// Cut short in the pixels: every row, and the warning. Cut in the header
// or the colour map (a picture without its palette has no colours to
// show): a failure.
TEST_P(Conformance, DamagedFilesDoWhatTheManifestExpects) {
    for (const CorpusFile &f : corpus().files) {
        if (f.decodes()) continue;
        tgahost::Image image;
        tgahost::Warnings w;
        const tgahost::Status st = DecodeBytes(f.bytes, &image, &w);
        if (f.expect == tgatest::kExpectEndsEarly) {
            ASSERT_TRUE(st.ok()) << f.name << ": " << st.Message();
            EXPECT_TRUE(w.dataEndedEarly) << f.name;
            EXPECT_EQ(image.height(), static_cast<uint32_t>(f.Number("height"))) << f.name;
        } else {
            EXPECT_FALSE(st.ok()) << f.name << ": decoded";
        }
    }
}

INSTANTIATE_ON_EACH_CORPUS(Conformance);

} // namespace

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
        const std::string diff = Compare(AsRgb(FromImage(image)), ReadPpm(f->ref), f->tolerance);
        if (diff.empty()) ++passed;
        else ADD_FAILURE() << f->name << ": " << diff;
    }
    std::printf("conformance (%s): %zu files, %d passed\n", corpus().label.c_str(), files.size(), passed);
}

// Where the pixel data would start, by the manifest's header columns.
long PixelDataOffset(const CorpusFile &f) {
    if (f.Number("cmap_type") <= 0) return static_cast<long>(tga::format::kHeaderBytes) + f.Number("id_len");
    const long entryBytes = tga::format::EntryBytes(static_cast<uint8_t>(f.Number("cmap_bits")));
    return static_cast<long>(tga::format::kHeaderBytes) + f.Number("id_len") + f.Number("cmap_len") * entryBytes;
}

// Cut short in the pixels: every row, and the warning. Cut in the colour
// map: the filter would deliver rows, but a picture without its palette
// has no colours to show, so tgahost refuses it. Cut in the header: a
// failure.
TEST_P(Conformance, DamagedFilesDoWhatTheManifestExpects) {
    for (const CorpusFile &f : corpus().files) {
        if (f.decodes()) continue;
        tgahost::Image image;
        tgahost::Warnings w;
        const tgahost::Status st = DecodeBytes(f.bytes, &image, &w);
        if (f.expect == tgatest::kExpectEndsEarly && f.Number("size") < PixelDataOffset(f)) {
            EXPECT_EQ(st.code, tgahost::Error::ColourMapCutShort) << f.name << ": " << st.Message();
        } else if (f.expect == tgatest::kExpectEndsEarly) {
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

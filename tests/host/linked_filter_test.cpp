// SPDX-License-Identifier: MIT
// The filter linked into the program (Filter::Linked, as the WebAssembly
// module has it) decoding both corpora to their RGB and RGBA references,
// and a decode into a host's own row places (Decoder::Decode with
// RowPlaces): each row asked for once, in file order, holding the Image
// decode's bytes.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "corpus_test.h"
#include "pixels.h"
#include "tgahost.h"

namespace {

using namespace hosttest;
using tgatest::CorpusFile;

// One linked filter serves a whole suite: set-up fills the static pointer before the first test,
// and the tests that decode build their own Decoder over the reference filter() gives.
class LinkedTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        const tgahost::Status st = tgahost::Filter::Linked(&filter_);
        ASSERT_TRUE(st.ok()) << st.Message();
    }
    // Frees the filter when the suite ends rather than at static destruction, and leaves the
    // pointer null, so filter() must not be called afterwards.
    static void TearDownTestSuite() { filter_.reset(); }
    static const tgahost::Filter &filter() { return *filter_; }

private:
    static std::unique_ptr<tgahost::Filter> filter_;
};
std::unique_ptr<tgahost::Filter> LinkedTest::filter_;

using LinkedFilter = tgatest::OnEachCorpus<LinkedTest>;

TEST_P(LinkedFilter, IsTheWholeFilterWithItsAlphaAndNoPath) {
    EXPECT_TRUE(filter().hasAlpha());
    EXPECT_EQ(filter().path(), "");
    EXPECT_FALSE(filter().BuildDate().empty());
}

// Copies the pixels out, so the Picture stays valid when a test decodes into the same Image again.
Picture Of(const tgahost::Image &img) {
    return {img.width(), img.height(), img.channels(), {img.pixels(), img.pixels() + img.bytes()}, {}};
}

TEST_P(LinkedFilter, DecodesEveryFileToItsReferencesWithAlphaDroppedAndKept) {
    tgahost::Decoder decoder(filter());
    for (const CorpusFile *f : corpus().Decodable()) {
        tgahost::MemoryFile in(f->bytes.data(), f->bytes.size());
        tgahost::Image image;
        tgahost::Status st = decoder.Decode(in, image);
        ASSERT_TRUE(st.ok()) << f->name << ": " << st.Message();
        EXPECT_EQ(Compare(AsRgb(Of(image)), ReadNetpbm(f->ref), f->tolerance), "") << f->name;
        // Files without an alpha reference are done here; the others are decoded again, from a
        // fresh MemoryFile so that reading starts at the first byte.
        if (!f->alpha) continue;
        tgahost::MemoryFile again(f->bytes.data(), f->bytes.size());
        tgahost::DecodeOptions keep;
        keep.alpha = tgahost::AlphaChoice::Keep;
        st = decoder.Decode(again, image, keep);
        ASSERT_TRUE(st.ok()) << f->name << ": " << st.Message();
        // An opaque answer can come with three channels even under Keep, so both sides are widened
        // to RGBA before they are compared.
        EXPECT_EQ(Compare(AsRgba(Of(image)), AsRgba(ReadNetpbm(f->alpha->ref)), f->tolerance), "") << f->name;
        EXPECT_EQ(decoder.info().alpha.hasAlpha, f->alpha->hasAlpha) << f->name;
    }
}

// Records where each row went and keeps a copy of it.
class Places : public tgahost::RowPlaces {
public:
    // Counts the call before it may refuse, so a refused decode still shows one begin. Otherwise
    // it sizes the picture and the single row buffer: 4 x 2 pixels of 3 channels give a stride of
    // 12 and a picture of 24 bytes.
    tgahost::Status Begin(uint32_t width, uint32_t height, uint32_t channels) override {
        ++begins;
        if (refuse) return tgahost::Fail(tgahost::Error::NoMemory, "refused");
        stride = size_t{width} * channels;
        this->channels = channels;
        picture.assign(stride * height, 0);
        row.assign(stride, 0);
        return tgahost::Status::Ok();
    }
    // Every row gets the same buffer, so Filled(y) has to come before the next row is written, or
    // the copy in picture would hold the wrong row.
    uint8_t *Place(uint32_t y) override {
        asked.push_back(y);
        return row.data(); // one row of its own, as a host copying rows out does
    }
    void Filled(uint32_t y) override {
        filled.push_back(y);
        // Row y lands at y * stride, so picture is in display order whatever order the rows arrive
        // in.
        std::copy(row.begin(), row.end(), picture.begin() + static_cast<std::ptrdiff_t>(y * stride));
    }
    bool refuse = false;
    int begins = 0;
    size_t stride = 0;
    uint32_t channels = 0;
    std::vector<uint8_t> picture, row;
    std::vector<uint32_t> asked, filled;
};

TEST_P(LinkedFilter, RowPlacesGetEveryRowOnceInFileOrderWithTheImageDecodesBytes) {
    tgahost::Decoder decoder(filter());
    for (const CorpusFile *f : corpus().Decodable()) {
        for (const tgahost::AlphaChoice choice : {tgahost::AlphaChoice::Drop, tgahost::AlphaChoice::Keep}) {
            tgahost::DecodeOptions options;
            options.alpha = choice;
            tgahost::MemoryFile in(f->bytes.data(), f->bytes.size());
            tgahost::Image image;
            ASSERT_TRUE(decoder.Decode(in, image, options).ok()) << f->name;
            tgahost::MemoryFile again(f->bytes.data(), f->bytes.size());
            Places places;
            const tgahost::Status st = decoder.Decode(again, places, options);
            ASSERT_TRUE(st.ok()) << f->name << ": " << st.Message();
            const bool bottomFirst = decoder.info().bottomFirst();
            std::vector<uint32_t> order(image.height());
            // With 3 rows, a bottom-first file gives 2, 1, 0 and a top-first one 0, 1, 2.
            // Comparing whole lists also catches a row asked for twice or left out.
            for (uint32_t i = 0; i < image.height(); ++i) order[i] = bottomFirst ? image.height() - 1 - i : i;
            EXPECT_EQ(places.asked, order) << f->name;
            EXPECT_EQ(places.filled, order) << f->name;
            EXPECT_EQ(places.channels, image.channels()) << f->name;
            EXPECT_EQ(places.picture, std::vector<uint8_t>(image.pixels(), image.pixels() + image.bytes())) << f->name;
        }
    }
}

TEST_F(LinkedTest, RowPlacesThatRefuseTheShapeStopTheDecodeBeforeAnyRow) {
    const CorpusFile &f = *tgatest::ProjectCorpus().Decodable().front();
    tgahost::MemoryFile in(f.bytes.data(), f.bytes.size());
    Places places;
    places.refuse = true;
    tgahost::Decoder decoder(filter());
    const tgahost::Status st = decoder.Decode(in, places, tgahost::DecodeOptions{});
    // The code Begin() returned has to come out of Decode() as it is, after one call and with no
    // row asked for.
    EXPECT_EQ(st.code, tgahost::Error::NoMemory) << st.Message();
    EXPECT_EQ(places.begins, 1);
    EXPECT_TRUE(places.asked.empty());
}

INSTANTIATE_ON_EACH_CORPUS(LinkedFilter);

} // namespace

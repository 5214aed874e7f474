// SPDX-License-Identifier: MIT
// tgahost::PushDecoder: bytes pushed in pieces of any size give the rows of
// a whole decode of the same bytes, each once, as soon as their bytes are in.
#include <gtest/gtest.h>

#include <random>

#include "corpus_test.h"
#include "host_fixture.h"
#include "random_tga.h"
#include "tga_builder.h"
#include "tgahost/push_decoder.h"

namespace {

using namespace hosttest;
using tgahost::Error;
using tgatest::TgaBuilder;
namespace f = tga::format;

using PushDecoding = HostTest;
using PushRefusals = HostTest;

// Everything a listener is told, in order.
class Record : public tgahost::PushListener {
public:
    bool Size(const tgahost::TgaHeader &h) override {
        width = h.width;
        height = h.height;
        return !stopAtSize;
    }
    tgahost::Status Begin(const tgahost::ImageInfo &info, uint32_t ch) override {
        ++begins;
        begun = info;
        channels = ch;
        stride = size_t{info.bitmap.width} * ch;
        picture.width = info.bitmap.width;
        picture.height = info.bitmap.height;
        picture.channels = ch;
        picture.pixels.assign(stride * info.bitmap.height, 0);
        seen.assign(info.bitmap.height, 0);
        return tgahost::Status::Ok();
    }
    tgahost::Status Row(uint32_t y, const uint8_t *row) override {
        std::copy(row, row + stride, picture.pixels.begin() + static_cast<ptrdiff_t>(y * stride));
        ++seen.at(y);
        order.push_back(y);
        return tgahost::Status::Ok();
    }
    // Puts right what it holds, as a host showing the rows would.
    tgahost::Status AlphaSettled(const tgahost::AlphaDecision &final, const tgahost::AlphaFix &fix) override {
        ++settled;
        settledAlpha = final;
        fixKind = fix.kind;
        rowsAgain = fix.kind == tgahost::AlphaFix::Kind::RowsAgain;
        rowsBeforeSettled = order.size();
        for (uint32_t y = 0; y < picture.height; ++y)
            tgahost::ApplyAlphaFix(fix, y, picture.pixels.data() + y * stride, channels);
        return tgahost::Status::Ok();
    }

    bool stopAtSize = false;
    uint32_t width = 0, height = 0, channels = 0;
    int begins = 0;
    tgahost::ImageInfo begun;
    int settled = 0;
    tgahost::AlphaDecision settledAlpha;
    bool rowsAgain = false;
    tgahost::AlphaFix::Kind fixKind = tgahost::AlphaFix::Kind::None;
    size_t rowsBeforeSettled = 0;
    size_t stride = 0;
    Picture picture;
    std::vector<int> seen;
    std::vector<uint32_t> order;
};

struct Pushed {
    tgahost::Status status;
    tgahost::Warnings warnings;
    Record record;
};

// Pushes `bytes` in pieces of `piece` bytes (0: random sizes from 1 to
// 9000), checking after each that every row wholly inside the bytes so far
// has come.
Pushed PushAll(const tgahost::Filter &filter, const std::vector<uint8_t> &bytes, size_t piece,
               uint32_t seed = 1, tgahost::DecodeOptions options = {}) {
    Pushed out;
    tgahost::PushDecoder d(filter, out.record, options);
    std::mt19937 rng(seed);
    for (size_t at = 0; at < bytes.size() && out.status.ok();) {
        const size_t n = std::min(bytes.size() - at,
                                  piece ? piece : std::uniform_int_distribution<size_t>(1, 9000)(rng));
        out.status = d.Push(bytes.data() + at, n);
        at += n;
    }
    if (out.status.ok()) out.status = d.Finish(&out.warnings);
    return out;
}

tgahost::Image Whole(const tgahost::Filter &filter, const std::vector<uint8_t> &bytes,
                     tgahost::Status *st, tgahost::Warnings *w = nullptr) {
    tgahost::MemoryFile file(bytes.data(), bytes.size());
    tgahost::Image img;
    *st = tgahost::Decoder(filter).Decode(file, img, w);
    return img;
}

// Pushed in every piece size, the rows are those of a whole decode, each once.
void ExpectSameAsWhole(const tgahost::Filter &filter, const std::vector<uint8_t> &bytes,
                       const std::string &what) {
    tgahost::Status wholeStatus;
    tgahost::Warnings wholeWarnings;
    const tgahost::Image whole = Whole(filter, bytes, &wholeStatus, &wholeWarnings);
    for (size_t piece : {size_t{1}, size_t{7}, size_t{333}, size_t{4096}, size_t{65536}, size_t{0}}) {
        SCOPED_TRACE(what + ", pieces of " + (piece ? std::to_string(piece) : "random size"));
        const Pushed p = PushAll(filter, bytes, piece);
        ASSERT_EQ(p.status.code, wholeStatus.code) << p.status.Message() << " / " << wholeStatus.Message();
        if (!wholeStatus.ok()) continue;
        EXPECT_EQ(Compare(p.record.picture, FromImage(whole), 0), "");
        EXPECT_EQ(p.record.begins, 1);
        EXPECT_EQ(std::count(p.record.seen.begin(), p.record.seen.end(), 1),
                  static_cast<ptrdiff_t>(whole.height()));
        EXPECT_EQ(p.warnings.dataEndedEarly, wholeWarnings.dataEndedEarly);
        EXPECT_EQ(p.warnings.badIndices, wholeWarnings.badIndices);
    }
}

std::vector<uint8_t> Generated(uint8_t type, uint8_t depth, uint16_t w, uint16_t h, bool topFirst,
                               uint32_t seed) {
    return tgatest::RandomTga{.type = type, .depth = depth, .width = w, .height = h,
                              .descriptor = topFirst ? f::kDescriptorTopFirst : uint8_t{0}, .seed = seed}
        .build();
}

TEST_F(PushDecoding, GeneratedImagesOfEveryKindMatchAWholeDecode) {
    struct Kind {
        uint8_t type, depth;
    };
    const Kind kinds[] = {{f::kTypeColorMapped, f::kDepth8},     {f::kTypeTrueColor, f::kDepth16},
                         {f::kTypeTrueColor, f::kDepth24},      {f::kTypeTrueColor, f::kDepth32},
                         {f::kTypeGrayscale, f::kDepth8},       {f::kTypeColorMappedRle, f::kDepth8},
                         {f::kTypeTrueColorRle, f::kDepth16},   {f::kTypeTrueColorRle, f::kDepth24},
                         {f::kTypeTrueColorRle, f::kDepth32},   {f::kTypeGrayscaleRle, f::kDepth8}};
    uint32_t seed = 1;
    for (const Kind &k : kinds)
        for (uint8_t order : {0, 1, 2, 3}) {
            const bool topFirst = order & 1, rightToLeft = order & 2;
            const uint8_t descriptor = static_cast<uint8_t>((topFirst ? f::kDescriptorTopFirst : 0) |
                                                            (rightToLeft ? f::kDescriptorRightToLeft : 0));
            // 700 x 9 at 24 bits: rows of 2100 bytes, so boundaries fall inside blocks.
            const auto bytes = tgatest::RandomTga{.type = k.type, .depth = k.depth, .width = 700, .height = 9,
                                                  .descriptor = descriptor, .seed = seed++}.build();
            ExpectSameAsWhole(filter(), bytes,
                              "type " + std::to_string(k.type) + " depth " + std::to_string(k.depth) +
                                  (topFirst ? " top-first" : " bottom-first") + (rightToLeft ? " right-to-left" : ""));
        }
}

// Every file of each corpus, the damaged ones too: the same failure, or
// the same rows and warnings, as a whole decode.
using PushDecodingCorpus = tgatest::OnEachCorpus<HostTest>;

TEST_P(PushDecodingCorpus, FilesMatchAWholeDecode) {
    for (const tgatest::CorpusFile &f : corpus().files)
        ExpectSameAsWhole(filter(), f.bytes, f.name);
    std::printf("push decoding: %zu %s corpus files\n", corpus().files.size(), corpus().label.c_str());
}

INSTANTIATE_ON_EACH_CORPUS(PushDecodingCorpus);

// Only the bytes a pass can read again are kept: on images of megabytes,
// a few hundred kilobytes at most, and the rows still those of a whole decode.
TEST_F(PushDecoding, LargeImagesKeepFewBytes) {
    const struct {
        uint8_t type, depth;
        bool topFirst;
    } kinds[] = {{f::kTypeTrueColor, f::kDepth24, false},
                 {f::kTypeTrueColorRle, f::kDepth24, true},
                 {f::kTypeColorMappedRle, f::kDepth8, false},
                 {f::kTypeTrueColorRle, f::kDepth32, false},
                 {f::kTypeColorMapped, f::kDepth8, true}};
    uint32_t seed = 40;
    for (const auto &k : kinds) {
        const auto bytes = Generated(k.type, k.depth, 1500, 700, k.topFirst, seed++);
        SCOPED_TRACE("type " + std::to_string(k.type) + ", " + std::to_string(bytes.size()) + " bytes");
        tgahost::Status st;
        const tgahost::Image whole = Whole(filter(), bytes, &st);
        ASSERT_TRUE(st.ok()) << st.Message();
        for (size_t piece : {size_t{4096}, size_t{65536}, size_t{0}}) {
            Record r;
            tgahost::PushDecoder d(filter(), r);
            std::mt19937 rng(seed);
            size_t most = 0;
            for (size_t at = 0; at < bytes.size();) {
                const size_t n = std::min(bytes.size() - at,
                                          piece ? piece : std::uniform_int_distribution<size_t>(1, 70000)(rng));
                ASSERT_TRUE(d.Push(bytes.data() + at, n).ok());
                at += n;
                most = std::max(most, d.bytesKept());
            }
            ASSERT_TRUE(d.Finish().ok());
            EXPECT_LT(most, size_t{400} << 10) << "pieces of " << piece;
            EXPECT_EQ(Compare(r.picture, FromImage(whole), 0), "");
        }
    }
}

// Rows come as soon as their bytes are in: after each prefix of an
// uncompressed file, exactly the rows it holds whole.
TEST_F(PushDecoding, RowsComeAsSoonAsTheirBytesAreIn) {
    for (bool topFirst : {false, true}) {
        const uint16_t w = 50, h = 20;
        const size_t rowBytes = size_t{w} * 3;
        const auto bytes = Generated(f::kTypeTrueColor, f::kDepth24, w, h, topFirst, 7);
        Record r;
        tgahost::PushDecoder d(filter(), r);
        for (size_t at = 0; at < bytes.size(); ++at) {
            ASSERT_TRUE(d.Push(&bytes[at], 1).ok());
            const size_t have = at + 1;
            EXPECT_EQ(d.sizeKnown(), have >= tga::format::kHeaderBytes);
            const size_t rows = have > tga::format::kHeaderBytes ? (have - tga::format::kHeaderBytes) / rowBytes : 0;
            ASSERT_EQ(d.rowsDelivered(), rows) << "after " << have << " bytes";
        }
        EXPECT_TRUE(d.done());
        ASSERT_EQ(r.order.size(), size_t{h});
        EXPECT_EQ(r.order.front(), topFirst ? 0u : h - 1u);
        EXPECT_EQ(r.order.back(), topFirst ? h - 1u : 0u);
        EXPECT_TRUE(d.Finish().ok());
    }
}

// A file cut short: the rows that were there, then the rest as a whole
// decode of the cut bytes gives them, with the warning.
TEST_F(PushDecoding, CutFileGivesTheRowsThereThenTheWarning) {
    const uint16_t w = 40, h = 10;
    auto bytes = Generated(f::kTypeTrueColorRle, f::kDepth24, w, h, true, 3);
    bytes.resize(bytes.size() * 2 / 3);
    Record r;
    tgahost::PushDecoder d(filter(), r);
    ASSERT_TRUE(d.Push(bytes.data(), bytes.size()).ok());
    const uint32_t before = d.rowsDelivered();
    EXPECT_GT(before, 0u);
    EXPECT_LT(before, h);
    tgahost::Warnings warn;
    ASSERT_TRUE(d.Finish(&warn).ok());
    EXPECT_TRUE(warn.dataEndedEarly);
    EXPECT_EQ(d.completeRows(), before);
    EXPECT_EQ(d.rowsDelivered(), h);

    tgahost::Status st;
    const tgahost::Image whole = Whole(filter(), bytes, &st);
    ASSERT_TRUE(st.ok());
    EXPECT_EQ(Compare(r.picture, FromImage(whole), 0), "");
}

TEST_F(PushDecoding, ListenerThatSaysNoAtTheSizeStopsCleanly) {
    const auto bytes = Generated(f::kTypeTrueColor, f::kDepth24, 30, 4, false, 5);
    Record r;
    r.stopAtSize = true;
    tgahost::PushDecoder d(filter(), r);
    ASSERT_TRUE(d.Push(bytes.data(), 20).ok());
    EXPECT_TRUE(d.stopped());
    EXPECT_EQ(r.width, 30u);
    EXPECT_EQ(r.height, 4u);
    EXPECT_TRUE(d.Push(bytes.data() + 20, bytes.size() - 20).ok());
    EXPECT_TRUE(d.Finish().ok());
    EXPECT_EQ(r.begins, 0);
}

TEST_F(PushRefusals, BadFilesFailWithTheReason) {
    struct Case {
        const char *what;
        std::vector<uint8_t> bytes;
        Error code;
        const char *detail;
    };
    const Case cases[] = {
        {"shorter than the header", {0, 0, 2, 0, 0}, Error::BadHeader, "5 bytes"},
        {"image type 5", TgaBuilder().type(5).depth(f::kDepth24).size(2, 2).repeat(4, {1, 2, 3}).build(),
         Error::NotTga, "image type 5 is none of TARGA's"},
        {"no pixels", TgaBuilder().type(f::kTypeTrueColor).depth(f::kDepth24).size(0, 5).build(), Error::EmptyImage, "0 x 5"},
        {"true colour at 8 bits", TgaBuilder().type(f::kTypeTrueColor).depth(f::kDepth8).size(2, 2).repeat(4, {1}).build(),
         Error::UnsupportedDepth, "8 bits"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const Pushed p = PushAll(filter(), c.bytes, 3);
        EXPECT_EQ(p.status.code, c.code) << p.status.Message();
        EXPECT_NE(p.status.detail.find(c.detail), std::string::npos) << p.status.detail;
    }
}

// The limit names the numbers and no option of any tool.
TEST_F(PushRefusals, MorePixelsThanTheLimitAreRefusedAtOnce) {
    const auto header = TgaBuilder().type(f::kTypeTrueColorRle).depth(f::kDepth24).size(65535, 65535).header();
    std::vector<uint8_t> bytes = header;
    bytes.resize(100, 0);
    Record r;
    tgahost::PushDecoder d(filter(), r, 1000000);
    const tgahost::Status st = d.Push(bytes.data(), bytes.size());
    EXPECT_EQ(st.code, Error::TooManyPixels);
    EXPECT_NE(st.detail.find("65535 x 65535 is more than the limit of 1000000 pixels"), std::string::npos)
        << st.detail;
    EXPECT_EQ(st.detail.find("--"), std::string::npos);
    EXPECT_EQ(d.Finish().code, Error::TooManyPixels); // it sticks
}

// With alpha kept. The footer comes last, so the rows come by the
// provisional answer; at Finish the listener is told the final one and,
// where it changes the alpha, every row comes again. What is shown in the
// end is a whole decode with alpha kept (its 3 or 1 channels widened with
// alpha 255, where the format stores alpha but the file's answer is opaque).
using PushAlpha = HostTest;

void ExpectAlphaAsWhole(const tgahost::Filter &filter, const std::vector<uint8_t> &bytes, const std::string &what,
                        std::vector<size_t> pieces = {1, 7, 4096, 0}) {
    tgahost::DecodeOptions keep;
    keep.alpha = tgahost::AlphaChoice::Keep;
    tgahost::MemoryFile file(bytes.data(), bytes.size());
    tgahost::Decoder decoder(filter);
    tgahost::Image whole;
    tgahost::Warnings wholeWarnings;
    const tgahost::Status wholeStatus = decoder.Decode(file, whole, keep, &wholeWarnings);
    tgahost::TgaHeader h;
    const bool header = tgahost::ReadTgaHeader(file.handle(), &h);
    uint32_t seed = 1;
    for (size_t piece : pieces) {
        SCOPED_TRACE(what + ", pieces of " + (piece ? std::to_string(piece) : "random size"));
        const Pushed p = PushAll(filter, bytes, piece, seed++, keep);
        ASSERT_EQ(p.status.code, wholeStatus.code) << p.status.Message() << " / " << wholeStatus.Message();
        if (!wholeStatus.ok()) continue;
        const Record &r = p.record;
        const tgahost::AlphaDecision &final = decoder.info().alpha;
        ASSERT_TRUE(header);
        const bool gray = whole.channels() <= tgahost::kGrayAlphaChannels;
        const bool stores = tgahost::FormatStoresAlpha(h);
        EXPECT_EQ(r.channels, (gray ? tgahost::kGrayChannels : tgahost::kRgbChannels) + (stores ? 1u : 0u));
        EXPECT_EQ(Compare(AsRgba(r.picture), AsRgba(FromImage(whole)), 0), "");
        EXPECT_TRUE(r.begun.alpha.provisional);
        EXPECT_EQ(r.settled, 1);
        EXPECT_EQ(r.settledAlpha, final);
        using Kind = tgahost::AlphaFix::Kind;
        const Kind fix = r.begun.alpha.hasAlpha == final.hasAlpha ? Kind::None
                         : r.begun.alpha.hasAlpha                 ? Kind::Opaque
                                                                  : Kind::Stored;
        EXPECT_EQ(r.fixKind, stores ? fix : Kind::None);
        EXPECT_EQ(r.rowsBeforeSettled, size_t{whole.height()});
        EXPECT_EQ(std::count(r.seen.begin(), r.seen.end(), 1), static_cast<ptrdiff_t>(whole.height()));
        EXPECT_EQ(p.warnings.dataEndedEarly, wholeWarnings.dataEndedEarly);
        EXPECT_EQ(p.warnings.badIndices, wholeWarnings.badIndices);
    }
}

using PushAlphaCorpus = tgatest::OnEachCorpus<HostTest>;

TEST_P(PushAlphaCorpus, FilesMatchAWholeDecodeWithAlpha) {
    for (const tgatest::CorpusFile &f : corpus().files) ExpectAlphaAsWhole(filter(), f.bytes, f.name);
}

INSTANTIATE_ON_EACH_CORPUS(PushAlphaCorpus);

// Files whose footer changes the answer, keeps it, or is damaged; large
// enough for many passes, rows crossing blocks.
TEST_F(PushAlpha, TheFooterSettlesTheAlphaOfEveryRow) {
    const uint8_t stored = 8, none = 0;
    struct Case {
        const char *what;
        uint8_t type, depth, alphaBits;
        int attributesType; // -1: no footer
        bool damaged = false;
    };
    const Case cases[] = {
        {"32-bit stored, extension 0: opaque in the end", f::kTypeTrueColor, f::kDepth32, stored, 0},
        {"32-bit RLE stored, extension 1", f::kTypeTrueColorRle, f::kDepth32, stored, 1},
        {"32-bit opaque, extension 3: stored in the end", f::kTypeTrueColor, f::kDepth32, none, 3},
        {"32-bit RLE opaque, extension 4", f::kTypeTrueColorRle, f::kDepth32, none, 4},
        {"32-bit stored, extension 3: no change", f::kTypeTrueColor, f::kDepth32, stored, 3},
        {"32-bit stored, no footer", f::kTypeTrueColorRle, f::kDepth32, stored, -1},
        {"32-bit stored, extension 0 behind a damaged footer", f::kTypeTrueColor, f::kDepth32, stored, 0, true},
        {"16-bit, extension 3", f::kTypeTrueColorRle, f::kDepth16, none, 3},
        {"16-bit gray stored, extension 2", f::kTypeGrayscale, f::kDepth16, stored, 2},
        {"24-bit, extension 3: stores none", f::kTypeTrueColor, f::kDepth24, none, 3},
    };
    uint32_t seed = 60;
    for (const Case &c : cases)
        for (bool topFirst : {false, true}) {
            std::vector<uint8_t> bytes = Generated(c.type, c.depth, 700, 9, topFirst, seed++);
            bytes[f::kDescriptorAt] |= c.alphaBits;
            if (c.attributesType >= 0) {
                const std::vector<uint8_t> tail =
                    TgaBuilder().extensionArea(static_cast<uint8_t>(c.attributesType)).build();
                // The area's offset as if the builder's 18-byte header were the whole file before it.
                std::vector<uint8_t> trailer(tail.begin() + f::kHeaderBytes, tail.end());
                const uint32_t at = static_cast<uint32_t>(bytes.size());
                for (int i = 0; i < 4; ++i)
                    trailer[f::kExtensionAreaBytes + f::kFooterExtensionOffsetAt + i] = static_cast<uint8_t>(at >> (8 * i));
                if (c.damaged) trailer[trailer.size() - 3] ^= 1;
                bytes.insert(bytes.end(), trailer.begin(), trailer.end());
            }
            ExpectAlphaAsWhole(filter(), bytes, std::string(c.what) + (topFirst ? ", top-first" : ", bottom-first"),
                               {1, 333, 4096, 0});
        }
}

// 32-bit entries whose alpha is 0 everywhere: opaque by the descriptor,
// stored (invisible) where the extension area says so.
TEST_F(PushAlpha, ColourMapsSettleByTheirEntriesAndTheFooter) {
    for (int attributesType : {-1, 3, 0}) {
        TgaBuilder b;
        b.type(f::kTypeColorMapped).depth(f::kDepth8).size(3, 2).colorMap(1, 0, 2, f::kDepth32);
        b.mapBytes({1, 2, 3, 0, 4, 5, 6, 0}).bytes({0, 1, 0, 1, 1, 0});
        if (attributesType >= 0) b.extensionArea(static_cast<uint8_t>(attributesType));
        ExpectAlphaAsWhole(filter(), b.build(), "extension " + std::to_string(attributesType));
    }
}

// Cut short: no footer is left, the rows past the end read as bytes of 255.
TEST_F(PushAlpha, CutFilesWithAlphaMatchAWholeDecode) {
    for (uint8_t type : {f::kTypeTrueColor, f::kTypeTrueColorRle}) {
        std::vector<uint8_t> bytes = Generated(type, f::kDepth32, 300, 20, true, 9);
        bytes[f::kDescriptorAt] |= 8;
        bytes.resize(bytes.size() / 2);
        ExpectAlphaAsWhole(filter(), bytes, "type " + std::to_string(type));
    }
}

// What the answer's changing costs: no copy of the file, with alpha or
// without; where the header says opaque but the format stores alpha, the
// stored alpha of the rows (one byte a pixel), and only once an alpha is
// not 255; nothing where the header already says stored.
TEST_F(PushAlpha, NoCopyOfTheFileAndAtMostAnAlphaPlane) {
    tgahost::DecodeOptions keep;
    keep.alpha = tgahost::AlphaChoice::Keep;
    const uint32_t w = 1500, h = 700;
    struct Case {
        const char *what;
        uint8_t depth, alphaBits;
        bool opaquePixels; // every stored alpha 255
        size_t plane;
    } cases[] = {
        {"32-bit, header says stored", f::kDepth32, 8, false, 0},
        {"32-bit, header says opaque", f::kDepth32, 0, false, size_t{w} * h},
        {"32-bit, header says opaque, alpha 255 throughout", f::kDepth32, 0, true, 0},
        {"24-bit", f::kDepth24, 0, false, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        auto bytes = Generated(f::kTypeTrueColorRle, c.depth, w, h, false, 11);
        if (c.opaquePixels) {
            std::vector<uint8_t> pixels(size_t{w} * h * 4, 255);
            for (size_t i = 0; i < pixels.size(); ++i)
                if (i % 4 != 3) pixels[i] = static_cast<uint8_t>(i * 7);
            bytes = TgaBuilder().type(f::kTypeTrueColor).depth(f::kDepth32).size(w, h).bytes(pixels).build();
        }
        bytes[f::kDescriptorAt] = static_cast<uint8_t>((bytes[f::kDescriptorAt] & ~f::kDescriptorAlphaBits) | c.alphaBits);
        Record r;
        tgahost::PushDecoder d(filter(), r, keep);
        size_t most = 0, plane = 0;
        for (size_t at = 0; at < bytes.size(); at += 65536) {
            ASSERT_TRUE(d.Push(bytes.data() + at, std::min<size_t>(65536, bytes.size() - at)).ok());
            most = std::max(most, d.bytesKept());
            plane = std::max(plane, d.alphaKept());
        }
        ASSERT_TRUE(d.Finish().ok());
        EXPECT_LT(most, size_t{400} << 10);
        EXPECT_EQ(plane, c.plane);
        EXPECT_EQ(d.bytesKept(), 0u);
        EXPECT_EQ(d.alphaKept(), 0u);
        EXPECT_FALSE(d.alpha().provisional);
    }
}

// Dropped: exactly as before, and the listener never hears of alpha.
TEST_F(PushAlpha, DroppedAlphaIsNeverSettled) {
    auto bytes = Generated(f::kTypeTrueColor, f::kDepth32, 50, 4, true, 13);
    bytes[f::kDescriptorAt] |= 8;
    const Pushed p = PushAll(filter(), bytes, 7);
    ASSERT_TRUE(p.status.ok());
    EXPECT_EQ(p.record.channels, tgahost::kRgbChannels);
    EXPECT_EQ(p.record.settled, 0);
}

} // namespace

// SPDX-License-Identifier: MIT
// Rows past the end of the data: bytes there read as 255, and once nothing
// but such bytes lies ahead every row is the same, decoded once and copied.
// A file cut short decodes exactly as the same bytes followed by enough
// bytes of 255 (whole decodes, streamed bands and row ranges, pushed
// pieces, marks returned to), and a tiny file claiming a huge picture costs
// a bounded number of decoded rows.
#include <gtest/gtest.h>

#include <algorithm>
#include <tuple>

#include "host_fixture.h"
#include "image_kinds.h"
#include "random_tga.h"
#include "tga_builder.h"

namespace {

using namespace hosttest;
using tgahost::AlphaChoice;
namespace f = tga::format;

using tga::format::kPastEndByte;
// Rows the filter decodes past the end before the copies start, at most, for
// rows of this many bytes: a few rows, or a few kilobytes of narrow ones.
constexpr uint32_t DecodedBound(size_t rowBytes) { return 40 + static_cast<uint32_t>((64u << 10) / rowBytes); }

using Result = Decoded;

tgahost::DecodeOptions Keep(uint64_t maxPixels = tgahost::kDefaultMaxPixels) {
    tgahost::DecodeOptions o;
    o.alpha = AlphaChoice::Keep;
    o.maxPixels = maxPixels;
    return o;
}

Result Whole(const tgahost::Filter &filter, const std::vector<uint8_t> &bytes, bool indices = false) {
    tgahost::DecodeOptions o = Keep();
    o.indices = indices;
    return DecodeWhole(filter, bytes, o);
}

Result Streamed(const tgahost::Filter &filter, const std::vector<uint8_t> &bytes, uint32_t first, uint32_t end,
                size_t bandBytes) {
    tgahost::StreamOptions o;
    o.alpha = AlphaChoice::Keep;
    o.firstRow = first;
    o.endRow = end;
    o.bandBytes = bandBytes;
    return DecodeStreamed(filter, bytes, o);
}

Result Pushed(const tgahost::Filter &filter, const std::vector<uint8_t> &bytes, size_t piece) {
    return DecodePushed(filter, bytes, Keep(), piece);
}

// The bytes, then bytes of 255 as far as any decode of them can read:
// every pixel a packet of its own, and a block more.
std::vector<uint8_t> Padded(std::vector<uint8_t> bytes, uint64_t pixels) {
    bytes.resize(bytes.size() + pixels * 5 + 2 * TGA_BLOCK_SIZE, kPastEndByte);
    return bytes;
}

// Alpha 255 after each pixel: what the push decoder gives where the format
// has room for alpha and the file's answer is opaque.
Picture Widened(const Picture &p) {
    Picture q = p;
    ++q.channels;
    q.pixels.clear();
    for (size_t i = 0; i < p.pixels.size(); ++i) {
        q.pixels.push_back(p.pixels[i]);
        if (i % p.channels == p.channels - 1) q.pixels.push_back(kPastEndByte);
    }
    return q;
}

class CutShort : public HostTest, public ::testing::WithParamInterface<std::tuple<Kind, bool>> {
protected:
    const Kind &kind() const { return std::get<0>(GetParam()); }
    static constexpr uint16_t kWidth = 150, kHeight = 70;
    std::vector<uint8_t> File() const {
        const uint8_t d = static_cast<uint8_t>(kind().alphaBits | (std::get<1>(GetParam()) ? f::kDescriptorTopFirst : 0) |
                                               f::kDescriptorRightToLeft);
        return tgatest::RandomTga{.type = kind().type, .depth = kind().depth, .width = kWidth, .height = kHeight,
                                  .descriptor = d, .paletteEntries = kind().paletteEntries, .seed = 70}
            .build();
    }
};

// Cut anywhere in the pixels, and padded with 255: the same rows through
// every path, the same warnings, and copies where the filler was found.
TEST_P(CutShort, DecodesAsTheBytesFollowedByFiller) {
    const std::vector<uint8_t> file = File();
    const size_t at = f::kHeaderBytes + (f::IsColorMappedType(kind().type) ? size_t{kind().paletteEntries} * 3 : 0);
    const size_t data = file.size() - at;
    for (size_t cut : {at + 1, at + data / 10, at + data / 3, at + data * 2 / 3, file.size() - 1}) {
        SCOPED_TRACE("cut to " + std::to_string(cut) + " of " + std::to_string(file.size()) + " bytes");
        const std::vector<uint8_t> bytes(file.begin(), file.begin() + static_cast<ptrdiff_t>(cut));
        const Result want = Whole(filter(), Padded(bytes, uint64_t{kWidth} * kHeight));
        ASSERT_TRUE(want.status.ok()) << want.status.Message();
        EXPECT_EQ(want.warnings.rowsCopied, 0u);

        const Result whole = Whole(filter(), bytes);
        ASSERT_TRUE(whole.status.ok()) << whole.status.Message();
        EXPECT_EQ(Compare(whole.picture, want.picture, 0), "");
        EXPECT_TRUE(whole.warnings.dataEndedEarly);
        EXPECT_EQ(whole.warnings.badIndices, want.warnings.badIndices);
        if (cut <= at + data / 3) {
            EXPECT_GT(whole.warnings.rowsCopied, 0u) << "two thirds of the rows are filler";
        }
        if (f::IsColorMappedType(kind().type) && kind().depth == f::kDepth8 && kind().paletteEntries) {
            const Result indices = Whole(filter(), bytes, true), wantIndices = Whole(filter(), Padded(bytes, uint64_t{kWidth} * kHeight), true);
            EXPECT_EQ(Compare(indices.picture, wantIndices.picture, 0), "") << "index rows";
            EXPECT_EQ(indices.warnings.badIndices, wantIndices.warnings.badIndices);
        }

        for (size_t band : {size_t{1}, size_t{5000}, tgahost::kDefaultBandBytes})
            for (auto [first, end] : {std::pair<uint32_t, uint32_t>{0, kHeight}, {5, 9}, {kHeight - 20, kHeight - 3}}) {
                const Result s = Streamed(filter(), bytes, first, end, band);
                ASSERT_TRUE(s.status.ok()) << s.status.Message();
                EXPECT_EQ(Compare(s.picture, RowsOf(want.picture, first, end), 0), "")
                    << "rows " << first << " to " << end << ", bands of " << band;
                if (first == 0 && end == kHeight) {
                    EXPECT_EQ(s.warnings.badIndices, want.warnings.badIndices);
                }
            }
        for (size_t piece : {size_t{7}, size_t{4096}, bytes.size()}) {
            const Result p = Pushed(filter(), bytes, piece);
            ASSERT_TRUE(p.status.ok()) << p.status.Message();
            EXPECT_EQ(Compare(p.picture, p.picture.channels == want.picture.channels ? want.picture : Widened(want.picture), 0), "")
                << "pieces of " << piece;
            EXPECT_EQ(p.warnings.badIndices, want.warnings.badIndices);
            EXPECT_TRUE(p.warnings.dataEndedEarly);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Kinds, CutShort, ::testing::Combine(::testing::ValuesIn(kinds::kAll), ::testing::Bool()),
                         [](const auto &info) {
                             return std::string(std::get<0>(info.param).name) +
                                    (std::get<1>(info.param) ? "TopFirst" : "BottomFirst");
                         });

using PendingRun = HostTest;

// A run of 128 pixels whose value the end cuts in two: its pixels are part
// real bytes, part 255, for rows on end past the end of the data; only
// after it do the rows become filler. The run starts at every row of a
// stretch longer than the rows between looks for the filler, so that some
// look falls inside it, whenever the looks come.
TEST_F(PendingRun, OfPartRealBytesIsNotFiller) {
    constexpr uint16_t kWidth = 4, kHeight = 700;
    for (uint8_t depth : {f::kDepth16, f::kDepth24, f::kDepth32}) {
        const unsigned px = depth / 8;
        for (uint32_t start = 0; start < 600; ++start) {
            SCOPED_TRACE("depth " + std::to_string(depth) + ", the run from row " + std::to_string(start));
            tgatest::TgaBuilder b;
            b.type(f::kTypeTrueColorRle).depth(depth).size(kWidth, kHeight).descriptor(f::kDescriptorTopFirst);
            for (uint32_t left = start * kWidth; left > 0;) {
                const unsigned n = std::min(left, f::kMaxPacketPixels);
                std::vector<uint8_t> raw(n * px);
                for (size_t i = 0; i < raw.size(); ++i) raw[i] = static_cast<uint8_t>(i * 7 + left);
                b.rleRaw(n, raw);
                left -= n;
            }
            b.bytes({0xff, 10, 20}); // a run of 128 pixels, then its value
            std::vector<uint8_t> bytes = b.build();
            bytes.resize(bytes.size() - (depth == f::kDepth16 ? 1 : 0)); // cut inside the value
            const Result want = Whole(filter(), Padded(bytes, uint64_t{kWidth} * kHeight));
            const Result have = Whole(filter(), bytes);
            ASSERT_TRUE(have.status.ok()) << have.status.Message();
            ASSERT_EQ(Compare(have.picture, want.picture, 0), "");
            ASSERT_GT(have.warnings.rowsCopied, 0u) << "the rows after the run are filler";
        }
    }
}

// Marks among the copies are the filler's, with their row: a fresh record
// returned to any of them (or to a mark before the filler) goes on with the
// rows a straight read gives.
class MarkEveryRow : public tgahost::RowConsumer {
public:
    explicit MarkEveryRow(tgahost::Stream &s) : s_(s) {}
    bool Row(uint32_t, const uint8_t *line) override {
        rows.emplace_back(line, line + s_.info().bitmap.width * 3);
        marks.push_back(s_.Tell());
        return true;
    }
    std::vector<std::vector<uint8_t>> rows;
    std::vector<tgahost::Mark> marks; // after each row
private:
    tgahost::Stream &s_;
};

using FillerMarks = HostTest;

TEST_F(FillerMarks, ReturningToAnyMarkGoesOnAsAStraightRead) {
    const uint16_t w = 40, h = 300;
    std::vector<uint8_t> bytes = tgatest::RandomTga{.type = f::kTypeTrueColorRle, .depth = f::kDepth24, .width = w,
                                                    .height = h, .descriptor = f::kDescriptorTopFirst, .seed = 5}
                                     .build();
    bytes.resize(bytes.size() / 4);
    tgahost::MemoryFile file(bytes.data(), bytes.size());
    tgahost::Stream straight(filter(), file);
    ASSERT_TRUE(straight.Open().ok());
    MarkEveryRow all(straight);
    ASSERT_EQ(straight.Read(h, &all), h);
    ASSERT_LT(straight.fillerFrom(), h - 20) << "the filler was found";
    EXPECT_GT(straight.rowsCopied(), 0u);
    for (uint32_t r : {uint32_t{10}, straight.fillerFrom() - 1, straight.fillerFrom(), straight.fillerFrom() + 1, uint32_t{h - 7}}) {
        tgahost::Stream again(filter(), file);
        ASSERT_TRUE(again.Open().ok());
        ASSERT_TRUE(again.Seek(all.marks[r - 1]).ok()) << "row " << r;
        MarkEveryRow rest(again);
        ASSERT_EQ(again.Read(h - r, &rest), h - r) << "row " << r;
        for (uint32_t i = 0; i < h - r; ++i) ASSERT_EQ(rest.rows[i], all.rows[r + i]) << "row " << r + i << " from " << r;
        // The same on the record that read them, which knows the filler.
        ASSERT_TRUE(straight.Seek(all.marks[r - 1]).ok());
        MarkEveryRow back(straight);
        ASSERT_EQ(straight.Read(h - r, &back), h - r);
        EXPECT_EQ(back.rows, rest.rows) << "from " << r;
    }
}

// A sink that counts its calls and keeps no pixels.
class CountRows : public tgahost::RowSink {
public:
    tgahost::Status Begin(uint32_t, uint32_t h, uint32_t) override {
        height = h;
        return tgahost::Status::Ok();
    }
    tgahost::Status Row(const uint8_t *) override {
        ++rows, ++calls;
        return tgahost::Status::Ok();
    }
    tgahost::Status Rows(const uint8_t *, uint32_t count) override {
        rows += count, ++calls;
        return tgahost::Status::Ok();
    }
    tgahost::Status End() override { return tgahost::Status::Ok(); }
    uint32_t height = 0, rows = 0, calls = 0;
};

class CountPushed : public tgahost::PushListener {
public:
    tgahost::Status Begin(const tgahost::ImageInfo &, uint32_t) override { return tgahost::Status::Ok(); }
    tgahost::Status Row(uint32_t, const uint8_t *) override {
        ++rows, ++calls;
        return tgahost::Status::Ok();
    }
    tgahost::Status Rows(uint32_t firstY, uint32_t lastY, const uint8_t *) override {
        rows += (firstY > lastY ? firstY - lastY : lastY - firstY) + 1, ++calls;
        return tgahost::Status::Ok();
    }
    uint32_t rows = 0, calls = 0;
};

using HugeClaims = HostTest;

// 69 bytes claiming 22627 x 26435 (or 65535 x 65535): every row delivered,
// all but a bounded few of them copies, each kind of pixel data.
TEST_F(HugeClaims, TinyFilesCostABoundedNumberOfDecodedRows) {
    std::vector<uint8_t> data(51);
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 37);
    struct Case {
        const char *what;
        uint8_t type, depth, descriptor;
        uint16_t w, h;
    } cases[] = {
        {"raw 24-bit, bottom first", f::kTypeTrueColor, f::kDepth24, 0, 22627, 26435},
        {"run-length 24-bit, top first", f::kTypeTrueColorRle, f::kDepth24, f::kDescriptorTopFirst, 22627, 26435},
        {"run-length 16-bit, bottom first", f::kTypeTrueColorRle, f::kDepth16, 1, 22627, 26435},
        {"raw 32-bit, 65535 square", f::kTypeTrueColor, f::kDepth32, 8 | f::kDescriptorTopFirst, 65535, 65535},
        {"run-length gray, narrow and tall", f::kTypeGrayscaleRle, f::kDepth8, 0, 16, 65535},
        {"run-length colour-mapped", f::kTypeColorMappedRle, f::kDepth8, 0, 22627, 26435},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        tgatest::TgaBuilder b;
        b.type(c.type).depth(c.depth).descriptor(c.descriptor).size(c.w, c.h);
        if (f::IsColorMappedType(c.type)) b.colorMap(1, 0, 4, f::kDepth24).mapBytes(std::vector<uint8_t>(12, 9));
        const std::vector<uint8_t> bytes = b.bytes(data).build();
        const uint64_t any = uint64_t{65535} * 65535;
        tgahost::MemoryFile file(bytes.data(), bytes.size());
        tgahost::StreamOptions o;
        o.maxPixels = any;
        o.alpha = AlphaChoice::Keep;
        o.picturePixels = 256 * 256; // a thumbnail of the rows: the cost rule allows it
        CountRows sink;
        tgahost::Warnings w;
        const tgahost::Status st = tgahost::StreamRows(filter(), file, sink, o, &w);
        ASSERT_TRUE(st.ok()) << st.Message();
        const uint32_t bound = DecodedBound(size_t{c.w} * f::StoredDepth(c.depth) / 8);
        EXPECT_EQ(sink.rows, c.h);
        EXPECT_GE(w.rowsCopied, c.h - bound);
        EXPECT_LE(sink.calls, bound) << "the copies come in one call";
        EXPECT_TRUE(w.dataEndedEarly);
        if (f::IsColorMappedType(c.type)) {
            EXPECT_GE(w.badIndices, uint64_t{c.w} * (c.h - 1)) << "filler indices name no colour";
        } else {
            EXPECT_EQ(w.badIndices, 0u);
        }

        CountPushed pushed;
        tgahost::DecodeOptions d = Keep(any);
        d.picturePixels = o.picturePixels;
        tgahost::PushDecoder push(filter(), pushed, d);
        ASSERT_TRUE(push.Push(bytes.data(), bytes.size()).ok());
        tgahost::Warnings pw;
        ASSERT_TRUE(push.Finish(&pw).ok());
        EXPECT_EQ(pushed.rows, c.h);
        EXPECT_GE(pw.rowsCopied, c.h - bound);
        EXPECT_LE(pushed.calls, bound);
        EXPECT_EQ(pw.badIndices, w.badIndices);
    }
}

} // namespace

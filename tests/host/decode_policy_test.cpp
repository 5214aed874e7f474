// SPDX-License-Identifier: MIT
// What tgahost decides for every host, by each way of decoding (whole,
// streamed, pushed): the decode-cost rule, the output layouts, read errors
// named as such.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

#include "host_fixture.h"
#include "tga_builder.h"

namespace {

using namespace hosttest;
using tgahost::Error;
using tgatest::TgaBuilder;
namespace f = tga::format;

using CostRule = HostTest;
using Layouts = HostTest;
using ReadErrors = HostTest;

// Rows counted, none kept: a picture that is allowed may be large.
class CountRows : public tgahost::RowSink {
public:
    tgahost::Status Begin(uint32_t, uint32_t, uint32_t) override { return tgahost::Status::Ok(); }
    tgahost::Status Row(const uint8_t *) override { return ++rows, tgahost::Status::Ok(); }
    tgahost::Status Rows(const uint8_t *, uint32_t n) override { return rows += n, tgahost::Status::Ok(); }
    tgahost::Status End() override { return tgahost::Status::Ok(); }
    uint64_t rows = 0;
};

class CountPushed : public tgahost::PushListener {
public:
    tgahost::Status Begin(const tgahost::ImageInfo &, uint32_t) override { return ++begun, tgahost::Status::Ok(); }
    tgahost::Status Row(uint32_t, const uint8_t *) override { return ++rows, tgahost::Status::Ok(); }
    tgahost::Status Rows(uint32_t a, uint32_t b, const uint8_t *) override {
        // Both ends belong to the band and either may be the larger, as rows can arrive bottom
        // first: 0 to 9 and 9 to 0 both count 10. The smaller is taken from the larger because the
        // unsigned difference would otherwise wrap.
        rows += (a <= b ? b - a : a - b) + 1;
        return tgahost::Status::Ok();
    }
    int begun = 0;
    uint64_t rows = 0;
};

// A header and `data` bytes of pixels (0x11 each: run-length packets of 18
// pixels, never a run of filler).
std::vector<uint8_t> Claim(uint8_t type, uint8_t depth, uint16_t w, uint16_t h, size_t data) {
    // The header states w x h whatever data holds, which is how a file of 118 bytes can claim
    // 10000 x 10000. In a run-length file 0x11 has its top bit clear, so it opens a raw packet of
    // 17 + 1 pixels.
    return TgaBuilder().type(type).depth(depth).size(w, h).topFirst().bytes(std::vector<uint8_t>(data, 0x11)).build();
}

// A picture over 256 MiB is made only from a file that holds 1/64 of the
// least bytes its pixels take; the same answer whole, streamed and pushed,
// and a push begins no picture before it has seen enough.
TEST_F(CostRule, LargePicturesNeedAShareOfTheirData) {
    constexpr uint64_t kMiB = uint64_t{1} << 20;
    // 300,000,000 bytes, whose 1/64 is 4,687,500.
    const uint64_t rgbLeast = uint64_t{10000} * 10000 * 3;        // 286 MiB as RGB
    // One packet covers at most 128 pixels and takes 4 bytes, its header and one colour: 1,125,000
    // packets, 4,500,000 bytes, of which 1/64 is 70,312 after rounding down.
    const uint64_t rleLeast = (uint64_t{12000} * 12000 / 128) * 4; // run-length 24-bit
    // data counts pixel bytes without the 18-byte header. The rows sit on both sides of each
    // limit: 256 MiB is 268,435,456 bytes, 9459 x 9459 x 3 is 268,418,043 and needs no share, 9460
    // x 9459 x 3 is 268,446,420 and does. Gray of 16384 x 16384 is exactly 256 MiB, which is still
    // allowed.
    struct Case {
        const char *what;
        uint8_t type, depth;
        uint16_t w, h;
        uint64_t data, picturePixels;
        bool made;
    } cases[] = {
        {"286 MiB from 100 bytes", f::kTypeTrueColor, f::kDepth24, 10000, 10000, 100, 0, false},
        {"286 MiB from just under 1/64", f::kTypeTrueColor, f::kDepth24, 10000, 10000, rgbLeast / 64 - 1, 0, false},
        {"286 MiB from 1/64", f::kTypeTrueColor, f::kDepth24, 10000, 10000, rgbLeast / 64, 0, true},
        {"the same as a thumbnail", f::kTypeTrueColor, f::kDepth24, 10000, 10000, 100, 256 * 256, true},
        {"just under 256 MiB of RGB: made of filler", f::kTypeTrueColor, f::kDepth24, 9459, 9459, 100, 0, true},
        {"a column more", f::kTypeTrueColor, f::kDepth24, 9460, 9459, 100, 0, false},
        {"gray: a byte a pixel", f::kTypeGrayscale, f::kDepth8, 16384, 16384, 100, 0, true},
        {"run-length from under 1/64 of its least", f::kTypeTrueColorRle, f::kDepth24, 12000, 12000, rleLeast / 64 - 1, 0, false},
        {"run-length from 1/64 of its least", f::kTypeTrueColorRle, f::kDepth24, 12000, 12000, rleLeast / 64, 0, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<uint8_t> bytes = Claim(c.type, c.depth, c.w, c.h, c.data);
        tgahost::StreamOptions so;
        // The cost is judged by the picture asked for, not by the header's size: 256 x 256 asked
        // of the 10000 x 10000 file passes with 100 bytes.
        so.picturePixels = c.picturePixels;
        tgahost::MemoryFile file(bytes.data(), bytes.size());
        CountRows sink;
        const tgahost::Status streamed = tgahost::StreamRows(filter(), file, sink, so);
        tgahost::DecodeOptions o;
        o.picturePixels = c.picturePixels;
        CountPushed pushed;
        tgahost::Status pushedSt;
        {
            tgahost::PushDecoder push(filter(), pushed, o);
            // 64 KiB at a time: the file one byte short of 1/64 comes in 72 pieces, so a picture
            // begun too soon has many chances to show.
            const size_t piece = 1 << 16;
            for (size_t at = 0; at < bytes.size() && pushedSt.ok(); at += piece) {
                const size_t n = std::min(piece, bytes.size() - at);
                pushedSt = push.Push(bytes.data() + at, n);
                // No picture before the file has shown enough for it.
                if (!c.made && pushedSt.ok()) {
                    EXPECT_EQ(pushed.begun, 0) << "at " << at + n;
                }
            }
            // A refusal may come from a push or only at the end; the first failure is kept and
            // Finish is then not called.
            if (pushedSt.ok()) pushedSt = push.Finish();
        }
        if (c.made) {
            EXPECT_TRUE(streamed.ok()) << streamed.Message();
            EXPECT_TRUE(pushedSt.ok()) << pushedSt.Message();
            // The full height is handed over for the thumbnail too: picturePixels changes what is
            // allowed, not how many rows come.
            EXPECT_EQ(sink.rows, c.h);
            EXPECT_EQ(pushed.rows, c.h);
            continue;
        }
        for (const tgahost::Status &st : {streamed, pushedSt}) {
            EXPECT_EQ(st.code, Error::MostlyFiller) << st.Message();
            EXPECT_EQ(st.Message().rfind("too little data for the picture: its " + std::to_string(bytes.size()) +
                                             " bytes hold less than 1/64 of the ", 0), 0u) << st.Message();
        }
        EXPECT_EQ(pushed.begun, 0);
        EXPECT_EQ(sink.rows, 0u);
        // The largest refused picture here, 12000 x 12000 x 3 = 432,000,000 bytes, is below this
        // bound, so each refused row is also decoded whole.
        if (uint64_t{c.w} * c.h * 3 <= 512 * kMiB) { // the whole decode says the same, with nothing made
            tgahost::Image image;
            const tgahost::Status whole = DecodeBytes(bytes, &image);
            EXPECT_EQ(whole.Message(), streamed.Message());
            EXPECT_EQ(image.bytes(), 0u);
        }
    }
}

TEST_F(Layouts, EachFileComesInTheFirstLayoutTheHostTakes) {
    using tgahost::ChannelsFor;
    // The channels a file has, the layouts a host takes, the channels it gets. In the last two
    // rows no layout taken has room for the alpha, so the answer is 4 channels although the mask
    // does not include RGBA.
    struct {
        uint32_t channels, layouts, want;
    } table[] = {
        {1, tgahost::kAnyLayout, 1},          {2, tgahost::kAnyLayout, 2},
        {1, tgahost::kColourLayouts, 3},      {2, tgahost::kColourLayouts, 4},
        {3, tgahost::kColourLayouts, 3},      {1, tgahost::kRgbaLayout, 4},
        {3, tgahost::kRgbaLayout, 4},         {1, tgahost::kGrayAlphaLayout, 2},
        {2, tgahost::kGrayLayout | tgahost::kRgbLayout, 4}, {4, tgahost::kGrayLayout, 4},
    };
    for (const auto &t : table)
        EXPECT_EQ(ChannelsFor(t.channels, t.layouts), t.want) << t.channels << " in " << t.layouts;

    // Gray, gray + alpha and RGB as a host that takes colour, or RGBA alone, gets them.
    const std::vector<uint8_t> gray = TgaBuilder().type(3).depth(8).size(2, 1).topFirst().bytes({10, 200}).build();
    // The low four bits of the descriptor count the alpha bits, here 8, so the data are pairs of
    // gray and alpha: 10 with 0, 200 with 128.
    const std::vector<uint8_t> grayAlpha =
        TgaBuilder().type(3).depth(16).descriptor(8).size(2, 1).topFirst().bytes({10, 0, 200, 128}).build();
    // TARGA stores blue, green, red, so these bytes are the pixel 1, 2, 3.
    const std::vector<uint8_t> rgb = TgaBuilder().type(2).depth(24).size(1, 1).topFirst().bytes({3, 2, 1}).build();
    struct Case {
        const char *what;
        const std::vector<uint8_t> &bytes;
        uint32_t layouts;
        std::vector<uint8_t> want;
    } cases[] = {
        {"gray as colour", gray, tgahost::kColourLayouts, {10, 10, 10, 200, 200, 200}},
        {"gray as RGBA", gray, tgahost::kRgbaLayout, {10, 10, 10, 255, 200, 200, 200, 255}},
        {"gray + alpha as colour", grayAlpha, tgahost::kColourLayouts, {10, 10, 10, 0, 200, 200, 200, 128}},
        {"RGB as RGBA", rgb, tgahost::kRgbaLayout, {1, 2, 3, 255}},
        {"gray as it is", gray, tgahost::kAnyLayout, {10, 200}},
    };
    for (const Case &c : cases) {
        tgahost::DecodeOptions o;
        // Keep hands alpha on as stored; the pixel with alpha 0 must still come with its gray of
        // 10.
        o.alpha = tgahost::AlphaChoice::Keep;
        o.layouts = c.layouts;
        tgahost::StreamOptions so;
        so.alpha = o.alpha;
        so.layouts = o.layouts;
        for (const Decoded &d : {DecodeWhole(filter(), c.bytes, o), DecodeStreamed(filter(), c.bytes, so),
                                 DecodePushed(filter(), c.bytes, o, 7)}) {
            ASSERT_TRUE(d.status.ok()) << c.what << ": " << d.status.Message();
            EXPECT_EQ(d.picture.pixels, c.want) << c.what;
        }
    }
}

// Bytes that fail to read from `failAt` on, as a disk with a bad block does.
class FailingFile : public tgahost::File {
public:
    FailingFile(std::vector<uint8_t> bytes, uint64_t failAt) : bytes_(std::move(bytes)), failAt_(failAt) {}
    uint64_t Size() const override { return bytes_.size(); }

protected:
    int Read(void *dest, uint32_t size, uint32_t *count) override {
        // Each call goes on from done, the bytes already got, and returns how many it adds; -1
        // with errno set reports a failure.
        return ReadUntilEnd(dest, size, count, [this](uint8_t *to, uint32_t want, uint32_t done) -> int64_t {
            const uint64_t at = pos_ + done;
            // The comma sets errno first; the EIO put here is the text the messages below must end
            // with.
            if (at >= failAt_) return errno = EIO, -1;
            // Stops short at failAt_ and at the file's end. With failAt_ 10 a read of 18 from the
            // start gives 10 bytes, and the next attempt, at 10, fails. The inner min keeps the
            // size from wrapping below zero when at lies past the end, which gives 0 bytes.
            const uint64_t n = std::min<uint64_t>({want, failAt_ - at, bytes_.size() - std::min<uint64_t>(at, bytes_.size())});
            memcpy(to, bytes_.data() + at, n);
            return static_cast<int64_t>(n);
        });
    }
    int Close() override { return 0; }

private:
    std::vector<uint8_t> bytes_;
    uint64_t failAt_;
};

TEST_F(ReadErrors, AreNamedAsReadErrorsNotAsAFileCutShort) {
    const std::vector<uint8_t> bytes =
        TgaBuilder().type(2).depth(24).size(64, 64).topFirst().bytes(std::vector<uint8_t>(64 * 64 * 3, 7)).build();
    // 10 falls inside the 18-byte header and 5018 inside the 12,288 pixel bytes; only the first
    // message names the header.
    struct {
        const char *what;
        uint64_t failAt;
        std::string message;
    } cases[] = {
        {"in the header", 10, "read error: the header: " + std::string(strerror(EIO))},
        {"in the pixels", 18 + 5000, "read error: " + std::string(strerror(EIO))},
    };
    for (const auto &c : cases) {
        // One file for each way of decoding, since reading moves a file's position.
        FailingFile whole(bytes, c.failAt), streamed(bytes, c.failAt);
        tgahost::Image image;
        const tgahost::Status a = tgahost::Decoder(filter()).Decode(whole, image);
        CountRows sink;
        const tgahost::Status b = tgahost::StreamRows(filter(), streamed, sink);
        for (const tgahost::Status &st : {a, b}) {
            EXPECT_EQ(st.code, Error::ReadFailed) << c.what << ": " << st.Message();
            EXPECT_EQ(st.Message(), c.message) << c.what;
        }
    }
}

} // namespace

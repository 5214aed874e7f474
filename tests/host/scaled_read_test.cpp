// SPDX-License-Identifier: MIT
// Scaled and clipped reads (tgahost/box_scale.h): by every path (a whole
// decode, streamed rows in small bands, bytes pushed in pieces with the
// footer's answer put right), in both row orders, with alpha, each equal to
// the box average of the whole picture written out here apart from tgahost.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "host_fixture.h"
#include "random_tga.h"
#include "tga_builder.h"
#include "tgahost/push_decoder.h"

namespace {

using namespace hosttest;
using tgatest::TgaBuilder;
namespace f = tga::format;

using ScaledReads = HostTest;

// The clip of `whole` (pixels outside the picture 0), then, scaled, each
// output pixel the mean of its box: alpha-weighted colour where there is
// alpha.
Picture Reference(const Picture &whole, const tgahost::ScaledRead &asked) {
    // Resolved fills in what the request leaves at 0 from the picture's own size, so the loops
    // below use the fields of r, not those of asked.
    const tgahost::ScaledRead r = tgahost::Resolved(asked, whole.width, whole.height);
    const uint32_t c = whole.channels;
    // Coordinates count from the clip's corner. They are signed because left and top may be
    // negative; a pixel outside the picture reads 0 in its alpha too, so it adds no weight.
    auto at = [&](int64_t x, int64_t y, uint32_t k) -> uint64_t {
        x += r.left, y += r.top;
        if (x < 0 || y < 0 || x >= whole.width || y >= whole.height) return 0;
        return whole.pixels[(size_t(y) * whole.width + size_t(x)) * c + k];
    };
    // The half-open range of source pixels behind output i. From 301 to 37, output 0 takes [0, 8)
    // and output 36 takes [292, 301), so box sizes differ by one. When growing, the division can
    // give an empty range, and lo + 1 keeps one pixel in it: from 301 to 700, outputs 0, 1 and 2
    // all take pixel 0.
    auto box = [](uint32_t i, uint32_t source, uint32_t out) {
        const uint64_t lo = uint64_t{i} * source / out;
        return std::pair<uint64_t, uint64_t>(lo, std::max(lo + 1, uint64_t{i + 1} * source / out));
    };
    Picture p{r.width, r.height, c, {}, {}};
    // Not scaled: a copy, colour under alpha 0 and all.
    const bool alpha = (c == 2 || c == 4) && r.scales();
    for (uint32_t Y = 0; Y < r.height; ++Y)
        for (uint32_t X = 0; X < r.width; ++X) {
            const auto [y0, y1] = box(Y, r.clipHeight, r.height);
            const auto [x0, x1] = box(X, r.clipWidth, r.width);
            const uint64_t area = (y1 - y0) * (x1 - x0);
            // 64 bits, since one pixel can add 255 * 255 and a box may span the whole picture.
            uint64_t sums[4] = {};
            for (uint64_t y = y0; y < y1; ++y)
                for (uint64_t x = x0; x < x1; ++x) {
                    // The pixel's weight is its alpha, the last channel. The alpha channel itself
                    // is summed unweighted.
                    const uint64_t a = alpha ? at(int64_t(x), int64_t(y), c - 1) : 1;
                    for (uint32_t k = 0; k < c; ++k)
                        sums[k] += alpha && k < c - 1 ? at(int64_t(x), int64_t(y), k) * a : at(int64_t(x), int64_t(y), k);
                }
            for (uint32_t k = 0; k < c; ++k) {
                // Colour is divided by the sum of alphas, alpha by the pixel count. Two pixels of
                // colour 200, alpha 255 and colour 100, alpha 0 give colour 51000 / 255 = 200 and
                // alpha 255 / 2, rounded up to 128.
                const uint64_t total = alpha && k < c - 1 ? sums[c - 1] : area;
                // Adding half the divisor rounds to nearest. A box whose alphas are all 0 has a
                // divisor of 0 and gives colour 0.
                p.pixels.push_back(total ? uint8_t((sums[k] + total / 2) / total) : 0);
            }
        }
    return p;
}

// Rows pushed, made at the size asked, put right as AlphaSettled says.
class Made : public tgahost::PushListener {
public:
    // Set after construction, because the decoder takes this listener in its own constructor.
    // Begin reads the output size through it.
    tgahost::PushDecoder *decoder = nullptr;
    Picture picture;
    tgahost::AlphaFix::Kind fix = tgahost::AlphaFix::Kind::None;
    tgahost::Status Begin(const tgahost::ImageInfo &, uint32_t channels) override {
        picture = Picture{decoder->width(), decoder->height(), channels, {}, {}};
        // Filled with 7 rather than 0, so that a row that never arrives doesn't pass for black or
        // for the empty area outside a clip.
        picture.pixels.assign(size_t{picture.width} * picture.height * channels, 7);
        return tgahost::Status::Ok();
    }
    tgahost::Status Row(uint32_t y, const uint8_t *row) override {
        EXPECT_LT(y, picture.height);
        const size_t stride = size_t{picture.width} * picture.channels;
        // Placed by y, so rows may come in either order, and a row sent again replaces the earlier
        // one.
        std::copy_n(row, stride, picture.pixels.begin() + ptrdiff_t(y * stride));
        return tgahost::Status::Ok();
    }
    // The parameter f hides the namespace alias f in here. The fix is applied to the rows already
    // stored, one at a time, with the channel count Begin was given.
    tgahost::Status AlphaSettled(const tgahost::AlphaDecision &, const tgahost::AlphaFix &f) override {
        fix = f.kind;
        for (uint32_t y = 0; y < picture.height; ++y)
            tgahost::ApplyAlphaFix(f, y, picture.pixels.data() + y * size_t{picture.width} * picture.channels,
                                   picture.channels);
        return tgahost::Status::Ok();
    }
};

Picture Pushed(const tgahost::Filter &filter, const std::vector<uint8_t> &bytes, const tgahost::DecodeOptions &o,
               size_t piece, tgahost::AlphaFix::Kind *fix = nullptr) {
    Made made;
    tgahost::PushDecoder d(filter, made, o);
    // Must come before the first Push, during which Begin may already be called.
    made.decoder = &d;
    tgahost::Status st;
    // Stops at the first failure, which st then holds for the message below. The last piece is
    // whatever remains.
    for (size_t at = 0; at < bytes.size() && st.ok(); at += piece)
        st = d.Push(bytes.data() + at, std::min(piece, bytes.size() - at));
    if (st.ok()) st = d.Finish();
    EXPECT_TRUE(st.ok()) << st.Message();
    // Stays None if AlphaSettled was not called.
    if (fix) *fix = made.fix;
    return made.picture;
}

// A clip or output size of 0 means not asked for. The fit flag keeps its default.
tgahost::ScaledRead Asked(int64_t left, int64_t top, uint32_t cw, uint32_t ch, uint32_t w, uint32_t h) {
    tgahost::ScaledRead r;
    r.left = left, r.top = top, r.clipWidth = cw, r.clipHeight = ch, r.width = w, r.height = h;
    return r;
}

TEST_F(ScaledReads, EveryPathGivesTheBoxAverageOfTheWholePicture) {
    struct Kind {
        const char *what;
        uint8_t type, depth, alphaBits;
    } kinds[] = {
        {"32-bit run-length, alpha", f::kTypeTrueColorRle, f::kDepth32, 8},
        {"32-bit raw, alpha", f::kTypeTrueColor, f::kDepth32, 8},
        {"24-bit", f::kTypeTrueColor, f::kDepth24, 0},
        {"8-bit gray run-length", f::kTypeGrayscaleRle, f::kDepth8, 0},
        {"16-bit gray, alpha", f::kTypeGrayscale, f::kDepth16, 8},
        {"colour-mapped", f::kTypeColorMapped, f::kDepth8, 0},
    };
    // Neither side divides evenly by 37 or 23, which is what makes the boxes of the first request
    // uneven.
    const uint16_t w = 301, h = 203;
    const tgahost::ScaledRead requests[] = {
        Asked(0, 0, 0, 0, 37, 23),        // shrink, uneven boxes
        Asked(0, 0, 0, 0, 1, 1),          // one box
        Asked(0, 0, 0, 0, 700, 450),      // grow
        Asked(0, 0, 0, 0, 301, 20),       // one axis only
        Asked(10, 20, 50, 40, 0, 0),      // clip alone
        Asked(-15, -9, 340, 230, 0, 0),   // clip past every edge
        Asked(250, 150, 100, 100, 33, 7), // clipped then scaled, past two edges
        Asked(-50, -50, 20, 20, 5, 5),    // outside the picture: all 0
    };
    // Counts up with each picture built, so no two combinations share their random content while a
    // rerun repeats them exactly.
    uint32_t seed = 3;
    for (const Kind &k : kinds)
        for (bool topFirst : {false, true}) {
            std::vector<uint8_t> bytes =
                tgatest::RandomTga{.type = k.type, .depth = k.depth, .width = w, .height = h,
                                   .descriptor = uint8_t((topFirst ? f::kDescriptorTopFirst : 0) | k.alphaBits),
                                   .seed = seed++}
                    .build();
            tgahost::DecodeOptions keep;
            keep.alpha = tgahost::AlphaChoice::Keep;
            // The unscaled decode is the input to Reference, so only the clipping and scaling are
            // under test here. Without it there is nothing to compare, hence the ASSERT.
            const Decoded whole = DecodeWhole(filter(), bytes, keep);
            ASSERT_TRUE(whole.status.ok()) << whole.status.Message();
            for (const tgahost::ScaledRead &r : requests) {
                SCOPED_TRACE(std::string(k.what) + (topFirst ? ", top-first" : ", bottom-first") + ", clip " +
                             std::to_string(r.left) + "," + std::to_string(r.top) + " " + std::to_string(r.clipWidth) +
                             "x" + std::to_string(r.clipHeight) + " to " + std::to_string(r.width) + "x" +
                             std::to_string(r.height));
                const Picture want = Reference(whole.picture, r);
                tgahost::DecodeOptions o = keep;
                o.scale = r;
                EXPECT_EQ(Compare(DecodeWhole(filter(), bytes, o).picture, want, 0), "") << "whole";
                tgahost::StreamOptions so;
                so.alpha = keep.alpha;
                so.scale = r;
                // An unscaled row of 301 four-byte pixels takes 1204 bytes, so 5000 bytes hold
                // four of them.
                so.bandBytes = 5000; // many bands
                EXPECT_EQ(Compare(DecodeStreamed(filter(), bytes, so).picture, want, 0), "") << "streamed";
                // 777 is not a multiple of 4 or 2, so pieces also end in the middle of raw 32-bit
                // and 16-bit pixels. Both sides are brought to RGBA because pushed rows may have
                // another channel count than the whole decode.
                EXPECT_EQ(Compare(AsRgba(Pushed(filter(), bytes, o, 777)), AsRgba(want), 0), "") << "pushed";
            }
        }
}

// The footer changes the answer after the rows: pushed scaled rows come
// again in the final form, unscaled ones are put right in place; both end
// as a decode of the whole file, pixel for pixel.
TEST_F(ScaledReads, TheFootersAnswerPutsRightWhatWasPushed) {
    struct Case {
        const char *what;
        uint8_t alphaBits, attributesType;
    } cases[] = {
        {"stored by the header, opaque by the footer", 8, 0},
        {"opaque by the header, stored by the footer", 0, 3},
        {"stored by both", 8, 3},
    };
    std::mt19937 random(5);
    const uint16_t w = 90, h = 70;
    std::vector<uint8_t> pixels(size_t{w} * h * 4);
    for (uint8_t &b : pixels) b = static_cast<uint8_t>(random());
    for (const Case &c : cases)
        for (bool topFirst : {false, true}) {
            SCOPED_TRACE(std::string(c.what) + (topFirst ? ", top-first" : ", bottom-first"));
            const std::vector<uint8_t> bytes =
                TgaBuilder().type(f::kTypeTrueColor).depth(f::kDepth32).size(w, h)
                    .descriptor(uint8_t((topFirst ? f::kDescriptorTopFirst : 0) | c.alphaBits))
                    .bytes(pixels).extensionArea(c.attributesType).build();
            tgahost::DecodeOptions keep;
            keep.alpha = tgahost::AlphaChoice::Keep;
            const Decoded whole = DecodeWhole(filter(), bytes, keep);
            ASSERT_TRUE(whole.status.ok());
            // No request, a scaled one and a clip alone, which take different ways through the fix
            // below.
            for (const tgahost::ScaledRead &r : {tgahost::ScaledRead{}, Asked(0, 0, 0, 0, 31, 17),
                                                 Asked(5, -3, 60, 60, 0, 0)}) {
                tgahost::DecodeOptions o = keep;
                o.scale = r;
                tgahost::AlphaFix::Kind fix;
                // The pixels alone take 25200 bytes, so with pieces of 1000 many rows are out
                // before the footer at the end of the file is seen.
                const Picture pushed = Pushed(filter(), bytes, o, 1000, &fix);
                EXPECT_EQ(Compare(AsRgba(pushed), AsRgba(Reference(whole.picture, r)), 0), "")
                    << "scaled to " << r.width << "x" << r.height;
                // The header means stored when its alpha bits are not 0, the footer when its type
                // is 3. The answer changes where the two disagree: 8 with 0, and 0 with 3, but not
                // 8 with 3.
                const bool changes = c.alphaBits ? c.attributesType != 3 : c.attributesType == 3;
                using K = tgahost::AlphaFix::Kind;
                // Rows come again only for a request with an output width, as averages already
                // made can't be reweighted. The clip alone has width 0 and is fixed in place, like
                // no request: to opaque if the header had promised alpha, otherwise to the stored
                // alpha.
                EXPECT_EQ(fix, !changes                         ? K::None
                               : r.asked() && r.width           ? K::RowsAgain
                               : c.alphaBits                    ? K::Opaque
                                                                : K::Stored);
            }
        }
}

// The memory of a pushed scaled read: no copy of the file, a row of sums
// and the picture made, whatever the file's size.
TEST_F(ScaledReads, PushedScaledReadsKeepNoBytesOfTheFile) {
    const uint16_t w = 4000, h = 3000;
    const std::vector<uint8_t> bytes =
        tgatest::RandomTga{.type = f::kTypeTrueColorRle, .depth = f::kDepth32, .width = w, .height = h,
                           .descriptor = 0, .seed = 9}
            .build();
    tgahost::DecodeOptions o;
    o.alpha = tgahost::AlphaChoice::Keep;
    // The wider side sets the scale: 3000 * 256 / 4000 = 192.
    o.scale = tgahost::FitInside(w, h, 256, 256);
    EXPECT_EQ(o.scale.width, 256u);
    EXPECT_EQ(o.scale.height, 192u);
    Made made;
    tgahost::PushDecoder d(filter(), made, o);
    made.decoder = &d;
    size_t most = 0;
    for (size_t at = 0; at < bytes.size(); at += 65536) {
        ASSERT_TRUE(d.Push(bytes.data() + at, std::min<size_t>(65536, bytes.size() - at)).ok());
        // Both counters are read after each piece, so the peak is caught and not just the final
        // state.
        most = std::max(most, d.bytesKept() + d.alphaKept());
    }
    ASSERT_TRUE(d.Finish().ok());
    // 409600 bytes. The finished picture alone is 256 * 192 * 4 = 196608, while the unpacked
    // source would be 48000000.
    EXPECT_LT(most, size_t{400} << 10) << "of " << bytes.size();
}

TEST(FitInside, KeepsTheAspectAndNeverGrows) {
    // Picture size, bounds, expected size. An expected 0 by 0 means the picture already fits. A
    // side is rounded, so 999 becomes 10 and not 9, and is at least 1, as for 5000x3.
    struct Case {
        uint32_t w, h, mw, mh, ow, oh;
    } cases[] = {
        {16384, 16384, 256, 256, 256, 256}, {8000, 2000, 256, 256, 256, 64}, {2000, 8000, 256, 256, 64, 256},
        {100, 50, 256, 256, 0, 0},          {5000, 3, 256, 256, 256, 1},     {3, 5000, 100, 100, 1, 100},
        {1000, 999, 10, 10, 10, 10},
    };
    for (const Case &c : cases) {
        const tgahost::ScaledRead r = tgahost::FitInside(c.w, c.h, c.mw, c.mh);
        EXPECT_EQ(r.width, c.ow) << c.w << "x" << c.h;
        EXPECT_EQ(r.height, c.oh) << c.w << "x" << c.h;
        // As a request: the size it gives, or the picture's own.
        tgahost::ScaledRead fit;
        // With fit set, width and height are bounds and not the exact size to make.
        fit.width = c.mw, fit.height = c.mh, fit.fit = true;
        const tgahost::ScaledRead made = tgahost::Resolved(fit, c.w, c.h);
        // FitInside answers 0 for a picture that fits, but Resolved must give real numbers: 100x50
        // stays 100x50.
        EXPECT_EQ(made.width, c.ow ? c.ow : c.w);
        EXPECT_EQ(made.height, c.oh ? c.oh : c.h);
    }
}

} // namespace

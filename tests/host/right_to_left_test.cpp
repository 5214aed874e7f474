// SPDX-License-Identifier: MIT
// Right-to-left files of every kind: the same bytes as a left-to-right file
// but for the descriptor's bit, decoded by tgahost and tgaview, give that
// file's picture with every row reversed.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <ostream>
#include <tuple>

#include "host_fixture.h"
#include "image_kinds.h"
#include "random_tga.h"
#include "run_tool.h"

namespace {

using namespace hosttest;
namespace f = tga::format;
namespace fs = std::filesystem;

// Each row reversed, pixel by pixel.
Picture Mirrored(const Picture &p) {
    Picture q = p;
    const size_t stride = size_t{p.width} * p.channels;
    for (uint32_t y = 0; y < p.height; ++y)
        for (uint32_t x = 0; x < p.width; ++x)
            std::copy_n(p.pixels.begin() + static_cast<ptrdiff_t>(y * stride + x * p.channels), p.channels,
                        q.pixels.begin() + static_cast<ptrdiff_t>(y * stride + (p.width - 1 - x) * p.channels));
    return q;
}

class RightToLeft : public HostTest, public ::testing::WithParamInterface<std::tuple<Kind, bool>> {
protected:
    const Kind &kind() const { return std::get<0>(GetParam()); }
    bool topFirst() const { return std::get<1>(GetParam()); }

    // 700 pixels: rows of up to 2800 bytes, so that rows start inside blocks.
    std::vector<uint8_t> File(bool rightToLeft) const {
        const uint8_t d = static_cast<uint8_t>(kind().alphaBits | (topFirst() ? f::kDescriptorTopFirst : 0) |
                                               (rightToLeft ? f::kDescriptorRightToLeft : 0));
        return tgatest::RandomTga{.type = kind().type, .depth = kind().depth, .width = 700, .height = 9,
                                  .descriptor = d, .paletteEntries = kind().paletteEntries, .seed = 7}
            .build();
    }
    // What the right-to-left file must decode to.
    Picture Want() const {
        tgahost::Image ltr;
        const tgahost::Status st = DecodeBytes(File(false), &ltr);
        EXPECT_TRUE(st.ok()) << st.Message();
        const Picture plain = FromImage(ltr);
        const Picture want = Mirrored(plain);
        EXPECT_NE(want.pixels, plain.pixels) << "a picture that reads the same both ways shows nothing";
        return want;
    }
    // The same with the alpha kept, as tgaview writes PNG and PAM.
    Picture WantWithAlpha() const {
        tgahost::Image image;
        tgahost::DecodeOptions keep;
        keep.alpha = tgahost::AlphaChoice::Keep;
        const tgahost::Status st = DecodeBytes(File(false), &image, keep);
        EXPECT_TRUE(st.ok()) << st.Message();
        return Mirrored(FromImage(image));
    }
};

TEST_P(RightToLeft, WholeDecodeIsTheLeftToRightPictureMirrored) {
    tgahost::Image rtl;
    tgahost::Warnings w;
    const tgahost::Status st = DecodeBytes(File(true), &rtl, &w);
    ASSERT_TRUE(st.ok()) << st.Message();
    EXPECT_EQ(Compare(FromImage(rtl), Want(), 0), "");
    EXPECT_FALSE(w.any());
}

// Straight through for a top-first file; bands marked and decoded again,
// last band first, for a bottom-first one; and a range of rows of each.
TEST_P(RightToLeft, StreamedRowsAreMirroredInEveryBand) {
    const std::vector<uint8_t> bytes = File(true);
    const Picture want = Want();
    struct Streamed {
        uint32_t first, end;
        size_t bandBytes;
    };
    for (const Streamed s : {Streamed{0, tgahost::kAllRows, tgahost::kDefaultBandBytes},
                             Streamed{0, tgahost::kAllRows, 1}, Streamed{2, 7, 4000}}) {
        SCOPED_TRACE("rows " + std::to_string(s.first) + " on, bands of " + std::to_string(s.bandBytes) + " bytes");
        CollectRows rows;
        const tgahost::Status st = StreamBytes(bytes, s.first, s.end, s.bandBytes, &rows);
        ASSERT_TRUE(st.ok()) << st.Message();
        EXPECT_EQ(Compare(rows.picture, RowsOf(want, s.first, std::min(s.end, want.height)), 0), "");
    }
}

TEST_P(RightToLeft, TgaviewWritesTheMirroredPicture) {
    const fs::path dir = TempFolder("right-to-left");
    WriteBytes(dir / "in.tga", File(true));
    const Picture want = Want();
    const std::string in = (dir / "in.tga").string(), png = (dir / "out.png").string(),
                      pam = (dir / "out.pam").string(),
                      pnm = (dir / (want.channels == 1 ? "out.pgm" : "out.ppm")).string();
    for (const std::string &out : {png, pam, pnm}) {
        const ToolRun run = RunTool({"convert", in, "-o", out});
        ASSERT_EQ(run.exitCode, 0) << run.err;
    }
    const Picture withAlpha = WantWithAlpha();
    EXPECT_EQ(Compare(ReadPng(png), withAlpha, 0), "") << png;
    EXPECT_EQ(Compare(ReadNetpbm(pam), withAlpha, 0), "") << pam;
    EXPECT_EQ(Compare(ReadNetpbm(pnm), want, 0), "") << pnm;
    fs::remove_all(dir);
}

INSTANTIATE_TEST_SUITE_P(Kinds, RightToLeft, ::testing::Combine(::testing::ValuesIn(kinds::kAll), ::testing::Bool()),
                         [](const auto &info) {
                             return std::string(std::get<0>(info.param).name) +
                                    (std::get<1>(info.param) ? "TopFirst" : "BottomFirst");
                         });

} // namespace

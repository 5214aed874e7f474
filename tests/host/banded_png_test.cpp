// tgaview's banded PNG writer: pictures of every shape, filter and band
// layout read back through libpng and inflated whole through zlib (one
// stream, its check value right, nothing after its end), and write errors.
#include <zlib.h>

#include <cstdio>
#include <cstring>
#include <filesystem>

#include "banded_png.h"
#include "host_fixture.h"
#include "run_tool.h"

namespace {

using namespace hosttest;
namespace fs = std::filesystem;
using tgaview::BandedPngSink;
using tgaview::PngFilter;
using tgaview::PngSettings;

// Gradients with grain: every filter has something to predict.
Picture MakePicture(uint32_t w, uint32_t h, uint32_t channels) {
    // The last field is the error text, empty for a good picture, which is how the test later
    // tells that reading back succeeded.
    Picture p{w, h, channels, std::vector<uint8_t>(size_t{w} * h * channels), ""};
    // A fixed start value gives the same picture on every run; the unsigned multiplication wraps
    // by definition.
    uint32_t noise = 12345;
    for (size_t i = 0; i < p.pixels.size(); ++i) {
        noise = noise * 1103515245u + 12345u;
        // i / channels is the pixel's index. With w = 5 and 3 channels, byte 17 belongs to pixel
        // 5, so x = 0, y = 1, and its channel is 2.
        const size_t x = i / channels % w, y = i / channels / w;
        // The top four bits add grain of 0 to 15. Byte 17 above gets 0 + 5 + 80 = 85 plus that
        // grain; larger sums wrap at 256.
        p.pixels[i] = static_cast<uint8_t>(x * 3 + y * 5 + (i % channels) * 40 + (noise >> 28));
    }
    return p;
}

// Drives the sink in the order it needs: Begin, one Row for each row from the top, then End. The
// first failure stops the rows, skips End and is what the caller gets.
tgahost::Status WritePng(const Picture &p, const PngSettings &s, FILE *out) {
    BandedPngSink sink(out, s);
    tgahost::Status st = sink.Begin(p.width, p.height, p.channels);
    const size_t row = size_t{p.width} * p.channels;
    for (uint32_t y = 0; st.ok() && y < p.height; ++y) st = sink.Row(p.pixels.data() + y * row);
    return st.ok() ? sink.End() : st;
}

// The IDAT chunks joined and inflated as one zlib stream: "" when it ends
// exactly with its final block and a right Adler-32, after `expect` bytes.
std::string InflateWhole(const std::vector<uint8_t> &png, size_t expect) {
    std::vector<uint8_t> z;
    // Skips the 8-byte signature, then steps from chunk to chunk. Besides its data each chunk has
    // 12 bytes: a big-endian length, a type and a check value.
    for (size_t at = 8; at + 12 <= png.size();) {
        const size_t n = size_t{png[at]} << 24 | size_t{png[at + 1]} << 16 | size_t{png[at + 2]} << 8 | png[at + 3];
        if (memcmp(&png[at + 4], "IDAT", 4) == 0) z.insert(z.end(), &png[at + 8], &png[at + 8 + n]);
        at += 12 + n;
    }
    // One byte more than expected, so that a stream which is a byte too long ends normally and is
    // reported by its size.
    std::vector<uint8_t> out(expect + 1);
    z_stream s{};
    if (inflateInit(&s) != Z_OK) return "inflateInit";
    s.next_in = z.data();
    s.avail_in = static_cast<uInt>(z.size());
    s.next_out = out.data();
    s.avail_out = static_cast<uInt>(out.size());
    // All input and enough room are given at once, so a sound stream ends in this single call.
    // zlib compares the Adler-32 itself before it returns Z_STREAM_END.
    const int r = inflate(&s, Z_FINISH);
    const size_t got = s.total_out, left = s.avail_in;
    inflateEnd(&s);
    if (r != Z_STREAM_END) return "inflate: " + std::to_string(r) + " after " + std::to_string(got) + " bytes";
    if (got != expect) return "inflated " + std::to_string(got) + " bytes, not " + std::to_string(expect);
    // Input left after a proper end means that the bands did not form one stream.
    if (left) return std::to_string(left) + " bytes after the stream's end";
    return "";
}

struct Case {
    uint32_t width, height, channels;
    PngFilter filter;
    int level;
    unsigned threads;
    size_t bandBytes;
};

TEST(BandedPng, EveryLayoutReadsBackExactly) {
    const PngSettings d;
    // A filtered row has one extra byte, so 5 pixels of 3 channels make 16 bytes and a band of 16
    // holds one row. Likewise 301 pixels make 904 bytes, and 904 * 8 holds 8 rows, which divides
    // the 64 rows into 8 bands.
    const Case cases[] = {
        {1, 1, 1, PngFilter::Adaptive, d.level, 1, d.bandBytes},
        {1, 1, 3, PngFilter::Paeth, d.level, 4, 1},               // 1 pixel: no left neighbour anywhere
        {5, 7, 3, PngFilter::None, d.level, 4, 16},              // a band a row
        {5, 7, 3, PngFilter::Sub, d.level, 4, 16},
        {5, 7, 3, PngFilter::Up, d.level, 4, 16},
        {5, 7, 3, PngFilter::Average, d.level, 4, 16},
        {5, 7, 3, PngFilter::Paeth, d.level, 4, 16},
        {5, 7, 3, PngFilter::Adaptive, d.level, 4, 16},
        {300, 200, 3, PngFilter::Adaptive, d.level, 3, 4096},    // windows reaching over several bands
        {300, 200, 1, PngFilter::Adaptive, 9, 5, 4096},
        {300, 200, 3, PngFilter::Up, 0, 2, 4096},                // stored blocks
        {300, 200, 3, PngFilter::Adaptive, 1, 1, 4096},          // all on the caller's thread
        {301, 64, 3, PngFilter::Adaptive, d.level, 6, 904 * 8},  // rows a whole number of bands
        {4097, 3, 1, PngFilter::Adaptive, d.level, 8, d.bandBytes}, // one band, threads unused
        {640, 480, 3, PngFilter::Adaptive, d.level, 15, 64 << 10},
    };
    const fs::path dir = TempFolder("banded_png");
    for (const Case &c : cases) {
        const std::string name = std::to_string(c.width) + "x" + std::to_string(c.height) + "x" +
                                 std::to_string(c.channels) + " " + tgaview::PngFilterName(c.filter) +
                                 " level " + std::to_string(c.level) + ", " + std::to_string(c.threads) +
                                 " threads, bands of " + std::to_string(c.bandBytes);
        const Picture want = MakePicture(c.width, c.height, c.channels);
        const std::string path = (dir / "out.png").string();
        FILE *f = fopen(path.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        PngSettings s;
        s.filter = c.filter;
        s.level = c.level;
        s.threads = c.threads;
        s.bandBytes = c.bandBytes;
        const tgahost::Status st = WritePng(want, s, f);
        // Closing writes out what is still buffered, so it must succeed before the file is read
        // back. It comes ahead of the status check so that a failed write does not leave the file
        // open.
        ASSERT_EQ(fclose(f), 0);
        ASSERT_TRUE(st.ok()) << name << ": " << st.Message();
        const Picture have = ReadPng(path);
        EXPECT_EQ(have.error, "") << name;
        EXPECT_EQ(Compare(have, want, 0), "") << name;
        // Each row is preceded by its filter byte: 5 x 7 with 3 channels gives 7 * 16 = 112 bytes.
        const size_t filtered = size_t{c.height} * (size_t{c.width} * c.channels + 1);
        EXPECT_EQ(InflateWhole(ReadBytes(path), filtered), "") << name;
    }
    fs::remove_all(dir);
}

TEST(BandedPng, AFullDiskIsAnErrorWithItsReason) {
    // With one thread and with several, since the error must reach the caller either way.
    for (unsigned threads : {1u, 4u}) {
        FILE *f = fopen("/dev/full", "wb");
        if (!f) GTEST_SKIP() << "no /dev/full";
        // Without buffering the error comes from the write itself. With it, a failure could wait
        // until fclose, after the sink has given its status.
        setvbuf(f, nullptr, _IONBF, 0);
        PngSettings s;
        s.threads = threads;
        s.bandBytes = 4096;
        const tgahost::Status st = WritePng(MakePicture(300, 200, 3), s, f);
        fclose(f);
        EXPECT_EQ(st.code, tgahost::Error::OutputFailed);
        EXPECT_NE(st.Message().find("No space left on device"), std::string::npos) << st.Message();
    }
}

} // namespace

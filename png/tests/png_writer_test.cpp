// SPDX-License-Identifier: MIT
// tgapng's banded writer: pictures of every kind, shape, filter and band
// layout read back through libpng as stored and inflated whole through zlib
// (one stream, its check value right, nothing after its end); palettes and
// their transparency; what it refuses; write errors.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "png_reader.h"
#include "tgapng/png_writer.h"

namespace {

using namespace pngtest;
namespace fs = std::filesystem;
using tgapng::PaletteEntry;
using tgapng::PngFilter;
using tgapng::PngSettings;
using tgapng::PngWriter;

// A picture is made by MakePicture, sent through the writer by WritePng or Written, and then
// checked twice: ReadsBack compares it with what libpng finds, and InflateWhole and FilterTypes
// look at the compressed data itself. The rows lie top first without padding, width * channels
// bytes each. Indexed pictures have 1 channel, and a palette that is not empty is what sends them
// to BeginIndexed. The checking helpers return an empty string for success and a reason otherwise,
// so a failed test shows the reason.
struct Picture {
    uint32_t width = 0, height = 0, channels = 0;
    std::vector<uint8_t> samples;
    std::vector<PaletteEntry> palette; // not empty: samples are indices
};

// Gradients with grain: every filter has something to predict. Indexed
// pictures use every entry of the palette.
Picture MakePicture(uint32_t w, uint32_t h, uint32_t channels, size_t paletteEntries = 0) {
    Picture p{w, h, channels, std::vector<uint8_t>(size_t{w} * h * channels), {}};
    // A fixed seed makes the same picture in every run, so a failure can be repeated.
    uint32_t noise = 12345;
    for (size_t i = 0; i < p.samples.size(); ++i) {
        noise = noise * 1103515245u + 12345u;
        const size_t x = i / channels % w, y = i / channels / w;
        // The grain is the top four bits of the noise, 0 to 15, and the sum wraps at 256. In a
        // picture 300 wide with 3 channels, sample 905 is channel 2 of pixel 301, so x = 1 and y =
        // 1, and it holds 3 + 5 + 80 = 88 plus grain.
        p.samples[i] = static_cast<uint8_t>(x * 3 + y * 5 + (i % channels) * 40 + (noise >> 28));
    }
    // Each third entry has its own number as alpha and the others are opaque: entry 3 is {21, 252,
    // 9, 3}. With 256 entries the last alpha below 255 is that of entry 252, so opaque entries
    // follow it.
    for (size_t i = 0; i < paletteEntries; ++i)
        p.palette.push_back({static_cast<uint8_t>(i * 7), static_cast<uint8_t>(255 - i), static_cast<uint8_t>(i * 3),
                             static_cast<uint8_t>(i % 3 ? 255 : i)});
    // Folds the samples into 0 to paletteEntries - 1, so that each one names an entry. The
    // condition also keeps a picture without a palette from a division by zero.
    if (paletteEntries)
        for (uint8_t &s : p.samples) s = static_cast<uint8_t>(s % paletteEntries);
    return p;
}

// Chooses by the palette being empty, so an empty palette can never reach BeginIndexed this way;
// the test of refusals calls the writer itself for that.
tgahost::Status Begin(PngWriter &w, const Picture &p) {
    return p.palette.empty() ? w.Begin(p.width, p.height, p.channels)
                             : w.BeginIndexed(p.width, p.height, p.palette);
}

// The first status that is not ok stops the rows, skips End and is what the caller gets, so a
// refusal can come from Begin, Row or End alike. `out` stays open: closing it is the caller's
// part.
tgahost::Status WritePng(const Picture &p, const PngSettings &s, FILE *out, int *osError = nullptr) {
    PngWriter w(out, s);
    tgahost::Status st = Begin(w, p);
    const size_t row = size_t{p.width} * p.channels;
    for (uint32_t y = 0; st.ok() && y < p.height; ++y) st = w.Row(p.samples.data() + y * row);
    if (st.ok()) st = w.End();
    if (osError) *osError = w.osError();
    return st;
}

// The IDAT chunks joined and inflated as one zlib stream: "" when it ends
// exactly with its final block and a right Adler-32, after `expect` bytes
// (into `inflated` where given).
std::string InflateWhole(const std::vector<uint8_t> &png, size_t expect, std::vector<uint8_t> *inflated = nullptr) {
    std::vector<uint8_t> z;
    // Chunks start after the 8 bytes of signature. Each has 12 bytes around its data: the length,
    // the type and the CRC, 4 each. A chunk with 20 bytes of data is therefore stepped over by 32.
    for (size_t at = 8; at + 12 <= png.size();) {
        const size_t n = size_t{png[at]} << 24 | size_t{png[at + 1]} << 16 | size_t{png[at + 2]} << 8 | png[at + 3];
        // One zlib stream may be cut across IDAT chunks at any byte, so the parts are joined
        // before anything is inflated.
        if (memcmp(&png[at + 4], "IDAT", 4) == 0) z.insert(z.end(), &png[at + 8], &png[at + 8 + n]);
        at += 12 + n;
    }
    // One byte more than expected, so that a stream that is a byte too long still ends properly
    // and is reported by its length. A longer one runs out of room and fails as an inflate error.
    std::vector<uint8_t> out(expect + 1);
    z_stream s{};
    if (inflateInit(&s) != Z_OK) return "inflateInit";
    s.next_in = z.data();
    s.avail_in = static_cast<uInt>(z.size());
    s.next_out = out.data();
    s.avail_out = static_cast<uInt>(out.size());
    // All input and all the room are given at once, so a single call must reach the end. zlib
    // checks the Adler-32 before it returns Z_STREAM_END, so a wrong one ends up in the first of
    // the errors below.
    const int r = inflate(&s, Z_FINISH);
    const size_t got = s.total_out, left = s.avail_in;
    inflateEnd(&s);
    if (r != Z_STREAM_END) return "inflate: " + std::to_string(r) + " after " + std::to_string(got) + " bytes";
    if (got != expect) return "inflated " + std::to_string(got) + " bytes, not " + std::to_string(expect);
    // Input that zlib left untouched lies behind the check value, which means that the IDAT chunks
    // hold more than the one stream.
    if (left) return std::to_string(left) + " bytes after the stream's end";
    if (inflated) inflated->assign(out.begin(), out.begin() + static_cast<ptrdiff_t>(got));
    return "";
}

// Each row's filter type, the first byte of each filtered row.
std::vector<uint8_t> FilterTypes(const std::vector<uint8_t> &inflated, size_t rowBytes) {
    std::vector<uint8_t> types;
    // A filtered row is its type byte and then rowBytes of samples. 5 pixels of 3 channels make
    // rows of 16 bytes, so the types are at 0, 16, 32 and so on.
    for (size_t at = 0; at < inflated.size(); at += rowBytes + 1) types.push_back(inflated[at]);
    return types;
}

// The chunk types in file order.
std::vector<std::string> ChunksOf(const std::vector<uint8_t> &png) {
    std::vector<std::string> types;
    for (size_t at = 8; at + 12 <= png.size();) {
        const size_t n = size_t{png[at]} << 24 | size_t{png[at + 1]} << 16 | size_t{png[at + 2]} << 8 | png[at + 3];
        types.emplace_back(reinterpret_cast<const char *>(&png[at + 4]), 4);
        at += 12 + n;
    }
    return types;
}

std::string Written(const Picture &want, const PngSettings &s, const std::string &path) {
    FILE *f = fopen(path.c_str(), "wb");
    if (!f) return "cannot open " + path;
    const tgahost::Status st = WritePng(want, s, f);
    // Closed before the status is looked at, so the file is closed on failure too. stdio may hold
    // back the last bytes until now, which makes a failing fclose a failed write.
    if (fclose(f) != 0) return "fclose";
    return st.ok() ? "" : st.Message();
}

// "" when the file holds exactly `want`, as stored.
std::string ReadsBack(const std::string &path, const Picture &want) {
    constexpr int kTypes[] = {-1, 0, 4, 2, 6}; // PNG's colour types by channels
    const StoredPng have = ReadStoredPng(path);
    if (!have.error.empty()) return have.error;
    // 3 is PNG's colour type for indices. They have 1 channel like gray, so the channels alone
    // could not tell the two apart.
    const int type = want.palette.empty() ? kTypes[want.channels] : 3;
    if (have.width != want.width || have.height != want.height || have.colourType != type || have.bitDepth != 8)
        return "have " + std::to_string(have.width) + "x" + std::to_string(have.height) + " type " +
               std::to_string(have.colourType) + " depth " + std::to_string(have.bitDepth);
    // Size, colour type and depth are already known to agree, so both vectors are equally long and
    // the search below is sure to stop at a difference.
    if (have.samples != want.samples) {
        size_t i = 0;
        while (have.samples[i] == want.samples[i]) ++i;
        return "sample " + std::to_string(i) + " differs";
    }
    if (have.palette.size() != want.palette.size()) return std::to_string(have.palette.size()) + " palette entries";
    for (size_t i = 0; i < want.palette.size(); ++i) {
        const PaletteEntry &e = want.palette[i];
        if (have.palette[i] != std::array<uint8_t, 3>{e.r, e.g, e.b}) return "palette entry " + std::to_string(i);
        // tRNS may be shorter than the palette, and the entries it does not reach are opaque. With
        // 4 alphas for 6 entries, entries 4 and 5 count as 255.
        const uint8_t alpha = i < have.alphas.size() ? have.alphas[i] : 255;
        if (alpha != e.a) return "alpha of palette entry " + std::to_string(i);
    }
    return "";
}

// One picture and the settings to write it with. Both counts must suit MakePicture: a case with
// palette entries has 1 channel and at most 256 entries.
struct Case {
    uint32_t width, height, channels;
    size_t paletteEntries; // 0: not indexed
    PngFilter filter;
    int level;
    unsigned threads;
    size_t bandBytes;
};

TEST(PngWriter, EveryKindAndLayoutReadsBackExactly) {
    const PngSettings d;
    // Band sizes are chosen against the filtered row, the samples and one byte for the filter
    // type. 5 x 3 + 1 = 16 makes each row a band; 301 x 3 + 1 = 904 and 301 + 1 = 302, times 8,
    // put eight whole rows in one. 64 << 10 is no multiple of the 1921 bytes of a row of 640
    // pixels in 3 channels.
    const Case cases[] = {
        {1, 1, 1, 0, PngFilter::Adaptive, d.level, 1, d.bandBytes},
        {1, 1, 3, 0, PngFilter::Paeth, d.level, 4, 1},               // 1 pixel: no left neighbour anywhere
        {5, 7, 3, 0, PngFilter::None, d.level, 4, 16},              // a band a row
        {5, 7, 3, 0, PngFilter::Sub, d.level, 4, 16},
        {5, 7, 3, 0, PngFilter::Up, d.level, 4, 16},
        {5, 7, 3, 0, PngFilter::Average, d.level, 4, 16},
        {5, 7, 3, 0, PngFilter::Paeth, d.level, 4, 16},
        {5, 7, 3, 0, PngFilter::Adaptive, d.level, 4, 16},
        {300, 200, 3, 0, PngFilter::Adaptive, d.level, 3, 4096},    // windows reaching over several bands
        {300, 200, 1, 0, PngFilter::Adaptive, 9, 5, 4096},
        {300, 200, 3, 0, PngFilter::Up, 0, 2, 4096},                // stored blocks
        {300, 200, 3, 0, PngFilter::Adaptive, 1, 1, 4096},          // all on the caller's thread
        {301, 64, 3, 0, PngFilter::Adaptive, d.level, 6, 904 * 8},  // rows a whole number of bands
        {4097, 3, 1, 0, PngFilter::Adaptive, d.level, 8, d.bandBytes}, // one band, threads unused
        {640, 480, 3, 0, PngFilter::Adaptive, d.level, 15, 64 << 10},
        // Alpha: the left neighbour is 2 and 4 bytes back.
        {1, 1, 2, 0, PngFilter::Adaptive, d.level, 1, d.bandBytes},
        {1, 1, 4, 0, PngFilter::Average, d.level, 4, 1},
        {5, 7, 2, 0, PngFilter::Sub, d.level, 4, 16},
        {5, 7, 4, 0, PngFilter::Paeth, d.level, 4, 16},
        {300, 200, 2, 0, PngFilter::Adaptive, d.level, 3, 4096},
        {300, 200, 4, 0, PngFilter::Average, 9, 5, 4096},
        {640, 480, 4, 0, PngFilter::Adaptive, d.level, 15, 64 << 10},
        // Indices: a palette of one, a few, all 256; filtered when asked.
        {1, 1, 1, 1, PngFilter::Adaptive, d.level, 1, d.bandBytes},
        {5, 7, 1, 16, PngFilter::Paeth, d.level, 4, 16},
        {300, 200, 1, 256, PngFilter::Adaptive, d.level, 3, 4096},
        {301, 64, 1, 100, PngFilter::Adaptive, 0, 6, 302 * 8},
    };
    const fs::path dir = TempFolder("writer");
    const std::string path = (dir / "out.png").string();
    for (const Case &c : cases) {
        const std::string name = std::to_string(c.width) + "x" + std::to_string(c.height) + "x" +
                                 std::to_string(c.channels) + (c.paletteEntries ? " indexed " : " ") +
                                 tgapng::PngFilterName(c.filter) + " level " + std::to_string(c.level) + ", " +
                                 std::to_string(c.threads) + " threads, bands of " + std::to_string(c.bandBytes);
        const Picture want = MakePicture(c.width, c.height, c.channels, c.paletteEntries);
        PngSettings s;
        s.filter = c.filter;
        s.level = c.level;
        s.threads = c.threads;
        s.bandBytes = c.bandBytes;
        ASSERT_EQ(Written(want, s, path), "") << name;
        EXPECT_EQ(ReadsBack(path, want), "") << name;
        // What the stream must inflate to, with a type byte for each row: 300 x 200 in 3 channels
        // gives 200 * 901 = 180200 bytes.
        const size_t filtered = size_t{c.height} * (size_t{c.width} * c.channels + 1);
        std::vector<uint8_t> inflated;
        EXPECT_EQ(InflateWhole(ReadBytes(path), filtered, &inflated), "") << name;
        // A filter asked for is every row's; Adaptive for indices means None (differences of
        // indices predict nothing), as libpng has it.
        const PngFilter filter = c.paletteEntries && c.filter == PngFilter::Adaptive ? PngFilter::None : c.filter;
        // Adaptive may choose another filter for each row, so there is no single type to expect.
        if (filter != PngFilter::Adaptive) {
            // The enumerator's value is compared with the byte in the file, so PngFilter must keep
            // PNG's numbers for the filter types.
            EXPECT_EQ(FilterTypes(inflated, size_t{c.width} * c.channels),
                      std::vector<uint8_t>(c.height, static_cast<uint8_t>(filter)))
                << name;
        }
    }
    fs::remove_all(dir);
}

// tRNS holds the alphas up to the last entry below 255, and is left out
// when every entry is opaque; PLTE comes before it, both before the data.
TEST(PngWriter, PaletteTransparencyUpToTheLastEntryBelow255) {
    struct Alphas {
        std::vector<uint8_t> entries;
        size_t trnsBytes; // 0: no tRNS chunk
    };
    // In {255, 0, 255, 7, 255, 255} the last entry below 255 is number 3, so four alphas are
    // stored, the opaque ones before it included; the two behind it are cut off.
    const Alphas cases[] = {
        {{255}, 0},
        {{255, 255, 255, 255}, 0},
        {{0}, 1},
        {{255, 255, 254}, 3},
        {{128, 255, 255, 255}, 1},
        {{255, 0, 255, 7, 255, 255}, 4},
        {std::vector<uint8_t>(256, 0), 256},
    };
    const fs::path dir = TempFolder("trns");
    const std::string path = (dir / "out.png").string();
    for (const Alphas &c : cases) {
        Picture want = MakePicture(9, 4, 1, c.entries.size());
        // Replaces the alphas MakePicture chose; the colours and indices stay.
        for (size_t i = 0; i < c.entries.size(); ++i) want.palette[i].a = c.entries[i];
        const std::string name = std::to_string(c.entries.size()) + " entries, tRNS of " + std::to_string(c.trnsBytes);
        ASSERT_EQ(Written(want, {}, path), "") << name;
        EXPECT_EQ(ReadsBack(path, want), "") << name;
        const StoredPng have = ReadStoredPng(path);
        EXPECT_EQ(have.hasTransparency, c.trnsBytes != 0) << name;
        // ReadsBack takes a missing alpha for 255, so it would pass a tRNS chunk with needless
        // opaque entries at its end. Only the count shows that it was cut where it should be.
        EXPECT_EQ(have.alphas.size(), c.trnsBytes) << name;
        // The whole list is compared, so an extra chunk or a second IDAT fails as well. The
        // picture is small enough, 4 rows of 10 filtered bytes, for one IDAT.
        const std::vector<std::string> order = c.trnsBytes
                                                   ? std::vector<std::string>{"IHDR", "PLTE", "tRNS", "IDAT", "IEND"}
                                                   : std::vector<std::string>{"IHDR", "PLTE", "IDAT", "IEND"};
        EXPECT_EQ(ChunksOf(ReadBytes(path)), order) << name;
    }
    fs::remove_all(dir);
}

// What a PNG cannot hold, and calls out of order, are refused with the
// reason, and the writer refuses everything after.
TEST(PngWriter, RefusesWhatAPngCannotHold) {
    // One way to misuse the writer; `reason` is a part of the detail it must give. `indexed` is
    // separate from the number of entries, so that an empty palette can be asked for.
    struct Misuse {
        const char *name;
        uint32_t width, height, channels;
        bool indexed;
        size_t paletteEntries;
        int level;
        int rowsGiven; // -1: the picture's height
        const char *reason;
    };
    // One more than the largest width or height PNG allows, 2^31 - 1.
    const uint32_t kTooLarge = uint32_t{1} << 31;
    const Misuse cases[] = {
        {"no channels", 4, 4, 0, false, 0, 4, -1, "0 channels a pixel"},
        {"five channels", 4, 4, 5, false, 0, 4, -1, "5 channels a pixel"},
        {"no width", 0, 4, 3, false, 0, 4, -1, "0 x 4 pixels"},
        {"no height", 4, 0, 1, false, 0, 4, -1, "4 x 0 pixels"},
        {"too wide", kTooLarge, 1, 1, false, 0, 4, 0, "2147483648 x 1 pixels"},
        {"too tall", 1, kTooLarge, 1, true, 2, 4, 0, "1 x 2147483648 pixels"},
        {"empty palette", 4, 4, 1, true, 0, 4, -1, "a palette of 0 entries"},
        {"palette of 257", 4, 4, 1, true, 257, 4, -1, "a palette of 257 entries"},
        {"level 10", 4, 4, 3, false, 0, 10, -1, "compression level 10"},
        {"level -1", 4, 4, 3, false, 0, -1, -1, "compression level -1"},
        {"a row short", 4, 4, 3, false, 0, 4, 3, "3 rows given of the 4 of its height"},
        {"a row over", 4, 4, 3, false, 0, 4, 5, "more rows than the 4 of its height"},
        {"indices a row over", 4, 4, 1, true, 3, 4, 5, "more rows than the 4 of its height"},
    };
    const fs::path dir = TempFolder("refused");
    const std::string path = (dir / "out.png").string();
    for (const Misuse &c : cases) {
        std::vector<PaletteEntry> palette(c.paletteEntries);
        FILE *f = fopen(path.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        PngSettings s;
        s.level = c.level;
        PngWriter w(f, s);
        tgahost::Status st = c.indexed ? w.BeginIndexed(c.width, c.height, palette)
                                       : w.Begin(c.width, c.height, c.channels);
        // Long enough for 4 pixels of 5 channels, the largest row a case could give. As indices
        // the zeros name entry 0, so in the indexed case with a row over only the number of rows
        // is wrong.
        const std::vector<uint8_t> row(4 * 5, 0);
        // The case with the height kTooLarge gives its rows as 0, so that height is never cast to
        // int, which could not hold it.
        const int rows = c.rowsGiven < 0 ? static_cast<int>(c.height) : c.rowsGiven;
        for (int y = 0; st.ok() && y < rows; ++y) st = w.Row(row.data());
        // A row too few can only be noticed here: in that case all 3 rows are accepted and End
        // must refuse. A row too many already fails in the loop, at the fifth call of Row.
        if (st.ok()) st = w.End();
        EXPECT_EQ(st.code, tgahost::Error::OutputFailed) << c.name;
        EXPECT_NE(st.detail.find(c.reason), std::string::npos) << c.name << ": " << st.detail;
        // Nothing more once refused.
        EXPECT_FALSE(w.Row(row.data()).ok()) << c.name;
        EXPECT_FALSE(w.End().ok()) << c.name;
        fclose(f);
    }
    fs::remove_all(dir);
}

// An index past the palette would make a file that readers reject.
TEST(PngWriter, RefusesAnIndexPastThePalette) {
    const fs::path dir = TempFolder("index");
    const std::string path = (dir / "out.png").string();
    // 255 is the largest palette that can be tested, since with 256 entries every byte names one.
    for (size_t entries : {size_t{1}, size_t{16}, size_t{255}}) {
        Picture p = MakePicture(40, 6, 1, entries);
        // The valid indices end at entries - 1, so this is the first one past them. Its place at
        // the end of the row, byte 199, also catches a check that stops short of the last pixel.
        p.samples[4 * 40 + 39] = static_cast<uint8_t>(entries); // the last pixel of row 4
        FILE *f = fopen(path.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        const tgahost::Status st = WritePng(p, {}, f);
        fclose(f);
        // Rows are counted from 0 in the message, as they are in the line that sets the index.
        const std::string want = "index " + std::to_string(entries) + " in row 4 names no entry of the palette's " +
                                 std::to_string(entries);
        EXPECT_NE(st.detail.find(want), std::string::npos) << st.detail;
    }
    fs::remove_all(dir);
}

// Opening /dev/full works, but each write to it fails with ENOSPC. One thread and four are both
// tried, as the failure has to reach the caller either way.
TEST(PngWriter, AFullDiskIsAnErrorWithItsReason) {
    for (unsigned threads : {1u, 4u}) {
        for (uint32_t channels : {3u, 4u}) {
            FILE *f = fopen("/dev/full", "wb");
            if (!f) GTEST_SKIP() << "no /dev/full";
            // Without a buffer a write fails at once, inside the writer. With one, small output
            // could wait until fclose, whose result is not looked at here.
            setvbuf(f, nullptr, _IONBF, 0);
            PngSettings s;
            s.threads = threads;
            // The 180200 filtered bytes of the picture in 3 channels are far more than one band of
            // this size, so the failure comes with other bands still to do.
            s.bandBytes = 4096;
            int osError = 0;
            const tgahost::Status st = WritePng(MakePicture(300, 200, channels), s, f, &osError);
            fclose(f);
            EXPECT_EQ(st.code, tgahost::Error::OutputFailed);
            EXPECT_NE(st.Message().find("No space left on device"), std::string::npos) << st.Message();
            // The number is checked besides the text, since a caller may need the cause itself and
            // not only the message.
            EXPECT_EQ(osError, ENOSPC);
        }
    }
}

} // namespace

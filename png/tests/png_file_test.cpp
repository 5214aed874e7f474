// SPDX-License-Identifier: MIT
// tgapng::WritePngFile: pictures in memory of any layout (reversed, strided,
// planar) read back as they look; a file appears only when complete, with
// the mode a new file gets, and a failure leaves the folder as it was.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "png_reader.h"
#include "tgapng/png_file.h"

namespace {

using namespace pngtest;
namespace fs = std::filesystem;
using tgapng::PngPicture;

// Odd and unequal sides, so that swapped axes or a wrong step show up in the samples.
constexpr uint32_t kWidth = 37, kHeight = 23;

// The sample every layout below holds at (x, y, c).
uint8_t SampleAt(uint32_t x, uint32_t y, uint32_t c) { return static_cast<uint8_t>(x * 7 + y * 13 + c * 61); }

// The expected result for every layout: rows from the top, pixels from the left, channels in
// order, without gaps.
std::vector<uint8_t> Packed(uint32_t channels) {
    std::vector<uint8_t> out;
    for (uint32_t y = 0; y < kHeight; ++y)
        for (uint32_t x = 0; x < kWidth; ++x)
            for (uint32_t c = 0; c < channels; ++c) out.push_back(SampleAt(x, y, c));
    return out;
}

std::vector<std::string> Entries(const fs::path &dir) {
    std::vector<std::string> names;
    for (const fs::directory_entry &e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
    return names;
}

TEST(PngFile, EveryLayoutOfMemoryReadsBackAsItLooks) {
    struct Layout {
        const char *name;
        uint32_t channels;
        // Where the samples go in `store`, and the picture over them.
        std::function<size_t(uint32_t x, uint32_t y, uint32_t c)> offset;
        // origin is the index in store of sample (0, 0, 0). For rows stored bottom first with 4
        // channels it is 22 * 37 * 4 = 3256, and rowStep is -148.
        ptrdiff_t origin, rowStep, pixelStep, sampleStep;
    };
    const ptrdiff_t w = kWidth, h = kHeight;
    const Layout layouts[] = {
        {"packed RGB", 3, [](uint32_t x, uint32_t y, uint32_t c) { return (y * kWidth + x) * 3 + c; }, 0, w * 3, 3, 1},
        {"rows bottom first", 4, [](uint32_t x, uint32_t y, uint32_t c) { return ((kHeight - 1 - y) * kWidth + x) * 4 + c; },
         (h - 1) * w * 4, -w * 4, 4, 1},
        {"BGR", 3, [](uint32_t x, uint32_t y, uint32_t c) { return (y * kWidth + x) * 3 + 2 - c; }, 2, w * 3, 3, -1},
        {"right to left", 2, [](uint32_t x, uint32_t y, uint32_t c) { return (y * kWidth + kWidth - 1 - x) * 2 + c; },
         (w - 1) * 2, w * 2, -2, 1},
        {"every other column of padded rows", 1,
         [](uint32_t x, uint32_t y, uint32_t) { return y * (kWidth * 2 + 5) + 2 * x; }, 0, w * 2 + 5, 2, 1},
        {"planar", 3, [](uint32_t x, uint32_t y, uint32_t c) { return c * kWidth * kHeight + y * kWidth + x; }, 0, w, 1,
         w * h},
    };
    const fs::path dir = TempFolder("layouts");
    const std::string path = (dir / "out.png").string();
    for (const Layout &l : layouts) {
        // Larger than any layout above needs. Gaps and padding stay 0, and at() throws if an
        // offset formula runs past the end.
        std::vector<uint8_t> store(size_t{kWidth} * 2 * kHeight * 4 + 5 * kHeight, 0);
        for (uint32_t y = 0; y < kHeight; ++y)
            for (uint32_t x = 0; x < kWidth; ++x)
                for (uint32_t c = 0; c < l.channels; ++c) store.at(l.offset(x, y, c)) = SampleAt(x, y, c);
        PngPicture p;
        p.origin = store.data() + l.origin;
        p.width = kWidth;
        p.height = kHeight;
        p.channels = l.channels;
        p.rowStep = l.rowStep;
        p.pixelStep = l.pixelStep;
        p.sampleStep = l.sampleStep;
        tgapng::PngSettings s;
        s.threads = 3;
        // Small enough to split even this picture: 3 channels make 112 filtered bytes a row, so 2
        // rows a band and 12 bands for 3 threads. Rows then also take their context from earlier
        // bands.
        s.bandBytes = 256;
        const tgahost::Status st = tgapng::WritePngFile(path, p, s);
        ASSERT_TRUE(st.ok()) << l.name << ": " << st.Message();
        const StoredPng have = ReadStoredPng(path);
        EXPECT_EQ(have.error, "") << l.name;
        EXPECT_EQ(have.channels, static_cast<int>(l.channels)) << l.name;
        // The picture was described by steps and the store filled by the offset formula, so
        // equality shows that the two agree for each sample.
        EXPECT_EQ(have.samples, Packed(l.channels)) << l.name;
    }
    fs::remove_all(dir);
}

TEST(PngFile, IndicesWithTheirPalette) {
    std::vector<uint8_t> indices(size_t{kWidth} * kHeight);
    // Cycles through 0, 1 and 2, so each of the three palette entries is used and none is
    // exceeded.
    for (size_t i = 0; i < indices.size(); ++i) indices[i] = static_cast<uint8_t>(i % 3);
    PngPicture p;
    p.origin = indices.data();
    p.width = kWidth;
    p.height = kHeight;
    p.channels = 1;
    p.rowStep = kWidth;
    p.pixelStep = 1;
    p.palette = {{10, 20, 30, 255}, {40, 50, 60, 0}, {70, 80, 90, 255}};
    const fs::path dir = TempFolder("indices");
    const std::string path = (dir / "out.png").string();
    ASSERT_TRUE(tgapng::WritePngFile(path, p, {}).ok());
    const StoredPng have = ReadStoredPng(path);
    EXPECT_EQ(have.error, "");
    EXPECT_EQ(have.colourType, 3);
    EXPECT_EQ(have.samples, indices);
    EXPECT_EQ(have.palette.size(), 3u);
    // The last entry is opaque and left out of tRNS; the first is opaque too but has to be there
    // to reach the second.
    EXPECT_EQ(have.alphas, (std::vector<uint8_t>{255, 0}));
    // Indices are one sample a pixel.
    p.channels = 3;
    p.rowStep = kWidth * 3;
    p.pixelStep = 3;
    indices.resize(indices.size() * 3);
    // The resize may have moved the samples, so the origin is taken again.
    p.origin = indices.data();
    const tgahost::Status st = tgapng::WritePngFile(path, p, {});
    EXPECT_NE(st.detail.find("a palette for pixels of 3 channels"), std::string::npos) << st.detail;
    fs::remove_all(dir);
}

// A new file gets the mode the umask leaves, as any program's new file does.
TEST(PngFile, ANewFileHasTheModeOfTheUmask) {
    const std::vector<uint8_t> gray = Packed(1);
    PngPicture p{gray.data(), kWidth, kHeight, 1, kWidth, 1, 1, {}};
    const fs::path dir = TempFolder("umask");
    for (mode_t mask : {mode_t{022}, mode_t{027}, mode_t{077}}) {
        // A fresh name for each mask, so that each file is new and its mode does not come from an
        // earlier one.
        const std::string path = (dir / ("out" + std::to_string(mask) + ".png")).string();
        const mode_t old = umask(mask);
        const tgahost::Status st = tgapng::WritePngFile(path, p, {});
        // Put back before the assertion, which would leave the test on failure and keep the
        // changed mask for the whole process.
        umask(old);
        ASSERT_TRUE(st.ok()) << st.Message();
        struct stat s{};
        ASSERT_EQ(stat(path.c_str(), &s), 0);
        // 022 leaves 0644, 027 leaves 0640 and 077 leaves 0600.
        EXPECT_EQ(s.st_mode & 0777, 0666 & ~mask) << std::oct << mask;
    }
    fs::remove_all(dir);
}

// Each failure names its reason and errno, and leaves an existing file as
// it was and nothing else in the folder.
TEST(PngFile, AFailureLeavesTheFolderAsItWas) {
    const fs::path dir = TempFolder("failure");
    const std::string kept = (dir / "kept.png").string();
    const std::vector<uint8_t> rgb = Packed(3);
    const PngPicture good{rgb.data(), kWidth, kHeight, 3, kWidth * 3, 3, 1, {}};
    // This file is the target of the first two failures below, so they show that an existing
    // picture survives a write that would have replaced it.
    ASSERT_TRUE(tgapng::WritePngFile(kept, good, {}).ok());
    const std::vector<uint8_t> before = ReadBytes(kept);

    struct Failure {
        const char *name;
        std::string path;
        PngPicture picture;
        rlim_t fileSizeLimit; // RLIM_INFINITY: none
        const char *reason;
        int osError;
    };
    // Reads only the first sample of each RGB pixel as an index. The pixel at x = 1 in the top row
    // holds 7, and the palette's one entry allows only 0, so the writer refuses the first row.
    PngPicture badIndex{rgb.data(), kWidth, kHeight, 1, kWidth * 3, 3, 1, {{0, 0, 0, 255}}};
    const Failure cases[] = {
        {"an index past the palette", kept, badIndex, RLIM_INFINITY, "names no entry of the palette", 0},
        {"files larger than the limit", kept, good, 100, "File too large", EFBIG},
        {"a folder that is not there", (dir / "none" / "x.png").string(), good, RLIM_INFINITY,
         "No such file or directory", ENOENT},
        {"a file as the folder", kept + "/x.png", good, RLIM_INFINITY, "Not a directory", ENOTDIR},
        {"a folder as the file", dir.string(), good, RLIM_INFINITY, "it is a folder", EISDIR},
    };
    for (const Failure &c : cases) {
        struct rlimit old{};
        getrlimit(RLIMIT_FSIZE, &old);
        struct rlimit limit = old;
        limit.rlim_cur = c.fileSizeLimit;
        // Past the limit a write fails with EFBIG, the signal ignored.
        sighandler_t oldSignal = signal(SIGXFSZ, SIG_IGN);
        // Only the soft limit is lowered, so the old value can be restored. It holds for the whole
        // process, hence the restoring before any check is made.
        setrlimit(RLIMIT_FSIZE, &limit);
        // Starts at a value no case expects, so the 0 for the bad index shows that the call itself
        // cleared it.
        int osError = -1;
        const tgahost::Status st = tgapng::WritePngFile(c.path, c.picture, {}, &osError);
        setrlimit(RLIMIT_FSIZE, &old);
        signal(SIGXFSZ, oldSignal);
        EXPECT_EQ(st.code, tgahost::Error::OutputFailed) << c.name;
        EXPECT_NE(st.detail.find(c.reason), std::string::npos) << c.name << ": " << st.detail;
        EXPECT_EQ(osError, c.osError) << c.name;
        EXPECT_EQ(ReadBytes(kept), before) << c.name;
        // Also fails if a partly written file is left behind under another name.
        EXPECT_EQ(Entries(dir), std::vector<std::string>{"kept.png"}) << c.name;
    }
    fs::remove_all(dir);
}

} // namespace

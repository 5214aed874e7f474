// SPDX-License-Identifier: MIT
// tgahost's own behaviour: files, image reuse, bands and marks, palette
// lookups, warnings and refusals.
#include <dlfcn.h>
#include <png.h>

#include <algorithm>
#include <filesystem>

#include "corpus_test.h"
#include "host_fixture.h"
#include "run_tool.h"
#include "tga_builder.h"

namespace {

using namespace hosttest;
using tgahost::Error;
using tgatest::TgaBuilder;

using tgatest::CorpusFile;
using tgatest::OnEachCorpus;

using HostFiles = HostTest;
using CorpusHostFiles = OnEachCorpus<HostTest>;
using ImageReuse = OnEachCorpus<HostTest>;
using Bands = HostTest;
using CorpusBands = OnEachCorpus<HostTest>;
using Palette = HostTest;
using Refusals = HostTest;

TEST_P(CorpusHostFiles, FdAndMemoryFilesGiveTheSamePicture) {
    for (const CorpusFile *f : corpus().Decodable()) {
        tgahost::FdFile fd(f->path);
        ASSERT_TRUE(fd.ok()) << fd.openError();
        tgahost::Image a, b;
        ASSERT_TRUE(tgahost::Decoder(filter()).Decode(fd, a).ok()) << f->name;
        ASSERT_TRUE(DecodeBytes(f->bytes, &b).ok()) << f->name;
        EXPECT_EQ(Compare(FromImage(a), FromImage(b), 0), "") << f->name;
    }
}
INSTANTIATE_ON_EACH_CORPUS(CorpusHostFiles);

TEST_F(HostFiles, FdFileRefusesWhatIsNotARegularFile) {
    // Opening a folder for reading succeeds on Linux, so its refusal comes from a check of its
    // own; the missing file gives the system's text for ENOENT.
    tgahost::FdFile missing("/nonexistent/x.tga"), folder("/tmp");
    EXPECT_FALSE(missing.ok());
    EXPECT_EQ(missing.openError(), "No such file or directory");
    EXPECT_FALSE(folder.ok());
    EXPECT_EQ(folder.openError(), "is a folder");
}

// Reads come from a window of the file: wherever they seek, across the
// window's end, past the file's end, and after the file has grown, each
// gives what a read of the file itself would.
TEST_F(HostFiles, FdFileReadsGiveTheFilesBytesWhereverTheySeek) {
    const std::filesystem::path path = TempFolder("window") / "bytes";
    std::vector<uint8_t> bytes(700 * 1024);
    // The product comes before the shift, so each byte holds bits 13 to 20 of it. The pattern does
    // not repeat within the 716,800 bytes, so a read from a wrong offset shows.
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 2654435761u >> 13);
    WriteBytes(path, bytes);
    tgahost::FdFile file(path.string());
    ASSERT_TRUE(file.ok());
    HostFile *h = file.handle();
    const uint32_t end = static_cast<uint32_t>(bytes.size());
    // Uses the handle's own function pointers. A short read is no failure: FileRead still returns
    // 0 and count tells how much came, down to 0 past the end.
    auto readAt = [&](uint32_t at, uint32_t size) {
        std::vector<uint8_t> got(size);
        uint32_t count = 0;
        EXPECT_EQ(h->FileSeek(h, TGA_SEEK_SET, static_cast<int32_t>(at)), 0);
        EXPECT_EQ(h->FileRead(h, got.data(), size, &count), 0);
        got.resize(count);
        return got;
    };
    // The order matters, since a read meets the window the one before left: 262000 + 4096 crosses
    // 262144, 100 then goes back, and 600000 + 200000 asks for more than the 116,800 bytes left.
    struct {
        uint32_t at, size;
    } reads[] = {{0, 18},         {18, 4096},          {262000, 4096},   {100, 4096},       {300000, 1},
                 {600000, 200000}, {end - 10, 4096},    {end, 4096},      {end + 5000, 16}, {262144, 70000},
                 {4096, 4096},     {end - 10, 4}};
    for (const auto &r : reads) {
        // Both ends are cut to the file's size, so a read at or past the end expects an empty
        // vector.
        const uint32_t from = std::min(r.at, end), to = std::min(r.at + r.size, end);
        EXPECT_EQ(readAt(r.at, r.size), std::vector<uint8_t>(bytes.begin() + from, bytes.begin() + to))
            << r.at << " + " << r.size;
    }
    // The window that met the end (the last read's) is not taken for the
    // file's last word once it has grown.
    std::vector<uint8_t> more(5000, 9);
    bytes.insert(bytes.end(), more.begin(), more.end());
    // The open descriptor sees the growth only because the same file is written again; a new file
    // put in its place would leave it on the old one.
    WriteBytes(path, bytes);
    // end is still the old size: the new end less 5010 is the old end less 10, so the read gives
    // 10 old bytes and 4086 nines.
    EXPECT_EQ(readAt(end - 10, 4096), std::vector<uint8_t>(bytes.end() - 5010, bytes.end() - 5010 + 4096));
}

// Through the filter's own VwBlockOpen: the full name first (kind 1), then
// the base name in the open file's folder (kind 9).
TEST_F(HostFiles, RelatedFilesOpenByNameThenInTheOpenFilesFolder) {
    const std::filesystem::path dir = TempFolder("related");
    WriteBytes(dir / "main.tga", {1, 2, 3});
    WriteBytes(dir / "side.tga", {7, 8, 9});
    void *lib = dlopen(TGA_FILTER_PATH, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(lib, nullptr);
    using OpenFn = HostFile *(*)(HostFile *, const char *, uint16_t);
    using CloseFn = int (*)(HostFile *);
    OpenFn blockOpen = reinterpret_cast<OpenFn>(dlsym(lib, "VwBlockOpen"));
    CloseFn blockClose = reinterpret_cast<CloseFn>(dlsym(lib, "VwBlockClose"));
    ASSERT_TRUE(blockOpen && blockClose);

    tgahost::FdFile main((dir / "main.tga").string());
    const std::string fullPath = (dir / "side.tga").string();
    struct Case {
        const char *name;
        bool opens;
    } cases[] = {
        {"side.tga", true},                     // kind 1 fails here (not the cwd), kind 9 finds it
        {"C:\\elsewhere\\side.tga", true},      // only the base name counts the second time
        {fullPath.c_str(), true},             // kind 1 opens the full path
        {"missing.tga", false},
        {"..", false},                          // never leaves the folder
    };
    const std::filesystem::path cwd = std::filesystem::current_path();
    // From the root folder the bare name side.tga should not open by itself, which leaves it to
    // the second attempt. The current folder belongs to the whole process: between here and its
    // return below only EXPECT is used, as an ASSERT would leave the test without putting it back.
    std::filesystem::current_path("/");
    for (const Case &c : cases) {
        HostFile *f = blockOpen(main.handle(), c.name, 0);
        EXPECT_EQ(f != TGA_BAD_FILE, c.opens) << c.name;
        if (f == TGA_BAD_FILE) continue;
        uint8_t b[3] = {};
        uint32_t n = 0;
        EXPECT_EQ(f->FileRead(f, b, 3, &n), 0);
        EXPECT_EQ(n, 3u);
        // side.tga begins with 7 and main.tga with 1, so this shows which of them was opened.
        EXPECT_EQ(b[0], 7) << c.name;
        EXPECT_EQ(blockClose(f), 0);
    }
    tgahost::MemoryFile memory(nullptr, 0); // no folder: kind 9 has nowhere to look
    EXPECT_EQ(blockOpen(memory.handle(), "side.tga", 0), TGA_BAD_FILE);
    // blockOpen and blockClose point into the library, so it goes only after their last call.
    dlclose(lib);
    std::filesystem::current_path(cwd);
    std::filesystem::remove_all(dir);
}

// The largest picture of the corpus, then the smallest, then the largest again.
TEST_P(ImageReuse, ASecondDecodeKeepsTheStorage) {
    std::vector<const CorpusFile *> files = corpus().Decodable();
    auto pixels = [](const CorpusFile *f) { return f->Number("width") * f->Number("height"); };
    // Sorted by area in a list of the test's own. At least one file must decode, as back and front
    // of an empty list are undefined.
    std::sort(files.begin(), files.end(), [&](auto *a, auto *b) { return pixels(a) < pixels(b); });
    const CorpusFile &big = *files.back(), &small = *files.front();
    tgahost::Image image;
    ASSERT_TRUE(DecodeBytes(big.bytes, &image).ok()) << big.name;
    // An unchanged address is the sign that the storage was kept: the small picture must not give
    // up room that the big one needs again.
    const uint8_t *storage = image.pixels();
    ASSERT_TRUE(DecodeBytes(small.bytes, &image).ok()) << small.name;
    EXPECT_EQ(image.pixels(), storage) << big.name << ", then " << small.name;
    // Shows that the second decode did take effect on the image kept.
    EXPECT_EQ(image.width(), static_cast<uint32_t>(small.Number("width")));
    ASSERT_TRUE(DecodeBytes(big.bytes, &image).ok());
    EXPECT_EQ(image.pixels(), storage) << big.name << ", then " << small.name << ", then " << big.name;
}
INSTANTIATE_ON_EACH_CORPUS(ImageReuse);

// Bands decoded again from their marks, last band first, and any row range,
// give exactly the rows of a whole decode, for every file of the corpus
// (bottom first and top first, RLE packets across rows, palettes, 16 bits).
TEST_P(CorpusBands, EveryBandSizeAndRangeMatchesTheWholeDecode) {
    for (const CorpusFile *f : corpus().Decodable()) {
        tgahost::Image whole;
        ASSERT_TRUE(DecodeBytes(f->bytes, &whole).ok()) << f->name;
        const Picture want = FromImage(whole);
        const uint32_t h = want.height;
        const size_t stride = size_t{want.width} * want.channels;
        // Rows from first up to, but not including, end. A bandBytes of 1 is less than a row and
        // must still bring them all. The fourth range starts and ends inside a taller picture: for
        // h = 100 it is rows 33 to 74, with room for two rows a band. The last two are the last
        // and the first row alone.
        struct Range {
            uint32_t first, end;
            size_t bandBytes;
        } ranges[] = {{0, h, 1}, {0, h, 3 * stride}, {0, h, tgahost::kDefaultBandBytes},
                      {h / 3, h - h / 4, 2 * stride}, {h - 1, h, 1}, {0, 1, 5 * stride}};
        for (const Range &r : ranges) {
            CollectRows rows;
            const tgahost::Status st = StreamBytes(f->bytes, r.first, r.end, r.bandBytes, &rows);
            ASSERT_TRUE(st.ok()) << f->name << ": " << st.Message();
            EXPECT_TRUE(rows.ended);
            EXPECT_EQ(Compare(rows.picture, RowsOf(want, r.first, r.end), 0), "")
                << f->name << " rows " << r.first << ":" << r.end << " band " << r.bandBytes;
        }
    }
}
INSTANTIATE_ON_EACH_CORPUS(CorpusBands);

// Reading past the end of a file of exactly two blocks leaves the filter's
// record unable to seek; the bands still come back, from a new record.
TEST_F(Bands, ATruncatedFileOfWholeBlocksStillStreamsBottomFirst) {
    constexpr size_t kTwoBlocks = 2 * TGA_BLOCK_SIZE;
    for (uint8_t type : {2, 10}) { // raw, and run-length packets made of whatever bytes follow
        std::vector<uint8_t> bytes = TgaBuilder().type(type).depth(24).size(100, 100).build();
        // build gives the header alone, as no pixels were added; filler then brings the file to
        // exactly two blocks, the size at which the case arises.
        for (size_t i = bytes.size(); i < kTwoBlocks; ++i) bytes.push_back(static_cast<uint8_t>(i * 7));
        tgahost::Image whole;
        tgahost::Warnings w;
        ASSERT_TRUE(DecodeBytes(bytes, &whole, &w).ok());
        EXPECT_TRUE(w.dataEndedEarly);
        tgahost::MemoryFile file(bytes.data(), bytes.size());
        CollectRows rows;
        tgahost::StreamOptions o;
        // Seven rows of 100 x 3 bytes. 100 rows are 14 such bands and 2 rows over, so the bands do
        // not come out even.
        o.bandBytes = 7 * 300;
        const tgahost::Status st = tgahost::StreamRows(filter(), file, rows, o, &w);
        ASSERT_TRUE(st.ok()) << "type " << int{type} << ": " << st.Message();
        EXPECT_TRUE(w.dataEndedEarly);
        EXPECT_EQ(Compare(rows.picture, FromImage(whole), 0), "") << "type " << int{type};
    }
}

TEST_F(Bands, ARangeOutsideTheImageIsRefused) {
    const std::vector<uint8_t> bytes = TgaBuilder().type(2).depth(24).size(1, 1).bytes({1, 2, 3}).build();
    tgahost::MemoryFile file(bytes.data(), bytes.size());
    CollectRows rows;
    tgahost::StreamOptions o;
    // The picture has only row 0, so 1 is the lowest start that is out of range.
    o.firstRow = 1;
    EXPECT_EQ(tgahost::StreamRows(filter(), file, rows, o).code, Error::BadRowRange);
}

// Four entries from index 1: index 0 is a filler (-1), 5 lies past the end.
TEST_F(Palette, IndicesWithoutAColourAreBlackAndCounted) {
    // The map is two entries of 24 bits from index 1, stored blue first: index 1 is 30, 20, 10 and
    // index 2 is 60, 50, 40. Of the four pixels 1, 0, 2, 5 the second and fourth have no entry, so
    // they come out black and badIndices is 2.
    const std::vector<uint8_t> bytes = TgaBuilder()
                                           .type(1).depth(8).size(4, 1).topFirst()
                                           .colorMap(1, 1, 2, 24)
                                           .mapBytes({10, 20, 30, 40, 50, 60})
                                           .bytes({1, 0, 2, 5})
                                           .build();
    tgahost::Image image;
    tgahost::Warnings w;
    ASSERT_TRUE(DecodeBytes(bytes, &image, &w).ok());
    const std::vector<uint8_t> want = {30, 20, 10, 0, 0, 0, 60, 50, 40, 0, 0, 0};
    EXPECT_EQ(FromImage(image).pixels, want);
    EXPECT_EQ(w.badIndices, 2u);
    EXPECT_FALSE(w.dataEndedEarly);
}

TEST_F(Palette, WithoutAColourMapIndicesShowAsGray) {
    // Type 1 means palette indices, yet no map follows, so the index itself is the gray level and
    // nothing is warned of.
    const std::vector<uint8_t> bytes =
        TgaBuilder().type(1).depth(8).size(3, 1).bytes({0, 128, 255}).build();
    tgahost::Image image;
    tgahost::Warnings w;
    ASSERT_TRUE(DecodeBytes(bytes, &image, &w).ok());
    EXPECT_EQ(image.channels(), tgahost::kGrayChannels);
    EXPECT_EQ(FromImage(image).pixels, (std::vector<uint8_t>{0, 128, 255}));
    EXPECT_FALSE(w.any());
}

TEST_F(Refusals, DataThatEndsEarlyIsAWarningWithTheRestWhite) {
    // 2 x 2 pixels of 3 bytes need 12, and 7 are given: the file has 18 + 7 = 25 bytes and its
    // pixels would end at 18 + 12 = 30. The seventh byte is the third pixel's blue, so that pixel
    // is 255, 255, 7 and the fourth wholly white.
    const std::vector<uint8_t> bytes =
        TgaBuilder().type(2).depth(24).size(2, 2).topFirst().bytes({1, 2, 3, 4, 5, 6, 7}).build();
    tgahost::Image image;
    tgahost::Warnings w;
    ASSERT_TRUE(DecodeBytes(bytes, &image, &w).ok());
    EXPECT_TRUE(w.dataEndedEarly);
    EXPECT_EQ(w.fileSize, 25u);
    EXPECT_EQ(w.endPosition, 30u);
    EXPECT_EQ(FromImage(image).pixels,
              (std::vector<uint8_t>{3, 2, 1, 6, 5, 4, 255, 255, 7, 255, 255, 255}));
}

TEST_F(Refusals, BadFilesFailWithTheirReason) {
    // detail is a part of the message, often with numbers worked from the header: a map of 100
    // entries of 3 bytes puts the pixels at 18 + 300 = 318, an ID of 12 bytes at 18 + 12 = 30.
    // 65535 x 65535 is 4,294,836,225 pixels, far over the 268,435,456 named.
    struct Case {
        const char *what;
        std::vector<uint8_t> bytes;
        Error code;
        const char *detail;
    } cases[] = {
        {"empty file", {}, Error::BadHeader, "file of 0 bytes"},
        {"17 bytes", std::vector<uint8_t>(17, 0), Error::BadHeader, "shorter than the 18-byte header"},
        {"type 32", TgaBuilder().type(32).depth(8).size(1, 1).build(), Error::UnsupportedType, "image type 32"},
        {"type 4", TgaBuilder().type(4).depth(8).size(1, 1).build(), Error::NotTga, "image type 4 is none of TARGA's"},
        {"65535 x 65535 in 18 bytes", TgaBuilder().type(2).depth(24).size(65535, 65535).header(),
         Error::TooManyPixels, "268435456"},
        {"no width", TgaBuilder().type(2).depth(24).size(0, 4).build(), Error::EmptyImage, "0 x 4"},
        {"true colour of 8 bits", TgaBuilder().type(2).depth(8).size(1, 1).bytes({0}).build(),
         Error::UnsupportedDepth, "8 bits"},
        {"map past the end", TgaBuilder().type(2).depth(24).size(1, 1).colorMap(1, 0, 100, 24).build(),
         Error::TruncatedFile, "no pixel data: the file ends at byte 18, its pixels would begin at byte 318"},
        {"header alone", TgaBuilder().type(2).depth(24).size(875, 842).header(), Error::TruncatedFile,
         "file cut short: no pixel data: the file ends at byte 18, its pixels would begin at byte 18"},
        {"ID cut short", TgaBuilder().type(3).depth(8).size(4, 4).id(std::vector<uint8_t>(12, 65)).header(), Error::TruncatedFile,
         "no pixel data: the file ends at byte 18, its pixels would begin at byte 30"},
    };
    for (const Case &c : cases) {
        tgahost::Image image;
        const tgahost::Status st = DecodeBytes(c.bytes, &image);
        EXPECT_EQ(st.code, c.code) << c.what << ": " << st.Message();
        EXPECT_NE(st.Message().find(c.detail), std::string::npos) << c.what << ": " << st.Message();
        // The library's messages name no option of any tool.
        EXPECT_EQ(st.Message().find("--"), std::string::npos) << c.what << ": " << st.Message();
    }
}

TEST_F(Refusals, AFilterThatIsNoneIsNotUsed) {
    std::unique_ptr<tgahost::Filter> f;
    EXPECT_EQ(tgahost::Filter::Load("/nonexistent/libtgafilter.so.1", &f).code, Error::FilterNotFound);
    // A real shared library, but not a filter.
    Dl_info info{};
    // dladdr finds the file libpng was loaded from, so no path is written here; unlike many calls
    // it returns 0 on failure.
    ASSERT_NE(dladdr(reinterpret_cast<void *>(&png_sig_cmp), &info), 0);
    const tgahost::Status st = tgahost::Filter::Load(info.dli_fname, &f);
    EXPECT_EQ(st.code, Error::FilterNotUsable) << st.Message();
    // Neither failed load may leave a filter behind.
    EXPECT_EQ(f, nullptr);
}

} // namespace

// SPDX-License-Identifier: MIT
// The plugin in Qt's own QImageReader, as a Qt program uses it: both
// corpora against their references, scaled and clipped reads against a
// scaled or clipped whole decode, devices that cannot seek, damaged files,
// limits, threads, and proof that this plugin answered rather than Qt's or
// KDE's. Built once for each Qt; QT_PLUGIN_PATH names the build's plugin.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QImageReader>
#include <QLibraryInfo>
#include <QImageIOPlugin>
#include <QLoggingCategory>
#include <QPluginLoader>
#include <QProcess>
#include <QTemporaryDir>

#include <atomic>
#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <sstream>
#include <thread>

#include "corpus_test.h"
#include "extension_builder.h"
#include "pixels.h"
#include "qt_pictures.h"
#include "random_tga.h"
#include "tga_builder.h"
#include "tgahost.h"
#include "tgahost/info_report.h"
#include "tgahost/metadata.h"

namespace {

using qttest::Difference;
using tgatest::CorpusFile;

QByteArray BytesOf(const CorpusFile &f) {
    return QByteArray(reinterpret_cast<const char *>(f.bytes.data()), qsizetype(f.bytes.size()));
}
QByteArray BytesOf(const std::vector<uint8_t> &b) {
    return QByteArray(reinterpret_cast<const char *>(b.data()), qsizetype(b.size()));
}

// What a read gave: the picture (also when it failed), and whether it failed.
struct Read {
    QImage image;
    bool ok = false;
    QImageReader::ImageReaderError error = QImageReader::UnknownError;
    QByteArray format;
};

Read ReadFrom(QIODevice *device, QSize scaled = {}, QRect clip = {}) {
    QImageReader reader(device);
    if (scaled.isValid()) reader.setScaledSize(scaled);
    if (clip.isValid()) reader.setClipRect(clip);
    Read r;
    r.format = reader.format(); // asked of the handler before the bytes are read
    r.ok = reader.read(&r.image);
    r.error = reader.error();
    return r;
}

Read ReadPath(const QString &path, QSize scaled = {}, QRect clip = {}) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    return ReadFrom(&file, scaled, clip);
}

Read ReadSequential(const QByteArray &bytes, qint64 piece, QSize scaled = {}, QRect clip = {}) {
    qttest::SequentialDevice device(bytes, piece);
    return ReadFrom(&device, scaled, clip);
}

Read ReadBuffer(QByteArray bytes, QSize scaled = {}, QRect clip = {}) {
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    return ReadFrom(&buffer, scaled, clip);
}

const tgahost::Filter &TestFilter() {
    static std::unique_ptr<tgahost::Filter> filter = [] {
        std::unique_ptr<tgahost::Filter> f;
        const tgahost::Status st = tgahost::Filter::Load(TGA_FILTER_PATH, &f);
        if (!st.ok()) ADD_FAILURE() << st.Message();
        return f;
    }();
    return *filter;
}

// tgahost's own whole decode of the same bytes, as the plugin's image format.
struct HostDecode {
    tgahost::Status status;
    tgahost::Warnings warnings;
    QImage image;
};
HostDecode DecodeWithHost(const std::vector<uint8_t> &bytes) {
    HostDecode d;
    tgahost::MemoryFile file(bytes.data(), bytes.size());
    tgahost::Image img;
    tgahost::DecodeOptions options;
    options.alpha = tgahost::AlphaChoice::Keep;
    options.maxPixels = uint64_t{1} << 30;
    d.status = tgahost::Decoder(TestFilter()).Decode(file, img, options, &d.warnings);
    if (!d.status.ok()) return d;
    const uint32_t n = img.channels();
    const bool gray = n == tgahost::kGrayChannels;
    d.image = QImage(int(img.width()), int(img.height()),
                     gray ? QImage::Format_Grayscale8
                          : tgahost::ChannelsHaveAlpha(n) ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    for (uint32_t y = 0; y < img.height(); ++y) {
        const uint8_t *in = img.row(y);
        for (uint32_t x = 0; x < img.width(); ++x, in += n) {
            if (gray) d.image.scanLine(int(y))[x] = in[0];
            else if (n == tgahost::kGrayAlphaChannels) d.image.setPixel(int(x), int(y), qRgba(in[0], in[0], in[0], in[1]));
            else d.image.setPixel(int(x), int(y), qRgba(in[0], in[1], in[2], n == tgahost::kRgbaChannels ? in[3] : 255));
        }
    }
    return d;
}

tgahost::TgaHeader HeaderOf(const std::vector<uint8_t> &bytes) {
    tgahost::TgaHeader h;
    tgahost::MemoryFile file(bytes.data(), bytes.size());
    tgahost::ReadTgaHeader(file.handle(), &h);
    return h;
}

// An Indexed8 picture as the colours it shows, in the format of `like`.
QImage Coloured(const QImage &image, const QImage &like) {
    return image.format() == QImage::Format_Indexed8 ? image.convertToFormat(like.format()) : image;
}

// The plugin's reads of bytes the host decodes as `want`: equal pixels,
// failure exactly where the host reports a failure or a file cut short;
// 8-bit colour-mapped files as Indexed8.
void ExpectAsTheHost(const std::vector<uint8_t> &bytes, const std::string &what) {
    const HostDecode want = DecodeWithHost(bytes);
    const bool indexed = bytes.size() >= tga::format::kHeaderBytes && tgahost::IndexRowsFor(HeaderOf(bytes));
    for (const Read &have : {ReadBuffer(BytesOf(bytes)), ReadSequential(BytesOf(bytes), 333)}) {
        if (!want.status.ok()) {
            EXPECT_FALSE(have.ok) << what << ": the host says " << want.status.Message();
            continue;
        }
        EXPECT_EQ(have.ok, !want.warnings.dataEndedEarly)
            << what << (want.warnings.dataEndedEarly ? ": cut short, yet read" : ": not read");
        EXPECT_EQ(have.image.format() == QImage::Format_Indexed8, indexed) << what;
        // A file cut short still gives the rows that were there.
        EXPECT_EQ(Difference(Coloured(have.image, want.image), want.image), "") << what;
    }
}

// The colour table an Indexed8 read must have: the palette tgahost
// describes (alpha by the rules), its first 256 entries, entries without a
// colour opaque black; past it, if anything, opaque black up to 256.
std::string ColorTableDifference(const QImage &image, const std::vector<uint8_t> &bytes) {
    tgahost::MemoryFile file(bytes.data(), bytes.size());
    tgahost::Description d;
    if (!tgahost::Describe(TestFilter(), file, &d).ok()) return "no description";
    const QVector<QRgb> table = image.colorTable();
    const size_t n = std::min<size_t>(d.palette.size(), 256);
    if (size_t(table.size()) != n && table.size() != 256)
        return "a table of " + std::to_string(table.size()) + " entries for a palette of " + std::to_string(d.palette.size());
    for (size_t i = 0; i < size_t(table.size()); ++i) {
        const tgahost::RgbaEntry e = i < n ? d.palette[i] : tgahost::RgbaEntry{-1, -1, -1, -1};
        const QRgb want = e[0] < 0 ? qRgb(0, 0, 0) : qRgba(e[0], e[1], e[2], e[3]);
        if (table[int(i)] != want) {
            std::ostringstream m;
            m << "entry " << i << ": " << std::hex << table[int(i)] << ", want " << want;
            return m.str();
        }
    }
    return {};
}

// ---------------------------------------------------------------------------
// Every corpus file as its manifest expects, through a file, bytes in memory
// and a device that cannot seek; size and format known before any pixel.

class QtCorpusFile : public tgatest::OnEachCorpusFile<> {};

TEST_P(QtCorpusFile, ReadsAsItsManifestSays) {
    const CorpusFile &f = file();
    const QString path = QString::fromStdString(f.path);
    if (f.expect == tgatest::kExpectRefuse) {
        const Read r = ReadPath(path);
        EXPECT_FALSE(r.ok);
        EXPECT_TRUE(r.image.isNull());
        return;
    }
    if (f.expect == tgatest::kExpectEndsEarly) {
        ExpectAsTheHost(f.bytes, f.name);
        const Read r = ReadPath(path);
        EXPECT_FALSE(r.ok) << "a file cut short is an error";
        EXPECT_EQ(r.error, QImageReader::InvalidDataError);
        return;
    }

    QImageReader before(path);
    const QSize size = before.size();
    const QImage::Format predicted = before.imageFormat();
    EXPECT_EQ(before.format(), "tga");

    const Read r = ReadPath(path);
    ASSERT_TRUE(r.ok) << "error " << r.error;
    EXPECT_EQ(r.format, "tga");
    EXPECT_EQ(r.image.size(), size) << "size() before the read";
    EXPECT_EQ(r.image.format(), predicted) << "imageFormat() before the read";
    // 8-bit colour-mapped: Indexed8, the palette the colour table.
    const bool indexed = tgahost::IndexRowsFor(HeaderOf(f.bytes));
    EXPECT_EQ(r.image.format() == QImage::Format_Indexed8, indexed);
    if (indexed) {
        EXPECT_EQ(ColorTableDifference(r.image, f.bytes), "");
    }
    const hosttest::Picture ref = hosttest::AsRgb(hosttest::ReadNetpbm(f.ref));
    EXPECT_EQ(hosttest::Compare(qttest::AsRgbPicture(r.image), ref, f.tolerance), "");
    // With alpha: ARGB32 exactly where the file has an alpha channel, equal
    // to the RGBA reference.
    if (!f.alpha) {
        ADD_FAILURE() << "no RGBA reference for " << f.name;
    } else {
        EXPECT_EQ(r.image.hasAlphaChannel(), f.alpha->hasAlpha);
        EXPECT_EQ(hosttest::Compare(qttest::AsRgbaPicture(r.image), hosttest::ReadNetpbm(f.alpha->ref), f.tolerance), "");
    }

    EXPECT_EQ(Difference(ReadBuffer(BytesOf(f)).image, r.image), "") << "from a QBuffer";
    for (qint64 piece : {qint64{1} << 20, qint64{7}})
        EXPECT_EQ(Difference(ReadSequential(BytesOf(f), piece).image, r.image), "") << "sequential, pieces of " << piece;
}

INSTANTIATE_ON_EACH_CORPUS_FILE(QtCorpusFile);

// ---------------------------------------------------------------------------
// What a file says about itself as text keys, named as KDE's plugins name
// them: on the image read, and from QImageReader before the read.

using TextKeys = std::map<std::string, std::string>;

TextKeys KeysOf(const QImage &image) {
    TextKeys keys;
    for (const QString &k : image.textKeys()) keys[k.toStdString()] = image.text(k).toStdString();
    return keys;
}

// What the keys must be: tgahost's metadata of the same bytes.
TextKeys WantedKeys(const std::vector<uint8_t> &bytes) {
    tgahost::MemoryFile file(bytes.data(), bytes.size());
    const tgahost::TgaHeader h = HeaderOf(bytes);
    const tgahost::Metadata m = tgahost::ReadMetadata(file, h);
    TextKeys keys = {{"Title", tgahost::ImageIdText(tgahost::ReadImageId(file, h.idLength))},
                     {"Author", m.author.text},
                     {"Comment", m.comment},
                     {"ModificationDate", m.date},
                     {"Software", m.softwareWithVersion()},
                     {"DocumentName", m.jobName.text}};
    std::erase_if(keys, [](const auto &k) { return k.second.empty(); });
    return keys;
}

class QtTextKeys : public tgatest::OnEachCorpusFile<> {};

TEST_P(QtTextKeys, AreTheFilesMetadata) {
    const CorpusFile &f = file();
    if (f.expect != tgatest::kExpectDecode) GTEST_SKIP() << "not a file that decodes";
    const Read r = ReadPath(QString::fromStdString(f.path));
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(KeysOf(r.image), WantedKeys(f.bytes));
}

INSTANTIATE_ON_EACH_CORPUS_FILE(QtTextKeys);

TEST(QtText, EveryKeyOfAMadeFileBeforeAndAfterTheRead) {
    tgatest::TgaBuilder image;
    image.type(tga::format::kTypeTrueColor).depth(tga::format::kDepth24).size(1, 1).bytes({1, 2, 3}).id({'C', 'a', 'r', 'd'});
    const std::vector<uint8_t> bytes = tgatest::ExtensionBuilder(image.build())
                                           .author("Ricky True")
                                           .comment(0, "two")
                                           .comment(1, "lines")
                                           .date(2, 24, 1990, 12, 0, 1)
                                           .jobName("TGA Utilities")
                                           .software("TGAEdit")
                                           .version(140, 'b')
                                           .build();
    const TextKeys want = {{"Title", "Card"},
                           {"Author", "Ricky True"},
                           {"Comment", "two\nlines"},
                           {"ModificationDate", "1990-02-24T12:00:01"},
                           {"Software", "TGAEdit 1.40b"},
                           {"DocumentName", "TGA Utilities"}};
    EXPECT_EQ(WantedKeys(bytes), want);
    EXPECT_EQ(KeysOf(ReadBuffer(BytesOf(bytes)).image), want);
    QByteArray held = BytesOf(bytes);
    QBuffer buffer(&held);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    EXPECT_EQ(reader.text("Author").toStdString(), "Ricky True");
    EXPECT_EQ(reader.text("ModificationDate").toStdString(), "1990-02-24T12:00:01");
    const QImage read = reader.read();
    EXPECT_EQ(KeysOf(read), want);
    EXPECT_EQ(Difference(read, ReadBuffer(BytesOf(image.build())).image), "") << "the same picture as without";
    // A pipe's end has gone by when the rows are read: the picture, no keys.
    const Read piped = ReadSequential(BytesOf(bytes), 7);
    ASSERT_TRUE(piped.ok);
    EXPECT_TRUE(piped.image.textKeys().isEmpty());
}

TEST(QtText, DamagedFieldsAreEscapedOrLeftOutAndThePictureRead) {
    tgatest::TgaBuilder image;
    image.type(tga::format::kTypeTrueColor).depth(tga::format::kDepth24).size(1, 1).bytes({1, 2, 3});
    const std::vector<uint8_t> bytes = tgatest::ExtensionBuilder(image.build())
                                           .author("caf\xe9")
                                           .date(13, 40, 1990, 0, 0, 0)
                                           .stampOffset(1u << 30)
                                           .build();
    const Read r = ReadBuffer(BytesOf(bytes));
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(KeysOf(r.image), (TextKeys{{"Author", "caf\\xe9"}}));

    // Areas of random bytes, their tables' offsets anywhere: the picture is
    // that of a sound area of the attributes type alpha reads, the keys
    // printable.
    tgatest::TgaBuilder rgba;
    rgba.type(tga::format::kTypeTrueColor).depth(tga::format::kDepth32).descriptor(8).size(3, 2);
    for (uint8_t i = 0; i < 24; ++i) rgba.bytes({static_cast<uint8_t>(i * 10)});
    std::mt19937 random(25);
    for (int seed = 0; seed < 60; ++seed) {
        tgatest::ExtensionBuilder b(rgba.build());
        for (uint32_t at = 0; at < tga::format::kExtensionAreaBytes; ++at) b.byte(at, static_cast<uint8_t>(random()));
        const auto anywhere = [&] { return random() % 2 ? uint32_t(random() % 700) : uint32_t(random()); };
        b.stampOffset(anywhere()).scanLineOffset(anywhere()).colorCorrectionOffset(anywhere());
        if (seed % 3 == 0) b.developerTag(uint16_t(random()), {1, 2, 3}).developerCount(uint16_t(random()));
        const std::vector<uint8_t> damaged = b.build();
        tgahost::MemoryFile file(damaged.data(), damaged.size());
        const tgahost::ExtensionArea seen = tgahost::ReadExtensionArea(file.handle(), damaged.size());
        const std::vector<uint8_t> twin =
            seen.present ? tgatest::ExtensionBuilder(rgba.build()).attributesType(seen.attributesType).build() : rgba.build();
        const Read got = ReadBuffer(BytesOf(damaged)), want = ReadBuffer(BytesOf(twin));
        ASSERT_TRUE(got.ok) << seed;
        EXPECT_EQ(Difference(got.image, want.image), "") << seed;
        for (const auto &[key, text] : KeysOf(got.image))
            EXPECT_TRUE(std::all_of(text.begin(), text.end(), [](char c) { return (c >= 0x20 && c < 0x7f) || c == '\n'; }))
                << seed << " " << key;
    }
}

// ---------------------------------------------------------------------------
// Scaled, clipped, and clipped then scaled reads of every decodable file
// equal the same taken from the whole decode: QImage::copy for the clip
// (pixels past the picture 0), box averages for the size.

class QtCorpus : public tgatest::OnEachCorpus<> {};

struct Ask {
    const char *what;
    QSize (*scaled)(QSize);
    QRect (*clip)(QSize);
};
const Ask kAsks[] = {
    {"half", [](QSize s) { return QSize((s.width() + 1) / 2, (s.height() + 1) / 2); }, nullptr},
    {"a third, 7 wide", [](QSize s) { return QSize(7, std::max(1, s.height() / 3)); }, nullptr},
    {"one pixel", [](QSize) { return QSize(1, 1); }, nullptr},
    {"twice and a bit", [](QSize s) { return QSize(s.width() * 2 + 1, s.height() * 2 + 3); }, nullptr},
    {"inner clip", nullptr, [](QSize s) { return QRect(s.width() / 4, s.height() / 3, std::max(1, s.width() / 2), std::max(1, s.height() / 2)); }},
    {"clip past the corner", nullptr, [](QSize s) { return QRect(s.width() / 2, s.height() / 2, s.width(), s.height()); }},
    {"clip of one row", nullptr, [](QSize s) { return QRect(0, s.height() - 1, s.width(), 1); }},
    {"clip then half",
     [](QSize s) { return QSize(std::max(1, s.width() / 4), std::max(1, s.height() / 4)); },
     [](QSize s) { return QRect(1, 1, std::max(1, s.width() / 2), std::max(1, s.height() / 2)); }},
    {"clip past the edge, then scaled", [](QSize) { return QSize(5, 3); },
     [](QSize s) { return QRect(-2, s.height() - 2, s.width() + 4, 4); }},
};

TEST_P(QtCorpus, ScaledAndClippedReadsEqualThoseOfTheWholePicture) {
    for (const CorpusFile *f : corpus().Decodable()) {
        const QString path = QString::fromStdString(f->path);
        const Read whole = ReadPath(path);
        ASSERT_TRUE(whole.ok) << f->name;
        // Scaled reads are made of colours: an Indexed8 picture as its colours,
        // with the file's alpha.
        const bool alpha = f->alpha && f->alpha->hasAlpha;
        const QImage colours = whole.image.format() == QImage::Format_Indexed8
                                   ? whole.image.convertToFormat(alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32)
                                   : whole.image;
        for (const Ask &ask : kAsks) {
            const QSize scaled = ask.scaled ? ask.scaled(whole.image.size()) : QSize();
            const QRect clip = ask.clip ? ask.clip(whole.image.size()) : QRect();
            // Scaled to a size other than the clip's (the same size is no scaling).
            const bool boxes = scaled.isValid() && scaled != (clip.isValid() ? clip.size() : whole.image.size());
            const QImage &from = boxes ? colours : whole.image;
            QImage want = clip.isValid() ? from.copy(clip) : from;
            if (boxes) want = qttest::BoxScaled(want, scaled);
            const Read file = ReadPath(path, scaled, clip);
            EXPECT_TRUE(file.ok) << f->name << ", " << ask.what;
            EXPECT_EQ(Difference(file.image, want), "") << f->name << ", " << ask.what;
            const Read piped = ReadSequential(BytesOf(*f), 4096, scaled, clip);
            EXPECT_EQ(Difference(piped.image, want), "") << f->name << ", " << ask.what << ", sequential";
        }
    }
}

// Damaged bytes: every prefix kind of a corpus file (random cuts, seeded),
// read as the host reads them; never a crash.
TEST_P(QtCorpus, CutFilesReadAsTheHostReadsThem) {
    std::mt19937 random(1512);
    for (const CorpusFile *f : corpus().Decodable()) {
        std::uniform_int_distribution<size_t> cut(0, f->bytes.size() - 1);
        for (size_t n : {size_t{0}, size_t{17}, size_t{18}, cut(random), cut(random), cut(random), f->bytes.size() - 1}) {
            if (n >= f->bytes.size()) continue;
            ExpectAsTheHost(std::vector<uint8_t>(f->bytes.begin(), f->bytes.begin() + long(n)),
                            f->name + " cut to " + std::to_string(n) + " bytes");
        }
    }
}

INSTANTIATE_ON_EACH_CORPUS(QtCorpus);

// ---------------------------------------------------------------------------

std::vector<std::vector<uint8_t>> FilesUnder(const std::string &dir) {
    std::vector<std::vector<uint8_t>> out;
    QDir top(QString::fromStdString(dir));
    for (const QString &sub : top.entryList(QDir::Dirs | QDir::NoDotAndDotDot))
        for (const QFileInfo &fi : QDir(top.filePath(sub)).entryInfoList(QDir::Files))
            out.push_back(hosttest::ReadBytes(fi.filePath().toStdString()));
    return out;
}

TEST(QtDamaged, FuzzCrashersReadAsTheHostReadsThem) {
    const auto crashers = FilesUnder(TGA_SOURCE_DIR "/fuzz/crashers");
    ASSERT_FALSE(crashers.empty());
    for (const auto &bytes : crashers) {
        ExpectAsTheHost(bytes, "a crasher of " + std::to_string(bytes.size()) + " bytes");
        // The fuzzers' first 8 bytes script their host; the rest is the file.
        if (bytes.size() > 8) ExpectAsTheHost({bytes.begin() + 8, bytes.end()}, "a crasher past its script");
    }
}

TEST(QtDamaged, HostileHeadersAreRefusedBeforeAnyPixel) {
    using tgatest::TgaBuilder;
    struct Case {
        const char *what;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {"65535 x 65535 in 18 bytes", TgaBuilder().type(2).depth(24).size(65535, 65535).build()},
        {"width 0", TgaBuilder().type(2).depth(24).size(0, 5).bytes({1, 2, 3}).build()},
        {"depth 7", TgaBuilder().type(2).depth(7).size(1, 1).bytes({1}).build()},
        {"image type 4", TgaBuilder().type(4).depth(8).size(1, 1).bytes({1}).build()},
        {"the header alone", TgaBuilder().type(2).depth(24).size(875, 842).header()},
    };
    for (const Case &c : cases) {
        const Read r = ReadBuffer(BytesOf(c.bytes));
        EXPECT_FALSE(r.ok) << c.what;
        EXPECT_TRUE(r.image.isNull()) << c.what << ": nothing allocated";
    }
    // What is decodable is tgahost's answer: a colour map of any nonzero type.
    const Read mapped = ReadBuffer(
        BytesOf(TgaBuilder().type(1).depth(8).size(1, 1).colorMap(7, 0, 1, 24).mapBytes({1, 2, 3}).bytes({0}).build()));
    EXPECT_TRUE(mapped.ok) << "colour map type 7";
}

// A tiny file claiming a huge picture, read at a thumbnail's size: past its
// few bytes every row is the same filler, made once and copied (the
// plugin's debug log counts the copies), so the read costs a bounded
// number of decoded rows whatever the claim; it fails as cut short, with
// the thumbnail made.
struct LogCapture {
    LogCapture() {
        QLoggingCategory::setFilterRules(QStringLiteral("tgafilter.debug=true"));
        lines().clear();
        previous_ = qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &m) {
            lines().push_back(m.toStdString());
        });
    }
    ~LogCapture() {
        qInstallMessageHandler(previous_);
        QLoggingCategory::setFilterRules(QString());
    }
    static std::vector<std::string> &lines() {
        static std::vector<std::string> all;
        return all;
    }
    // The copies the last read reports: "... N of H rows past the end of the data made as copies of one".
    static long Copies() {
        long n = -1;
        for (const std::string &line : lines())
            if (const size_t at = line.find(" rows past the end of the data made as copies"); at != std::string::npos)
                n = std::stol(line.substr(line.rfind(": ", at) + 2));
        return n;
    }

private:
    QtMessageHandler previous_;
};

std::vector<uint8_t> TinyClaim(uint8_t type, uint8_t depth, uint8_t descriptor, uint16_t w, uint16_t h) {
    tgatest::TgaBuilder b;
    b.type(type).depth(depth).descriptor(descriptor).size(w, h);
    if (tga::format::IsColorMappedType(type)) b.colorMap(1, 0, 4, tga::format::kDepth24).mapBytes(std::vector<uint8_t>(12, 9));
    std::vector<uint8_t> data(69 - tga::format::kHeaderBytes - (tga::format::IsColorMappedType(type) ? 12 : 0));
    for (size_t i = 0; i < data.size(); ++i) data[i] = uint8_t(i * 37);
    return b.bytes(data).build();
}

TEST(QtDamaged, TinyFilesClaimingHugePicturesCostBoundedWork) {
    namespace f = tga::format;
    struct Case {
        const char *what;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {"22627 x 26435, raw, bottom first", TinyClaim(f::kTypeTrueColor, f::kDepth24, 0, 22627, 26435)},
        {"22627 x 26435, run-length, top first", TinyClaim(f::kTypeTrueColorRle, f::kDepth24, f::kDescriptorTopFirst, 22627, 26435)},
        {"22627 x 26435, colour-mapped", TinyClaim(f::kTypeColorMappedRle, f::kDepth8, 0, 22627, 26435)},
        {"65535 x 65535, 32-bit", TinyClaim(f::kTypeTrueColor, f::kDepth32, 8, 65535, 65535)},
    };
    for (const Case &c : cases) {
        ASSERT_EQ(c.bytes.size(), 69u);
        const uint32_t height = HeaderOf(c.bytes).height;
        for (bool piped : {false, true}) {
            SCOPED_TRACE(std::string(c.what) + (piped ? ", sequential" : ", from a buffer"));
            LogCapture log;
            const Read r = piped ? ReadSequential(BytesOf(c.bytes), 1 << 16, QSize(256, 256))
                                 : ReadBuffer(BytesOf(c.bytes), QSize(256, 256));
            EXPECT_FALSE(r.ok) << "cut short";
            EXPECT_EQ(r.error, QImageReader::InvalidDataError);
            EXPECT_EQ(r.image.size(), QSize(256, 256)) << "the thumbnail is made";
            const long copies = LogCapture::Copies();
            EXPECT_GE(copies, long(height) - 40) << "rows decoded: " << height - copies << " of " << height;
        }
    }
}

// Read whole, such a file would make a picture of gigabytes that is nearly
// all filler (Qt 5 has no allocation limit, and Qt 6's can be lifted): a
// picture past 256 MiB is made only from a file that can hold 1/64 of its
// pixel data at the least. Smaller pictures of files cut short are made
// as ever, the rows that were there and the filler.
TEST(QtDamaged, HugePicturesOfFarTooShortFilesAreRefusedBeforeAnyPixel) {
    namespace f = tga::format;
#if QT_VERSION >= QT_VERSION_CHECK(6, 0, 0)
    const int before = QImageReader::allocationLimit();
    QImageReader::setAllocationLimit(0); // the plugin's own check, not Qt's
#endif
    for (const std::vector<uint8_t> &bytes : {TinyClaim(f::kTypeTrueColor, f::kDepth24, 0, 22627, 26435),
                                              TinyClaim(f::kTypeTrueColorRle, f::kDepth24, 0, 22627, 26435),
                                              TinyClaim(f::kTypeColorMappedRle, f::kDepth8, 0, 22627, 26435)}) {
        const Read r = ReadBuffer(BytesOf(bytes));
        EXPECT_FALSE(r.ok);
        EXPECT_TRUE(r.image.isNull()) << "nothing allocated";
        EXPECT_EQ(ReadBuffer(BytesOf(bytes), QSize(300, 200)).image.size(), QSize(300, 200)) << "its thumbnail is made";
    }
    const Read small = ReadBuffer(BytesOf(TinyClaim(f::kTypeTrueColorRle, f::kDepth24, 0, 4096, 4096)));
    EXPECT_FALSE(small.ok) << "cut short";
    EXPECT_EQ(small.image.size(), QSize(4096, 4096)) << "64 MiB: made";
#if QT_VERSION >= QT_VERSION_CHECK(6, 0, 0)
    QImageReader::setAllocationLimit(before);
#endif
}

// The same kind of file at a size whose whole picture can be had: the
// thumbnail is the box average of the whole read, and the whole read the
// host's decode of the bytes followed by bytes of 255 (no copies there).
TEST(QtDamaged, CopiedFillerRowsGiveThePictureTheBytesGive) {
    namespace f = tga::format;
    for (const std::vector<uint8_t> &bytes : {TinyClaim(f::kTypeTrueColor, f::kDepth24, 0, 3000, 2000),
                                              TinyClaim(f::kTypeTrueColorRle, f::kDepth32, 8 | f::kDescriptorTopFirst, 2999, 1001)}) {
        const tgahost::TgaHeader h = HeaderOf(bytes);
        std::vector<uint8_t> padded = bytes;
        padded.resize(bytes.size() + size_t(h.width) * h.height * 5 + 8192, 255);
        const HostDecode want = DecodeWithHost(padded);
        ASSERT_TRUE(want.status.ok()) << want.status.Message();
        ASSERT_FALSE(want.warnings.dataEndedEarly);
        LogCapture log;
        const Read whole = ReadBuffer(BytesOf(bytes));
        EXPECT_GT(LogCapture::Copies(), long(h.height) - 40);
        EXPECT_EQ(Difference(whole.image, want.image), "");
        const QSize small(h.width / 11, h.height / 7);
        EXPECT_EQ(Difference(ReadBuffer(BytesOf(bytes), small).image, qttest::BoxScaled(whole.image, small)), "");
        EXPECT_EQ(Difference(ReadSequential(BytesOf(bytes), 4096, small).image, qttest::BoxScaled(whole.image, small)), "");
        const QRect clip(-5, 3, h.width / 2, h.height);
        EXPECT_EQ(Difference(ReadBuffer(BytesOf(bytes), small, clip).image, qttest::BoxScaled(whole.image.copy(clip), small)), "");
    }
}

// A device that cannot seek is read to its end, past the last row: the
// footer there may say that 16-bit pixels or entries store alpha.
TEST(QtSequential, TheFooterAtTheEndSettlesTheAlpha) {
    namespace f = tga::format;
    using tgatest::TgaBuilder;
    const std::vector<uint8_t> files[] = {
        TgaBuilder().type(f::kTypeTrueColor).depth(f::kDepth16).size(3, 2).descriptor(1)
            .bytes({0x1f, 0x80, 0xe0, 0x03, 0x00, 0x7c, 0xff, 0xff, 0x00, 0x00, 0x1f, 0x00}).extensionArea(3).build(),
        TgaBuilder().type(f::kTypeColorMappedRle).depth(f::kDepth8).size(3, 2).colorMap(1, 0, 2, f::kDepth16)
            .mapBytes({0x1f, 0x80, 0xe0, 0x03}).rleRaw(6, {0, 1, 0, 1, 1, 0}).extensionArea(3).build(),
    };
    for (const std::vector<uint8_t> &file : files) {
        const Read whole = ReadBuffer(BytesOf(file));
        ASSERT_TRUE(whole.ok);
        EXPECT_TRUE(whole.image.hasAlphaChannel());
        for (qint64 piece : {qint64{1}, qint64{5}, qint64{1} << 16}) {
            const Read piped = ReadSequential(BytesOf(file), piece);
            EXPECT_TRUE(piped.ok);
            EXPECT_EQ(Difference(piped.image, whole.image), "") << "pieces of " << piece;
        }
    }
}

// ---------------------------------------------------------------------------
// 8-bit colour-mapped files as Indexed8: the colour table is the palette
// (alpha by the rules, entries without a colour opaque black), grown to 256
// entries of opaque black where an index lies past it, so that every pixel
// shows what the host decode shows; through bytes in memory and a device
// that cannot seek, and known as Indexed8 before the read.

TEST(QtIndexed, ColourTablesAreThePaletteAndPixelsTheHostDecode) {
    namespace f = tga::format;
    using tgatest::TgaBuilder;
    auto random = [](uint8_t type, uint8_t descriptor, uint16_t entries) {
        return tgatest::RandomTga{.type = type, .depth = f::kDepth8, .width = 123, .height = 45,
                                  .descriptor = descriptor, .paletteEntries = entries, .seed = 8}
            .build();
    };
    std::vector<uint8_t> cut = random(f::kTypeColorMappedRle, 0, 100);
    cut.resize(cut.size() * 2 / 3);
    struct Case {
        const char *what;
        std::vector<uint8_t> bytes;
        int tableSize;
    } cases[] = {
        {"every index in a palette of 100", random(f::kTypeColorMapped, f::kDescriptorTopFirst, 100), 100},
        {"256 entries, run-length, right to left", random(f::kTypeColorMappedRle, f::kDescriptorRightToLeft, 256), 256},
        {"fillers below the first entry, indices past the last",
         TgaBuilder().type(f::kTypeColorMapped).depth(f::kDepth8).size(4, 2).colorMap(1, 2, 3, f::kDepth24)
             .mapBytes({10, 20, 30, 40, 50, 60, 70, 80, 90}).bytes({0, 1, 2, 3, 4, 5, 200, 255}).build(),
         256},
        {"32-bit entries with alpha",
         TgaBuilder().type(f::kTypeColorMapped).depth(f::kDepth8).size(3, 1).descriptor(8).colorMap(1, 0, 3, f::kDepth32)
             .mapBytes({1, 2, 3, 0, 4, 5, 6, 128, 7, 8, 9, 255}).bytes({0, 1, 2}).build(),
         3},
        {"16-bit entries, alpha by the extension area (its footer last)",
         TgaBuilder().type(f::kTypeColorMapped).depth(f::kDepth8).size(3, 2).colorMap(1, 0, 2, f::kDepth16)
             .mapBytes({0x1f, 0x80, 0xe0, 0x03}).bytes({0, 1, 0, 1, 1, 0}).extensionArea(3).build(),
         2},
        {"cut short", cut, 256},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const HostDecode want = DecodeWithHost(c.bytes);
        ASSERT_TRUE(want.status.ok()) << want.status.Message();
        QByteArray bytes = BytesOf(c.bytes);
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::ReadOnly);
        EXPECT_EQ(QImageReader(&buffer).imageFormat(), QImage::Format_Indexed8) << "before the read";
        for (const Read &r : {ReadBuffer(BytesOf(c.bytes)), ReadSequential(BytesOf(c.bytes), 7)}) {
            EXPECT_EQ(r.ok, !want.warnings.dataEndedEarly);
            ASSERT_EQ(r.image.format(), QImage::Format_Indexed8);
            EXPECT_EQ(r.image.colorCount(), c.tableSize);
            EXPECT_EQ(ColorTableDifference(r.image, c.bytes), "");
            EXPECT_EQ(r.image.hasAlphaChannel(), want.image.hasAlphaChannel());
            EXPECT_EQ(Difference(Coloured(r.image, want.image), want.image), "");
        }
    }
}

// Box averages are colours: a scaled read of an 8-bit colour-mapped file is
// RGB32 (ARGB32 with alpha), and the handler's ImageFormat says so once it
// has the scaled size (QImageReader hands it over only when it reads, so
// this asks the plugin's handler itself); the file's own size is no scaling.
TEST(QtIndexed, ScaledReadsAreColoursAndTheHandlerSaysSo) {
    namespace f = tga::format;
    for (uint8_t entryBits : {f::kDepth24, f::kDepth32}) {
        const std::vector<uint8_t> file = tgatest::TgaBuilder()
                                              .type(f::kTypeColorMapped).depth(f::kDepth8).size(4, 2).descriptor(entryBits == f::kDepth32 ? 8 : 0)
                                              .colorMap(1, 0, 2, entryBits)
                                              .mapBytes(entryBits == f::kDepth32 ? std::vector<uint8_t>{1, 2, 3, 0, 4, 5, 6, 200}
                                                                                 : std::vector<uint8_t>{1, 2, 3, 4, 5, 6})
                                              .bytes({0, 1, 1, 0, 1, 1, 0, 0})
                                              .build();
        const QImage::Format colours = entryBits == f::kDepth32 ? QImage::Format_ARGB32 : QImage::Format_RGB32;
        QPluginLoader loader(TGA_QT_PLUGIN_FILE);
        auto *plugin = qobject_cast<QImageIOPlugin *>(loader.instance());
        ASSERT_NE(plugin, nullptr) << loader.errorString().toStdString();
        for (const QSize size : {QSize(2, 1), QSize(4, 2), QSize()}) {
            QByteArray bytes = BytesOf(file);
            QBuffer buffer(&bytes);
            buffer.open(QIODevice::ReadOnly);
            std::unique_ptr<QImageIOHandler> handler(plugin->create(&buffer, "tga"));
            if (size.isValid()) handler->setOption(QImageIOHandler::ScaledSize, size);
            const auto said = QImage::Format(handler->option(QImageIOHandler::ImageFormat).toInt());
            QImage image;
            ASSERT_TRUE(handler->read(&image));
            EXPECT_EQ(image.format(), size == QSize(2, 1) ? colours : QImage::Format_Indexed8);
            EXPECT_EQ(said, image.format()) << "asked before the read, with the scaled size set";
        }
    }
}

// ---------------------------------------------------------------------------

#if QT_VERSION >= QT_VERSION_CHECK(6, 0, 0)
std::vector<uint8_t> Gradient(uint16_t w, uint16_t h) {
    tgatest::TgaBuilder b;
    b.type(2).depth(24).size(w, h);
    std::vector<uint8_t> px;
    px.reserve(size_t(w) * h * 3);
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) px.insert(px.end(), {uint8_t(x), uint8_t(y), uint8_t(x ^ y)});
    return b.bytes(std::move(px)).build();
}

TEST(QtLimits, AllocationLimitRefusesTheWholePictureNotASmallOne) {
    const QByteArray bytes = BytesOf(Gradient(1024, 1024)); // 4 MiB as 32-bit pixels
    const int before = QImageReader::allocationLimit();
    QImageReader::setAllocationLimit(2);
    const Read whole = ReadBuffer(bytes);
    const Read small = ReadBuffer(bytes, QSize(256, 256));
    QImageReader::setAllocationLimit(0); // no limit
    const Read unlimited = ReadBuffer(bytes);
    QImageReader::setAllocationLimit(before);
    EXPECT_FALSE(whole.ok);
    EXPECT_TRUE(whole.image.isNull());
    EXPECT_TRUE(small.ok);
    EXPECT_EQ(small.image.size(), QSize(256, 256));
    EXPECT_TRUE(unlimited.ok);
}
#endif

TEST(QtLimits, PicturesPastThePixelLimitAreRefused) {
    // 65535 x 32768 is past 2^30 pixels; its rows would be there in full.
    tgatest::TgaBuilder b;
    b.type(10).depth(24).size(65535, 32768);
    const QByteArray bytes = BytesOf(b.rleRun(128, {1, 2, 3}).build());
    const Read whole = ReadBuffer(bytes);
    EXPECT_FALSE(whole.ok);
    EXPECT_TRUE(whole.image.isNull());
}

// ---------------------------------------------------------------------------

TEST(QtThreads, ManyReadersAtOnceGetWhatOneGets) {
    std::vector<const CorpusFile *> files;
    for (const tgatest::CorpusSet *set : tgatest::Corpora())
        for (const CorpusFile *f : set->Decodable()) files.push_back(f);
    std::vector<QImage> alone;
    for (const CorpusFile *f : files) alone.push_back(ReadBuffer(BytesOf(*f)).image);
    constexpr int kThreads = 12, kRounds = 3;
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            for (int round = 0; round < kRounds; ++round)
                for (size_t i = 0; i < files.size(); ++i) {
                    const size_t k = (i + size_t(t) * 7) % files.size();
                    const QImage got = (t + round) % 2 ? ReadBuffer(BytesOf(*files[k])).image
                                                       : ReadSequential(BytesOf(*files[k]), 999).image;
                    if (got != alone[k]) ++wrong;
                }
        });
    for (std::thread &t : threads) t.join();
    EXPECT_EQ(wrong.load(), 0);
}

// ---------------------------------------------------------------------------
// A thumbnail of a huge file, in a process of its own (qt_read): its peak
// memory beside that of a tiny file is a band of rows and the thumbnail,
// far from the 256 MiB of the picture; from a file and from a pipe.

struct ToolRun {
    QStringList lines;
    long peakKib = -1;
};
ToolRun RunQtRead(const QStringList &args, const QString &stdinFile = {}) {
    QProcess p;
    if (!stdinFile.isEmpty()) p.setStandardInputFile(stdinFile);
    p.start(TGA_QT_READ_PATH, args);
    ToolRun r;
    if (!p.waitForFinished(120000) || p.exitCode() != 0) {
        ADD_FAILURE() << "qt_read " << args.join(' ').toStdString() << ": " << p.readAllStandardError().toStdString();
        return r;
    }
    r.lines = QString::fromLocal8Bit(p.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
    for (const QString &line : r.lines)
        if (line.startsWith("peak_kib\t")) r.peakKib = line.section('\t', 1).toLong();
    return r;
}

TEST(QtThumbnail, AHugeFileCostsABandNotThePicture) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString big = dir.filePath("big.tga"); // 8192 x 8192, bottom row first, run-length
    ASSERT_EQ(QProcess::execute(MAKE_RLE_TGA_PATH, {"8192", "8192", "128", big}), 0);
    const ToolRun tiny = RunQtRead({TGA_SOURCE_DIR "/examples/gradient.tga"});
    const ToolRun file = RunQtRead({"--scaled", "256x256", big});
    const ToolRun pipe = RunQtRead({"--scaled", "256x256", "-"}, big);
    constexpr long kBandKib = 48 << 10; // a 4 MiB band and what the decode holds, generously
    for (const ToolRun *r : {&file, &pipe}) {
        ASSERT_GE(r->lines.size(), 2) << "no answer";
        EXPECT_TRUE(r->lines[0].contains("\tok\ttga\t256\t256\t")) << r->lines[0].toStdString();
        EXPECT_LT(r->peakKib - tiny.peakKib, kBandKib) << "peak " << r->peakKib << " KiB, " << tiny.peakKib << " for a tiny file";
    }
}

// ---------------------------------------------------------------------------
// This plugin answers, not Qt's (libqtga.so) or KDE's (kimg_tga.so), with
// Qt's own folder still searched after QT_PLUGIN_PATH.

std::string MappedFiles() {
    std::ifstream maps("/proc/self/maps");
    std::stringstream all;
    all << maps.rdbuf();
    return all.str();
}

TEST(QtPlugin, OursAnswersForTgaAheadOfQtsAndKdes) {
#if QT_VERSION >= QT_VERSION_CHECK(6, 0, 0)
    const QString system = QDir(QLibraryInfo::path(QLibraryInfo::PluginsPath)).canonicalPath();
#else
    const QString system = QDir(QLibraryInfo::location(QLibraryInfo::PluginsPath)).canonicalPath();
#endif
    EXPECT_TRUE(QCoreApplication::libraryPaths().contains(system)) << "Qt's own plugin folder is searched too";
    EXPECT_EQ(QCoreApplication::libraryPaths().value(0), QDir(TGA_QT_PLUGIN_DIR).canonicalPath());
    EXPECT_TRUE(QImageReader::supportedImageFormats().contains("tga"));
    EXPECT_TRUE(QImageReader::supportedMimeTypes().contains("image/x-tga"));

    const Read r = ReadPath(TGA_SOURCE_DIR "/examples/gradient.tga");
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.format, "tga");
    const std::string mapped = MappedFiles();
    EXPECT_NE(mapped.find(TGA_QT_PLUGIN_FILE), std::string::npos) << "our plugin is loaded";
    EXPECT_EQ(mapped.find("/libqtga.so"), std::string::npos) << "Qt's TGA plugin is loaded";
    EXPECT_EQ(mapped.find("/kimg_tga.so"), std::string::npos) << "KDE's TGA plugin is loaded";
}

TEST(QtPlugin, TgaIsFoundByContentWhateverTheName) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::vector<uint8_t> tga = hosttest::ReadBytes(TGA_SOURCE_DIR "/examples/gradient.tga");
    const Read want = ReadBuffer(BytesOf(tga));
    ASSERT_TRUE(want.ok);
    for (const char *name : {"gradient.png", "gradient.dat", "gradient"}) {
        QFile out(dir.filePath(name));
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(BytesOf(tga));
        out.close();
        const Read r = ReadPath(out.fileName());
        EXPECT_TRUE(r.ok) << name;
        EXPECT_EQ(r.format, "tga") << name;
        EXPECT_EQ(Difference(r.image, want.image), "") << name;
    }
    // A PNG named .tga is left to Qt's PNG reader.
    QImage png(4, 3, QImage::Format_RGB32);
    png.fill(qRgb(10, 20, 30));
    const QString misnamed = dir.filePath("picture.tga");
    ASSERT_TRUE(png.save(misnamed, "png"));
    const Read r = ReadPath(misnamed);
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(r.format, "png");
    EXPECT_EQ(r.image.pixel(0, 0), qRgb(10, 20, 30));
}

} // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

// SPDX-License-Identifier: MIT
// The Qt plugin's own code (qt/plugin, built in as a static plugin, the
// only one Qt may load here) over fuzzed files, through QImageReader as a
// Qt program reads: from a QBuffer, or from a device that cannot seek (the
// push decoder's way), with a clip rectangle and a scaled size picked by
// bits of a hash of the input. A picture read has the size asked for and
// every byte of it is read here.
#include <QBuffer>
#include <QCoreApplication>
#include <QImage>
#include <QImageReader>
#include <QtPlugin>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "alpha_choice.h"
#include "shared_filter.h"
#include "tgahost/module_filter.h"

Q_IMPORT_PLUGIN(TgaPlugin)

namespace {

[[noreturn]] void Fail(const char *what) { tgafuzz::Broken("qt_image_fuzzer", what); }

volatile uint64_t sink; // keeps the reads below

// Bytes as a pipe gives them: no seeking, each byte read once.
class Pipe : public QIODevice {
public:
    explicit Pipe(QByteArray bytes) : bytes_(std::move(bytes)) {}
    bool isSequential() const override { return true; }
    qint64 bytesAvailable() const override { return bytes_.size() - at_ + QIODevice::bytesAvailable(); }

protected:
    qint64 readData(char *data, qint64 max) override {
        const qint64 n = std::min<qint64>(max, bytes_.size() - at_);
        if (n <= 0) return -1; // the end: the writer has closed it
        memcpy(data, bytes_.constData() + at_, size_t(n));
        at_ += n;
        return n;
    }
    qint64 writeData(const char *, qint64) override { return -1; }

private:
    QByteArray bytes_;
    qint64 at_ = 0;
};

QImage Read(QIODevice &device, const QRect &clip, const QSize &scaled) {
    QImageReader reader(&device, "tga");
    reader.setAutoDetectImageFormat(false);
    if (!clip.isNull()) reader.setClipRect(clip);
    if (scaled.isValid()) reader.setScaledSize(scaled);
    return reader.read();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    setenv(tgahost::kFilterLibraryVariable, TGA_FILTER_PATH, 1); // the plugin finds the build's filter
    setenv("QT_LOGGING_RULES", "tgafilter.warning=false", 1);   // refusals are expected, not news
    QCoreApplication::setLibraryPaths({});                       // no plugin but ours
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const uint32_t hash = tgafuzz::InputHash(data, size);
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char *>(data), int(size));
    QRect clip;
    QSize scaled;
    if (hash & 2) clip = QRect(int(hash >> 8 & 7), int(hash >> 11 & 7), int(hash >> 14 & 15) + 1, int(hash >> 18 & 15) + 1);
    if (hash & 4) scaled = QSize(int(hash >> 22 & 31) + 1, int(hash >> 27 & 31) + 1);

    QBuffer buffer;
    buffer.setData(bytes);
    Pipe pipe(bytes);
    QIODevice &device = hash & 1 ? static_cast<QIODevice &>(pipe) : buffer;
    device.open(QIODevice::ReadOnly);
    const QImage image = Read(device, clip, scaled);
    if (image.isNull()) return 0;
    const QSize want = scaled.isValid() ? scaled : !clip.isNull() ? clip.size() : QSize();
    if (want.isValid() && image.size() != want) Fail("a picture of another size than asked");
    const uchar *bits = image.constBits();
    uint64_t sum = 0;
    for (qsizetype i = 0; i < image.sizeInBytes(); ++i) sum += bits[i];
    sink = sum;
    return 0;
}

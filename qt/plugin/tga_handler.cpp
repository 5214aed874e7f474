// SPDX-License-Identifier: MIT
#include "tga_handler.h"

#include <QFile>
#include <QLoggingCategory>
#include <QStringList>
#include <QVariant>

#include <memory>

#include "device_file.h"
#include "header_peek.h"
#include "image_assembler.h"
#include "tgahost/alpha.h"
#include "tgahost/decode.h"
#include "tgahost/info_report.h"
#include "tgahost/metadata.h"
#include "tgahost/module_filter.h"
#include "tgahost/push_decoder.h"

#ifndef TGAFILTER_LIBDIR_FROM_MODULEDIR
#define TGAFILTER_LIBDIR_FROM_MODULEDIR "../../../../.."
#endif

namespace tgaqt {

Q_LOGGING_CATEGORY(lcTgaFilter, "tgafilter", QtWarningMsg)

namespace {

// tgahost's limit and decode-cost rule count the picture made (a scaled
// read of a huge file holds only its own pixels); Qt 6's allocation limit,
// lower by default, applies as well.
constexpr uint64_t kMaxPixels = tgahost::kDefaultMaxPixels;
// Rows in the layouts the assembler takes: gray + alpha widened to RGBA.
constexpr uint32_t kQtLayouts = tgahost::kGrayLayout | tgahost::kRgbLayout | tgahost::kRgbaLayout;
constexpr qint64 kReadPiece = qint64{1} << 16; // sequential devices: pieces of 64 KiB
constexpr int kWaitForBytesMs = 30000;         // and how long to wait for more

// Loaded on first use, once for the process; read-only after.
const tgahost::ModuleFilter &SharedFilter() {
    static const tgahost::ModuleFilter loaded = tgahost::LoadFilterForModule(
        reinterpret_cast<const void *>(&SharedFilter), TGAFILTER_LIBDIR_FROM_MODULEDIR);
    return loaded;
}

bool GrayFile(const tgahost::TgaHeader &h) { return FormatOf(h, false, true) == QImage::Format_Grayscale8; }

// Where the rows go: the picture the request makes.
uint64_t PicturePixels(const ReadRequest &request) {
    return uint64_t(request.size.width()) * uint64_t(request.size.height());
}

tgahost::Status Refused(const ImageAssembler &image) {
    return tgahost::Fail(tgahost::Error::TooManyPixels, image.why());
}

// Rows of a seekable device, top row first, from tgahost's streaming.
class IntoImage : public tgahost::RowSink {
public:
    IntoImage(ImageAssembler &image, const tgahost::TgaHeader &h, uint32_t firstRow)
        : image_(image), header_(h), y_(firstRow) {}
    tgahost::Status Begin(uint32_t, uint32_t, uint32_t channels) override {
        return image_.Begin(header_.width, header_.height, channels, true, GrayFile(header_), kMaxPixels)
                   ? tgahost::Status::Ok()
                   : Refused(image_);
    }
    tgahost::Status Palette(const std::vector<tgahost::RgbaEntry> &palette) override {
        image_.Palette(palette);
        return tgahost::Status::Ok();
    }
    tgahost::Status Row(const uint8_t *row) override {
        image_.Row(y_++, row);
        return tgahost::Status::Ok();
    }
    tgahost::Status Rows(const uint8_t *row, uint32_t count) override {
        image_.Rows(y_, y_ + count - 1, row);
        y_ += count;
        return tgahost::Status::Ok();
    }
    tgahost::Status End() override {
        image_.End();
        return tgahost::Status::Ok();
    }

private:
    ImageAssembler &image_;
    const tgahost::TgaHeader &header_;
    uint32_t y_;
};

// Rows of any other device, in file order, as its bytes come.
class PushedIntoImage : public tgahost::PushListener {
public:
    explicit PushedIntoImage(ImageAssembler &image) : image_(image) {}
    // Rows may have room for alpha that the header's answer says is not there.
    tgahost::Status Begin(const tgahost::ImageInfo &info, uint32_t channels) override {
        return image_.Begin(info.bitmap.width, info.bitmap.height, channels, info.alpha.hasAlpha,
                            GrayFile(info.file), kMaxPixels)
                   ? tgahost::Status::Ok()
                   : Refused(image_);
    }
    tgahost::Status Palette(const std::vector<tgahost::RgbaEntry> &palette) override {
        image_.Palette(palette);
        return tgahost::Status::Ok();
    }
    tgahost::Status Row(uint32_t y, const uint8_t *row) override {
        image_.Row(y, row);
        return tgahost::Status::Ok();
    }
    tgahost::Status Rows(uint32_t firstY, uint32_t lastY, const uint8_t *row) override {
        image_.Rows(firstY, lastY, row);
        return tgahost::Status::Ok();
    }
    // The footer came last: rows shown by the header's answer may come again.
    tgahost::Status AlphaSettled(const tgahost::AlphaDecision &decision, bool rowsAgain) override {
        if (rowsAgain && !image_.Restart(decision.hasAlpha)) return Refused(image_);
        return tgahost::Status::Ok();
    }

private:
    ImageAssembler &image_;
};

tgahost::Status ReadPushed(QIODevice *device, const tgahost::Filter &filter, ImageAssembler &image,
                           const ReadRequest &request, tgahost::Warnings *warnings) {
    PushedIntoImage into(image);
    tgahost::DecodeOptions options;
    options.alpha = tgahost::AlphaChoice::Keep;
    options.indices = request.indices;
    options.maxPixels = kMaxPixels;
    options.picturePixels = PicturePixels(request);
    options.layouts = kQtLayouts;
    tgahost::PushDecoder decoder(filter, into, options);
    std::unique_ptr<char[]> piece(new char[kReadPiece]);
    for (;;) {
        const qint64 n = device->read(piece.get(), kReadPiece);
        if (n < 0) break;
        if (n == 0) {
            if (!device->waitForReadyRead(kWaitForBytesMs)) break;
            continue;
        }
        const tgahost::Status st = decoder.Push(reinterpret_cast<const uint8_t *>(piece.get()), size_t(n));
        if (!st.ok()) return st;
        // On past the last row where the format has room for alpha: the
        // footer at the end may change what it means.
        if (decoder.done() && !tgahost::FormatStoresAlpha(decoder.header())) break;
    }
    const tgahost::Status st = decoder.Finish(warnings);
    image.End();
    return st;
}

// The file's metadata as text keys, named as KDE's plugins name them:
// Title (the image ID, where it is text), Author, Comment (the comment
// lines), ModificationDate (ISO 8601), Software (with its version), and
// DocumentName (the job name). Read from a device that can seek, which is
// left where it stood; a pipe's end has gone by.
std::vector<std::pair<QString, QString>> TextKeys(QIODevice *device) {
    std::vector<std::pair<QString, QString>> keys;
    tgahost::TgaHeader h;
    if (device->isSequential() || !PeekHeader(device, &h).ok()) return keys;
    const qint64 at = device->pos();
    DeviceFile file(device);
    const tgahost::Metadata m = tgahost::ReadMetadata(file, h);
    const auto add = [&](const char *key, const std::string &text) {
        if (!text.empty()) keys.emplace_back(QString::fromLatin1(key), QString::fromStdString(text));
    };
    add("Title", tgahost::ImageIdText(tgahost::ReadImageId(file, h.idLength)));
    add("Author", m.author.text);
    add("Comment", m.comment);
    add("ModificationDate", m.date);
    add("Software", m.softwareWithVersion());
    add("DocumentName", m.jobName.text);
    device->seek(at);
    return keys;
}

} // namespace

bool TgaHandler::canRead(QIODevice *device) {
    tgahost::TgaHeader h;
    return PeekHeader(device, &h).ok();
}

bool TgaHandler::canReadNamed(QIODevice *device) { return device && device->isReadable() && !OtherFormat(device); }

bool TgaHandler::canRead() const {
    if (!(named_ ? canReadNamed(device()) : canRead(device()))) return false;
    const_cast<TgaHandler *>(this)->setFormat("tga");
    return true;
}

std::string TgaHandler::DeviceName() const {
    if (const auto *file = qobject_cast<const QFile *>(device()); file && !file->fileName().isEmpty())
        return file->fileName().toStdString();
    return device() && device()->isSequential() ? "(a stream)" : "(bytes in memory)";
}

bool TgaHandler::Fail(const std::string &why) const {
    qCWarning(lcTgaFilter, "TGA image %s: %s", DeviceName().c_str(), why.c_str());
    return false;
}

bool TgaHandler::read(QImage *image) {
    tgahost::TgaHeader h;
    if (const tgahost::Status peeked = PeekHeader(device(), &h); !peeked.ok()) return Fail(peeked.Message());
    const tgahost::ModuleFilter &f = SharedFilter();
    if (!f.filter) return Fail("no filter library: " + f.error);

    const ReadRequest request = RequestFor(h);
    if (request.clip.isEmpty() || request.size.isEmpty()) return Fail("an empty clip rectangle or scaled size");
    ImageAssembler into(request, image);

    const auto texts = TextKeys(device());
    tgahost::Warnings warnings;
    tgahost::Status st;
    if (device()->isSequential()) {
        st = ReadPushed(device(), *f.filter, into, request, &warnings);
    } else {
        // Only the rows the clip needs; rows outside it cost nothing but their decode.
        const int height = h.height;
        uint32_t first = uint32_t(std::clamp(request.clip.top(), 0, height));
        uint32_t end = uint32_t(std::clamp(request.clip.bottom() + 1, 0, height));
        if (first >= end) first = 0, end = 1; // no row is in the clip: one row for the format
        tgahost::StreamOptions options;
        options.maxPixels = kMaxPixels;
        options.picturePixels = PicturePixels(request);
        options.layouts = kQtLayouts;
        options.alpha = tgahost::AlphaChoice::Keep;
        options.indices = request.indices;
        options.firstRow = first;
        options.endRow = end;
        DeviceFile file(device());
        IntoImage sink(into, h, first);
        st = tgahost::StreamRows(*f.filter, file, sink, options, &warnings);
        file.PlaceDevice();
    }
    // An index past the palette, or rows left as they were: a colour for every index.
    if (request.indices && (!st.ok() || warnings.badIndices)) into.NameEveryIndex();
    if (!st.ok()) return Fail(st.Message());
    if (warnings.rowsCopied)
        qCDebug(lcTgaFilter, "TGA image %s: %u of %u rows past the end of the data made as copies of one",
                DeviceName().c_str(), warnings.rowsCopied, unsigned(h.height));
    // tgahost's sentences. A file cut short fails the read, but the rows
    // that were there stay in the image (QImageReader::read(QImage *)).
    bool whole = true;
    for (const tgahost::WarningMessage &m : tgahost::WarningList(warnings)) {
        if (m.code == std::string("DataEndedEarly")) whole = Fail(m.text);
        else qCWarning(lcTgaFilter, "TGA image %s: %s", DeviceName().c_str(), m.text.c_str());
    }
    for (const auto &[key, text] : texts) image->setText(key, text);
    return whole;
}

// What the file's alpha means: for a device that can seek, from the
// header, the footer and the colour map (no pixel decoded); for a pipe,
// the header's answer, which the footer may yet change.
bool TgaHandler::AlphaOf(const tgahost::TgaHeader &h) const {
    const tgahost::ModuleFilter &f = SharedFilter();
    if (device()->isSequential() || !f.filter) return tgahost::DecideAlpha(h, tgahost::ExtensionArea{}).hasAlpha;
    const qint64 at = device()->pos();
    DeviceFile file(device());
    tgahost::Description d;
    const tgahost::Status st = tgahost::Describe(*f.filter, file, &d);
    device()->seek(at);
    return st.ok() && d.info.alpha.hasAlpha;
}

bool TgaHandler::supportsOption(ImageOption option) const {
    return option == Size || option == ImageFormat || option == ClipRect || option == ScaledSize ||
           option == Description;
}

QVariant TgaHandler::option(ImageOption option) const {
    if (option == ClipRect) return clip_;
    if (option == ScaledSize) return scaledSize_;
    if (option == Description) {
        // QImageReader::text() before read(): "key: text", pairs apart by a blank line.
        QStringList pairs;
        for (const auto &[key, text] : TextKeys(device())) pairs << key + QStringLiteral(": ") + text;
        return pairs.join(QStringLiteral("\n\n"));
    }
    tgahost::TgaHeader h;
    if ((option != Size && option != ImageFormat) || !PeekHeader(device(), &h).ok()) return {};
    if (option == Size) return QSize(h.width, h.height);
    // As read() makes it with the options set here (QImageReader sets them
    // only when it reads).
    const ReadRequest request = RequestFor(h);
    if (request.indices) return QImage::Format_Indexed8;
    return FormatOf(h, AlphaOf(h), request.scaled());
}

ReadRequest TgaHandler::RequestFor(const tgahost::TgaHeader &h) const {
    ReadRequest request;
    request.clip = clip_.isValid() ? clip_ : QRect(0, 0, h.width, h.height);
    request.size = scaledSize_.isValid() && !scaledSize_.isEmpty() ? scaledSize_ : request.clip.size();
    request.indices = ReadsIndexed(h) && !request.scaled();
    return request;
}

void TgaHandler::setOption(ImageOption option, const QVariant &value) {
    if (option == ClipRect) clip_ = value.toRect();
    if (option == ScaledSize) scaledSize_ = value.toSize();
}

} // namespace tgaqt

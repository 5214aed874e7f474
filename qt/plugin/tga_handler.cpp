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

// 2^30 pixels (4 GiB as 32-bit pixels): far past any picture a viewer
// shows, short of what a bad header asks (65535 x 65535). Qt 6's
// allocation limit, lower by default, applies as well.
constexpr uint64_t kMaxPixels = uint64_t{1} << 30;
// The file's own pixels are not limited: a small picture of a huge file
// holds only the picture it makes.
constexpr uint64_t kAnySourcePixels = uint64_t{65535} * 65535;
// But a picture past this size is made only from a file that can hold at
// least 1/kMostlyFiller of its pixel data: past the end every row is
// filler, and a tiny file claiming a huge picture would cost gigabytes of
// it (Qt 5 has no allocation limit). A scaled read is small and allowed.
constexpr uint64_t kLargePictureBytes = uint64_t{256} << 20;
constexpr uint64_t kMostlyFiller = 64;
constexpr qint64 kReadPiece = qint64{1} << 16; // sequential devices: pieces of 64 KiB
constexpr int kWaitForBytesMs = 30000;         // and how long to wait for more

// Loaded on first use, once for the process; read-only after.
const tgahost::ModuleFilter &SharedFilter() {
    static const tgahost::ModuleFilter loaded = tgahost::LoadFilterForModule(
        reinterpret_cast<const void *>(&SharedFilter), TGAFILTER_LIBDIR_FROM_MODULEDIR);
    return loaded;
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
        return image_.Begin(header_.width, header_.height, channels, true, kMaxPixels) ? tgahost::Status::Ok()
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
        return image_.Begin(info.bitmap.width, info.bitmap.height, channels, info.alpha.hasAlpha, kMaxPixels)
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

tgahost::Status ReadPushed(QIODevice *device, const tgahost::Filter &filter, ImageAssembler &image, bool indices,
                           tgahost::Warnings *warnings, uint32_t *wholeRows) {
    PushedIntoImage into(image);
    tgahost::DecodeOptions options;
    options.alpha = tgahost::AlphaChoice::Keep;
    options.indices = indices;
    options.maxPixels = kAnySourcePixels;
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
    *wholeRows = decoder.completeRows();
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
    if (device->isSequential() || !PeekHeader(device, &h)) return keys;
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
    return PeekHeader(device, &h);
}

bool TgaHandler::canRead() const {
    if (!canRead(device())) return false;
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
    if (!PeekHeader(device(), &h)) return Fail("not a TGA file this plugin reads (its header)");
    const tgahost::ModuleFilter &f = SharedFilter();
    if (!f.filter) return Fail("no filter library: " + f.error);

    const ReadRequest request = RequestFor(h);
    if (request.clip.isEmpty() || request.size.isEmpty()) return Fail("an empty clip rectangle or scaled size");
    if (const std::string why = MostlyFiller(h, request); !why.empty()) return Fail(why);
    ImageAssembler into(request, image);

    const auto texts = TextKeys(device());
    tgahost::Warnings warnings;
    tgahost::Status st;
    uint32_t wholeRows = 0;
    if (device()->isSequential()) {
        st = ReadPushed(device(), *f.filter, into, request.indices, &warnings, &wholeRows);
    } else {
        // Only the rows the clip needs; rows outside it cost nothing but their decode.
        const int height = h.height;
        uint32_t first = uint32_t(std::clamp(request.clip.top(), 0, height));
        uint32_t end = uint32_t(std::clamp(request.clip.bottom() + 1, 0, height));
        if (first >= end) first = 0, end = 1; // no row is in the clip: one row for the format
        tgahost::StreamOptions options;
        options.maxPixels = kAnySourcePixels;
        options.alpha = tgahost::AlphaChoice::Keep;
        options.indices = request.indices;
        options.firstRow = first;
        options.endRow = end;
        DeviceFile file(device());
        IntoImage sink(into, h, first);
        st = tgahost::StreamRows(*f.filter, file, sink, options, &warnings);
        file.PlaceDevice();
        wholeRows = UINT32_MAX;
    }
    // An index past the palette, or rows left as they were: a colour for every index.
    if (request.indices && (!st.ok() || warnings.badIndices)) into.NameEveryIndex();
    if (!st.ok()) return Fail(st.Message());
    if (warnings.rowsCopied)
        qCDebug(lcTgaFilter, "TGA image %s: %u of %u rows past the end of the data made as copies of one",
                DeviceName().c_str(), warnings.rowsCopied, unsigned(h.height));
    if (warnings.dataEndedEarly) {
        // The rows that were there stay in the image (QImageReader::read(QImage *)).
        std::string rows = wholeRows == UINT32_MAX ? std::string()
                                                   : std::to_string(wholeRows) + " of " + std::to_string(h.height) +
                                                         " rows whole, ";
        return Fail("the file is cut short (" + rows + std::to_string(warnings.fileSize) +
                    " bytes): the rows past its end are filled");
    }
    if (warnings.badIndices)
        qCWarning(lcTgaFilter, "TGA image %s: %llu colour-map indices name no colour (shown black)",
                  DeviceName().c_str(), static_cast<unsigned long long>(warnings.badIndices));
    for (const auto &[key, text] : texts) image->setText(key, text);
    return true;
}

// Why a large picture is refused for a file far too short to fill it; ""
// when it is not. A device that cannot seek does not say its size first.
std::string TgaHandler::MostlyFiller(const tgahost::TgaHeader &h, const ReadRequest &request) const {
    const uint64_t pixelBytes = request.indices || FormatOf(h, false, request.scaled()) == QImage::Format_Grayscale8 ? 1 : 4;
    const uint64_t bytes = uint64_t(request.size.width()) * uint64_t(request.size.height()) * pixelBytes;
    if (bytes <= kLargePictureBytes || device()->isSequential()) return {};
    const qint64 size = device()->size() - device()->pos();
    const uint64_t data = size > qint64(h.pixelDataOffset()) ? uint64_t(size) - h.pixelDataOffset() : 0;
    const uint64_t least = LeastPixelBytes(h);
    if (data >= least / kMostlyFiller) return {};
    return "its " + std::to_string(size) + " bytes hold less than 1/" + std::to_string(kMostlyFiller) + " of the " +
           std::to_string(least) + " bytes the pixels of " + std::to_string(h.width) + " x " + std::to_string(h.height) +
           " take at the least: a picture of " + std::to_string(bytes >> 20) +
           " MiB, nearly all of it filler, is not made (a scaled read is)";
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
    if ((option != Size && option != ImageFormat) || !PeekHeader(device(), &h)) return {};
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

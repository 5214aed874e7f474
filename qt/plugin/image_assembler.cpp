// SPDX-License-Identifier: MIT
#include "image_assembler.h"

#include <QImageIOHandler>
#include <QImageReader>

#include <algorithm>
#include <climits>
#include <cstring>

#include "tgahost/image.h"

namespace tgaqt {

namespace {

constexpr uint32_t kGray = tgahost::kGrayChannels, kRgb = tgahost::kRgbChannels, kRgba = tgahost::kRgbaChannels;
constexpr uint32_t kIndices = 5; // 1 byte a pixel, a colour-map index
constexpr QRgb kOpaqueBlack = 0xff000000u;
constexpr int kIndexValues = 256;

std::string Shape(QSize s) { return std::to_string(s.width()) + " x " + std::to_string(s.height()); }

// One delivered pixel of 3 or 4 channels as a 32-bit target stores it.
inline QRgb PixelOf(const uint8_t *p, uint32_t channels) {
    return channels == kRgb ? qRgb(p[0], p[1], p[2]) : qRgba(p[0], p[1], p[2], p[3]);
}

QImage::Format FormatOfKind(uint32_t kind) {
    switch (kind) {
    case kGray: return QImage::Format_Grayscale8;
    case kIndices: return QImage::Format_Indexed8;
    case kRgba: return QImage::Format_ARGB32;
    default: return QImage::Format_RGB32;
    }
}

uint64_t BytesPerPixel(QImage::Format format) {
    return format == QImage::Format_Grayscale8 || format == QImage::Format_Indexed8 ? 1 : 4;
}

} // namespace

void ImageAssembler::Palette(const std::vector<tgahost::RgbaEntry> &palette) {
    colors_.clear();
    for (size_t i = 0; i < palette.size() && i < size_t(kIndexValues); ++i) {
        const tgahost::RgbaEntry &e = palette[i];
        colors_.push_back(e[0] < 0 ? kOpaqueBlack : qRgba(e[0], e[1], e[2], e[3]));
    }
    if (kind_ == kIndices && !target_->isNull()) target_->setColorTable(colors_);
}

void ImageAssembler::NameEveryIndex() {
    if (colors_.size() >= kIndexValues) return;
    while (colors_.size() < kIndexValues) colors_.push_back(kOpaqueBlack);
    if (kind_ == kIndices && !target_->isNull()) target_->setColorTable(colors_);
}

bool ImageAssembler::Begin(uint32_t width, uint32_t height, uint32_t channels, bool alpha, bool gray,
                           uint64_t maxPixels) {
    width_ = width;
    height_ = height;
    stride_ = channels;
    maxPixels_ = maxPixels;
    gray_ = gray;
    kind_ = channels == kRgba && !alpha ? OpaqueKind() : channels;
    if (request_.indices && channels == kGray) kind_ = kIndices;
    return Make();
}

bool ImageAssembler::Restart(bool alpha) {
    const uint32_t kind = KindFor(alpha);
    if (kind == kind_) return true;
    kind_ = kind;
    *target_ = QImage();
    return Make();
}

bool ImageAssembler::Make() {
    const uint64_t maxPixels = maxPixels_;
    const uint32_t width = width_, height = height_;
    const QSize size = request_.size;
    const QImage::Format format = FormatOfKind(kind_);
    const uint64_t pixels = uint64_t(size.width()) * uint64_t(size.height());
    if (pixels > maxPixels) {
        why_ = "a picture of " + Shape(size) + " is more than the limit of " + std::to_string(maxPixels) + " pixels";
        return false;
    }
#if QT_VERSION >= QT_VERSION_CHECK(6, 0, 0)
    if (!QImageIOHandler::allocateImage(size, format, target_)) {
        const int limit = QImageReader::allocationLimit();
        const uint64_t bytes = pixels * BytesPerPixel(format);
        if (limit > 0 && bytes > uint64_t(limit) << 20)
            why_ = "a picture of " + Shape(size) + " needs " + std::to_string(bytes >> 20) +
                   " MiB, more than QImageReader's allocation limit of " + std::to_string(limit) + " MiB";
        else
            why_ = "no memory for a picture of " + Shape(size);
        return false;
    }
#else
    *target_ = QImage(size, format);
    if (target_->isNull()) {
        const uint64_t bytes = pixels * BytesPerPixel(format);
        why_ = bytes > uint64_t(INT_MAX) ? "a picture of " + Shape(size) + " is more than a Qt 5 QImage holds (2 GiB)"
                                         : "no memory for a picture of " + Shape(size);
        return false;
    }
#endif
    if (kind_ == kIndices) target_->setColorTable(colors_);
    if (!request_.scaled() && !QRect(0, 0, int(width), int(height)).contains(request_.clip))
        target_->fill(0u); // as QImage::copy leaves pixels outside the picture
    return true;
}

void ImageAssembler::Row(uint32_t y, const uint8_t *row) {
    if (!request_.scaled()) return CopyRow(y, row);
    uchar *line = target_->scanLine(int(y));
    const uint32_t width = uint32_t(request_.size.width());
    if (kind_ == kGray) { // gray rows, or RGBA rows of a gray file: the level first
        for (uint32_t x = 0; x < width; ++x, row += stride_) line[x] = row[0];
        return;
    }
    QRgb *out = reinterpret_cast<QRgb *>(line);
    for (uint32_t x = 0; x < width; ++x, row += stride_) out[x] = PixelOf(row, kind_);
}

void ImageAssembler::Rows(uint32_t firstY, uint32_t lastY, const uint8_t *row) {
    for (uint32_t y = firstY;; y = firstY <= lastY ? y + 1 : y - 1) {
        Row(y, row);
        if (y == lastY) return;
    }
}

// Only the clip's pixels that lie in the file: the rest stay 0, as
// QImage::copy leaves them.
void ImageAssembler::CopyRow(uint32_t cy, const uint8_t *row) {
    const int64_t fileRow = int64_t(request_.clip.top()) + cy;
    if (fileRow < 0 || fileRow >= int64_t(height_)) return;
    const int left = request_.clip.left();
    const uint32_t from = uint32_t(std::max(left, 0));
    const uint32_t to = uint32_t(std::clamp<int64_t>(int64_t(left) + request_.clip.width(), 0, width_));
    if (from >= to) return;
    // Column x of the file is column x - left of the clip (from >= left).
    const size_t at = size_t(int64_t(from) - left);
    uchar *line = target_->scanLine(int(cy));
    const uint8_t *in = row + at * stride_;
    if (kind_ == kGray || kind_ == kIndices) {
        if (stride_ == kGray) return (void)memcpy(line + at, in, to - from);
        for (size_t x = at; x < at + (to - from); ++x, in += stride_) line[x] = in[0];
        return;
    }
    QRgb *out = reinterpret_cast<QRgb *>(line) + at;
    for (uint32_t x = from; x < to; ++x, in += stride_) *out++ = PixelOf(in, kind_);
}

bool ImageAssembler::Fix(const tgahost::AlphaFix &fix, bool alpha) {
    using Kind = tgahost::AlphaFix::Kind;
    if (fix.kind != Kind::Opaque && fix.kind != Kind::Stored) return true;
    const uint32_t kind = KindFor(alpha);
    if (kind == kind_ || target_->isNull()) return true;
    const int w = target_->width(), h = target_->height();
    auto alphaAt = [&](int x, int y) {
        return fix.kind == Kind::Stored && fix.plane ? fix.plane[size_t(y) * fix.width + size_t(x)] : uint8_t{255};
    };
    if (target_->format() == QImage::Format_Grayscale8 || kind == kGray) {
        // Between one byte a pixel and four: a new target.
        QImage made(w, h, FormatOfKind(kind));
        if (made.isNull()) {
            why_ = "no memory for a picture of " + Shape(target_->size());
            return false;
        }
        for (int y = 0; y < h; ++y) {
            const uchar *from = target_->constScanLine(y);
            uchar *to = made.scanLine(y);
            for (int x = 0; x < w; ++x)
                if (kind == kGray) to[x] = uchar(qRed(reinterpret_cast<const QRgb *>(from)[x]));
                else reinterpret_cast<QRgb *>(to)[x] = qRgba(from[x], from[x], from[x], alphaAt(x, y));
        }
        *target_ = std::move(made);
    } else {
        // RGB32 and ARGB32 differ only in what the top byte means.
        for (int y = 0; y < h; ++y) {
            QRgb *line = reinterpret_cast<QRgb *>(target_->scanLine(y));
            for (int x = 0; x < w; ++x) line[x] = (line[x] & 0x00ffffffu) | QRgb(alphaAt(x, y)) << 24;
        }
        target_->reinterpretAsFormat(FormatOfKind(kind));
    }
    kind_ = kind;
    return true;
}

uint32_t ImageAssembler::KindFor(bool alpha) const {
    return stride_ == kRgba ? (alpha ? kRgba : OpaqueKind()) : kind_;
}

tgahost::ScaledRead ReadRequest::ForHost(uint32_t width, uint32_t height) const {
    tgahost::ScaledRead r;
    if (clip == QRect(0, 0, int(width), int(height)) && !scaled()) return r;
    r.left = clip.left();
    r.top = clip.top();
    r.clipWidth = uint32_t(clip.width());
    r.clipHeight = uint32_t(clip.height());
    r.width = uint32_t(size.width());
    r.height = uint32_t(size.height());
    return r;
}

} // namespace tgaqt

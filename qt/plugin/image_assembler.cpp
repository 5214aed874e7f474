#include "image_assembler.h"

#include <QImageIOHandler>
#include <QImageReader>

#include <algorithm>
#include <climits>
#include <cstring>

namespace tgaqt {

namespace {

constexpr uint32_t kGray = 1, kGrayAlpha = 2, kRgb = 3, kRgba = 4;
constexpr QRgb kOpaqueBlack = 0xff000000u;

std::string Shape(QSize s) { return std::to_string(s.width()) + " x " + std::to_string(s.height()); }

// One delivered pixel of 2, 3 or 4 channels as a 32-bit target stores it.
inline QRgb PixelOf(const uint8_t *p, uint32_t channels) {
    switch (channels) {
    case kGrayAlpha: return qRgba(p[0], p[0], p[0], p[1]);
    case kRgb: return qRgb(p[0], p[1], p[2]);
    default: return qRgba(p[0], p[1], p[2], p[3]);
    }
}

// A mean of `count` values summing to `sum`, rounded half up.
inline uint32_t Mean(uint64_t sum, uint64_t count) { return static_cast<uint32_t>((sum + count / 2) / count); }

} // namespace

QImage::Format FormatForChannels(uint32_t channels) {
    switch (channels) {
    case kGray: return QImage::Format_Grayscale8;
    case kGrayAlpha:
    case kRgba: return QImage::Format_ARGB32;
    default: return QImage::Format_RGB32;
    }
}

bool ImageAssembler::Begin(uint32_t width, uint32_t height, uint32_t channels, bool alpha, uint64_t maxPixels) {
    width_ = width;
    height_ = height;
    stride_ = channels;
    maxPixels_ = maxPixels;
    kind_ = channels == kGrayAlpha && !alpha ? kGray : channels == kRgba && !alpha ? kRgb : channels;
    return Make();
}

bool ImageAssembler::Restart(bool alpha) {
    const uint32_t kind = stride_ == kGrayAlpha ? (alpha ? kGrayAlpha : kGray)
                        : stride_ == kRgba      ? (alpha ? kRgba : kRgb)
                                                : stride_;
    if (kind == kind_) {
        if (request_.scaled()) ClearSums();
        return true;
    }
    kind_ = kind;
    *target_ = QImage();
    return Make();
}

bool ImageAssembler::Make() {
    const uint64_t maxPixels = maxPixels_;
    const uint32_t width = width_, height = height_;
    const QSize size = request_.size;
    const QImage::Format format = FormatForChannels(kind_);
    const uint64_t pixels = uint64_t(size.width()) * uint64_t(size.height());
    if (pixels > maxPixels) {
        why_ = "a picture of " + Shape(size) + " is more than the limit of " + std::to_string(maxPixels) + " pixels";
        return false;
    }
#if QT_VERSION >= QT_VERSION_CHECK(6, 0, 0)
    if (!QImageIOHandler::allocateImage(size, format, target_)) {
        const int limit = QImageReader::allocationLimit();
        const uint64_t bytes = pixels * (format == QImage::Format_Grayscale8 ? 1 : 4);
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
        const uint64_t bytes = pixels * (format == QImage::Format_Grayscale8 ? 1 : 4);
        why_ = bytes > uint64_t(INT_MAX) ? "a picture of " + Shape(size) + " is more than a Qt 5 QImage holds (2 GiB)"
                                         : "no memory for a picture of " + Shape(size);
        return false;
    }
#endif
    const QRect &clip = request_.clip;
    if (request_.scaled()) {
        across_ = std::make_unique<BoxAxis>(clip.width(), size.width());
        down_ = std::make_unique<BoxAxis>(clip.height(), size.height());
        lanes_ = kind_;
        sums_.assign(size_t(size.width()) * lanes_, 0);
        summing_ = -1;
        rowsSummed_ = 0;
        // Boxes wholly outside the file are never summed: what zero sums give.
        if (!QRect(0, 0, int(width), int(height)).contains(clip))
            target_->fill(format == QImage::Format_RGB32 ? kOpaqueBlack : 0u);
    } else if (!QRect(0, 0, int(width), int(height)).contains(clip)) {
        target_->fill(0u); // as QImage::copy leaves pixels outside the picture
    }
    return true;
}

void ImageAssembler::Row(uint32_t y, const uint8_t *row) {
    const int64_t cy = int64_t(y) - request_.clip.top();
    if (cy < 0 || cy >= request_.clip.height()) return;
    if (!request_.scaled()) return CopyRow(uint32_t(cy), row);

    const uint32_t first = down_->firstOut(uint32_t(cy)), end = down_->endOut(uint32_t(cy));
    if (summing_ >= 0 && summing_ != first) {
        WriteSums(uint32_t(summing_)); // a box that reaches past the file's rows
        ClearSums();
    }
    summing_ = first;
    AddRow(row);
    if (++rowsSummed_ < down_->span(first)) return;
    for (uint32_t out = first; out < end; ++out) WriteSums(out);
    ClearSums();
}

void ImageAssembler::CopyRow(uint32_t cy, const uint8_t *row) {
    const int left = request_.clip.left();
    const uint32_t from = uint32_t(std::max(left, 0));
    const uint32_t to = uint32_t(std::clamp<int64_t>(int64_t(left) + request_.clip.width(), 0, width_));
    if (from >= to) return;
    // Column x of the file is column x - left of the clip (from >= left).
    const size_t at = size_t(int64_t(from) - left);
    uchar *line = target_->scanLine(int(cy));
    const uint8_t *in = row + size_t(from) * stride_;
    if (kind_ == kGray) {
        if (stride_ == kGray) return (void)memcpy(line + at, in, to - from);
        for (size_t x = at; x < at + (to - from); ++x, in += stride_) line[x] = in[0];
        return;
    }
    QRgb *out = reinterpret_cast<QRgb *>(line) + at;
    for (uint32_t x = from; x < to; ++x, in += stride_) *out++ = PixelOf(in, kind_);
}

void ImageAssembler::AddRow(const uint8_t *row) {
    const int left = request_.clip.left();
    const uint32_t outWidth = uint32_t(request_.size.width());
    uint64_t *s = sums_.data();
    for (uint32_t X = 0; X < outWidth; ++X, s += lanes_) {
        // The box's columns that lie in the file.
        const int64_t lo = std::max<int64_t>(int64_t(left) + across_->lo(X), 0);
        const int64_t hi = std::min<int64_t>(int64_t(left) + across_->hi(X), width_);
        for (int64_t x = lo; x < hi; ++x) {
            const uint8_t *p = row + size_t(x) * stride_;
            switch (kind_) {
            case kGray: s[0] += p[0]; break;
            case kGrayAlpha:
                s[0] += p[1];
                s[1] += uint64_t(p[0]) * p[1];
                break;
            case kRgb:
                s[0] += p[0];
                s[1] += p[1];
                s[2] += p[2];
                break;
            default:
                s[0] += p[3];
                s[1] += uint64_t(p[0]) * p[3];
                s[2] += uint64_t(p[1]) * p[3];
                s[3] += uint64_t(p[2]) * p[3];
            }
        }
    }
}

void ImageAssembler::WriteSums(uint32_t outRow) {
    uchar *line = target_->scanLine(int(outRow));
    const uint32_t outWidth = uint32_t(request_.size.width());
    const uint64_t rows = down_->span(outRow);
    const uint64_t *s = sums_.data();
    for (uint32_t X = 0; X < outWidth; ++X, s += lanes_) {
        const uint64_t area = rows * across_->span(X);
        if (kind_ == kGray) {
            line[X] = uchar(Mean(s[0], area));
            continue;
        }
        QRgb &out = reinterpret_cast<QRgb *>(line)[X];
        if (kind_ == kRgb) {
            out = qRgb(int(Mean(s[0], area)), int(Mean(s[1], area)), int(Mean(s[2], area)));
            continue;
        }
        // Colour weighted by alpha: a transparent pixel lends the box no colour.
        const uint64_t a = s[0];
        auto colour = [a](uint64_t weighted) { return a ? int(Mean(weighted, a)) : 0; };
        const int alpha = int(Mean(a, area));
        out = kind_ == kGrayAlpha ? qRgba(colour(s[1]), colour(s[1]), colour(s[1]), alpha)
                                      : qRgba(colour(s[1]), colour(s[2]), colour(s[3]), alpha);
    }
}

void ImageAssembler::ClearSums() {
    std::fill(sums_.begin(), sums_.end(), 0);
    summing_ = -1;
    rowsSummed_ = 0;
}

void ImageAssembler::End() {
    if (request_.scaled() && summing_ >= 0) WriteSums(uint32_t(summing_));
    if (request_.scaled()) ClearSums();
}

} // namespace tgaqt

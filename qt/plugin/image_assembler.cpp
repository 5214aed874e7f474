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

// Turns file rows into a QImage. Begin settles what the pixels mean and makes the target; after
// that a row is either copied straight into its own line or, in a scaled read, added to a single
// row of sums that is written out once its box has all its rows. With only one set of sums, the
// rows of a box must come together. Restart empties the sums for rows that come again, and End
// writes a box still open.
constexpr uint32_t kGray = tgahost::kGrayChannels, kRgb = tgahost::kRgbChannels, kRgba = tgahost::kRgbaChannels;
constexpr uint32_t kIndices = 5; // 1 byte a pixel, a colour-map index
constexpr QRgb kOpaqueBlack = 0xff000000u;
constexpr int kIndexValues = 256;

std::string Shape(QSize s) { return std::to_string(s.width()) + " x " + std::to_string(s.height()); }

// One delivered pixel of 3 or 4 channels as a 32-bit target stores it.
inline QRgb PixelOf(const uint8_t *p, uint32_t channels) {
    return channels == kRgb ? qRgb(p[0], p[1], p[2]) : qRgba(p[0], p[1], p[2], p[3]);
}

// A mean of `count` values summing to `sum`, rounded half up.
inline uint32_t Mean(uint64_t sum, uint64_t count) { return static_cast<uint32_t>((sum + count / 2) / count); }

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
    // Before Begin there is no target yet; Make then sets the table from colors_.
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
    // Only kind_ changes here, stride_ does not: RGBA rows whose alpha means nothing give kind 1
    // or 3 but are still stepped through 4 bytes at a time.
    kind_ = channels == kRgba && !alpha ? OpaqueKind() : channels;
    if (request_.indices && channels == kGray) kind_ = kIndices;
    return Make();
}

// Only 4-channel rows can change kind, as the others have no alpha to reconsider. With the kind
// unchanged the target stays, and the rows that come again overwrite its lines.
bool ImageAssembler::Restart(bool alpha) {
    const uint32_t kind = stride_ == kRgba ? (alpha ? kRgba : OpaqueKind()) : kind_;
    if (kind == kind_) {
        if (request_.scaled()) ClearSums();
        return true;
    }
    // The old picture is let go before Make allocates, so the target never holds both.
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
    // Checked before allocating, and on the picture made, not on the file's size.
    if (pixels > maxPixels) {
        why_ = "a picture of " + Shape(size) + " is more than the limit of " + std::to_string(maxPixels) + " pixels";
        return false;
    }
#if QT_VERSION >= QT_VERSION_CHECK(6, 0, 0)
    if (!QImageIOHandler::allocateImage(size, format, target_)) {
        const int limit = QImageReader::allocationLimit();
        const uint64_t bytes = pixels * BytesPerPixel(format);
        // The limit is in MiB and 0 means none. With a limit of 128, 8000 x 8000 pixels at 4 bytes
        // are 256000000 bytes, reported as 244 MiB.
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
    const QRect &clip = request_.clip;
    if (request_.scaled()) {
        across_ = std::make_unique<BoxAxis>(clip.width(), size.width());
        down_ = std::make_unique<BoxAxis>(clip.height(), size.height());
        // One lane per channel: 1, 3 or 4. Index rows (kind 5) must not get here, since AddRow has
        // room for 4 lanes; RequestFor asks for indices only when the read is not scaled.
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
    // Signed, because the clip may start above the file (negative top) or below this row.
    const int64_t cy = int64_t(y) - request_.clip.top();
    if (cy < 0 || cy >= request_.clip.height()) return;
    if (!request_.scaled()) return CopyRow(uint32_t(cy), row);

    SumRows(uint32_t(cy), 1, row);
}

// Adds n equal rows, all in the box of cy. Shrinking 10 rows to 4, the boxes are 0-1, 2-4, 5-6 and
// 7-9, so output row 1 is written when its third row is in. Growing 2 rows to 5, source row 0
// fills its box at once and is written to output rows 0, 1 and 2.
void ImageAssembler::SumRows(uint32_t cy, uint32_t n, const uint8_t *row) {
    const uint32_t first = down_->firstOut(cy), end = down_->endOut(cy);
    // A new box while the last one still lacks rows: those lie outside the file and will not come.
    if (summing_ >= 0 && summing_ != first) {
        WriteSums(uint32_t(summing_)); // a box that reaches past the file's rows
        ClearSums();
    }
    summing_ = first;
    AddRow(row, n);
    if ((rowsSummed_ += n) < down_->span(first)) return;
    for (uint32_t out = first; out < end; ++out) WriteSums(out);
    ClearSums();
}

void ImageAssembler::Rows(uint32_t firstY, uint32_t lastY, const uint8_t *row) {
    // In clip rows, the way they come; those outside the clip go.
    const int64_t top = request_.clip.top(), h = request_.clip.height();
    const bool down = firstY <= lastY;
    int64_t a = int64_t(firstY) - top, b = int64_t(lastY) - top;
    if (down) a = std::max<int64_t>(a, 0), b = std::min<int64_t>(b, h - 1);
    else a = std::min<int64_t>(a, h - 1), b = std::max<int64_t>(b, 0);
    // Nothing is left inside the clip. The loops below stop only on reaching b, so they rely on
    // this check.
    if (down ? a > b : a < b) return;
    if (!request_.scaled()) {
        for (int64_t cy = a;; cy += down ? 1 : -1) {
            CopyRow(uint32_t(cy), row);
            if (cy == b) return;
        }
    }
    // A stretch at a time, each within one output row's box.
    for (int64_t cy = a;;) {
        const uint32_t box = down_->firstOut(uint32_t(cy));
        // The last row of the stretch in the direction of travel. With 10 rows shrunk to 4, going
        // down from 3 to 8 gives the stretches 3-4, 5-6 and 7-8, each added with n = 2.
        const int64_t edge = down ? std::min<int64_t>(b, int64_t(down_->hi(box)) - 1)
                                  : std::max<int64_t>(b, int64_t(down_->lo(box)));
        const uint32_t n = uint32_t(down ? edge - cy + 1 : cy - edge + 1);
        SumRows(uint32_t(cy), n, row);
        if (edge == b) return;
        cy = down ? edge + 1 : edge - 1;
    }
}

void ImageAssembler::CopyRow(uint32_t cy, const uint8_t *row) {
    const int left = request_.clip.left();
    const uint32_t from = uint32_t(std::max(left, 0));
    // A clip with left = -2 and width 5 on a file 10 wide gives from 0, to 3 and at 2: file
    // columns 0-2 land in target columns 2-4, and columns 0-1 keep their fill.
    const uint32_t to = uint32_t(std::clamp<int64_t>(int64_t(left) + request_.clip.width(), 0, width_));
    if (from >= to) return;
    // Column x of the file is column x - left of the clip (from >= left).
    const size_t at = size_t(int64_t(from) - left);
    uchar *line = target_->scanLine(int(cy));
    const uint8_t *in = row + size_t(from) * stride_;
    if (kind_ == kGray || kind_ == kIndices) {
        if (stride_ == kGray) return (void)memcpy(line + at, in, to - from);
        // Gray widened to RGBA: the first channel is the gray level, the rest is skipped.
        for (size_t x = at; x < at + (to - from); ++x, in += stride_) line[x] = in[0];
        return;
    }
    QRgb *out = reinterpret_cast<QRgb *>(line) + at;
    // Reads by kind_ but steps by stride_, so the fourth byte of opaque RGBA rows is passed over.
    for (uint32_t x = from; x < to; ++x, in += stride_) *out++ = PixelOf(in, kind_);
}

// The row is summed once and the result multiplied by times, so a run of equal rows costs one
// pass.
void ImageAssembler::AddRow(const uint8_t *row, uint64_t times) {
    const int left = request_.clip.left();
    const uint32_t outWidth = uint32_t(request_.size.width());
    uint64_t *s = sums_.data();
    for (uint32_t X = 0; X < outWidth; ++X, s += lanes_) {
        // The box's columns that lie in the file.
        const int64_t lo = std::max<int64_t>(int64_t(left) + across_->lo(X), 0);
        // A box wholly outside the file gets hi <= lo and adds nothing.
        const int64_t hi = std::min<int64_t>(int64_t(left) + across_->hi(X), width_);
        uint64_t t[4] = {};
        for (int64_t x = lo; x < hi; ++x) {
            const uint8_t *p = row + size_t(x) * stride_;
            switch (kind_) {
            case kGray: t[0] += p[0]; break;
            case kRgb:
                t[0] += p[0];
                t[1] += p[1];
                t[2] += p[2];
                break;
            default:
                // Lane 0 holds the alpha sum; the colours follow, each multiplied by its pixel's
                // alpha.
                t[0] += p[3];
                t[1] += uint64_t(p[0]) * p[3];
                t[2] += uint64_t(p[1]) * p[3];
                t[3] += uint64_t(p[2]) * p[3];
            }
        }
        for (uint32_t lane = 0; lane < lanes_; ++lane) s[lane] += t[lane] * times;
    }
}

void ImageAssembler::WriteSums(uint32_t outRow) {
    uchar *line = target_->scanLine(int(outRow));
    const uint32_t outWidth = uint32_t(request_.size.width());
    const uint64_t rows = down_->span(outRow);
    const uint64_t *s = sums_.data();
    for (uint32_t X = 0; X < outWidth; ++X, s += lanes_) {
        // The whole box counts, even where it lies outside the file, so missing pixels weigh in as
        // 0: a 2 x 2 box with a single gray pixel of 200 in the file gives (200 + 2) / 4 = 50.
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
        // Divided by the alpha sum, not the area. Opaque red beside a fully transparent pixel
        // gives red 65025 / 255 = 255 and alpha (255 + 1) / 2 = 128: still pure red, half covered.
        // A sum of 0 would divide by zero, so it gives colour 0.
        auto colour = [a](uint64_t weighted) { return a ? int(Mean(weighted, a)) : 0; };
        const int alpha = int(Mean(a, area));
        out = qRgba(colour(s[1]), colour(s[2]), colour(s[3]), alpha);
    }
}

void ImageAssembler::ClearSums() {
    std::fill(sums_.begin(), sums_.end(), 0);
    summing_ = -1;
    rowsSummed_ = 0;
}

void ImageAssembler::End() {
    // ReadPushed calls End even after a failed Finish, perhaps with no Begin before it; summing_
    // is then still -1 and the boxes, not yet made, are left alone.
    if (request_.scaled() && summing_ >= 0) WriteSums(uint32_t(summing_));
    if (request_.scaled()) ClearSums();
}

} // namespace tgaqt

// SPDX-License-Identifier: MIT
#include "qt_pictures.h"

#include <algorithm>
#include <cstring>
#include <sstream>

namespace qttest {

namespace {
// Turns images into plain pixel arrays, computes reference averages with integer arithmetic and
// reports mismatches as text. The two picture converters share one routine and differ only in
// channel count. The comparison goes from null to format to size to pixels and stops at the first
// mismatch, so pixels are read only from images of equal size. The sequential device hands out its
// bytes in bounded pieces.
hosttest::Picture AsPicture(const QImage &image, uint32_t channels) {
    hosttest::Picture p;
    if (image.isNull()) {
        p.error = "no image";
        return p;
    }
    p.width = uint32_t(image.width());
    p.height = uint32_t(image.height());
    p.channels = channels;
    p.pixels.reserve(size_t(p.width) * p.height * channels);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QRgb c = image.pixel(x, y);
            p.pixels.insert(p.pixels.end(), {uint8_t(qRed(c)), uint8_t(qGreen(c)), uint8_t(qBlue(c))});
            if (channels == 4) p.pixels.push_back(uint8_t(qAlpha(c)));
        }
    return p;
}
} // namespace

hosttest::Picture AsRgbPicture(const QImage &image) { return AsPicture(image, 3); }
hosttest::Picture AsRgbaPicture(const QImage &image) { return AsPicture(image, 4); }

QImage BoxScaled(const QImage &src, QSize size) {
    const int W = src.width(), H = src.height(), w = size.width(), h = size.height();
    QImage out(size, src.format());
    const bool alpha = src.hasAlphaChannel();
    // First source index for output index i; 64 bits keep i * N from overflowing. With N = 5 and n
    // = 2, output 0 covers sources 0 to 1 and output 1 covers 2 to 4.
    auto lo = [](int i, int n, int N) { return int(int64_t(i) * N / n); };
    // Exclusive end, at least one past lo, so enlarging never leaves a box empty: N = 2, n = 4, i
    // = 0 gives 0 to 1, where the plain quotient would give 0.
    auto hi = [&](int i, int n, int N) { return std::max(lo(i, n, N) + 1, int(int64_t(i + 1) * N / n)); };
    for (int Y = 0; Y < h; ++Y)
        for (int X = 0; X < w; ++X) {
            uint64_t n = 0, a = 0, r = 0, g = 0, b = 0;
            for (int y = lo(Y, h, H); y < hi(Y, h, H); ++y)
                for (int x = lo(X, w, W); x < hi(X, w, W); ++x) {
                    ++n;
                    if (src.format() == QImage::Format_Grayscale8) {
                        g += src.constScanLine(y)[x];
                        continue;
                    }
                    const QRgb c = src.pixel(x, y);
                    // Weighting by alpha keeps transparent pixels from tinting the result: red 200
                    // opaque beside red 0 transparent gives 51000 / 255 = 200, while alpha
                    // averages to 128.
                    const uint64_t weight = alpha ? uint64_t(qAlpha(c)) : 1;
                    a += qAlpha(c);
                    r += weight * uint64_t(qRed(c));
                    g += weight * uint64_t(qGreen(c));
                    b += weight * uint64_t(qBlue(c));
                }
            // Rounds to nearest, halves up. The count is zero when every pixel in an alpha box is
            // transparent, and the colour is then 0.
            auto mean = [](uint64_t sum, uint64_t count) { return count ? int((sum + count / 2) / count) : 0; };
            if (src.format() == QImage::Format_Grayscale8) {
                out.scanLine(Y)[X] = uchar(mean(g, n));
            } else if (alpha) {
                out.setPixel(X, Y, qRgba(mean(r, a), mean(g, a), mean(b, a), mean(a, n)));
            } else {
                out.setPixel(X, Y, qRgb(mean(r, n), mean(g, n), mean(b, n)));
            }
        }
    return out;
}

std::string Difference(const QImage &have, const QImage &want) {
    std::ostringstream m;
    // Two null images do not count as equal.
    if (have.isNull() || want.isNull()) return have.isNull() ? "no image" : "no image to compare with";
    if (have.format() != want.format()) {
        m << "format " << have.format() << ", want " << want.format();
        return m.str();
    }
    if (have.size() != want.size()) {
        m << "size " << have.width() << "x" << have.height() << ", want " << want.width() << "x" << want.height();
        return m.str();
    }
    for (int y = 0; y < have.height(); ++y)
        for (int x = 0; x < have.width(); ++x)
            if (have.pixel(x, y) != want.pixel(x, y)) {
                // The coordinates go out before std::hex takes effect, so they stay decimal.
                m << "pixel " << x << "," << y << ": " << std::hex << have.pixel(x, y) << ", want " << want.pixel(x, y);
                return m.str();
            }
    return {};
}

qint64 SequentialDevice::readData(char *data, qint64 max) {
    // Ten bytes with a piece of 4 and large requests come out as 4, 4, 2, then 0.
    const qint64 n = std::min({max, piece_, qint64(bytes_.size()) - at_});
    memcpy(data, bytes_.constData() + at_, size_t(n));
    at_ += n;
    return n;
}

} // namespace qttest

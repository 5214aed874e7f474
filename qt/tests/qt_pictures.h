// SPDX-License-Identifier: MIT
// What the Qt tests compare: QImages as the host tests' pictures, the scaled
// and clipped pictures a whole decode gives, and devices that cannot seek.
#pragma once

#include <QByteArray>
#include <QIODevice>
#include <QImage>
#include <QRect>
#include <QSize>

#include <string>

#include "pixels.h"

namespace qttest {

// RGB, 3 channels (alpha dropped; Grayscale8 widened); RGBA, 4 channels
// (alpha 255 where the format has none).
hosttest::Picture AsRgbPicture(const QImage &image);
hosttest::Picture AsRgbaPicture(const QImage &image);

// The box average of the plugin's scaled reads, written out pixel by pixel
// from its definition (qt/README.md): src is the clipped whole decode.
QImage BoxScaled(const QImage &src, QSize size);

// "" when equal (format, size, every pixel); else the first difference.
std::string Difference(const QImage &have, const QImage &want);

// Bytes that can only be read in order, a few at a time, like a pipe.
class SequentialDevice : public QIODevice {
public:
    SequentialDevice(QByteArray bytes, qint64 piece) : bytes_(std::move(bytes)), piece_(piece) {
        open(QIODevice::ReadOnly);
    }
    bool isSequential() const override { return true; }
    qint64 bytesAvailable() const override { return bytes_.size() - at_ + QIODevice::bytesAvailable(); }
    qint64 taken() const { return at_; } // bytes read from it so far

protected:
    qint64 readData(char *data, qint64 max) override;
    qint64 writeData(const char *, qint64) override { return -1; }

private:
    QByteArray bytes_;
    qint64 piece_, at_ = 0;
};

} // namespace qttest

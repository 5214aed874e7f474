// SPDX-License-Identifier: MIT
// The image-format handler: what Qt programs ask of a TGA file, answered
// through tgahost. A device that can seek is read as a file (the header
// and footer first, rows streamed, a bottom-first picture in bands); any
// other, a pipe or a socket, is pushed through tgahost's push decoder as
// its bytes come.
#pragma once

#include <QImageIOHandler>
#include <QRect>
#include <QSize>

#include <string>

#include "image_assembler.h"
#include "tgahost/tga_header.h"

namespace tgaqt {

class TgaHandler : public QImageIOHandler {
public:
    bool canRead() const override;
    bool read(QImage *image) override;
    QVariant option(ImageOption option) const override;
    void setOption(ImageOption option, const QVariant &value) override;
    bool supportsOption(ImageOption option) const override;

    // By the header's content, peeked: the device keeps its bytes.
    static bool canRead(QIODevice *device);
    // Named TGA (by its suffix or the caller): read here, so that a damaged
    // file gets tgahost's reason, unless it holds another format's bytes.
    static bool canReadNamed(QIODevice *device);
    void setNamed(bool named) { named_ = named; }

private:
    // Says why in the log (QImageReader gives handlers no error string).
    bool Fail(const std::string &why) const;
    std::string DeviceName() const;
    bool AlphaOf(const tgahost::TgaHeader &header) const;
    // What read() makes of this file with the options set.
    ReadRequest RequestFor(const tgahost::TgaHeader &header) const;

    QRect clip_;
    QSize scaledSize_;
    bool named_ = false;
};

} // namespace tgaqt

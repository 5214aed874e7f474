// SPDX-License-Identifier: MIT
#include "header_peek.h"

#include <QByteArray>

#include "tga_format.h"
#include "tgahost/decode.h"
#include "tgahost/host_file.h"

namespace tgaqt {

namespace format = tga::format;

namespace {

constexpr int kWaitForHeaderMs = 30000;

QByteArray Peek(QIODevice *device, int size) {
    QByteArray head = device->peek(size);
    if (head.size() >= size || !device->isSequential()) return head;
    // A pipe may hold fewer bytes so far than peek asks: take them as they
    // come and put them back, which a sequential device keeps for the next read.
    head.clear();
    while (head.size() < size) {
        const QByteArray more = device->read(size - head.size());
        if (more.isEmpty() && !device->waitForReadyRead(kWaitForHeaderMs)) break;
        head += more;
    }
    for (auto i = head.size(); i-- > 0;) device->ungetChar(head.at(i));
    return head;
}

} // namespace

bool OtherFormat(QIODevice *device) {
    if (!device || !device->isReadable()) return false;
    const QByteArray head = Peek(device, static_cast<int>(format::kHeaderBytes));
    return tgahost::GuessOtherFormat(reinterpret_cast<const uint8_t *>(head.constData()), size_t(head.size()));
}

tgahost::Status PeekHeader(QIODevice *device, tgahost::TgaHeader *out) {
    if (!device || !device->isReadable()) return tgahost::Fail(tgahost::Error::CannotOpen, "the device is not readable");
    const QByteArray head = Peek(device, static_cast<int>(format::kHeaderBytes));
    const auto *bytes = reinterpret_cast<const uint8_t *>(head.constData());
    return tgahost::HeaderDecodable(bytes, static_cast<size_t>(head.size()), out);
}

bool ReadsIndexed(const tgahost::TgaHeader &h) { return tgahost::IndexRowsFor(h); }

QImage::Format FormatOf(const tgahost::TgaHeader &h, bool hasAlpha, bool scaled) {
    if (!scaled && ReadsIndexed(h)) return QImage::Format_Indexed8; // alpha in the colour table
    if (hasAlpha) return QImage::Format_ARGB32; // gray + alpha too: Qt has no such format
    if (format::IsGrayscaleType(h.imageType)) return QImage::Format_Grayscale8;
    // Colour-mapped without a map: the indices show as gray levels.
    if (format::IsColorMappedType(h.imageType) && h.cmapType == format::kNoColorMap)
        return QImage::Format_Grayscale8;
    return QImage::Format_RGB32;
}

} // namespace tgaqt

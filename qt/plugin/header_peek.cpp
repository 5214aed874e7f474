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

bool OneOf(uint8_t v, std::initializer_list<uint8_t> set) {
    for (uint8_t s : set)
        if (v == s) return true;
    return false;
}

bool KnownEntryBits(uint8_t bits) {
    return OneOf(bits, {format::kDepth15, format::kDepth16, format::kDepth24, format::kDepth32});
}

} // namespace

bool Decodable(const tgahost::TgaHeader &h, const uint8_t *head, size_t size) {
    if (tgahost::GuessOtherFormat(head, size)) return false;
    if (h.width == 0 || h.height == 0) return false;
    if (h.cmapType != format::kNoColorMap && (h.cmapType != 1 || !KnownEntryBits(h.cmapEntryBits)))
        return false;
    if (format::IsTrueColorType(h.imageType))
        return OneOf(h.pixelDepth, {format::kDepth15, format::kDepth16, format::kDepth24, format::kDepth32});
    if (format::IsGrayscaleType(h.imageType)) return OneOf(h.pixelDepth, {format::kDepth8, format::kDepth16});
    if (format::IsColorMappedType(h.imageType))
        return OneOf(h.pixelDepth, {format::kDepth8, format::kDepth15, format::kDepth16});
    return false;
}

namespace {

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

bool PeekHeader(QIODevice *device, tgahost::TgaHeader *out) {
    if (!device || !device->isReadable()) return false;
    constexpr int kHeaderBytes = static_cast<int>(format::kHeaderBytes);
    const QByteArray head = Peek(device, kHeaderBytes);
    if (head.size() < kHeaderBytes) return false;
    const auto *bytes = reinterpret_cast<const uint8_t *>(head.constData());
    tgahost::MemoryFile file(bytes, static_cast<size_t>(head.size()));
    return tgahost::ReadTgaHeader(file.handle(), out) && Decodable(*out, bytes, static_cast<size_t>(head.size()));
}

uint64_t LeastPixelBytes(const tgahost::TgaHeader &h) {
    const uint64_t pixels = uint64_t{h.width} * h.height;
    const uint64_t pixelBytes = format::StoredDepth(h.pixelDepth) / 8u;
    if (!(h.imageType & format::kRunLengthTypeBit)) return pixels * pixelBytes;
    const uint64_t packets = (pixels + format::kMaxPacketPixels - 1) / format::kMaxPacketPixels;
    return packets * (1 + pixelBytes); // a header byte and one pixel each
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

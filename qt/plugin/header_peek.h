// SPDX-License-Identifier: MIT
// A TGA header looked at on a QIODevice without taking its bytes, and the
// checks that say whether the filter and tgahost will decode it.
#pragma once

#include <QIODevice>
#include <QImage>

#include "tgahost/tga_header.h"

namespace tgaqt {

// The 18 header bytes, peeked (sequential devices keep them too); false
// when fewer are there or they are not a header we decode.
bool PeekHeader(QIODevice *device, tgahost::TgaHeader *out);

// A type the filter reads, a depth tgahost shows for it, a colour map of a
// known entry size, a nonzero size, and none of another format's magic.
bool Decodable(const tgahost::TgaHeader &header, const uint8_t *head, size_t size);

// The fewest bytes the pixel data of this header can take: run-length
// packets of the most pixels each, or every pixel stored.
uint64_t LeastPixelBytes(const tgahost::TgaHeader &header);

// 8-bit colour-mapped files read as Indexed8, their palette the colour table.
bool ReadsIndexed(const tgahost::TgaHeader &header);

// The format a read gives, from the header and whether the file has an
// alpha channel; scaled (box averages, colours): never Indexed8.
QImage::Format FormatOf(const tgahost::TgaHeader &header, bool hasAlpha, bool scaled);

} // namespace tgaqt

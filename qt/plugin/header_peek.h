// SPDX-License-Identifier: MIT
// A TGA header looked at on a QIODevice without taking its bytes, and the
// checks that say whether the filter and tgahost will decode it.
#pragma once

#include <QIODevice>
#include <QImage>

#include "tgahost/status.h"
#include "tgahost/tga_header.h"

namespace tgaqt {

// The 18 header bytes, peeked (sequential devices keep them too), and
// tgahost's answer whether it decodes them (HeaderDecodable): a failure
// when fewer are there or they are not a header it decodes.
tgahost::Status PeekHeader(QIODevice *device, tgahost::TgaHeader *out);

// The first bytes are another format's (a PNG named .tga).
bool OtherFormat(QIODevice *device);

// 8-bit colour-mapped files read as Indexed8, their palette the colour table.
bool ReadsIndexed(const tgahost::TgaHeader &header);

// The format a read gives, from the header and whether the file has an
// alpha channel; scaled (box averages, colours): never Indexed8.
QImage::Format FormatOf(const tgahost::TgaHeader &header, bool hasAlpha, bool scaled);

} // namespace tgaqt

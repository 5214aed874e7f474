// SPDX-License-Identifier: MIT
// Checks every decode makes before a picture is made, and the warnings it
// gives once the rows are in. Each failure's message is made here once.
#pragma once

#include "row_converter.h"
#include "tgahost/box_scale.h"
#include "tgahost/status.h"
#include "tgahost/stream.h"

namespace tgahost {

// A file shorter than the header.
Status HeaderCutShort(uint64_t fileSize);
// A file that ends where its pixels would begin, at byte `start`.
Status NoPixelData(uint64_t fileSize, uint64_t start);
// Why the filter refuses an image type: another format's magic in the
// first bytes, a type none of TARGA's, or one the filter does not read.
Status TypeRefused(uint8_t imageType, const uint8_t *head, size_t size);
// A pixel depth tgahost does not show for the header's type.
Status DepthRefused(const TgaHeader &h);
// Whether tgahost shows the header's pixel depth for its type.
bool DepthShown(const TgaHeader &h);

// Before any row: a depth shown, width and height both nonzero, at most
// maxPixels in the picture (picturePixels, or 0: the file's), the colour
// map whole, and at least one byte of pixels.
Status CheckFile(const ImageInfo &info, uint64_t maxPixels, uint64_t picturePixels);

// CheckFile for a scaled read (box_scale.h): the picture made nonempty
// and within the limit; `out` the request resolved.
Status CheckScaledFile(const ImageInfo &info, const ScaledRead &request, uint64_t maxPixels, ScaledRead *out);

// The decode-cost rule: a picture of picturePixels x channels bytes past
// kLargePictureBytes is made only from a file that holds at least
// 1/kLeastDataShare of the fewest bytes its pixel data can take (past the
// end every row is filler). picturePixels 0: the file's own.
Status CheckCost(const ImageInfo &info, uint64_t picturePixels, uint32_t channels);
// The pixel-data bytes the rule asks of a file whose picture is large.
uint64_t CostRuleDataBytes(const TgaHeader &h);

// Ok when the filter delivered every row asked for and no read failed;
// else a read error, or how many rows it did deliver.
Status Delivered(const Stream &stream, uint32_t got, uint32_t want);

// After the last row read: a position past the file's size means the
// filter filled the rest with bytes of 255.
void NoteWarnings(Stream &stream, const RowConverter &converter, Warnings *warnings);

} // namespace tgahost

// SPDX-License-Identifier: MIT
// Checks every decode makes before rows are asked for, and the warnings it
// gives once they are in.
#pragma once

#include "row_converter.h"
#include "tgahost/box_scale.h"
#include "tgahost/status.h"
#include "tgahost/stream.h"

namespace tgahost {

// Width and height both nonzero, and at most maxPixels in all.
Status CheckShape(const ImageInfo &info, uint64_t maxPixels);

// For a scaled read (box_scale.h): the file's picture not empty, the
// picture made nonempty and at most maxPixels; `out` the request resolved.
Status CheckScaledShape(const ImageInfo &info, const ScaledRead &request, uint64_t maxPixels, ScaledRead *out);

// A file that ends inside its colour map has no pixel data at all.
Status CheckColourMap(const ImageInfo &info);

// Ok when the filter delivered every row asked for; else how many it did.
Status Delivered(uint32_t got, uint32_t want);

// After the last row read: a position past the file's size means the
// filter filled the rest with bytes of 255.
void NoteWarnings(Stream &stream, const RowConverter &converter, Warnings *warnings);

} // namespace tgahost

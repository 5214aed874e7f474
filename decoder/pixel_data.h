// SPDX-License-Identifier: MIT
// Where the pixel bytes begin in the file.
#ifndef TGAFILTER_DECODER_PIXEL_DATA_H
#define TGAFILTER_DECODER_PIXEL_DATA_H

#include "pixel_formats.h"
#include "tga_format.h"
#include "tgafilter.h"

namespace tga {

// After the header and the image ID, and after the colour map when the file
// says it has one.
inline uint32_t PixelDataOffset(const TgaProc *proc) {
    const uint32_t map = proc->cmapType ? uint32_t{proc->cmapLength} * EntryBytes(proc->cmapEntryBits) : 0;
    return format::kHeaderBytes + proc->idLength + map;
}

} // namespace tga

#endif

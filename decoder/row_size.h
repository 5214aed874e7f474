// SPDX-License-Identifier: MIT
// Bytes of one delivered row.
#ifndef TGAFILTER_DECODER_ROW_SIZE_H
#define TGAFILTER_DECODER_ROW_SIZE_H

#include "callback_table.h"
#include "tga_format.h"
#include "tgafilter.h"

namespace tga {

constexpr uint32_t kTrueColorPixelBytes = 3;      // blue, green, red
constexpr uint32_t kTrueColorAlphaPixelBytes = 4; // and alpha, for a host that asks

inline bool IsTrueColor(const TgaProc *proc) {
    return format::IsTrueColorType(proc->imageType);
}

// 32-bit, unlike lineBytes: 65535 x 4 and 65535 x 255 / 8 both fit.
inline uint32_t RowBytes(const TgaProc *proc) {
    const uint32_t width = proc->header.width;
    if (IsTrueColor(proc))
        return width * (AlphaAsked(proc) ? kTrueColorAlphaPixelBytes : kTrueColorPixelBytes);
    return width * proc->header.bitsPerPixel / 8u;
}

} // namespace tga

#endif

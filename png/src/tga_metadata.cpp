// SPDX-License-Identifier: MIT
#include "tgapng/tga_metadata.h"

#include <cmath>

#include "png_format.h"

namespace tgapng {

PngMetadata PngMetadataOf(const tgahost::Metadata &m, const std::string &imageId) {
    PngMetadata out;
    for (auto &[keyword, text] : tgahost::KeywordTexts(m, imageId)) out.texts.push_back({keyword, text});
    // The aspect is a pixel's width over its height: as many pixels a unit
    // across as its height, down as its width.
    if (m.aspect > 0) {
        out.pixelsPerUnitX = m.aspectDenominator;
        out.pixelsPerUnitY = m.aspectNumerator;
    }
    // PNG stores the exponent that encoded the samples, the inverse.
    if (m.gamma > 0) out.gamma = static_cast<uint32_t>(std::lround(format::kGammaScale / m.gamma));
    return out;
}

} // namespace tgapng

// SPDX-License-Identifier: MIT
// A TGA file's metadata (tgahost/metadata.h) as PNG chunks: its text
// under PNG's registered keywords (tgahost::KeywordTexts), the pixel
// aspect ratio as pHYs and gamma as gAMA.
#pragma once

#include <string>

#include "tgahost/metadata.h"
#include "tgapng/png_writer.h"

namespace tgapng {

PngMetadata PngMetadataOf(const tgahost::Metadata &metadata, const std::string &imageId);

} // namespace tgapng

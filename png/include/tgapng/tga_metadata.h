// SPDX-License-Identifier: MIT
// A TGA file's metadata (tgahost/metadata.h) as PNG chunks, under PNG's
// registered keywords: Author (the author), Description (the comment
// lines), Comment (the image ID, where it is text), Creation Time (the
// date, ISO 8601), Software (with its version), Title (the job name); the
// pixel aspect ratio as pHYs and gamma as gAMA.
#pragma once

#include <string>

#include "tgahost/metadata.h"
#include "tgapng/png_writer.h"

namespace tgapng {

PngMetadata PngMetadataOf(const tgahost::Metadata &metadata, const std::string &imageId);

} // namespace tgapng

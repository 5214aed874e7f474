// SPDX-License-Identifier: MIT
// The 18-byte TARGA header as the host reads it for itself: the filter does
// not act on the right-to-left bit, and the tool reports every field.
#pragma once

#include <cstddef>
#include <cstdint>

#include "tga_format.h"
#include "tgafilter.h"

namespace tgahost {

struct TgaHeader {
    uint8_t idLength = 0, cmapType = 0, imageType = 0;
    uint16_t cmapFirst = 0, cmapLength = 0;
    uint8_t cmapEntryBits = 0;
    uint16_t xOrigin = 0, yOrigin = 0, width = 0, height = 0;
    uint8_t pixelDepth = 0, descriptor = 0;

    bool operator==(const TgaHeader &) const = default;

    bool rightToLeft() const { return descriptor & tga::format::kDescriptorRightToLeft; }
    bool topFirst() const { return descriptor & tga::format::kDescriptorTopFirst; }
    // Where the colour map ends and the pixel data begins.
    uint64_t pixelDataOffset() const;
    // The fewest bytes the pixel data can take: run-length packets of the
    // most pixels each, or every pixel stored.
    uint64_t leastPixelBytes() const;
    // The bytes it takes stored raw; 0 for a run-length type (known only by
    // decoding).
    uint64_t rawPixelBytes() const;
};

// Reads the header through the file's own operations. False: a shorter file.
bool ReadTgaHeader(HostFile *file, TgaHeader *out);

// "colour-mapped", "true colour, RLE", ...; "unknown" for other types.
const char *ImageTypeName(uint8_t imageType);
// One of the types TARGA defines, read by the filter or not.
bool KnownImageType(uint8_t imageType);

// What another format's magic bytes at the start of a file say it is
// ("a PNG image"), or nullptr.
const char *GuessOtherFormat(const uint8_t *bytes, size_t size);

} // namespace tgahost

// SPDX-License-Identifier: MIT
// The fields of ImageInfo, Warnings and palettes on the wire, each read
// back with its range checked.
#pragma once

#include "tgahost/decode.h"
#include "wire.h"

namespace tgahost::sandbox {

void PutInfo(Writer &w, const ImageInfo &info);
bool GetInfo(Reader &r, ImageInfo *info);

void PutWarnings(Writer &w, const Warnings &warnings);
bool GetWarnings(Reader &r, Warnings *warnings);

// Where a described file's pixel data lies (Description::pixelData).
void PutPixelData(Writer &w, bool measured, const PixelData &pixelData);
bool GetPixelData(Reader &r, bool *measured, PixelData *pixelData);

// Entries [first, first + count) of `entries`.
void PutPaletteChunk(Writer &w, const std::vector<RgbaEntry> &entries, uint32_t first, uint32_t count);

// All n bytes into the shared memory beside a message (a band's rows, the
// input's copy); false when a write fails.
bool WriteAll(int fd, const uint8_t *bytes, size_t n);

} // namespace tgahost::sandbox

// SPDX-License-Identifier: MIT
// A file's description in words and as JSON: what tgaview info prints, and
// what the WebAssembly module reports of each file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "tgahost/decode.h"
#include "tgahost/host_file.h"
#include "tgahost/tga_header.h"

namespace tgahost {

const char *OrientationName(const TgaHeader &h); // "top-left", "bottom-right", ...
const char *CompressionName(uint8_t imageType);  // "none", "run-length", ...
uint32_t AlphaBits(const TgaHeader &h);          // the descriptor's alpha bits
std::string FlagWords(uint32_t flags);           // BitmapHeader.flags in words
std::string Delivers(const Description &d);      // what the rows will hold, as a sentence
uint32_t ChannelsKept(const ImageInfo &info);    // the channels of a decode that keeps alpha
std::string AlphaWords(const ImageInfo &info);   // the alpha decision, in words

// The image ID after the header, as stored; empty when unreadable.
std::string ReadImageId(File &file, uint8_t length);

// The length of the UTF-8 sequence at s[i], or 0 if none starts there.
size_t Utf8Length(const std::string &s, size_t i);
// A JSON string for any bytes: a byte that is not part of UTF-8 becomes
// \udcXX (as Python's surrogateescape has it), so that names round-trip.
std::string JsonString(const std::string &s);

// The alpha decision as a JSON object (hasAlpha, decidedBy, premultiplied,
// extensionAttributesType, channels, words).
std::string AlphaJson(const ImageInfo &info);

// Where the pixel data lies and whether the file holds it all, in words
// ("at byte 18, 8 bytes of 12: short, 1 of 2 rows from the file"); "not
// measured" unless the description was (DescribeMeasured).
std::string PixelDataWords(const Description &d);
// The same as a JSON object (offset, present, needed, short, rowsFromFile),
// or null.
std::string PixelDataJson(const Description &d);

// The members that describe a file, from "type" to "alpha", without
// braces: tgaview info --json puts "file" before them.
std::string DescriptionJson(const Description &d, const std::string &id);

} // namespace tgahost

// SPDX-License-Identifier: MIT
// The TARGA file format's own facts: the header's layout, the image types,
// the descriptor bits and the run-length packets. Constants only, so that
// the filter, tgahost, the tests, the benchmarks and the fuzzers spell each
// of them once; nothing here is exported.
#ifndef TGA_FORMAT_H
#define TGA_FORMAT_H

#include <stdint.h>

namespace tga::format {

// The header: 18 bytes, 16-bit fields low byte first.
constexpr uint32_t kHeaderBytes = 18;
constexpr uint32_t kIdLengthAt = 0;
constexpr uint32_t kColorMapTypeAt = 1;
constexpr uint32_t kImageTypeAt = 2;
constexpr uint32_t kColorMapFirstAt = 3;
constexpr uint32_t kColorMapLengthAt = 5;
constexpr uint32_t kColorMapEntryBitsAt = 7;
constexpr uint32_t kXOriginAt = 8;
constexpr uint32_t kYOriginAt = 10;
constexpr uint32_t kWidthAt = 12;
constexpr uint32_t kHeightAt = 14;
constexpr uint32_t kPixelDepthAt = 16;
constexpr uint32_t kDescriptorAt = 17;

// Image types; the run-length forms are the plain ones with one bit more.
constexpr uint8_t kTypeNoImage = 0;
constexpr uint8_t kTypeColorMapped = 1;
constexpr uint8_t kTypeTrueColor = 2;
constexpr uint8_t kTypeGrayscale = 3;
constexpr uint8_t kRunLengthTypeBit = 8;
constexpr uint8_t kTypeColorMappedRle = kTypeColorMapped | kRunLengthTypeBit;
constexpr uint8_t kTypeTrueColorRle = kTypeTrueColor | kRunLengthTypeBit;
constexpr uint8_t kTypeGrayscaleRle = kTypeGrayscale | kRunLengthTypeBit;
// Compressed colour-mapped (Huffman and delta), plain and four-pass: named, never read.
constexpr uint8_t kTypeHuffmanColorMapped = 32;
constexpr uint8_t kTypeHuffmanColorMapped4Pass = 33;

constexpr bool IsColorMappedType(uint8_t t) { return t == kTypeColorMapped || t == kTypeColorMappedRle; }
constexpr bool IsTrueColorType(uint8_t t) { return t == kTypeTrueColor || t == kTypeTrueColorRle; }
constexpr bool IsGrayscaleType(uint8_t t) { return t == kTypeGrayscale || t == kTypeGrayscaleRle; }
// A type whose pixels are colour-mapped, true colour or gray, plain or run-length.
constexpr bool IsPixelType(uint8_t t) { return IsColorMappedType(t) || IsTrueColorType(t) || IsGrayscaleType(t); }

// What the filter reads past the end of a file's data, for hosts too, and
// the alpha of a pixel or entry that stores none (opaque).
constexpr uint8_t kPastEndByte = 255;
constexpr uint8_t kOpaque = 255;

// The colour-map type field: 0, no map; any other value, a map follows the ID.
constexpr uint8_t kNoColorMap = 0;

// Depths of pixels and colour-map entries, in bits; 15 is stored in 16.
constexpr uint8_t kDepth8 = 8;
constexpr uint8_t kDepth15 = 15;
constexpr uint8_t kDepth16 = 16;
constexpr uint8_t kDepth24 = 24;
constexpr uint8_t kDepth32 = 32;

constexpr uint8_t StoredDepth(uint8_t bits) { return bits == kDepth15 ? kDepth16 : bits; }
// The top bit of a 16-bit pixel or colour-map entry: its attribute (alpha) bit.
constexpr uint16_t kAttributeBit16 = 0x8000;
// Bytes one colour-map entry takes in the file (15 bits in 2).
constexpr uint32_t EntryBytes(uint8_t bits) { return (bits + 1u) / 8u; }

// The image descriptor byte.
constexpr uint8_t kDescriptorAlphaBits = 0x0F;   // attribute bits per pixel
constexpr uint8_t kDescriptorRightToLeft = 0x10; // pixels of a row stored right to left
constexpr uint8_t kDescriptorTopFirst = 0x20;    // rows stored from the top

// Run-length packets: a header byte, then one pixel (a run) or count pixels (raw).
constexpr uint8_t kRunPacketBit = 0x80;
constexpr uint8_t kPacketCountMask = 0x7F; // pixels - 1
constexpr uint32_t kMaxPacketPixels = 128;

// The TGA 2.0 footer: the file's last 26 bytes, the extension area's offset
// (0: none), the developer area's, then the signature with its NUL.
constexpr uint32_t kFooterBytes = 26;
constexpr uint32_t kFooterExtensionOffsetAt = 0; // 32 bits, low byte first
constexpr uint32_t kFooterDeveloperOffsetAt = 4; // 32 bits, low byte first
constexpr uint32_t kFooterSignatureAt = 8;
constexpr char kFooterSignature[] = "TRUEVISION-XFILE."; // and its NUL: 18 bytes
constexpr uint32_t kFooterSignatureBytes = sizeof kFooterSignature;

// The extension area the footer points to: 495 bytes (its own size field,
// first, is not relied on: some writers leave it 0).
constexpr uint32_t kExtensionAreaBytes = 495;
// Its fields: text fields are NUL-terminated ASCII, numbers 16 or 32 bits
// low byte first; an offset of 0 means none, a denominator of 0 unused.
constexpr uint32_t kExtensionSizeAt = 0;            // 16 bits: 495
constexpr uint32_t kExtensionAuthorAt = 2;
constexpr uint32_t kExtensionAuthorBytes = 41;
constexpr uint32_t kExtensionCommentsAt = 43;       // four lines
constexpr uint32_t kExtensionCommentLines = 4;
constexpr uint32_t kExtensionCommentLineBytes = 81;
constexpr uint32_t kExtensionDateAt = 367;          // six 16-bit numbers:
constexpr uint32_t kExtensionDateNumbers = 6;       // month, day, year, hour, minute, second
constexpr uint32_t kExtensionJobNameAt = 379;
constexpr uint32_t kExtensionJobNameBytes = 41;
constexpr uint32_t kExtensionJobTimeAt = 420;       // three 16-bit numbers:
constexpr uint32_t kExtensionJobTimeNumbers = 3;    // hours, minutes, seconds
constexpr uint32_t kExtensionSoftwareAt = 426;
constexpr uint32_t kExtensionSoftwareBytes = 41;
constexpr uint32_t kExtensionVersionAt = 467;       // 16 bits: the version times 100,
constexpr uint32_t kExtensionVersionLetterAt = 469; // then a letter (space: none)
constexpr uint32_t kVersionHundredths = 100;
constexpr uint32_t kExtensionKeyColorAt = 470;      // 32 bits: alpha, red, green, blue from the top byte
constexpr uint32_t kExtensionAspectAt = 474;        // 16-bit numerator, then denominator
constexpr uint32_t kExtensionGammaAt = 478;         // 16-bit numerator, then denominator
constexpr uint32_t kMostGamma = 10;                 // gamma lies in (0, 10]
constexpr uint32_t kExtensionColorCorrectionAt = 482; // 32-bit offsets of the tables
constexpr uint32_t kExtensionPostageStampAt = 486;
constexpr uint32_t kExtensionScanLineTableAt = 490;
constexpr uint32_t kExtensionAttributesTypeAt = 494;

// The colour correction table: 256 entries of alpha, red, green, blue, 16 bits each.
constexpr uint32_t kColorCorrectionBytes = 256 * 4 * 2;
// The scan-line table: a 32-bit offset for each row.
constexpr uint32_t kScanLineEntryBytes = 4;
// The postage stamp: a byte of width, a byte of height, then its pixels as
// the image stores them, never run-length encoded.
constexpr uint32_t kStampWidthAt = 0;
constexpr uint32_t kStampHeightAt = 1;
constexpr uint32_t kStampHeaderBytes = 2;

// The developer area's directory: a 16-bit count of tags, then each tag's
// 16-bit number, 32-bit offset and 32-bit size.
constexpr uint32_t kDeveloperCountBytes = 2;
constexpr uint32_t kDeveloperTagBytes = 10;
constexpr uint32_t kDeveloperTagNumberAt = 0;
constexpr uint32_t kDeveloperTagOffsetAt = 2;
constexpr uint32_t kDeveloperTagSizeAt = 6;
// Attributes types: what the pixels' attribute (alpha) bits mean.
constexpr uint8_t kAttributesNone = 0;          // no alpha
constexpr uint8_t kAttributesIgnore = 1;        // undefined, ignore them
constexpr uint8_t kAttributesRetain = 2;        // undefined, keep them
constexpr uint8_t kAttributesAlpha = 3;         // alpha
constexpr uint8_t kAttributesPremultiplied = 4; // alpha, colour multiplied by it

} // namespace tga::format

#endif

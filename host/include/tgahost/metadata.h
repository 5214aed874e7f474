// SPDX-License-Identifier: MIT
// What a file says about itself after its pixels: the TGA 2.0 extension
// area and the developer area's directory, read once into one record, each
// field as the file stores it and as a person reads it.
//
// Nothing in it is trusted: a field that is empty or zero is absent; a text
// without its NUL or with bytes outside printable ASCII is shown escaped
// (\xNN); a number out of its range, or a table or area that lies past the
// file, over the pixels or over the extension area, is left out. Each such
// finding is a line of `damage`, naming the field. Reading it never fails
// and never changes what the pixels are (alpha.h decides alpha as before).
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "tgahost/decode.h"
#include "tgahost/host_file.h"
#include "tgahost/image.h"
#include "tgahost/tga_header.h"

namespace tgahost {

struct MetadataText {
    std::string stored; // the bytes up to the first NUL (the whole field without one)
    std::string text;   // as shown: trailing spaces trimmed, other bytes as \xNN; empty: none
    bool present() const { return !text.empty(); }
};

struct DeveloperTag {
    uint16_t tag = 0;
    uint32_t offset = 0, size = 0;
    bool inFile = false; // its bytes lie in the file, before the footer
};

struct Metadata {
    bool footer = false; // the last 26 bytes are a TGA 2.0 footer
    uint32_t extensionOffset = 0, developerOffset = 0; // as the footer stores them

    // The extension area, read when the footer points to a whole one that
    // lies after the pixels.
    bool extension = false;
    uint16_t extensionSize = 0; // its own size field, as stored
    MetadataText author;
    std::array<MetadataText, tga::format::kExtensionCommentLines> comments;
    std::string comment; // the lines joined by "\n", empty ones at the end dropped

    // month, day, year, hour, minute, second
    std::array<uint16_t, tga::format::kExtensionDateNumbers> dateStored{};
    std::string date; // ISO 8601: "1990-02-24T12:00:00"; empty: none
    MetadataText jobName;
    std::array<uint16_t, tga::format::kExtensionJobTimeNumbers> jobTimeStored{}; // hours, minutes, seconds
    std::string jobTime; // "12:03:04" (hours not bounded); empty: none
    MetadataText software;
    uint16_t versionNumber = 0; // times 100
    uint8_t versionLetter = 0;
    std::string version; // "1.40", "1.40b"; empty: none
    std::string softwareWithVersion() const; // "TGAEdit 1.40", or the one that is there

    uint32_t keyColorStored = 0; // alpha, red, green, blue from the top byte
    bool hasKeyColor = false;
    std::array<uint8_t, kRgbaChannels> keyColor{}; // red, green, blue, alpha

    uint16_t aspectNumerator = 0, aspectDenominator = 0;
    double aspect = 0; // pixel width over height; 0: none
    uint16_t gammaNumerator = 0, gammaDenominator = 0;
    double gamma = 0; // 0: none

    uint32_t colorCorrectionOffset = 0; // as stored
    bool hasColorCorrection = false;    // a whole table at that offset
    uint32_t postageStampOffset = 0;
    bool hasPostageStamp = false; // a whole stamp at that offset
    uint8_t stampWidth = 0, stampHeight = 0;
    uint32_t scanLineOffset = 0;
    bool hasScanLineTable = false;
    uint8_t attributesType = 0;

    // The developer area's directory, the tags whose entries lie in the file.
    bool developer = false;
    uint16_t developerCount = 0; // as stored
    std::vector<DeveloperTag> tags;

    std::vector<std::string> damage; // "software: no NUL", "date: month 13", ...
};

// The image ID as text: up to its first NUL, trailing spaces trimmed;
// empty when it holds anything but printable ASCII (many IDs are binary).
std::string ImageIdText(const std::string &id);

// The text fields under PNG's registered keywords, those that are there:
// Title (the job name), Author, Description (the comment lines), Comment
// (the image ID, where it is text), Creation Time (the date, ISO 8601),
// Software (with its version). PNGs (tgapng) and gdk-pixbuf's options name
// them so.
std::vector<std::pair<std::string, std::string>> KeywordTexts(const Metadata &m, const std::string &imageId);

// Reads the footer and the areas through the file's own operations; leaves
// the position where it was. A failed read counts as no footer.
Metadata ReadMetadata(File &file, const TgaHeader &header);

// The postage stamp decoded through the filter like any small picture: the
// image's plain type, depth, descriptor and colour map, and the same
// extension area, so that alpha is decided by the same rules (`options`).
// Without a stamp (metadata.hasPostageStamp false): EmptyImage.
Status DecodePostageStamp(const Filter &filter, File &file, const TgaHeader &header, const Metadata &metadata,
                          const DecodeOptions &options, Image *out);

} // namespace tgahost

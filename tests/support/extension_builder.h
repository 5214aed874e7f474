// SPDX-License-Identifier: MIT
// A TGA file with what TGA 2.0 puts after the pixels, laid out as writers
// do: the image, then the developer area's tags and directory, the
// extension area, the postage stamp, the scan-line table, the colour
// correction table and the footer. Each field is set by name; any byte of
// the area may be set as it is, and any offset given instead of the one the
// layout would put, to show damage:
//   ExtensionBuilder(image).author("Ricky True").date(2, 24, 1990, 0, 0, 0).build()
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tga_format.h"

namespace tgatest {

class ExtensionBuilder {
public:
    explicit ExtensionBuilder(std::vector<uint8_t> image);

    // Text: the bytes as given, then NULs to the field's end (none when it
    // fills the field).
    ExtensionBuilder &author(const std::string &s) { return text(tga::format::kExtensionAuthorAt, tga::format::kExtensionAuthorBytes, s); }
    ExtensionBuilder &comment(uint32_t line, const std::string &s);
    ExtensionBuilder &jobName(const std::string &s) { return text(tga::format::kExtensionJobNameAt, tga::format::kExtensionJobNameBytes, s); }
    ExtensionBuilder &software(const std::string &s) { return text(tga::format::kExtensionSoftwareAt, tga::format::kExtensionSoftwareBytes, s); }
    ExtensionBuilder &date(uint16_t month, uint16_t day, uint16_t year, uint16_t hour, uint16_t minute, uint16_t second);
    ExtensionBuilder &jobTime(uint16_t hours, uint16_t minutes, uint16_t seconds);
    ExtensionBuilder &version(uint16_t hundredths, uint8_t letter);
    ExtensionBuilder &keyColor(uint32_t argb) { return put32(tga::format::kExtensionKeyColorAt, argb); }
    ExtensionBuilder &aspect(uint16_t numerator, uint16_t denominator);
    ExtensionBuilder &gamma(uint16_t numerator, uint16_t denominator);
    ExtensionBuilder &attributesType(uint8_t t) { return byte(tga::format::kExtensionAttributesTypeAt, t); }
    ExtensionBuilder &sizeField(uint16_t size) { return put16(tga::format::kExtensionSizeAt, size); }
    // Any byte or number of the area, as given.
    ExtensionBuilder &byte(uint32_t at, uint8_t v) { area_[at] = v; return *this; }
    ExtensionBuilder &put16(uint32_t at, uint16_t v);
    ExtensionBuilder &put32(uint32_t at, uint32_t v);

    // A stamp of w x h and its pixel bytes, as the image stores pixels.
    ExtensionBuilder &stamp(uint8_t w, uint8_t h, std::vector<uint8_t> pixels);
    ExtensionBuilder &scanLineTable(uint32_t rows) { scanRows_ = rows; return *this; }
    ExtensionBuilder &colorCorrection() { colorCorrection_ = true; return *this; }
    // A developer tag with its bytes.
    ExtensionBuilder &developerTag(uint16_t tag, std::vector<uint8_t> bytes);
    // The developer directory's count as given, not the tags' number.
    ExtensionBuilder &developerCount(uint16_t n) { developerCount_ = n; return *this; }

    // Offsets as given (the footer's, or a table's in the area) instead of
    // where the layout puts them.
    ExtensionBuilder &extensionOffset(uint32_t at) { extensionAt_ = at; return *this; }
    ExtensionBuilder &developerOffset(uint32_t at) { developerAt_ = at; return *this; }
    ExtensionBuilder &stampOffset(uint32_t at) { stampAt_ = at; return *this; }
    ExtensionBuilder &scanLineOffset(uint32_t at) { scanAt_ = at; return *this; }
    ExtensionBuilder &colorCorrectionOffset(uint32_t at) { correctionAt_ = at; return *this; }

    std::vector<uint8_t> build() const;

private:
    ExtensionBuilder &text(uint32_t at, uint32_t size, const std::string &s);

    std::vector<uint8_t> image_, area_;
    std::vector<uint8_t> stamp_;
    bool hasStamp_ = false, colorCorrection_ = false;
    uint32_t scanRows_ = 0;
    struct Tag {
        uint16_t tag;
        std::vector<uint8_t> bytes;
    };
    std::vector<Tag> tags_;
    std::optional<uint16_t> developerCount_;
    std::optional<uint32_t> extensionAt_, developerAt_, stampAt_, scanAt_, correctionAt_;
};

} // namespace tgatest

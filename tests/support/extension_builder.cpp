// SPDX-License-Identifier: MIT
#include "extension_builder.h"

#include <cstring>

namespace tgatest {

namespace format = tga::format;

namespace {
// Writes the low byte first and drops whatever lies above 16 bits: 0x1234 is stored as 34 12. Both
// bytes must already exist in v, since nothing here grows it.
void Put16(std::vector<uint8_t> &v, size_t at, uint32_t x) {
    v[at] = static_cast<uint8_t>(x);
    v[at + 1] = static_cast<uint8_t>(x >> 8);
}
void Put32(std::vector<uint8_t> &v, size_t at, uint32_t x) {
    for (size_t i = 0; i < 4; ++i) v[at + i] = static_cast<uint8_t>(x >> (8 * i));
}
// Grows the vector first, because Put16 only overwrites; the number then lands at the old end.
void Append16(std::vector<uint8_t> &v, uint32_t x) {
    v.resize(v.size() + 2);
    Put16(v, v.size() - 2, x);
}
void Append32(std::vector<uint8_t> &v, uint32_t x) {
    v.resize(v.size() + 4);
    Put32(v, v.size() - 4, x);
}
} // namespace

// Every field starts as zeros except the area's own size, so a field no setter touches reads as
// zero. The size is written here, before any setter runs, which lets sizeField replace it.
ExtensionBuilder::ExtensionBuilder(std::vector<uint8_t> image)
    : image_(std::move(image)), area_(format::kExtensionAreaBytes, 0) {
    Put16(area_, format::kExtensionSizeAt, format::kExtensionAreaBytes);
}

// Clears the whole field before copying, so a shorter text leaves nothing of an earlier, longer
// one. A text longer than the field is cut at size. The caller keeps at + size within the area.
ExtensionBuilder &ExtensionBuilder::text(uint32_t at, uint32_t size, const std::string &s) {
    std::memset(area_.data() + at, 0, size);
    std::memcpy(area_.data() + at, s.data(), s.size() < size ? s.size() : size);
    return *this;
}

ExtensionBuilder &ExtensionBuilder::comment(uint32_t line, const std::string &s) {
    // Lines count from 0 and each has a fixed width, so setting one leaves the others as they
    // were.
    return text(format::kExtensionCommentsAt + line * format::kExtensionCommentLineBytes,
                format::kExtensionCommentLineBytes, s);
}

ExtensionBuilder &ExtensionBuilder::put16(uint32_t at, uint16_t v) {
    Put16(area_, at, v);
    return *this;
}

ExtensionBuilder &ExtensionBuilder::put32(uint32_t at, uint32_t v) {
    Put32(area_, at, v);
    return *this;
}

ExtensionBuilder &ExtensionBuilder::date(uint16_t month, uint16_t day, uint16_t year, uint16_t hour, uint16_t minute,
                                         uint16_t second) {
    const uint16_t n[] = {month, day, year, hour, minute, second};
    // Each number takes two bytes, so number i sits 2 * i bytes into the field: the hour, i = 3,
    // is at byte 6.
    for (uint32_t i = 0; i < format::kExtensionDateNumbers; ++i) put16(format::kExtensionDateAt + 2 * i, n[i]);
    return *this;
}

ExtensionBuilder &ExtensionBuilder::jobTime(uint16_t hours, uint16_t minutes, uint16_t seconds) {
    const uint16_t n[] = {hours, minutes, seconds};
    for (uint32_t i = 0; i < format::kExtensionJobTimeNumbers; ++i) put16(format::kExtensionJobTimeAt + 2 * i, n[i]);
    return *this;
}

ExtensionBuilder &ExtensionBuilder::version(uint16_t hundredths, uint8_t letter) {
    put16(format::kExtensionVersionAt, hundredths);
    return byte(format::kExtensionVersionLetterAt, letter);
}

ExtensionBuilder &ExtensionBuilder::aspect(uint16_t numerator, uint16_t denominator) {
    put16(format::kExtensionAspectAt, numerator);
    return put16(format::kExtensionAspectAt + 2, denominator);
}

ExtensionBuilder &ExtensionBuilder::gamma(uint16_t numerator, uint16_t denominator) {
    put16(format::kExtensionGammaAt, numerator);
    return put16(format::kExtensionGammaAt + 2, denominator);
}

ExtensionBuilder &ExtensionBuilder::stamp(uint8_t w, uint8_t h, std::vector<uint8_t> pixels) {
    hasStamp_ = true;
    // Assigning starts the stamp afresh, so a second call replaces the first. The two size bytes
    // lead and are not checked against the number of pixel bytes.
    stamp_ = {w, h};
    stamp_.insert(stamp_.end(), pixels.begin(), pixels.end());
    return *this;
}

ExtensionBuilder &ExtensionBuilder::developerTag(uint16_t tag, std::vector<uint8_t> bytes) {
    tags_.push_back({tag, std::move(bytes)});
    return *this;
}

// Works on copies, so a builder can build again, or be changed and build again. Offsets count from
// the start of the image: with 100 image bytes and one tag of 5, the tag is at 100, the directory
// at 105 and, after its 2 + 10 bytes, the extension area at 117.
std::vector<uint8_t> ExtensionBuilder::build() const {
    std::vector<uint8_t> out = image_;
    std::vector<uint8_t> area = area_;
    uint32_t developerAt = 0;
    // A count given without tags still writes a directory, holding that count alone. With neither,
    // the developer offset stays 0.
    if (!tags_.empty() || developerCount_) {
        std::vector<uint32_t> at;
        for (const Tag &t : tags_) {
            at.push_back(static_cast<uint32_t>(out.size()));
            out.insert(out.end(), t.bytes.begin(), t.bytes.end());
        }
        developerAt = static_cast<uint32_t>(out.size());
        // A given count changes this word only; the entries below still follow the tags, one for
        // each.
        Append16(out, developerCount_.value_or(static_cast<uint16_t>(tags_.size())));
        for (size_t i = 0; i < tags_.size(); ++i) {
            Append16(out, tags_[i].tag);
            Append32(out, at[i]);
            Append32(out, static_cast<uint32_t>(tags_[i].bytes.size()));
        }
    }
    const uint32_t extensionAt = static_cast<uint32_t>(out.size());
    // Holds the area's place so that the tables land after it. Its bytes are copied in last, once
    // the offsets they contain are known.
    out.resize(out.size() + area.size());
    // Appends one table and writes its offset into the area copy, 0 when the table is absent. A
    // given offset changes only the field; the table's bytes stay where the layout puts them. The
    // field is written in every case, so a value set there through put32 does not survive.
    const auto table = [&](bool present, size_t bytes, std::optional<uint32_t> given, uint32_t field,
                           const std::vector<uint8_t> *content) {
        uint32_t at = 0;
        if (present) {
            at = static_cast<uint32_t>(out.size());
            if (content) out.insert(out.end(), content->begin(), content->end());
            else out.resize(out.size() + bytes, 0);
        }
        Put32(area, field, given.value_or(at));
    };
    table(hasStamp_, 0, stampAt_, format::kExtensionPostageStampAt, &stamp_);
    table(scanRows_ != 0, size_t{scanRows_} * format::kScanLineEntryBytes, scanAt_, format::kExtensionScanLineTableAt,
          nullptr);
    table(colorCorrection_, format::kColorCorrectionBytes, correctionAt_, format::kExtensionColorCorrectionAt, nullptr);
    // Must follow the three table calls, which write into area. It goes by index because appending
    // may have moved out's storage.
    std::memcpy(out.data() + extensionAt, area.data(), area.size());
    Append32(out, extensionAt_.value_or(extensionAt));
    Append32(out, developerAt_.value_or(developerAt));
    out.insert(out.end(), format::kFooterSignature, format::kFooterSignature + format::kFooterSignatureBytes);
    return out;
}

} // namespace tgatest

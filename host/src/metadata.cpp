// SPDX-License-Identifier: MIT
#include "tgahost/metadata.h"

#include <cstdio>
#include <cstring>

#include "file_ranges.h"
#include "tga_format.h"

namespace tgahost {

namespace {
namespace format = tga::format;

// Bytes of one pixel as stored (15 bits in 2).
uint32_t PixelBytes(const TgaHeader &h) { return (format::StoredDepth(h.pixelDepth) + 7u) / 8u; }

// Where the pixel data ends at the earliest: exactly for plain types; for
// run-length ones, every packet a run of 128 pixels. An area that starts
// before it lies over the pixels.
uint64_t PixelDataLeastEnd(const TgaHeader &h) {
    const uint64_t pixels = uint64_t{h.width} * h.height; // < 2^32
    const uint64_t bytes = PixelBytes(h);
    // Stays 0 for types that are neither run-length nor plain pixel types, which puts the earliest
    // end at the start of the data.
    uint64_t data = 0;
    if (h.imageType & format::kRunLengthTypeBit)
        data = (pixels + format::kMaxPacketPixels - 1) / format::kMaxPacketPixels * (1 + bytes);
    else if (format::IsPixelType(h.imageType))
        data = pixels * bytes;
    // With 3-byte pixels, 300 run-length pixels need at least 3 packets of 1 + 3 bytes, so the end
    // is 12 bytes past the data offset.
    return h.pixelDataOffset() + data;
}

// Writes each byte outside printable ASCII as \x and two hex digits, so 0xE9 becomes the four
// characters \xe9. A backslash in the input is not doubled, so the result is for display and
// cannot be turned back reliably.
std::string Escape(const std::string &s) {
    std::string out;
    for (const char ch : s) {
        const auto c = static_cast<unsigned char>(ch);
        if (c >= 0x20 && c < 0x7f) {
            out += static_cast<char>(c);
        } else {
            char buf[8];
            snprintf(buf, sizeof buf, "\\x%02x", c);
            out += buf;
        }
    }
    return out;
}

// Fills a Metadata from the footer at the end of the file and the areas it points to. Problems are
// collected as damage entries and reading goes on with the next field, so one bad field does not
// cost the others. It holds references, so the file, header and Metadata must outlive it.
class Reader {
public:
    Reader(File &file, const TgaHeader &header, Metadata &m)
        : file_(file), header_(header), m_(m), size_(file.Size()) {}

    void Read();

private:
    // Being void, it can be used in a return statement, which records the reason and leaves the
    // method in one step.
    void Damage(const std::string &field, const std::string &why) { m_.damage.push_back(field + ": " + why); }
    // Whether [at, at + bytes) lies after the pixels, before the footer and
    // off the extension area; says why not otherwise.
    bool Fits(const std::string &field, uint64_t at, uint64_t bytes, bool besideExtension = true);
    MetadataText Text(const char *field, const uint8_t *bytes, uint32_t size);
    void Date(const uint8_t *area);
    void JobTime(const uint8_t *area);
    void Version(const uint8_t *area);
    void Ratios(const uint8_t *area);
    void Tables(const uint8_t *area);
    void Extension();
    void Developer();

    File &file_;
    const TgaHeader &header_;
    Metadata &m_;
    const uint64_t size_;
    // Both stay 0 until Read sets them. Fits compares against them, so Read must do that before
    // any area is read.
    uint64_t footerAt_ = 0, pixelsEnd_ = 0;
};

// The offsets come from 32-bit fields and are widened to 64 bits, so at + bytes does not wrap. A
// false result has already been recorded as damage, and callers need not report it again.
bool Reader::Fits(const std::string &field, uint64_t at, uint64_t bytes, bool besideExtension) {
    if (at + bytes > footerAt_) return Damage(field, "past the end of the file"), false;
    if (at < pixelsEnd_) return Damage(field, "over the pixel data"), false;
    const uint64_t ext = m_.extensionOffset;
    // Two half-open ranges overlap when each starts before the other ends. With a 495-byte area at
    // 1000, a table at 1495 passes and one at 1494 does not. The test applies only once Extension
    // has accepted the area.
    if (besideExtension && m_.extension && at < ext + format::kExtensionAreaBytes && ext < at + bytes)
        return Damage(field, "over the extension area"), false;
    return true;
}

// Keeps two forms of a fixed-size field: the bytes up to the first NUL as stored, and a version
// without trailing spaces and with escapes for display.
MetadataText Reader::Text(const char *field, const uint8_t *bytes, uint32_t size) {
    MetadataText t;
    const void *nul = memchr(bytes, 0, size);
    // A field with no NUL is taken at its full size, so reading never runs into the next field.
    const size_t n = nul ? static_cast<size_t>(static_cast<const uint8_t *>(nul) - bytes) : size;
    t.stored.assign(reinterpret_cast<const char *>(bytes), n);
    std::string trimmed = t.stored;
    while (!trimmed.empty() && trimmed.back() == ' ') trimmed.pop_back();
    t.text = Escape(trimmed);
    if (!t.stored.empty() && !nul) Damage(field, "no NUL");
    // Escaping only ever lengthens the text, so a difference in size means at least one byte was
    // escaped.
    if (t.text.size() != trimmed.size()) Damage(field, "bytes outside printable ASCII");
    return t;
}

// 2000 is a leap year and 1900 is not.
bool LeapYear(unsigned y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

// The month must be 1 to 12, since it indexes the table directly.
unsigned DaysIn(unsigned month, unsigned year) {
    static const unsigned kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && LeapYear(year) ? 29 : kDays[month - 1];
}

constexpr unsigned kMonths = 12, kHours = 24, kMinutes = 60, kSeconds = 60, kLastYear = 9999;

// Stores the six numbers as found, then sets the ISO 8601 text only if they form a real date.
void Reader::Date(const uint8_t *area) {
    auto &d = m_.dateStored;
    bool any = false;
    for (uint32_t i = 0; i < format::kExtensionDateNumbers; ++i) {
        d[i] = Le16(area + format::kExtensionDateAt + 2 * i);
        any |= d[i] != 0;
    }
    // All zeros means the field is unused, which is not damage.
    if (!any) return;
    const unsigned month = d[0], day = d[1], year = d[2], hour = d[3], minute = d[4], second = d[5];
    char buf[96];
    // The month is tested before DaysIn is called, because && stops at the first failure and so
    // keeps the table index in range.
    const bool valid = month >= 1 && month <= kMonths && year >= 1 && year <= kLastYear && day >= 1 &&
                       day <= DaysIn(month, year) && hour < kHours && minute < kMinutes && second < kSeconds;
    if (!valid) {
        snprintf(buf, sizeof buf, "not a date (month %u, day %u, year %u, %u:%u:%u)", month, day, year, hour,
                 minute, second);
        return Damage("date", buf);
    }
    snprintf(buf, sizeof buf, "%04u-%02u-%02uT%02u:%02u:%02u", year, month, day, hour, minute, second);
    m_.date = buf;
}

// The three numbers are hours, minutes and seconds. All zeros means unused.
void Reader::JobTime(const uint8_t *area) {
    auto &t = m_.jobTimeStored;
    for (uint32_t i = 0; i < format::kExtensionJobTimeNumbers; ++i) t[i] = Le16(area + format::kExtensionJobTimeAt + 2 * i);
    if (t[0] == 0 && t[1] == 0 && t[2] == 0) return;
    char buf[80];
    // Hours have no limit here because this is a duration: 100 hours, 5 minutes and 9 seconds
    // gives "100:05:09".
    if (t[1] >= kMinutes || t[2] >= kSeconds) {
        snprintf(buf, sizeof buf, "not a time (%u hours, %u minutes, %u seconds)", t[0], t[1], t[2]);
        return Damage("job time", buf);
    }
    snprintf(buf, sizeof buf, "%u:%02u:%02u", t[0], t[1], t[2]);
    m_.jobTime = buf;
}

// The number holds the version in hundredths, so 213 with the letter b becomes "2.13b". A number
// of 0 with no letter leaves the version empty.
void Reader::Version(const uint8_t *area) {
    m_.versionNumber = Le16(area + format::kExtensionVersionAt);
    m_.versionLetter = area[format::kExtensionVersionLetterAt];
    const uint8_t letter = m_.versionLetter;
    const bool noLetter = letter == 0 || letter == ' ';
    if (m_.versionNumber == 0 && noLetter) return;
    char buf[16];
    snprintf(buf, sizeof buf, "%u.%02u", m_.versionNumber / format::kVersionHundredths,
             m_.versionNumber % format::kVersionHundredths);
    m_.version = buf;
    if (noLetter) return;
    // The version number stays usable when the letter is not printable; only the letter is dropped
    // and reported.
    if (letter > 0x20 && letter < 0x7f) m_.version += static_cast<char>(letter);
    else Damage("software version", "letter " + Escape(std::string(1, static_cast<char>(letter))));
}

void Reader::Ratios(const uint8_t *area) {
    m_.keyColorStored = Le32(area + format::kExtensionKeyColorAt);
    if (m_.keyColorStored != 0) {
        const uint32_t v = m_.keyColorStored;
        m_.hasKeyColor = true;
        // The stored value has alpha in the top byte, then red, green and blue, while keyColor is
        // ordered red, green, blue, alpha. 0x80FF0010 becomes {255, 0, 16, 128}.
        m_.keyColor = {static_cast<uint8_t>(v >> 16), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v),
                       static_cast<uint8_t>(v >> 24)};
    }
    m_.aspectNumerator = Le16(area + format::kExtensionAspectAt);
    m_.aspectDenominator = Le16(area + format::kExtensionAspectAt + 2);
    m_.gammaNumerator = Le16(area + format::kExtensionGammaAt);
    m_.gammaDenominator = Le16(area + format::kExtensionGammaAt + 2);
    // A zero denominator marks the ratio as not given, so it is skipped without damage and never
    // divided by.
    if (m_.aspectDenominator != 0) {
        if (m_.aspectNumerator == 0) Damage("pixel aspect ratio", "0 / " + std::to_string(m_.aspectDenominator));
        else m_.aspect = static_cast<double>(m_.aspectNumerator) / m_.aspectDenominator;
    }
    if (m_.gammaDenominator != 0) {
        const double g = static_cast<double>(m_.gammaNumerator) / m_.gammaDenominator;
        if (g <= 0 || g > format::kMostGamma)
            Damage("gamma", std::to_string(m_.gammaNumerator) + " / " + std::to_string(m_.gammaDenominator) +
                                ", outside (0, 10]");
        else m_.gamma = g;
    }
}

// Records the three offsets as stored and sets each has-flag only after the range has been
// checked. An offset of 0 means the table is absent.
void Reader::Tables(const uint8_t *area) {
    m_.colorCorrectionOffset = Le32(area + format::kExtensionColorCorrectionAt);
    m_.postageStampOffset = Le32(area + format::kExtensionPostageStampAt);
    m_.scanLineOffset = Le32(area + format::kExtensionScanLineTableAt);
    if (m_.colorCorrectionOffset)
        m_.hasColorCorrection = Fits("colour correction table", m_.colorCorrectionOffset, format::kColorCorrectionBytes);
    if (m_.scanLineOffset)
        m_.hasScanLineTable =
            Fits("scan-line table", m_.scanLineOffset, uint64_t{header_.height} * format::kScanLineEntryBytes);
    const uint64_t at = m_.postageStampOffset;
    uint8_t size[format::kStampHeaderBytes];
    // The stamp is checked in two steps: first its size bytes, which must be read before its
    // length is known, and then the whole of it.
    if (at == 0 || !Fits("postage stamp", at, sizeof size)) return;
    if (!ReadAt(file_.handle(), at, size_, size, sizeof size)) return Damage("postage stamp", "unreadable");
    m_.stampWidth = size[format::kStampWidthAt];
    m_.stampHeight = size[format::kStampHeightAt];
    if (m_.stampWidth == 0 || m_.stampHeight == 0)
        return Damage("postage stamp", std::to_string(m_.stampWidth) + " x " + std::to_string(m_.stampHeight));
    // The stamp has the pixel format of the main image, so its size can be worked out only for
    // known pixel types.
    if (!format::IsPixelType(header_.imageType))
        return Damage("postage stamp", "image type " + std::to_string(header_.imageType) + " is not read");
    // Stamp pixels are counted as uncompressed. A 64 x 48 stamp at 3 bytes a pixel takes 9216
    // bytes after its size bytes.
    const uint64_t pixels = uint64_t{m_.stampWidth} * m_.stampHeight * PixelBytes(header_);
    m_.hasPostageStamp = Fits("postage stamp", at, format::kStampHeaderBytes + pixels);
}

void Reader::Extension() {
    const uint64_t at = m_.extensionOffset;
    uint8_t area[format::kExtensionAreaBytes];
    // The overlap test is switched off here, since the area would be compared with itself.
    if (!Fits("extension area", at, sizeof area, false)) return;
    if (!ReadAt(file_.handle(), at, size_, area, sizeof area)) return Damage("extension area", "unreadable");
    // Set before Tables runs, so that Fits also keeps the tables off this area.
    m_.extension = true;
    m_.extensionSize = Le16(area + format::kExtensionSizeAt);
    // A different size is noted but does not stop the reading, which relies on the fixed layout.
    if (m_.extensionSize != format::kExtensionAreaBytes)
        Damage("extension area", "its size field says " + std::to_string(m_.extensionSize));
    m_.author = Text("author", area + format::kExtensionAuthorAt, format::kExtensionAuthorBytes);
    size_t lines = 0;
    for (uint32_t i = 0; i < format::kExtensionCommentLines; ++i) {
        const std::string field = "comment line " + std::to_string(i + 1);
        m_.comments[i] = Text(field.c_str(), area + format::kExtensionCommentsAt + i * format::kExtensionCommentLineBytes,
                              format::kExtensionCommentLineBytes);
        if (m_.comments[i].present()) lines = i + 1;
    }
    for (size_t i = 0; i < lines; ++i) m_.comment += (i ? "\n" : "") + m_.comments[i].text;
    Date(area);
    m_.jobName = Text("job name", area + format::kExtensionJobNameAt, format::kExtensionJobNameBytes);
    JobTime(area);
    m_.software = Text("software", area + format::kExtensionSoftwareAt, format::kExtensionSoftwareBytes);
    Version(area);
    Ratios(area);
    m_.attributesType = area[format::kExtensionAttributesTypeAt];
    Tables(area);
}

// Reads the tag count and then the directory of tags behind it. Extension must have run first,
// because the directory may not reach into that area.
void Reader::Developer() {
    const uint64_t at = m_.developerOffset;
    uint8_t count[format::kDeveloperCountBytes];
    if (!Fits("developer area", at, sizeof count)) return;
    if (!ReadAt(file_.handle(), at, size_, count, sizeof count)) return Damage("developer area", "unreadable");
    m_.developer = true;
    m_.developerCount = Le16(count);
    // Only the entries that lie in the file: the count is not trusted.
    const uint64_t first = at + sizeof count;
    uint64_t end = footerAt_;
    // The directory has to stop at the extension area if that comes after it, and otherwise at the
    // footer.
    if (m_.extension && first <= m_.extensionOffset && m_.extensionOffset < end) end = m_.extensionOffset;
    // With first at 2000, end at 2045 and 10-byte entries, 4 fit. A stored count of 6 is then
    // reported as damage and 4 tags are read.
    uint64_t fit = first < end ? (end - first) / format::kDeveloperTagBytes : 0;
    if (fit > m_.developerCount) fit = m_.developerCount;
    if (fit < m_.developerCount)
        Damage("developer area", std::to_string(m_.developerCount) + " tags, " + std::to_string(fit) + " in the file");
    std::vector<uint8_t> dir(static_cast<size_t>(fit) * format::kDeveloperTagBytes); // fit < 2^16
    if (!dir.empty() && (!Fits("developer directory", first, dir.size()) ||
                         !ReadAt(file_.handle(), first, size_, dir.data(), static_cast<uint32_t>(dir.size()))))
        return;
    for (size_t i = 0; i < fit; ++i) {
        const uint8_t *e = dir.data() + i * format::kDeveloperTagBytes;
        DeveloperTag t;
        t.tag = Le16(e + format::kDeveloperTagNumberAt);
        t.offset = Le32(e + format::kDeveloperTagOffsetAt);
        t.size = Le32(e + format::kDeveloperTagSizeAt);
        // An empty tag counts as present whatever its offset. A tag that fails the check is still
        // listed, with inFile false. Overlap with the extension area is not tested for tag data.
        t.inFile = t.size == 0 || Fits("developer tag " + std::to_string(t.tag), t.offset, t.size, false);
        m_.tags.push_back(t);
    }
}

// A file too short for a footer, or without the signature, ends here quietly: it is an ordinary
// TGA without these areas and gets no damage entry.
void Reader::Read() {
    if (size_ < format::kFooterBytes) return;
    footerAt_ = size_ - format::kFooterBytes;
    uint8_t footer[format::kFooterBytes];
    if (!ReadAt(file_.handle(), footerAt_, size_, footer, sizeof footer) ||
        memcmp(footer + format::kFooterSignatureAt, format::kFooterSignature, format::kFooterSignatureBytes) != 0)
        return;
    m_.footer = true;
    m_.extensionOffset = Le32(footer + format::kFooterExtensionOffsetAt);
    m_.developerOffset = Le32(footer + format::kFooterDeveloperOffsetAt);
    // Must come before the areas are read, as Fits refuses ranges that start before it.
    pixelsEnd_ = PixelDataLeastEnd(header_);
    // The order matters: Developer uses the extension area's place to bound its directory.
    if (m_.extensionOffset) Extension();
    if (m_.developerOffset) Developer();
}

// The stamp as a file of its own: the header of the image's plain type,
// its colour map, the stamp's pixels and, where the image has one, an
// extension area of the same attributes type, so that the filter and the
// alpha rules see a small picture of the same kind.
std::vector<uint8_t> StampFile(File &file, const TgaHeader &h, const Metadata &m, bool *ok) {
    const uint64_t size = file.Size();
    const uint32_t mapBytes = h.cmapType != format::kNoColorMap ? h.cmapLength * format::EntryBytes(h.cmapEntryBits) : 0;
    const uint32_t pixelBytes = uint32_t{m.stampWidth} * m.stampHeight * PixelBytes(h); // < 2^18
    // The vector starts as zeros, so fields not set below, such as the ID length, are 0 in the new
    // header.
    std::vector<uint8_t> out(format::kHeaderBytes + mapBytes + pixelBytes);
    uint8_t *p = out.data();
    const auto put16 = [&](uint32_t at, uint32_t v) {
        p[at] = static_cast<uint8_t>(v);
        p[at + 1] = static_cast<uint8_t>(v >> 8);
    };
    p[format::kColorMapTypeAt] = h.cmapType;
    // The stamp is stored uncompressed even if the image is run-length coded, so type 10 becomes
    // type 2.
    p[format::kImageTypeAt] = static_cast<uint8_t>(h.imageType & ~format::kRunLengthTypeBit);
    put16(format::kColorMapFirstAt, h.cmapFirst);
    put16(format::kColorMapLengthAt, h.cmapLength);
    p[format::kColorMapEntryBitsAt] = h.cmapEntryBits;
    put16(format::kWidthAt, m.stampWidth);
    put16(format::kHeightAt, m.stampHeight);
    p[format::kPixelDepthAt] = h.pixelDepth;
    // Copied whole so that the stamp keeps the row order and alpha bit count of the image.
    p[format::kDescriptorAt] = h.descriptor;
    HostFile *f = file.handle();
    uint32_t was = 0;
    // The reads below move the file position, so it is noted here and put back afterwards, whether
    // or not they succeed.
    const bool told = f->FileTell(f, &was) == 0;
    *ok = (mapBytes == 0 || ReadAt(f, format::kHeaderBytes + h.idLength, size, p + format::kHeaderBytes, mapBytes)) &&
          ReadAt(f, uint64_t{m.postageStampOffset} + format::kStampHeaderBytes, size,
                 p + format::kHeaderBytes + mapBytes, pixelBytes);
    if (told) SeekTo(f, was, size);
    const uint32_t areaAt = static_cast<uint32_t>(out.size());
    out.resize(out.size() + format::kExtensionAreaBytes + format::kFooterBytes);
    // Growing the vector may have moved its storage, so the pointer must be taken again. put16
    // captures p by reference and follows the change.
    p = out.data();
    put16(areaAt + format::kExtensionSizeAt, format::kExtensionAreaBytes);
    p[areaAt + format::kExtensionAttributesTypeAt] = m.attributesType;
    uint8_t *footer = p + areaAt + format::kExtensionAreaBytes;
    // The offset is written little-endian, low byte first. The developer offset stays 0, so no
    // developer area is looked for.
    for (uint32_t i = 0; i < 4; ++i) footer[format::kFooterExtensionOffsetAt + i] = static_cast<uint8_t>(areaAt >> (8 * i));
    memcpy(footer + format::kFooterSignatureAt, format::kFooterSignature, format::kFooterSignatureBytes);
    return out;
}

} // namespace

// Cuts the ID at its first NUL and drops trailing spaces. A single byte outside printable ASCII
// empties the whole result, since the field may hold binary data.
std::string ImageIdText(const std::string &id) {
    std::string text = id.substr(0, id.find('\0'));
    while (!text.empty() && text.back() == ' ') text.pop_back();
    for (const char c : text)
        if (c < 0x20 || c >= 0x7f) return {};
    return text;
}

// Empty texts are left out, so a keyword appears only when it has a value.
std::vector<std::pair<std::string, std::string>> KeywordTexts(const Metadata &m, const std::string &imageId) {
    std::vector<std::pair<std::string, std::string>> out;
    const auto add = [&](const char *keyword, const std::string &text) {
        if (!text.empty()) out.emplace_back(keyword, text);
    };
    add("Title", m.jobName.text);
    add("Author", m.author.text);
    add("Description", m.comment);
    add("Comment", ImageIdText(imageId));
    add("Creation Time", m.date);
    add("Software", m.softwareWithVersion());
    return out;
}

// Gives whichever of the two parts exists, both joined by a space, or an empty string if neither
// does.
std::string Metadata::softwareWithVersion() const {
    if (!software.present()) return version;
    return version.empty() ? software.text : software.text + " " + version;
}

// Leaves the file position as it found it. If the position cannot be learned, nothing is read and
// the result is empty, because it could not be restored afterwards.
Metadata ReadMetadata(File &file, const TgaHeader &header) {
    Metadata m;
    HostFile *f = file.handle();
    uint32_t was = 0;
    if (f->FileTell(f, &was) != 0) return m;
    Reader(file, header, m).Read();
    SeekTo(f, was, file.Size());
    return m;
}

// Needs the Metadata that ReadMetadata made from this same file and header, since the stamp's
// offset and size are taken from it unchecked here.
Status DecodePostageStamp(const Filter &filter, File &file, const TgaHeader &header, const Metadata &metadata,
                          const DecodeOptions &options, Image *out) {
    if (!metadata.hasPostageStamp) return Fail(Error::EmptyImage, "no postage stamp");
    bool ok = false;
    const std::vector<uint8_t> bytes = StampFile(file, header, metadata, &ok);
    // StampFile returns a full-sized buffer even when a read fails, so ok must be tested before
    // the bytes are used.
    if (!ok) return Fail(Error::CannotOpen, "the postage stamp cannot be read");
    MemoryFile stamp(bytes.data(), bytes.size());
    Decoder decoder(filter);
    return decoder.Decode(stamp, *out, options);
}

} // namespace tgahost

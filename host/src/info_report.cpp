// SPDX-License-Identifier: MIT
#include "tgahost/info_report.h"

#include <cstdio>

#include "tga_format.h"
#include "tgahost/image.h"

namespace tgahost {

namespace format = tga::format;

// Turns an image's header fields, alpha decision and pixel-data measurements into report text,
// both phrases for people and JSON for programs. The JSON comes together in DescriptionJson, which
// calls the naming helpers, Delivers, AlphaJson and PixelDataJson and joins their results.
// AlphaJson embeds the sentence that AlphaWords builds, so the two forms agree. Text that can hold
// arbitrary bytes, such as the image ID, has to pass through JsonString before it enters the JSON.
// Apart from ReadImageId, which seeks and reads the file, the functions work on the values passed
// in.
const char *OrientationName(const TgaHeader &h) {
    if (h.topFirst()) return h.rightToLeft() ? "top-right" : "top-left";
    return h.rightToLeft() ? "bottom-right" : "bottom-left";
}

// The plain types and any unknown type number both fall to the default and read "none".
const char *CompressionName(uint8_t imageType) {
    switch (imageType) {
    case format::kTypeColorMappedRle:
    case format::kTypeTrueColorRle:
    case format::kTypeGrayscaleRle: return "run-length";
    case format::kTypeHuffmanColorMapped:
    case format::kTypeHuffmanColorMapped4Pass: return "Huffman and delta";
    default: return "none";
    }
}

// The mask drops the orientation bits that share the descriptor byte: 0x28 gives 8 alpha bits, and
// the 0x20 is the row order.
uint32_t AlphaBits(const TgaHeader &h) { return h.descriptor & format::kDescriptorAlphaBits; }

// Words come out in table order, whatever the bit values. Bits missing from the table are passed
// over, so "none" can also stand for a nonzero value with no known bit.
std::string FlagWords(uint32_t flags) {
    struct Bit {
        uint32_t bit;
        const char *name;
    } bits[] = {{TGA_FLAG_BOTTOM_FIRST, "bottom row first"}, {TGA_FLAG_GRAYSCALE, "grayscale"},
                {TGA_FLAG_COLOR_MAPPED, "colour-mapped"}, {TGA_FLAG_TRUE_COLOR, "true colour"}};
    std::string words;
    for (const Bit &b : bits)
        if (flags & b.bit) words += (words.empty() ? "" : ", ") + std::string(b.name);
    return words.empty() ? "none" : words;
}

// The leading size comes from the file when alpha is delivered and from the filter otherwise. A
// 32-bit true-colour file whose filter header counts 24 bits therefore reads "32-bit blue, green,
// red, alpha pixels". Colour-mapped images keep the filter's figure even with alpha, because there
// the alpha belongs to the palette and not to the index.
std::string Delivers(const Description &d) {
    const BitmapHeader &b = d.info.bitmap;
    const bool alpha = d.info.alpha.hasAlpha;
    // With alpha, the file's own pixel size: the filter's header counts the colour alone.
    std::string s = std::to_string(alpha && !(b.flags & TGA_FLAG_COLOR_MAPPED) ? d.info.file.pixelDepth : b.bitsPerPixel) + "-bit ";
    // True colour is tested first, then colour-mapped; whatever has neither flag is described as
    // gray.
    if (b.flags & TGA_FLAG_TRUE_COLOR) s += alpha ? "blue, green, red, alpha pixels" : "blue, green, red pixels";
    else if (b.flags & TGA_FLAG_COLOR_MAPPED)
        s += "palette indices" + (d.paletteSize ? ", with a palette of " + std::to_string(d.paletteSize) +
                                                      (alpha ? " colours with alpha" : " colours")
                                                : std::string(", with no palette (shown as gray)"));
    else s += alpha ? "gray and alpha pixels" : "gray levels";
    s += b.flags & TGA_FLAG_BOTTOM_FIRST ? ", bottom row first" : ", top row first";
    // Tells apart a file that has no alpha from one whose alpha was decided against, since both
    // are delivered opaque.
    if (!alpha && FormatStoresAlpha(d.info.file)) s += "; the stored alpha is not used (opaque)";
    return s;
}

uint32_t ChannelsKept(const ImageInfo &info) {
    // A colour-mapped image without a palette counts as gray, because its indices are then shown
    // as gray levels.
    const bool gray = !format::IsTrueColorType(info.file.imageType) &&
                      !(format::IsColorMappedType(info.file.imageType) && info.hasPalette);
    if (gray) return info.alpha.hasAlpha ? kGrayAlphaChannels : kGrayChannels;
    return info.alpha.hasAlpha ? kRgbaChannels : kRgbChannels;
}

// Why the rule decided as it did, in words.
const char *RuleWords(AlphaRule rule) {
    // There is no default case, so a compiler that warns about unhandled enumerators can point at
    // a rule added without words here.
    switch (rule) {
    case AlphaRule::StoresNone: return "the format has no room for alpha";
    case AlphaRule::ExtensionOpaque: return "the extension area says opaque";
    case AlphaRule::ExtensionStored: return "the extension area says the alpha is stored";
    case AlphaRule::DescriptorOpaque: return "the header says opaque";
    case AlphaRule::DescriptorStored: return "the header says the alpha is stored";
    }
    // Reached only by a value outside the enumerators above.
    return "";
}

// Builds the result, the reason and then the attributes type, as in "none (opaque): the header
// says opaque (rule ...)". The attributes type is added only when an extension area supplied one.
std::string AlphaWords(const ImageInfo &info) {
    const AlphaDecision &a = info.alpha;
    std::string s = !a.hasAlpha ? "none (opaque)"
                    : ChannelsKept(info) == kGrayAlphaChannels ? "gray and alpha"
                                                               : "RGBA";
    if (a.premultiplied) s += ", premultiplied (kept as stored)";
    s += std::string(": ") + RuleWords(a.rule) + " (rule " + AlphaRuleName(a.rule) + ")";
    if (a.extensionAttributes != kNoExtensionArea)
        s += "; extension area attributes type " + std::to_string(a.extensionAttributes);
    return s;
}

// The ID follows the fixed header directly. A zero length, a failed seek or a failed read gives an
// empty string. The file position is left where the read ended, so a caller that needs the old
// position must restore it.
std::string ReadImageId(File &file, uint8_t length) {
    std::string id(length, '\0');
    uint32_t got = 0;
    HostFile *f = file.handle();
    if (length == 0 || f->FileSeek(f, TGA_SEEK_SET, format::kHeaderBytes) != 0 ||
        f->FileRead(f, id.data(), length, &got) != 0)
        return {};
    // A file that ends inside the ID yields the bytes that were there, without the zero padding.
    id.resize(got);
    return id;
}

// Returns the byte length of the UTF-8 character at i, or 0 if none is well formed there. The
// bytes E2 82 AC give 3; the same string cut after 82 gives 0, because i + 3 passes the end. The
// index must be below the size.
size_t Utf8Length(const std::string &s, size_t i) {
    const auto at = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
    const unsigned char c = at(i);
    // C0 and C1 are left out because they could only start overlong forms, and F5 upwards because
    // they would pass U+10FFFF.
    size_t n = c < 0x80 ? 1 : c >= 0xC2 && c <= 0xDF ? 2 : c >= 0xE0 && c <= 0xEF ? 3 : c >= 0xF0 && c <= 0xF4 ? 4 : 0;
    if (n == 0 || i + n > s.size()) return 0;
    for (size_t k = 1; k < n; ++k)
        if ((at(i + k) & 0xC0) != 0x80) return 0;
    // No overlong forms, surrogates or code points past U+10FFFF.
    if (n == 3 && ((c == 0xE0 && at(i + 1) < 0xA0) || (c == 0xED && at(i + 1) >= 0xA0))) return 0;
    if (n == 4 && ((c == 0xF0 && at(i + 1) < 0x90) || (c == 0xF4 && at(i + 1) >= 0x90))) return 0;
    return n;
}

// Returns the text quoted and escaped. Well-formed UTF-8 is copied as it is, and the index
// advances by whole characters so that no sequence is split.
std::string JsonString(const std::string &s) {
    std::string out = "\"";
    char buf[8];
    for (size_t i = 0; i < s.size();) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        const size_t n = Utf8Length(s, i);
        if (n == 0) {
            snprintf(buf, sizeof buf, "\\udc%02x", c);
            out += buf;
            ++i;
        } else if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
            ++i;
        } else if (c == '\n' || c == '\t' || c == '\r') {
            out += c == '\n' ? "\\n" : c == '\t' ? "\\t" : "\\r";
            ++i;
        } else if (c < 0x20 || c == 0x7f) {
            snprintf(buf, sizeof buf, "\\u%04x", c);
            out += buf;
            ++i;
        } else {
            out.append(s, i, n);
            i += n;
        }
    }
    return out + "\"";
}

std::string AlphaJson(const ImageInfo &info) {
    const AlphaDecision &a = info.alpha;
    // null keeps a missing extension area apart from one whose attributes type is 0.
    const std::string ext = a.extensionAttributes == kNoExtensionArea ? "null" : std::to_string(a.extensionAttributes);
    return std::string("{\"hasAlpha\": ") + (a.hasAlpha ? "true" : "false") + ", \"decidedBy\": \"" +
           AlphaRuleName(a.rule) + "\", \"premultiplied\": " + (a.premultiplied ? "true" : "false") +
           ", \"extensionAttributesType\": " + ext + ", \"channels\": " + std::to_string(ChannelsKept(info)) +
           ", \"words\": " + JsonString(AlphaWords(info)) + "}";
}

// Returns the members without enclosing braces, so the caller has to supply them and can add
// members of its own.
std::string DescriptionJson(const Description &d, const std::string &id) {
    const TgaHeader &h = d.info.file;
    const BitmapHeader &b = d.info.bitmap;
    const auto u = [](unsigned long long v) { return std::to_string(v); };
    return "\"type\": " + u(h.imageType) + ", \"typeName\": " + JsonString(ImageTypeName(h.imageType)) +
           ", \"compression\": \"" + CompressionName(h.imageType) + "\", \"width\": " + u(h.width) +
           ", \"height\": " + u(h.height) + ", \"depth\": " + u(h.pixelDepth) + ", \"alphaBits\": " +
           u(AlphaBits(h)) + ", \"orientation\": \"" + OrientationName(h) + "\", \"colorMap\": {\"type\": " +
           u(h.cmapType) + ", \"first\": " + u(h.cmapFirst) + ", \"length\": " + u(h.cmapLength) +
           ", \"entryBits\": " + u(h.cmapEntryBits) + "}, \"idLength\": " + u(h.idLength) +
           ", \"id\": " + JsonString(id) + ", \"fileSize\": " + u(d.info.fileSize) +
           ", \"delivers\": " + JsonString(Delivers(d)) + ", \"filter\": {\"formatName\": " +
           JsonString(d.info.fileInfo.formatName) + ", \"flags\": " + u(b.flags) +
           ", \"flagWords\": " + JsonString(FlagWords(b.flags)) + ", \"width\": " + u(b.width) +
           ", \"height\": " + u(b.height) + ", \"bitsPerPixel\": " + u(b.bitsPerPixel) +
           ", \"planes\": " + u(b.planes) + ", \"paletteSize\": " + u(d.paletteSize) +
           "}, \"alpha\": " + AlphaJson(d.info) + ", \"pixelData\": " + PixelDataJson(d);
}

// A short file reads like "at byte 18, 500 bytes of 1200: short, 4 of 10 rows from the file".
std::string PixelDataWords(const Description &d) {
    if (!d.measured) return "not measured";
    const PixelData &p = d.pixelData;
    const auto u = [](uint64_t v) { return std::to_string(v); };
    std::string s = "at byte " + u(p.offset) + ", " + u(p.present) + " bytes of " + u(p.needed);
    if (!p.cutShort()) return s + ", whole";
    return s + ": short, " + u(p.rowsFromFile) + " of " + u(d.info.file.height) + " rows from the file";
}

std::string PixelDataJson(const Description &d) {
    // Without a measurement the other fields mean nothing, so the whole value is null and not a
    // set of zeros.
    if (!d.measured) return "null";
    const PixelData &p = d.pixelData;
    const auto u = [](uint64_t v) { return std::to_string(v); };
    return "{\"offset\": " + u(p.offset) + ", \"present\": " + u(p.present) + ", \"needed\": " + u(p.needed) +
           ", \"short\": " + (p.cutShort() ? "true" : "false") + ", \"rowsFromFile\": " + u(p.rowsFromFile) + "}";
}

} // namespace tgahost

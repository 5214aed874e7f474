#include "info.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "input.h"
#include "report.h"
#include "tgahost/decode.h"

namespace tgaview {

namespace {

namespace format = tga::format;

const char *Orientation(const tgahost::TgaHeader &h) {
    if (h.topFirst()) return h.rightToLeft() ? "top-right" : "top-left";
    return h.rightToLeft() ? "bottom-right" : "bottom-left";
}

const char *Compression(uint8_t imageType) {
    switch (imageType) {
    case format::kTypeColorMappedRle:
    case format::kTypeTrueColorRle:
    case format::kTypeGrayscaleRle: return "run-length";
    case format::kTypeHuffmanColorMapped:
    case format::kTypeHuffmanColorMapped4Pass: return "Huffman and delta";
    default: return "none";
    }
}

uint32_t AlphaBits(const tgahost::TgaHeader &h) { return h.descriptor & format::kDescriptorAlphaBits; }

// The bits of BitmapHeader.flags, in words.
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

// What the rows will hold, as a sentence.
std::string Delivers(const tgahost::Description &d) {
    const BitmapHeader &b = d.info.bitmap;
    std::string s = std::to_string(b.bitsPerPixel) + "-bit ";
    if (b.flags & TGA_FLAG_TRUE_COLOR) s += "blue, green, red pixels";
    else if (b.flags & TGA_FLAG_COLOR_MAPPED)
        s += "palette indices" + (d.paletteSize ? ", with a palette of " + std::to_string(d.paletteSize) + " colours"
                                                : std::string(", with no palette (shown as gray)"));
    else s += "gray levels";
    s += b.flags & TGA_FLAG_BOTTOM_FIRST ? ", bottom row first" : ", top row first";
    if (d.info.alpha.hasAlpha) s += ", with their alpha";
    else if (tgahost::FormatStoresAlpha(d.info.file)) s += "; the stored alpha is not used (opaque)";
    return s;
}

// The channels convert writes with the alpha kept.
uint32_t ChannelsKept(const tgahost::ImageInfo &info) {
    const bool gray = !format::IsTrueColorType(info.file.imageType) &&
                      !(format::IsColorMappedType(info.file.imageType) && info.hasPalette);
    if (gray) return info.alpha.hasAlpha ? tgahost::kGrayAlphaChannels : tgahost::kGrayChannels;
    return info.alpha.hasAlpha ? tgahost::kRgbaChannels : tgahost::kRgbChannels;
}

// The alpha decision, in words.
std::string AlphaWords(const tgahost::ImageInfo &info) {
    const tgahost::AlphaDecision &a = info.alpha;
    std::string s = !a.hasAlpha ? "none (opaque)"
                    : ChannelsKept(info) == tgahost::kGrayAlphaChannels ? "gray and alpha"
                                                                        : "RGBA";
    if (a.premultiplied) s += ", premultiplied (kept as stored)";
    s += std::string(", decided by ") + tgahost::AlphaRuleName(a.rule);
    if (a.extensionAttributes != tgahost::kNoExtensionArea)
        s += "; extension area attributes type " + std::to_string(a.extensionAttributes);
    return s;
}

std::string ReadId(tgahost::File &file, uint8_t length) {
    std::string id(length, '\0');
    uint32_t got = 0;
    HostFile *f = file.handle();
    if (length == 0 || f->FileSeek(f, TGA_SEEK_SET, format::kHeaderBytes) != 0 ||
        f->FileRead(f, id.data(), length, &got) != 0)
        return {};
    id.resize(got);
    return id;
}

// The length of the UTF-8 sequence at s[i], or 0 if none starts there.
size_t Utf8Length(const std::string &s, size_t i) {
    const auto at = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
    const unsigned char c = at(i);
    size_t n = c < 0x80 ? 1 : c >= 0xC2 && c <= 0xDF ? 2 : c >= 0xE0 && c <= 0xEF ? 3 : c >= 0xF0 && c <= 0xF4 ? 4 : 0;
    if (n == 0 || i + n > s.size()) return 0;
    for (size_t k = 1; k < n; ++k)
        if ((at(i + k) & 0xC0) != 0x80) return 0;
    // No overlong forms, surrogates or code points past U+10FFFF.
    if (n == 3 && ((c == 0xE0 && at(i + 1) < 0xA0) || (c == 0xED && at(i + 1) >= 0xA0))) return 0;
    if (n == 4 && ((c == 0xF0 && at(i + 1) < 0x90) || (c == 0xF4 && at(i + 1) >= 0x90))) return 0;
    return n;
}

// Printable text as it is (UTF-8 included), other bytes as \xNN.
std::string Escaped(const std::string &s) {
    std::string out;
    for (size_t i = 0; i < s.size();) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        const size_t n = Utf8Length(s, i);
        if (n > 1 || (n == 1 && c >= 0x20 && c < 0x7f && c != '\\')) {
            out.append(s, i, n);
            i += n;
        } else {
            char buf[8];
            snprintf(buf, sizeof buf, "\\x%02x", c);
            out += buf;
            ++i;
        }
    }
    return out;
}

// A JSON string for any bytes: a byte that is not part of UTF-8 becomes
// \udcXX (as Python's surrogateescape has it), so that names round-trip.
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

void PrintText(const std::string &file, const tgahost::Description &d, const std::string &id) {
    const tgahost::TgaHeader &h = d.info.file;
    const BitmapHeader &b = d.info.bitmap;
    printf("%s\n", Escaped(file).c_str());
    printf("  type         %u (%s)\n", h.imageType, tgahost::ImageTypeName(h.imageType));
    printf("  compression  %s\n", Compression(h.imageType));
    printf("  size         %u x %u\n", h.width, h.height);
    printf("  depth        %u bits per pixel, %u alpha bits\n", h.pixelDepth, AlphaBits(h));
    printf("  orientation  %s\n", Orientation(h));
    if (h.cmapType)
        printf("  colour map   type %u, first %u, length %u, entry %u bits\n", h.cmapType,
               h.cmapFirst, h.cmapLength, h.cmapEntryBits);
    else
        printf("  colour map   none\n");
    if (h.idLength) printf("  ID           \"%s\" (%u bytes)\n", Escaped(id).c_str(), h.idLength);
    else printf("  ID           none\n");
    printf("  file size    %llu bytes\n", static_cast<unsigned long long>(d.info.fileSize));
    printf("  delivers     %s\n", Delivers(d).c_str());
    printf("  filter       %s: flags %u (%s), width %u, height %u, bits per pixel %u, planes %u\n",
           d.info.fileInfo.formatName, b.flags, FlagWords(b.flags).c_str(), b.width, b.height,
           b.bitsPerPixel, b.planes);
    printf("  palette      %zu entries\n", d.paletteSize);
    printf("  alpha        %s\n", AlphaWords(d.info).c_str());
}

void PrintJson(const std::string &file, const tgahost::Description &d, const std::string &id, bool last) {
    const tgahost::TgaHeader &h = d.info.file;
    const BitmapHeader &b = d.info.bitmap;
    printf("  {\"file\": %s, \"type\": %u, \"typeName\": %s, \"compression\": \"%s\", "
           "\"width\": %u, \"height\": %u, \"depth\": %u, \"alphaBits\": %u, \"orientation\": \"%s\", ",
           JsonString(file).c_str(), h.imageType, JsonString(tgahost::ImageTypeName(h.imageType)).c_str(),
           Compression(h.imageType), h.width, h.height, h.pixelDepth, AlphaBits(h), Orientation(h));
    printf("\"colorMap\": {\"type\": %u, \"first\": %u, \"length\": %u, \"entryBits\": %u}, ",
           h.cmapType, h.cmapFirst, h.cmapLength, h.cmapEntryBits);
    printf("\"idLength\": %u, \"id\": %s, \"fileSize\": %llu, \"delivers\": %s, ", h.idLength,
           JsonString(id).c_str(), static_cast<unsigned long long>(d.info.fileSize),
           JsonString(Delivers(d)).c_str());
    printf("\"filter\": {\"formatName\": %s, \"flags\": %u, \"flagWords\": %s, \"width\": %u, "
           "\"height\": %u, \"bitsPerPixel\": %u, \"planes\": %u, \"paletteSize\": %zu}, ",
           JsonString(d.info.fileInfo.formatName).c_str(), b.flags, JsonString(FlagWords(b.flags)).c_str(),
           b.width, b.height, b.bitsPerPixel, b.planes, d.paletteSize);
    const tgahost::AlphaDecision &a = d.info.alpha;
    const std::string ext = a.extensionAttributes == tgahost::kNoExtensionArea ? "null" : std::to_string(a.extensionAttributes);
    printf("\"alpha\": {\"hasAlpha\": %s, \"decidedBy\": \"%s\", \"premultiplied\": %s, "
           "\"extensionAttributesType\": %s, \"channels\": %u, \"words\": %s}}%s\n",
           a.hasAlpha ? "true" : "false", tgahost::AlphaRuleName(a.rule), a.premultiplied ? "true" : "false",
           ext.c_str(), ChannelsKept(d.info), JsonString(AlphaWords(d.info)).c_str(), last ? "" : ",");
}

} // namespace

int Info(const tgahost::Filter &filter, const Options &o) {
    bool failed = false;
    if (o.json) printf("[\n");
    for (size_t i = 0; i < o.inputs.size(); ++i) {
        const std::string &path = o.inputs[i];
        const std::string file = path == kStdinName ? "standard input" : path;
        const bool last = i + 1 == o.inputs.size();
        Input in;
        tgahost::Description d;
        tgahost::Status st = OpenInput(path, o.maxPixels, &in);
        if (st.ok()) st = tgahost::Describe(filter, *in.file, &d);
        if (!st.ok()) {
            failed = true;
            SayError(Escaped(file) + ": " + ToolMessage(st));
            if (o.json)
                printf("  {\"file\": %s, \"error\": %s}%s\n", JsonString(file).c_str(),
                       JsonString(ToolMessage(st)).c_str(), last ? "" : ",");
            continue;
        }
        const std::string id = ReadId(*in.file, d.info.file.idLength);
        if (o.json) PrintJson(file, d, id, last);
        else PrintText(file, d, id);
    }
    if (o.json) printf("]\n");
    if (!StdoutFlushed()) return kExitFailed;
    return failed ? kExitFailed : kExitOk;
}

} // namespace tgaview

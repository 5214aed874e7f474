// SPDX-License-Identifier: MIT
#include "tgahost/alpha.h"

#include <cstring>

namespace tgahost {

namespace {
namespace format = tga::format;

uint32_t Le32(const uint8_t *p) {
    return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

// Seeks take 32-bit offsets: past 2 GiB from the start, count from the end.
bool SeekTo(HostFile *file, uint64_t at, uint64_t fileSize) {
    if (at <= INT32_MAX) return file->FileSeek(file, TGA_SEEK_SET, static_cast<int32_t>(at)) == 0;
    if (at > fileSize || fileSize - at > INT32_MAX) return false;
    return file->FileSeek(file, TGA_SEEK_END, -static_cast<int32_t>(fileSize - at)) == 0;
}

bool ReadAt(HostFile *file, uint64_t at, uint64_t fileSize, uint8_t *dest, uint32_t size) {
    if (!SeekTo(file, at, fileSize)) return false;
    uint32_t got = 0;
    while (got < size) {
        uint32_t n = 0;
        if (file->FileRead(file, dest + got, size - got, &n) != 0 || n == 0) return false;
        got += n;
    }
    return true;
}

bool ColorMapped(const TgaHeader &h) {
    return format::IsColorMappedType(h.imageType) && h.cmapType != format::kNoColorMap && h.cmapLength != 0;
}
} // namespace

const char *AlphaRuleName(AlphaRule rule) {
    switch (rule) {
    case AlphaRule::StoresNone: return "stores-none";
    case AlphaRule::ExtensionOpaque: return "extension-opaque";
    case AlphaRule::ExtensionStored: return "extension-stored";
    case AlphaRule::DescriptorOpaque: return "descriptor-opaque";
    case AlphaRule::DescriptorStored: return "descriptor-stored";
    }
    return "unknown";
}

ExtensionArea ReadExtensionArea(HostFile *file, uint64_t fileSize) {
    ExtensionArea area;
    if (fileSize < format::kFooterBytes) return area;
    uint32_t was = 0;
    if (file->FileTell(file, &was) != 0) return area;
    const uint64_t footerAt = fileSize - format::kFooterBytes;
    uint8_t footer[format::kFooterBytes];
    if (ReadAt(file, footerAt, fileSize, footer, sizeof footer) &&
        memcmp(footer + format::kFooterSignatureAt, format::kFooterSignature,
               format::kFooterSignatureBytes) == 0) {
        const uint64_t offset = Le32(footer + format::kFooterExtensionOffsetAt);
        uint8_t type = 0;
        if (offset != 0 && offset + format::kExtensionAreaBytes <= footerAt &&
            ReadAt(file, offset + format::kExtensionAttributesTypeAt, fileSize, &type, 1)) {
            area.present = true;
            area.attributesType = type;
        }
    }
    SeekTo(file, was, fileSize);
    return area;
}

bool FormatStoresAlpha(const TgaHeader &h) {
    if (format::IsTrueColorType(h.imageType)) return h.pixelDepth == format::kDepth32 || h.pixelDepth == format::kDepth16;
    if (format::IsGrayscaleType(h.imageType)) return h.pixelDepth == format::kDepth16;
    return ColorMapped(h) && (h.cmapEntryBits == format::kDepth32 || h.cmapEntryBits == format::kDepth16);
}

bool EntriesDecideAlpha(const TgaHeader &h) { return ColorMapped(h) && h.cmapEntryBits == format::kDepth32; }

AlphaDecision DecideAlpha(const TgaHeader &h, const ExtensionArea &area, bool everyEntryAlphaZero) {
    AlphaDecision d;
    if (area.present) d.extensionAttributes = area.attributesType;
    auto decided = [&](AlphaRule rule, bool stored) {
        d.rule = rule;
        d.hasAlpha = stored;
        return d;
    };
    if (!FormatStoresAlpha(h)) return decided(AlphaRule::StoresNone, false);
    if (area.present) {
        switch (area.attributesType) {
        case format::kAttributesNone:
        case format::kAttributesIgnore:
        case format::kAttributesRetain: return decided(AlphaRule::ExtensionOpaque, false);
        case format::kAttributesPremultiplied: d.premultiplied = true; [[fallthrough]];
        case format::kAttributesAlpha: return decided(AlphaRule::ExtensionStored, true);
        default: break; // a value of no meaning: the descriptor decides
        }
    }
    // 32-bit entries describe the index, not the pixel: their alpha counts
    // whatever the alpha bits say, unless it is 0 in every entry.
    if (EntriesDecideAlpha(h))
        return everyEntryAlphaZero ? decided(AlphaRule::DescriptorOpaque, false)
                                   : decided(AlphaRule::DescriptorStored, true);
    // One attribute bit (16-bit pixels and entries): readers disagree on its
    // sense, and real files leave it clear.
    const bool oneBit = ColorMapped(h) || (format::IsTrueColorType(h.imageType) && h.pixelDepth == format::kDepth16);
    const bool bits = (h.descriptor & format::kDescriptorAlphaBits) != 0;
    return bits && !oneBit ? decided(AlphaRule::DescriptorStored, true)
                           : decided(AlphaRule::DescriptorOpaque, false);
}

} // namespace tgahost

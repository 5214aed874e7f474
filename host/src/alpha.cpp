// SPDX-License-Identifier: MIT
#include "tgahost/alpha.h"

#include <cstring>

#include "file_ranges.h"

namespace tgahost {

namespace {
namespace format = tga::format;

// The three tests go together: without a map, or with one of length 0, cmapEntryBits describes
// nothing and must not be asked about alpha.
bool ColorMapped(const TgaHeader &h) {
    return format::IsColorMappedType(h.imageType) && h.cmapType != format::kNoColorMap && h.cmapLength != 0;
}
} // namespace

// No default case, so a compiler that warns about switches can point out a new rule; a value
// outside the enum falls through to "unknown".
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

// Looks for the footer in the file's last bytes, then follows its offset to the area. A short
// file, a failed read, a wrong signature or an offset out of range all give the same answer:
// present stays false, and DecideAlpha goes by the header.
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
        // Offset 0 means no area. The whole area must end before the footer; the sum is made in 64
        // bits, so a 32-bit offset near its maximum cannot wrap round and pass.
        if (offset != 0 && offset + format::kExtensionAreaBytes <= footerAt &&
            ReadAt(file, offset + format::kExtensionAttributesTypeAt, fileSize, &type, 1)) {
            area.present = true;
            area.attributesType = type;
        }
    }
    // The reads above moved the file, so the position is put back for whoever was reading it.
    SeekTo(file, was, fileSize);
    return area;
}

// Goes by depth alone, not by the descriptor's alpha bits. For colour-mapped files the depth that
// counts is that of the entries, as the pixels are only indices.
bool FormatStoresAlpha(const TgaHeader &h) {
    if (format::IsTrueColorType(h.imageType)) return h.pixelDepth == format::kDepth32 || h.pixelDepth == format::kDepth16;
    if (format::IsGrayscaleType(h.imageType)) return h.pixelDepth == format::kDepth16;
    return ColorMapped(h) && (h.cmapEntryBits == format::kDepth32 || h.cmapEntryBits == format::kDepth16);
}

bool EntriesDecideAlpha(const TgaHeader &h) { return ColorMapped(h) && h.cmapEntryBits == format::kDepth32; }

// The order is the rule: the format first, then the extension area, then the entries or the
// descriptor. everyEntryAlphaZero matters only for 32-bit entries whose extension area is absent
// or has an unknown value.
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
    // 16-bit gray is not oneBit, so there the descriptor's bits decide, as for 32-bit true colour;
    // a 16-bit true-colour file is opaque here even with its bit declared.
    const bool bits = (h.descriptor & format::kDescriptorAlphaBits) != 0;
    return bits && !oneBit ? decided(AlphaRule::DescriptorStored, true)
                           : decided(AlphaRule::DescriptorOpaque, false);
}

} // namespace tgahost

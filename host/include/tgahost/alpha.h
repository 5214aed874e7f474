// SPDX-License-Identifier: MIT
// What a file's alpha means, decided in this one place from the header,
// the TGA 2.0 footer and (for 32-bit colour maps) the entries' alpha; no
// pass over the pixels.
//
//   Stores none: 24-bit and 15-bit pixels, 8-bit gray, 15- and 24-bit
//     colour-map entries, colour-mapped types without a map: opaque.
//   Otherwise the extension area decides first, when the footer points to
//     a whole area before it: attributes type 0, 1, 2 opaque; 3 stored;
//     4 stored, premultiplied (kept as stored); other values ignored.
//   Otherwise the descriptor: alpha bits 0 opaque, above 0 stored; but
//     16-bit pixels and 16-bit entries are opaque (their attribute bit counts
//     only where the extension area says 3 or 4), and 32-bit entries are
//     stored whatever the alpha bits, unless every entry's alpha is 0.
//   Opaque: 255 everywhere, and the picture has no alpha channel.
#pragma once

#include <cstdint>

#include "tgafilter.h"
#include "tgahost/tga_header.h"

namespace tgahost {

// A host's wish: the alpha the file means (Keep), or colour alone (Drop,
// exactly what every decode gave before alpha was delivered).
enum class AlphaChoice : uint8_t { Drop, Keep };

// The rule that decided; AlphaRuleName gives the names the corpus
// manifests use.
enum class AlphaRule : uint8_t {
    StoresNone,       // "stores-none": the format has no room for alpha
    ExtensionOpaque,  // "extension-opaque": attributes type 0, 1 or 2
    ExtensionStored,  // "extension-stored": attributes type 3 or 4
    DescriptorOpaque, // "descriptor-opaque"
    DescriptorStored, // "descriptor-stored"
};
const char *AlphaRuleName(AlphaRule rule);

// What the file's end says. Present only when the last 26 bytes are a
// footer with its signature and its extension offset points to 495 bytes
// that end at or before the footer; anything else (no footer, a damaged
// one, offset 0, an area past the footer or the file) counts as absent.
struct ExtensionArea {
    bool present = false;
    uint8_t attributesType = 0; // byte 494 of the area, when present
};

// Reads the footer and the area's attributes type through the file's own
// operations; leaves the file's position where it was. A failed read or
// seek counts as no area.
ExtensionArea ReadExtensionArea(HostFile *file, uint64_t fileSize);

constexpr int kNoExtensionArea = -1;

struct AlphaDecision {
    AlphaRule rule = AlphaRule::StoresNone;
    bool hasAlpha = false;      // the picture has an alpha channel
    bool premultiplied = false; // attributes type 4: colour already multiplied by alpha
    int extensionAttributes = kNoExtensionArea; // the area's attributes type, whatever decided
    // Decided without the file's end (bytes still arriving): the footer may
    // change it.
    bool provisional = false;

    bool operator==(const AlphaDecision &) const = default;
};

// Whether the pixels or the colour-map entries have room for alpha at all:
// 32-bit and 16-bit true colour, 16-bit gray, 16- and 32-bit entries of a
// colour-mapped image with a map. False is the StoresNone rule.
bool FormatStoresAlpha(const TgaHeader &header);

// Whether the decision waits on the entries' alpha: a colour-mapped image
// with 32-bit entries.
bool EntriesDecideAlpha(const TgaHeader &header);

// The rules. everyEntryAlphaZero: for 32-bit colour-map entries, that the
// stored alpha of every entry is 0 (ignored for other files).
AlphaDecision DecideAlpha(const TgaHeader &header, const ExtensionArea &area,
                          bool everyEntryAlphaZero = false);

} // namespace tgahost

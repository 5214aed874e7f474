// SPDX-License-Identifier: MIT
#include "indexed_png.h"

#include <cstring>

namespace tgaview {

namespace {

namespace format = tga::format;

constexpr size_t kIndexValues = 256; // of an 8-bit index

// What the rows show for an index that names no colour.
constexpr tgapng::PaletteEntry kBadIndexColour{0, 0, 0, 255};

// A pixel's four bytes as one key, in memory order.
uint32_t Key(const uint8_t *rgba) {
    // Copied by memcpy because a row pointer need not be aligned for a uint32_t. The number
    // depends on the machine's byte order, which does no harm as both overloads build their keys
    // here.
    uint32_t k;
    memcpy(&k, rgba, sizeof k);
    return k;
}

uint32_t Key(const tgapng::PaletteEntry &e) {
    const uint8_t rgba[4] = {e.r, e.g, e.b, e.a};
    return Key(rgba);
}

// Multiplicative hash: the product wraps at 32 bits and its bits from 16 upwards pick the slot.
// The mask works only when slots is a power of two; 1024 keeps ten bits.
uint32_t Slot(uint32_t key, uint32_t slots) { return (key * 2654435761u >> 16) & (slots - 1); }

} // namespace

bool IndexedPng::Fits(const tgahost::Description &d) {
    const tgahost::TgaHeader &h = d.info.file;
    return d.info.alpha.hasAlpha && format::IsColorMappedType(h.imageType) && h.pixelDepth == format::kDepth8 &&
           d.info.hasPalette && !d.palette.empty();
}

IndexedPng::IndexedPng(tgapng::PngWriter &writer, const std::vector<tgahost::RgbaEntry> &palette)
    : writer_(writer) {
    // Entries past 256 could not be named by an 8-bit index, so they are left out.
    const size_t n = palette.size() < kIndexValues ? palette.size() : kIndexValues;
    bool badColourThere = false;
    for (size_t i = 0; i < n; ++i) {
        const tgahost::RgbaEntry &e = palette[i];
        // A negative first component marks an entry without a colour; it must get the same opaque
        // black that the rows show for it.
        const tgapng::PaletteEntry p = e[0] < 0 ? kBadIndexColour
                                                : tgapng::PaletteEntry{static_cast<uint8_t>(e[0]), static_cast<uint8_t>(e[1]),
                                                                       static_cast<uint8_t>(e[2]), static_cast<uint8_t>(e[3])};
        palette_.push_back(p);
        // True for a replaced entry and for a real opaque black alike: either one can serve the
        // out-of-range indices.
        badColourThere = badColourThere || Key(p) == Key(kBadIndexColour);
    }
    // Index values past the palette show black: one entry more holds them.
    if (n < kIndexValues && !badColourThere) palette_.push_back(kBadIndexColour);
    // Where entries repeat a colour, the first one stands for it.
    for (size_t i = palette_.size(); i-- > 0;) Add(Key(palette_[i]), static_cast<uint8_t>(i));
}

// Linear probing, ending at a free slot or at the same key. The constructor adds at most 256 keys
// to 1024 slots, so a free one is there to end the search.
void IndexedPng::Add(uint32_t key, uint8_t index) {
    uint32_t s = Slot(key, kSlots);
    while (used_[s] && keys_[s] != key) s = (s + 1) & (kSlots - 1);
    used_[s] = true;
    keys_[s] = key;
    // A repeated key overwrites its value. The constructor adds from the last index down, so with
    // one colour at 3 and 9, 9 is stored first and 3 replaces it.
    values_[s] = index;
}

bool IndexedPng::Find(uint32_t key, uint8_t *index) const {
    // Keys are never removed, so the first free slot on the way proves that the key is absent.
    for (uint32_t s = Slot(key, kSlots); used_[s]; s = (s + 1) & (kSlots - 1)) {
        if (keys_[s] == key) {
            *index = values_[s];
            return true;
        }
    }
    return false;
}

tgahost::Status IndexedPng::Begin(uint32_t width, uint32_t height, uint32_t channels) {
    if (channels != tgahost::kRgbaChannels)
        return tgahost::Fail(tgahost::Error::OutputFailed, "palette rows want RGBA, not " + std::to_string(channels) + " channels");
    width_ = width;
    // Row fills this buffer by width_, so Begin has to come before any Row.
    indices_.resize(width);
    return writer_.BeginIndexed(width, height, palette_);
}

tgahost::Status IndexedPng::Row(const uint8_t *row) {
    uint32_t lastKey = 0;
    uint8_t lastIndex = 0;
    bool last = false;
    for (uint32_t x = 0; x < width_; ++x, row += tgahost::kRgbaChannels) {
        const uint32_t key = Key(row);
        // A run of one colour costs a single lookup. The flag forces the lookup for the first
        // pixel, whose key may be 0 just like the initial lastKey.
        if (!last || key != lastKey) {
            if (!Find(key, &lastIndex))
                return tgahost::Fail(tgahost::Error::OutputFailed, "a pixel whose colour is not in the palette");
            lastKey = key;
            last = true;
        }
        indices_[x] = lastIndex;
    }
    return writer_.Row(indices_.data());
}

tgahost::Status IndexedPng::End() { return writer_.End(); }

} // namespace tgaview

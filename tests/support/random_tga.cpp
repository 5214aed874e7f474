// SPDX-License-Identifier: MIT
#include "random_tga.h"

#include <algorithm>
#include <random>

#include "tga_builder.h"

namespace tgatest {

std::vector<uint8_t> RandomTga::build() const {
    // The seed and the fields settle every byte, as mt19937's sequence is fixed by the standard.
    // Adding or reordering draws changes the file a given seed makes.
    std::mt19937 rng(seed);
    auto byte = [&] { return static_cast<uint8_t>(rng()); };
    const bool mapped = format::IsColorMappedType(type);
    const unsigned px = format::StoredDepth(depth) / 8u;
    TgaBuilder b;
    b.type(type).depth(depth).size(width, height).descriptor(descriptor);
    if (mapped && paletteEntries) {
        b.colorMap(1, 0, paletteEntries, format::kDepth24);
        std::vector<uint8_t> map(size_t{paletteEntries} * 3);
        for (auto &v : map) v = byte();
        b.mapBytes(map);
    }
    auto pixel = [&] {
        std::vector<uint8_t> p(px);
        if (mapped && paletteEntries) {
            // Keeps the index below the palette's size and stores it low byte first: 300 in two
            // bytes is 44, 1.
            const uint32_t index = rng() % paletteEntries;
            for (unsigned i = 0; i < px; ++i) p[i] = static_cast<uint8_t>(index >> (8 * i));
        } else {
            for (auto &v : p) v = byte();
        }
        return p;
    };
    const uint64_t pixels = uint64_t{width} * height;
    if (!(type & format::kRunLengthTypeBit)) {
        for (uint64_t i = 0; i < pixels; ++i) b.bytes(pixel());
        return b.build();
    }
    for (uint64_t left = pixels; left > 0;) {
        // Draws a length from 1 to the packet maximum, cut to the pixels left, so the packets add
        // up to exactly the image. Rows are not considered, so a packet may cross a row's end.
        const unsigned n = static_cast<unsigned>(std::min<uint64_t>(left, 1 + rng() % format::kMaxPacketPixels));
        if (rng() % 2) {
            b.rleRun(n, pixel());
        } else {
            std::vector<uint8_t> raw;
            for (unsigned i = 0; i < n; ++i) {
                const auto p = pixel();
                raw.insert(raw.end(), p.begin(), p.end());
            }
            b.rleRaw(n, raw);
        }
        left -= n;
    }
    return b.build();
}

} // namespace tgatest

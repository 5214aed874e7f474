// SPDX-License-Identifier: MIT
#include "image_maker.h"

#include <algorithm>

#include "tga_builder.h"
#include "tga_format.h"

namespace tgadiff {

namespace {

namespace format = tga::format;
constexpr uint32_t kMaxPacket = format::kMaxPacketPixels;

// The one source of randomness for an image. Each draw moves the generator on, so adding, dropping
// or reordering draws changes what the later ones give for the same seed. The standard leaves the
// distribution's algorithm to the library, so a seed names the same image only under the same
// standard library.
struct Rng {
    std::mt19937 gen;
    explicit Rng(uint32_t seed) : gen(seed) {}
    // Gives 0 to n - 1. n must be at least 1, since n - 1 wraps at 0.
    uint32_t below(uint32_t n) { return std::uniform_int_distribution<uint32_t>(0, n - 1)(gen); }
    bool chance(uint32_t percent) { return below(100) < percent; }
    uint8_t byte() { return static_cast<uint8_t>(gen()); }
    // Repeating a value in the list raises its odds: 24 listed twice among six comes up a third of
    // the time.
    template <typename T> T pick(std::initializer_list<T> from) { return from.begin()[below(static_cast<uint32_t>(from.size()))]; }
};

std::vector<uint8_t> RandomBytes(Rng &rng, size_t n) {
    std::vector<uint8_t> v(n);
    for (auto &b : v) b = rng.byte();
    return v;
}

// Pixel bytes with some repetition, so that runs and ties occur.
std::vector<uint8_t> Values(Rng &rng, size_t n, uint32_t palette) {
    std::vector<uint8_t> v(n);
    for (auto &b : v) b = static_cast<uint8_t>(rng.below(palette));
    return v;
}

// Run-length packets covering at least `bytes` unpacked bytes at `depth`,
// paying no heed to rows; lengths from 1 to 128 and mostly short or long.
void Packets(Rng &rng, tgatest::TgaBuilder &out, uint64_t bytes, uint8_t depth, uint32_t palette) {
    // At least one byte, or a depth below 8 would give a run that adds nothing to `made`, and the
    // loop might not end.
    const uint32_t runUnit = std::max<uint32_t>(depth / 8u, 1);
    // Drawn once per call, so a whole image can be all raw packets (0) or all runs (100).
    const uint32_t runShare = rng.pick<uint32_t>({0, 10, 50, 90, 100});
    uint64_t made = 0;
    while (made < bytes) {
        // Half the packets hold 1 to 4 pixels, a quarter the full length, and a quarter any length
        // up to it.
        const uint32_t n = rng.chance(50) ? 1 + rng.below(4) : rng.chance(50) ? kMaxPacket : 1 + rng.below(kMaxPacket);
        if (rng.chance(runShare)) {
            out.rleRun(n, Values(rng, runUnit, palette));
            // Counts unpacked bytes: a run of 5 at depth 24 stores 3 value bytes but adds 15. The
            // last packet may go past `bytes`.
            made += uint64_t{runUnit} * n;
        } else {
            // Whole bytes, rounded down: 3 pixels at depth 4 are 12 bits, so 1 byte. A single one
            // would round to 0 and is raised to 1.
            const uint32_t unitBytes = std::max<uint32_t>(n * depth / 8u, 1);
            out.rleRaw(n, Values(rng, unitBytes, palette));
            made += unitBytes;
        }
    }
}

} // namespace

// Draws the header fields first, then lets the builder lay out ID, map and pixels, and last may
// shorten or lengthen the finished file. The description is put together along the way, so a
// failure can be repeated from its seed.
MadeImage MakeImage(uint32_t seed) {
    Rng rng(seed);
    const uint8_t type = rng.pick<uint8_t>({format::kTypeColorMapped, format::kTypeTrueColor,
                                            format::kTypeGrayscale, format::kTypeColorMappedRle,
                                            format::kTypeTrueColorRle, format::kTypeGrayscaleRle});
    const bool trueColor = format::IsTrueColorType(type);
    const bool rle = type & format::kRunLengthTypeBit;
    uint8_t depth = trueColor ? rng.pick<uint8_t>({15, 16, 24, 24, 32, 32})
                              : rng.pick<uint8_t>({8, 8, 8, 16, 4, 40});
    // Mostly narrow, sometimes rows over the 8192-byte line buffer.
    const uint16_t width = static_cast<uint16_t>(rng.chance(5) ? 2700 + rng.below(600)
                                                 : rng.chance(50) ? 1 + rng.below(16)
                                                                  : 1 + rng.below(400));
    const uint16_t height = static_cast<uint16_t>(1 + rng.below(rng.chance(5) ? 4 : 48));
    // A varying ID length, with the map, is what shifts the pixel data against the block edges.
    const uint8_t idLength = static_cast<uint8_t>(rng.chance(30) ? 0 : rng.below(256));
    const bool mapped = format::IsColorMappedType(type);
    // About three in ten colour-mapped images get no map at all.
    const uint16_t mapLength = static_cast<uint16_t>(mapped && rng.chance(70) ? 1 + rng.below(256) : 0);
    const uint8_t mapBits = 24;
    const uint32_t palette = rng.chance(30) ? 2 : 256; // few values: many ties

    // The random draws in file order: descriptor, ID, colour map, pixels.
    tgatest::TgaBuilder b;
    b.type(type).depth(depth).size(width, height);
    b.descriptor(rng.chance(50) ? format::kDescriptorTopFirst : 0);
    if (mapLength) b.colorMap(1, 0, mapLength, mapBits);
    b.id(RandomBytes(rng, idLength));
    b.mapBytes(RandomBytes(rng, size_t{mapLength} * 3));
    const size_t pixelStart = format::kHeaderBytes + idLength + size_t{mapLength} * 3;

    const uint32_t stored = format::StoredDepth(depth);
    // Sized from the stored depth, which need not equal the header's. Below 8 bits the row rounds
    // down: 5 pixels at a stored 4 bits count as 2 bytes.
    const uint64_t rowBytes = trueColor ? uint64_t{width} * (stored / 8u) : uint64_t{width} * stored / 8u;
    const uint64_t dataBytes = rowBytes * height;
    if (rle) Packets(rng, b, dataBytes, static_cast<uint8_t>(stored), palette);
    else b.bytes(Values(rng, dataBytes, palette));
    std::vector<uint8_t> out = b.build();
    // Cut short anywhere in the pixel data, or keep trailing bytes.
    std::string cut = "whole";
    if (rng.chance(25)) {
        const size_t pixels = out.size() - pixelStart;
        // Keeps from none to all but one of the bytes after pixelStart, so header, ID and map stay
        // whole. With no pixel bytes there is nothing to draw from, and below(0) must not be
        // called.
        out.resize(pixelStart + (pixels ? rng.below(static_cast<uint32_t>(pixels)) : 0));
        cut = "cut at " + std::to_string(out.size());
    } else if (rng.chance(20)) {
        for (uint32_t i = 0; i < 100; ++i) out.push_back(rng.byte());
    }
    MadeImage m;
    m.what = "seed " + std::to_string(seed) + ": type " + std::to_string(type) + ", depth " +
             std::to_string(depth) + ", " + std::to_string(width) + " x " + std::to_string(height) +
             ", pixels from " + std::to_string(pixelStart) + ", " + std::to_string(out.size()) +
             " bytes (" + cut + ")";
    // Moved only now, because the description above still needs out.size().
    m.bytes = std::move(out);
    return m;
}

} // namespace tgadiff

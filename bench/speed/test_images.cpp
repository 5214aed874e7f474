// SPDX-License-Identifier: MIT
#include "test_images.h"

#include <cstring>

#include "tga_builder.h"
#include "tga_format.h"

namespace tgaspeed {

namespace {

namespace format = tga::format;
constexpr uint8_t kTypeTrue = format::kTypeTrueColor, kTypeGray = format::kTypeGrayscale;
constexpr uint8_t kTypeMappedRle = format::kTypeColorMappedRle, kTypeTrueRle = format::kTypeTrueColorRle;
constexpr uint8_t kTypeGrayRle = format::kTypeGrayscaleRle;
constexpr uint8_t kTopFirst = format::kDescriptorTopFirst;
// The low four bits of a TGA descriptor hold the number of alpha bits per pixel, so this is
// combined with kTopFirst by a plain OR.
constexpr uint8_t kAlphaBits8 = 8;
constexpr uint32_t kMaxPacket = format::kMaxPacketPixels;
constexpr uint32_t kPaletteEntries = 256;

// A small integer hash: noise that is the same on every machine.
uint32_t Hash(uint32_t x, uint32_t y, uint32_t salt) {
    // Unsigned overflow wraps by definition, so the result does not depend on the machine. The
    // salt keeps uses apart: 1 in Photo, 2 in Flat, 3 and 4 in Indexed, 5 and 6 in Lines.
    uint32_t h = x * 0x9E3779B1u ^ (y + 0x7F4A7C15u) * 0x85EBCA77u ^ salt * 0xC2B2AE3Du;
    h ^= h >> 15;
    h *= 0x2C1B3C6Du;
    h ^= h >> 12;
    return h;
}

// Grain can push a gradient past either end. A plain cast would turn -3 into 253, a bright speck
// in a dark area.
uint8_t Clamp(int v) { return static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v); }

// A photograph stand-in: smooth gradients with a little grain in each
// channel, so that neighbouring pixels seldom repeat.
void Photo(uint32_t x, uint32_t y, uint32_t side, uint8_t *bgr) {
    // One hash serves all three channels, each taking its own four bits, so grain runs from -8 to
    // 7. At x = 512 of side 1024 the blue gradient is 127, and a grain of 5 makes it 132.
    const uint32_t noise = Hash(x, y, 1);
    auto grain = [&](int shift) { return static_cast<int>((noise >> shift) & 15) - 8; };
    bgr[0] = Clamp(static_cast<int>(x * 255 / side) + grain(0));
    bgr[1] = Clamp(static_cast<int>(y * 255 / side) + grain(4));
    bgr[2] = Clamp(static_cast<int>(((x + y) / 2) * 255 / side) + grain(8));
}

// Flat graphics: large blocks of one colour each.
void Flat(uint32_t x, uint32_t y, uint8_t bgr[3]) {
    // Pixels with the same two quotients share a hash and so a colour, in blocks 600 wide and 90
    // high. That is longer than a packet can be, so EncodeRow splits a full block's row into
    // several runs.
    const uint32_t block = Hash(x / 600, y / 90, 2);
    bgr[0] = static_cast<uint8_t>(block);
    bgr[1] = static_cast<uint8_t>(block >> 8);
    bgr[2] = static_cast<uint8_t>(block >> 16);
}

// Line art: flat stretches of about 50 pixels, each closed by a 1-pixel
// edge of another colour, so runs alternate with 1-pixel raw packets.
constexpr uint32_t kStretch = 51;
void Lines(uint32_t x, uint32_t y, uint8_t bgr[3]) {
    // The shift is from 0 to 50 and is the same for 16 rows at a time, since it depends only on y
    // / 16.
    const uint32_t shift = Hash(0, y / 16, 5) % kStretch; // stretches move down the picture
    const uint32_t at = x + shift, colour = Hash(at / kStretch, y / 16, 6);
    // Positions 0 to 49 of a stretch share the colour and position 50 gets its complement. As
    // every bit is inverted, the edge differs in each channel, even after Pack16 drops the low
    // bits or when a single channel is used as gray.
    const uint32_t c = at % kStretch == kStretch - 1 ? ~colour : colour;
    bgr[0] = static_cast<uint8_t>(c);
    bgr[1] = static_cast<uint8_t>(c >> 8);
    bgr[2] = static_cast<uint8_t>(c >> 16);
}

// An indexed picture: short flat stretches mixed with dithered ones.
uint8_t Indexed(uint32_t x, uint32_t y) {
    const uint32_t stretch = Hash(x / 24, y, 3);
    // The lowest bit picks flat or dithered for 24 pixels at a time, and the index comes from
    // higher bits. A dithered pixel adds 0 to 7, and the cast wraps the sum at 256.
    if (stretch & 1) return static_cast<uint8_t>(stretch >> 8);
    return static_cast<uint8_t>((stretch >> 8) + (Hash(x, y, 4) & 7));
}

// The photo with an alpha byte that varies, for 32-bit pixels.
void PhotoWithAlpha(uint32_t x, uint32_t y, uint32_t side, uint8_t *bgra) {
    Photo(x, y, side, bgra);
    // Neighbours in a row differ in the lowest bit of x, so their alpha differs too and EncodeRow
    // finds no run in this picture.
    bgra[3] = static_cast<uint8_t>(x ^ y);
}

// Blue, green, red as a 16-bit pixel (5 bits each, little-endian).
void Pack16(const uint8_t bgr[3], uint8_t *px) {
    // Keeps the top five bits of each channel: blue lowest, then green, then red, with bit 15 left
    // at 0. Blue 255, green 0 and red 8 give 31 + 1024 = 1055, stored as the bytes 0x1F 0x04.
    const uint32_t v = uint32_t{bgr[0]} >> 3 | (uint32_t{bgr[1]} >> 3) << 5 | (uint32_t{bgr[2]} >> 3) << 10;
    px[0] = static_cast<uint8_t>(v);
    px[1] = static_cast<uint8_t>(v >> 8);
}

using Bytes = std::vector<uint8_t>;

Bytes Slice(const uint8_t *p, size_t n) { return Bytes(p, p + n); }

// One row of pixels of `bpp` bytes into run-length packets that stay within
// the row, as most writers make them: a run wherever two pixels repeat.
void EncodeRow(tgatest::TgaBuilder &w, const uint8_t *row, uint32_t width, uint32_t bpp) {
    auto same = [&](uint32_t a, uint32_t b) { return memcmp(row + a * bpp, row + b * bpp, bpp) == 0; };
    uint32_t x = 0;
    while (x < width) {
        uint32_t run = 1;
        while (x + run < width && run < kMaxPacket && same(x, x + run)) ++run;
        // A run packet stores its pixel once. The row A A A B C C becomes a run of three A, one
        // raw B and a run of two C.
        if (run >= 2) {
            w.rleRun(run, Slice(row + x * bpp, bpp));
            x += run;
            continue;
        }
        // The pixel at x differs from its successor or is the last, so it is taken without a test.
        // The packet then grows until it is full, the row ends, or the next pixel starts a pair
        // that a run can hold.
        uint32_t raw = 1;
        while (x + raw < width && raw < kMaxPacket &&
               !(x + raw + 1 < width && same(x + raw, x + raw + 1)))
            ++raw;
        w.rleRaw(raw, Slice(row + x * bpp, size_t{raw} * bpp));
        x += raw;
    }
}

using PixelFn = void (*)(uint32_t x, uint32_t y, uint32_t side, uint8_t *px);

// Whole file: rows y = 0, 1, ... as they stand in the file.
std::vector<uint8_t> Build(uint8_t type, uint32_t side, uint8_t depth, uint8_t descriptor,
                           bool rle, PixelFn pixel, const std::vector<uint8_t> &map = {}) {
    const uint32_t bpp = depth / 8u;
    // The header receives the side as 16 bits, so side may be at most 65535.
    const auto side16 = static_cast<uint16_t>(side);
    tgatest::TgaBuilder w;
    w.type(type).depth(depth).descriptor(descriptor).size(side16, side16);
    // The map holds three bytes per entry, so the 768 bytes from Palette() are announced as 256
    // entries of 24 bits.
    if (!map.empty()) w.colorMap(1, 0, static_cast<uint16_t>(map.size() / 3), 24).mapBytes(map);
    std::vector<uint8_t> row(size_t{side} * bpp);
    for (uint32_t y = 0; y < side; ++y) {
        // pixel may write at most bpp bytes: more would overwrite the next pixel, or run past the
        // buffer at the end of the row.
        for (uint32_t x = 0; x < side; ++x) pixel(x, y, side, &row[size_t{x} * bpp]);
        if (rle) EncodeRow(w, row.data(), side, bpp);
        else w.bytes(row);
    }
    return w.build();
}

std::vector<uint8_t> Palette() {
    std::vector<uint8_t> map(kPaletteEntries * 3);
    for (uint32_t i = 0; i < kPaletteEntries; ++i) {
        // The first byte is the index itself, so no two entries are equal. The third wraps: entry
        // 40 gives 280, stored as 24.
        map[3 * i] = static_cast<uint8_t>(i);
        map[3 * i + 1] = static_cast<uint8_t>(255 - i);
        map[3 * i + 2] = static_cast<uint8_t>(i * 7);
    }
    return map;
}

} // namespace

namespace {

// Holds a function, not a finished image, so a picture takes memory only once it is asked for.
struct Recipe {
    const char *name;
    Work work;
    std::vector<uint8_t> (*build)(uint32_t side);
};

// The order here is the order of TestImageNames() and so of the lines in the printed tables. The
// lambdas capture nothing, which lets them convert to plain function pointers.
const Recipe kRecipes[] = {
    {"rgb24_raw", Work::Copy,
     [](uint32_t side) {
         return Build(kTypeTrue, side, 24, 0, false, Photo);
     }},
    {"rgb32_raw", Work::Copy,
     [](uint32_t side) {
         return Build(kTypeTrue, side, 32, kTopFirst | kAlphaBits8, false, PhotoWithAlpha);
     }},
    {"rgb16_raw", Work::PerPixel,
     [](uint32_t side) {
         return Build(kTypeTrue, side, 16, 0, false,
                      [](uint32_t x, uint32_t y, uint32_t s, uint8_t *p) {
                          // Photo writes three bytes but a pixel here has only two, so the colour
                          // goes through a buffer before it is packed.
                          uint8_t c[3];
                          Photo(x, y, s, c);
                          Pack16(c, p);
                      });
     }},
    {"rgb24_rle_photo", Work::Copy,
     [](uint32_t side) {
         return Build(kTypeTrueRle, side, 24, 0, true, Photo);
     }},
    {"rgb24_rle_flat", Work::PerPixel,
     [](uint32_t side) {
         // Flat takes no side, so the lambda drops it to fit PixelFn.
         return Build(kTypeTrueRle, side, 24, 0, true,
                      [](uint32_t x, uint32_t y, uint32_t, uint8_t *p) { Flat(x, y, p); });
     }},
    {"rgb32_rle_photo", Work::Copy,
     [](uint32_t side) {
         return Build(kTypeTrueRle, side, 32, kTopFirst | kAlphaBits8, true, PhotoWithAlpha);
     }},
    {"rgb24_rle_lines", Work::PerPixel,
     [](uint32_t side) {
         return Build(kTypeTrueRle, side, 24, 0, true,
                      [](uint32_t x, uint32_t y, uint32_t, uint8_t *p) { Lines(x, y, p); });
     }},
    {"rgb32_rle_lines", Work::PerPixel,
     [](uint32_t side) {
         return Build(kTypeTrueRle, side, 32, kTopFirst | kAlphaBits8, true,
                      [](uint32_t x, uint32_t y, uint32_t, uint8_t *p) {
                          Lines(x, y, p);
                          // A constant alpha keeps the flat stretches equal in all four bytes; a
                          // varying one would break every run.
                          p[3] = 255;
                      });
     }},
    {"rgb16_rle_lines", Work::PerPixel,
     [](uint32_t side) {
         return Build(kTypeTrueRle, side, 16, 0, true,
                      [](uint32_t x, uint32_t y, uint32_t, uint8_t *p) {
                          uint8_t c[3];
                          Lines(x, y, c);
                          Pack16(c, p);
                      });
     }},
    {"gray8_rle_lines", Work::PerPixel,
     [](uint32_t side) {
         return Build(kTypeGrayRle, side, 8, 0, true,
                      [](uint32_t x, uint32_t y, uint32_t, uint8_t *p) {
                          uint8_t c[3];
                          Lines(x, y, c);
                          p[0] = c[1];
                      });
     }},
    {"mapped8_rle", Work::PerPixel,
     [](uint32_t side) {
         // Any byte Indexed returns is a valid index, because the palette has an entry for each of
         // the 256 values.
         return Build(kTypeMappedRle, side, 8, 0, true,
                      [](uint32_t x, uint32_t y, uint32_t, uint8_t *p) { p[0] = Indexed(x, y); },
                      Palette());
     }},
    {"gray8_raw", Work::Copy,
     [](uint32_t side) {
         return Build(kTypeGray, side, 8, 0, false,
                      [](uint32_t x, uint32_t y, uint32_t s, uint8_t *p) {
                          uint8_t c[3];
                          Photo(x, y, s, c);
                          p[0] = c[1];
                      });
     }},
};

} // namespace

std::vector<std::string> TestImageNames() {
    std::vector<std::string> names;
    for (const Recipe &r : kRecipes) names.push_back(r.name);
    return names;
}

bool MakeTestImage(const std::string &name, uint32_t side, TestImage *out) {
    for (const Recipe &r : kRecipes) {
        // Only the matching recipe is built. If no name matches, *out is left as it was.
        if (name != r.name) continue;
        *out = TestImage{r.name, r.work, r.build(side)};
        return true;
    }
    return false;
}

std::vector<TestImage> MakeTestImages(uint32_t side) {
    // Holds all the pictures in memory together, unlike MakeTestImage, which builds one.
    std::vector<TestImage> images;
    for (const Recipe &r : kRecipes) images.push_back({r.name, r.work, r.build(side)});
    return images;
}

} // namespace tgaspeed

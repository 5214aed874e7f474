// SPDX-License-Identifier: MIT
// Writes a 24-bit, bottom-row-first, run-length TGA of any size, a row at a
// time: a colour gradient in steps of RUN pixels, each step one run packet.
// DEPTH 32: with 8 alpha bits, the alpha a gradient too (top to bottom);
// RUN 0: raw pixels, no packets.
//   make_rle_tga WIDTH HEIGHT RUN OUT.tga [DEPTH]
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "tga_builder.h"
#include "tga_format.h"

namespace {

constexpr unsigned kMaxSide = 65535;
namespace format = tga::format;
constexpr unsigned kMaxRun = format::kMaxPacketPixels;
constexpr unsigned kFull = 255;

bool Number(const char *s, unsigned max, unsigned *out, unsigned least = 1) {
    char *end = nullptr;
    errno = 0;
    const unsigned long v = strtoul(s, &end, 10);
    if (errno || *end || v < least || v > max) return false;
    *out = static_cast<unsigned>(v);
    return true;
}

unsigned char Byte(unsigned v) { return static_cast<unsigned char>(v); }

} // namespace

int main(int argc, char **argv) {
    unsigned width = 0, height = 0, run = 0, depth = format::kDepth24;
    if ((argc != 5 && argc != 6) || !Number(argv[1], kMaxSide, &width) || !Number(argv[2], kMaxSide, &height) ||
        !Number(argv[3], kMaxRun, &run, 0) || (argc == 6 && !Number(argv[5], format::kDepth32, &depth)) ||
        (depth != format::kDepth24 && depth != format::kDepth32)) {
        fprintf(stderr, "usage: make_rle_tga WIDTH HEIGHT RUN OUT.tga [DEPTH] (sides 1-65535, RUN 0 (raw) to 128,"
                        " DEPTH 24 or 32 (with alpha))\n");
        return 2;
    }
    const bool alpha = depth == format::kDepth32, raw = run == 0;
    FILE *out = fopen(argv[4], "wb");
    if (!out) {
        fprintf(stderr, "make_rle_tga: %s: %s\n", argv[4], strerror(errno));
        return 1;
    }
    // No ID, no colour map, descriptor 0 (bottom row first). The rows are
    // written one at a time, so that no file of any size is held whole.
    const std::vector<uint8_t> header = tgatest::TgaBuilder()
                                            .type(raw ? format::kTypeTrueColor : format::kTypeTrueColorRle)
                                            .depth(static_cast<uint8_t>(depth))
                                            .descriptor(alpha ? uint8_t{8} : uint8_t{0})
                                            .size(static_cast<uint16_t>(width), static_cast<uint16_t>(height))
                                            .header();
    fwrite(header.data(), 1, header.size(), out);
    std::vector<unsigned char> row;
    for (unsigned y = 0; y < height; ++y) { // file order: bottom row first
        row.clear();
        for (unsigned x = 0; x < width; x += raw ? 1 : run) {
            const unsigned n = raw ? 1 : width - x < run ? width - x : run;
            if (!raw) row.push_back(Byte(format::kRunPacketBit | (n - 1)));
            row.push_back(Byte(kFull / 2));                            // blue
            row.push_back(Byte(kFull * (height - 1 - y) / height));    // green: top to bottom
            row.push_back(Byte(kFull * x / width));                    // red: left to right
            if (alpha) row.push_back(Byte(kFull * (height - 1 - y) / height)); // alpha: top to bottom
        }
        fwrite(row.data(), 1, row.size(), out);
    }
    if (fclose(out) != 0) {
        fprintf(stderr, "make_rle_tga: %s: write failed\n", argv[4]);
        return 1;
    }
    return 0;
}

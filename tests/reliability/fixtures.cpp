// SPDX-License-Identifier: MIT
#include "fixtures.h"

#include "tga_builder.h"

namespace tgatest {
namespace {

// Byte i is i * 131 + seed + (i >> 7), cut to 8 bits: seed 1 gives 1, 132, 7. The i * 131 part
// repeats every 256 bytes; the shifted part adds 2 each time, so byte 256 is 3 where byte 0 is 1,
// and neighbouring stretches differ.
std::vector<uint8_t> Pattern(size_t n, unsigned seed) {
    std::vector<uint8_t> b(n);
    for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(i * 131 + seed + (i >> 7));
    return b;
}

// Run-length pixels: runs of 5 and raw packets of 3, one after the other,
// so packets cross the ends of rows.
TgaBuilder &RlePixels(TgaBuilder &b, size_t pixels, size_t pixelBytes) {
    size_t done = 0;
    for (unsigned k = 0; done < pixels; ++k) {
        // The last packet is cut to what is left, so the packets add up to exactly the image: 35
        // pixels are four pairs of 5 + 3, then a run of 3.
        const unsigned n = static_cast<unsigned>(std::min<size_t>(k % 2 ? 3 : 5, pixels - done));
        if (k % 2) b.rleRaw(n, Pattern(n * pixelBytes, k));
        else b.rleRun(n, Pattern(pixelBytes, k));
        done += n;
    }
    return b;
}

} // namespace

std::vector<Fixture> DecodeFixtures() {
    std::vector<Fixture> out;
    out.push_back({"true24_two_blocks", TgaBuilder().type(2).depth(24).size(60, 30).bytes(Pattern(60 * 30 * 3, 1)).build()});
    {
        TgaBuilder b;
        b.type(10).depth(16).size(7, 5).topFirst();
        out.push_back({"true16_rle_across_rows", RlePixels(b, 35, 2).build()});
    }
    out.push_back({"true32_passed_over_map",
                   TgaBuilder().type(2).depth(32).size(40, 40).colorMap(1, 0, 300, 24)
                       .mapBytes(Pattern(900, 2)).bytes(Pattern(40 * 40 * 4, 3)).build()});
    // The 48 map bytes are 16 entries of 3. Pixels are not kept within them: the second is 131 + 5
    // = 136.
    out.push_back({"mapped8_palette", TgaBuilder().type(1).depth(8).size(70, 70).id({1, 2, 3})
                                          .colorMap(1, 2, 16, 24).mapBytes(Pattern(48, 4))
                                          .bytes(Pattern(70 * 70, 5)).build()});
    {
        TgaBuilder b;
        b.type(11).depth(8).size(100, 100);
        out.push_back({"gray8_rle_blocks", RlePixels(b, 100 * 100, 1).build()});
    }
    out.push_back({"true24_row_over_line_buffer",
                   TgaBuilder().type(2).depth(24).size(3000, 2).bytes(Pattern(3000 * 2 * 3, 6)).build()});
    return out;
}

} // namespace tgatest

// SPDX-License-Identifier: MIT
// The host's row copies: shuffled, streamed and permuted forms against the
// plain per-pixel rule, at every length and output alignment that matter.
#include <gtest/gtest.h>

#include <vector>

#include "pixel_copies.h"

namespace {

// Triples out of triples, or out of quads whose fourth byte is dropped.
TEST(PixelCopies, SwapRedBlueEveryLengthAndAlignment) {
    for (uint32_t inBytes : {3u, 4u}) {
        for (bool streaming : {false, true}) {
            // Sixteen neighbouring start addresses cover every remainder modulo 16, wherever the
            // vector's own storage begins.
            for (uint32_t offset = 0; offset < 16; ++offset) {
                for (uint32_t pixels = 0; pixels < 80; ++pixels) {
                    // The 32 spare bytes hold the offset of up to 15 and leave at least 17 bytes
                    // behind the row to show an overrun.
                    std::vector<uint8_t> in(pixels * inBytes + (inBytes == 3 ? 1 : 0)), out(pixels * 3 + 32, 0xEE);
                    // Neighbouring bytes differ, so a channel left in place shows. The first quad
                    // is 1, 8, 15, 22 and must come out as 15, 8, 1, with 22 dropped.
                    for (size_t i = 0; i < in.size(); ++i) in[i] = static_cast<uint8_t>(i * 7 + 1);
                    if (inBytes == 3) tgahost::SwapRedBlue(in.data(), out.data() + offset, pixels, streaming);
                    else tgahost::SwapRedBlueDropAlpha(in.data(), out.data() + offset, pixels, streaming);
                    for (uint32_t x = 0; x < pixels; ++x)
                        for (uint32_t c = 0; c < 3; ++c)
                            ASSERT_EQ(out[offset + 3 * x + c], in[inBytes * x + 2 - c])
                                << "pixel " << x << " channel " << c << " of " << pixels << ", offset " << offset
                                << ", " << inBytes << " bytes in" << (streaming ? ", streamed" : "");
                    // With offset 5 and 2 pixels, bytes 5 to 10 are the row; 0 to 4 and 11 to 37
                    // must still hold the fill value.
                    for (size_t i = 0; i < out.size(); ++i) {
                        if (i < offset || i >= offset + 3 * pixels) {
                            ASSERT_EQ(out[i], 0xEE) << "byte " << i << " outside the row written, " << pixels
                                                    << " pixels, " << inBytes << " bytes in";
                        }
                    }
                }
            }
        }
    }
}

// Runs both functions over the same index bytes, and checks the whole output buffer in one pass,
// row and surroundings alike.
TEST(PixelCopies, CopyBytesAndLookUpColors) {
    uint8_t table[256][4];
    // Entry 5 holds 15, 16, 17, 18. Only the first three may reach the output, so a lookup that
    // steps by four or keeps the last byte fails.
    for (int i = 0; i < 256; ++i)
        for (int c = 0; c < 4; ++c) table[i][c] = static_cast<uint8_t>(i * 3 + c);
    // Past three steps of 64 (the widest lookup's), every index among them.
    for (uint32_t offset = 0; offset < 16; ++offset) {
        for (uint32_t n = 0; n < 200; ++n) {
            std::vector<uint8_t> in(n), out(3 * n + 32, 0xEE), copy(n + 32, 0xEE);
            // 37 is odd, so no index repeats within a row and a pixel taken from the wrong place
            // shows. The first two are 5 and 42.
            for (uint32_t i = 0; i < n; ++i) in[i] = static_cast<uint8_t>(i * 37 + 5);
            tgahost::CopyBytes(in.data(), copy.data() + offset, n, true);
            for (uint32_t i = 0; i < copy.size(); ++i)
                ASSERT_EQ(copy[i], i >= offset && i < offset + n ? in[i - offset] : 0xEE) << "byte " << i << " of " << n;
            tgahost::LookUpColors(in.data(), table, out.data() + offset, n);
            for (uint32_t i = 0; i < out.size(); ++i) {
                const bool inside = i >= offset && i < offset + 3 * n;
                // In front of the row i - offset wraps round, so x and c mean nothing there; the
                // check below uses them only when `inside` holds.
                const uint32_t x = (i - offset) / 3, c = (i - offset) % 3;
                ASSERT_EQ(out[i], inside ? table[in[x]][c] : 0xEE) << "byte " << i << " of " << n << " pixels";
            }
        }
    }
}

// Quads: every length up to a few steps of sixteen, every output offset
// (streamed stores need 16-byte alignment, which 4-byte pixels may never
// reach), alpha kept or made 255; nothing written outside the row.
TEST(PixelCopies, SwapRedBlueAlphaEveryLengthAndAlignment) {
    for (bool streaming : {false, true})
        for (bool opaque : {false, true})
            for (uint32_t offset = 0; offset < 16; ++offset)
                for (uint32_t pixels = 0; pixels < 70; ++pixels) {
                    std::vector<uint8_t> in(pixels * 4 + 1), out(pixels * 4 + 32, 0xEE);
                    for (size_t i = 0; i < in.size(); ++i) in[i] = static_cast<uint8_t>(i * 7 + 1);
                    // The input is the same for all four settings of the two flags, so only the
                    // fourth byte may depend on them, and then only on `opaque`.
                    tgahost::SwapRedBlueAlpha(in.data(), out.data() + offset, pixels, streaming, opaque);
                    for (size_t i = 0; i < out.size(); ++i) {
                        const bool inside = i >= offset && i < offset + 4 * pixels;
                        const size_t x = (i - offset) / 4, c = (i - offset) % 4;
                        // Colour bytes come from the mirrored place in the quad, 2 - c, while the
                        // fourth keeps its place: 1, 8, 15, 22 becomes 15, 8, 1, then 22 or 255.
                        const int want = !inside ? 0xEE : c == 3 ? (opaque ? 255 : in[4 * x + 3]) : in[4 * x + 2 - c];
                        ASSERT_EQ(out[i], want) << "byte " << i << " of " << pixels << " pixels, offset " << offset
                                                << (streaming ? ", streamed" : "") << (opaque ? ", opaque" : "");
                    }
                }
}

// Unlike the three-byte lookup, this one must deliver the fourth byte of the entry too, and keep
// the entry's byte order.
TEST(PixelCopies, LookUpRgbaWritesWholeEntries) {
    uint8_t table[256][4];
    // Entries start 5 apart but hold 4 bytes, so an entry's last byte is never the next one's
    // first: entry 5 is 25 to 28, entry 6 starts at 30.
    for (int i = 0; i < 256; ++i)
        for (int c = 0; c < 4; ++c) table[i][c] = static_cast<uint8_t>(i * 5 + c);
    for (uint32_t n = 0; n < 200; ++n) {
        std::vector<uint8_t> in(n), out(4 * n + 8, 0xEE);
        for (uint32_t i = 0; i < n; ++i) in[i] = static_cast<uint8_t>(i * 37 + 5);
        // Starting 3 bytes in puts the four-byte pixels off their natural alignment, and leaves 3
        // guard bytes before the row and 5 after it.
        tgahost::LookUpRgba(in.data(), table, out.data() + 3, n);
        for (uint32_t i = 0; i < out.size(); ++i) {
            const bool inside = i >= 3 && i < 3 + 4 * n;
            ASSERT_EQ(out[i], inside ? table[in[(i - 3) / 4]][(i - 3) % 4] : 0xEE) << "byte " << i << " of " << n;
        }
    }
}

} // namespace

// SPDX-License-Identifier: MIT
// Rows assembled byte by byte through TgaGetByte, GetInt and their run-length
// twins: the reference that the fast rows must match exactly.
#ifndef TGAFILTER_DECODER_BYTE_ROWS_H
#define TGAFILTER_DECODER_BYTE_ROWS_H

#include "pixel_formats.h"
#include "read_buffer.h"
#include "row_size.h"
#include "run_length.h"

namespace tga {

struct ByteRows {
    explicit ByteRows(const TgaProc *) {}

    struct PlainSource {
        static int Byte(CharStream *s, TgaProc *p) { return TgaGetByte(s, p); }
        static uint16_t Int(CharStream *s, TgaProc *p) { return GetInt(s, p); }
    };
    struct RleSource {
        static int Byte(CharStream *s, TgaProc *p) { return NextRleByte(s, p); }
        static uint16_t Int(CharStream *s, TgaProc *p) { return GetRLEInt(s, p); }
    };

    static uint8_t AsByte(int b) { return static_cast<uint8_t>(b); }

    // One true-colour row of width pixels at the depth of 16, 24 or 32:
    // blue, green, red, and with kAlpha the stored alpha after them.
    template <typename Source, bool kAlpha>
    static void TrueColor(CharStream *s, TgaProc *p, uint8_t *line, uint32_t width) {
        constexpr uint32_t kStep = kAlpha ? kTrueColorAlphaPixelBytes : kTrueColorPixelBytes;
        switch (p->pixelDepth) {
        case kDepth16:
            for (uint32_t x = 0; x < width; ++x, line += kStep) {
                const uint16_t v = Source::Int(s, p);
                line[0] = Blue5(v);
                line[1] = Green5(v);
                line[2] = Red5(v);
                if constexpr (kAlpha) line[3] = Alpha1(v);
            }
            return;
        case kDepth24:
        case kDepth32:
            for (uint32_t x = 0; x < width; ++x, line += kStep) {
                line[0] = AsByte(Source::Byte(s, p));
                line[1] = AsByte(Source::Byte(s, p));
                line[2] = AsByte(Source::Byte(s, p));
                // A 32-bit pixel's fourth byte is its alpha, kept or dropped.
                const uint8_t alpha = p->pixelDepth == kDepth32 ? AsByte(Source::Byte(s, p)) : kOpaque;
                if constexpr (kAlpha) line[3] = alpha;
            }
            return;
        }
    }

    // One colour-mapped or grayscale row: its bytes as they stand.
    template <typename Source>
    static void Index(CharStream *s, TgaProc *p, uint8_t *line, uint32_t bytes) {
        for (uint32_t j = 0; j < bytes; ++j) line[j] = AsByte(Source::Byte(s, p));
    }

    static void TrueColorRow(CharStream *s, TgaProc *p, uint8_t *line, uint32_t width) {
        if (AlphaAsked(p)) {
            if (p->rle) TrueColor<RleSource, true>(s, p, line, width);
            else TrueColor<PlainSource, true>(s, p, line, width);
        } else {
            if (p->rle) TrueColor<RleSource, false>(s, p, line, width);
            else TrueColor<PlainSource, false>(s, p, line, width);
        }
    }
    static void IndexRow(CharStream *s, TgaProc *p, uint8_t *line, uint32_t bytes) {
        if (p->rle) Index<RleSource>(s, p, line, bytes);
        else Index<PlainSource>(s, p, line, bytes);
    }
};

} // namespace tga

#endif

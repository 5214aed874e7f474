#include "fast_rows.h"

#include <string.h>

#include "bulk_fetch.h"
#include "pixel_formats.h"
#include "run_length.h"

namespace tga {

namespace {

constexpr uint32_t kOut = 3; // blue, green, red

// The three ways a true-colour pixel becomes three bytes. Each converts
// count whole pixels from src to dst.
struct Pixels24 {
    static constexpr uint32_t kBytes = 3;
    static void Convert(uint8_t *dst, const uint8_t *src, uint32_t count) {
        memcpy(dst, src, size_t{count} * kOut);
    }
};

struct Pixels32 {
    static constexpr uint32_t kBytes = 4;
    static void Convert(uint8_t *dst, const uint8_t *src, uint32_t count) {
        if (count == 0) return;
        // Four bytes stored where three belong: the fourth is overwritten by
        // the next pixel, and the last pixel stores only its three.
        for (uint32_t i = 0; i + 1 < count; ++i, dst += kOut, src += kBytes) memcpy(dst, src, kBytes);
        memcpy(dst, src, kOut); // alpha dropped
    }
};

// 5-bit channels widened through a table of the 32 values.
struct Expand5Table {
    uint8_t v[32];
};
constexpr Expand5Table MakeExpand5Table() {
    Expand5Table t{};
    for (unsigned c = 0; c < 32; ++c) t.v[c] = Expand5(c);
    return t;
}
constexpr Expand5Table kExpand5 = MakeExpand5Table();

struct Pixels16 {
    static constexpr uint32_t kBytes = 2;
    static void Convert(uint8_t *dst, const uint8_t *src, uint32_t count) {
        constexpr unsigned kMask = 31;
        for (uint32_t i = 0; i < count; ++i, dst += kOut, src += kBytes) {
            const unsigned v = src[0] | unsigned{src[1]} << 8;
            dst[0] = kExpand5.v[v & kMask];
            dst[1] = kExpand5.v[(v >> 5) & kMask];
            dst[2] = kExpand5.v[(v >> 10) & kMask];
        }
    }
};

uint32_t Min(uint32_t a, uint32_t b) { return a < b ? a : b; }

// dst holds `unit` bytes; repeat them until `total` bytes stand there.
void FillByPattern(uint8_t *dst, uint32_t unit, uint32_t total) {
    if (unit == 1) {
        memset(dst + 1, dst[0], total - 1);
        return;
    }
    for (uint32_t have = unit; have < total; have *= 2) memcpy(dst + have, dst, Min(have, total - have));
}

// Take the next packet's header and its unit, the unit in one stretch.
void StartPacketBulk(CharStream *s, TgaProc *p) {
    const uint32_t unitBytes = BeginPacket(s, p);
    TakeBytes(s, p, p->rleUnit, p->rleUnitSize);
    DropBytes(s, p, unitBytes - p->rleUnitSize);
}

// The unit has been delivered `n` more bytes from rleIndex on.
void AdvanceUnit(TgaProc *p, uint32_t at, uint32_t n) {
    at += n;
    if (at == p->rleUnitSize) {
        p->rleIndex = 0;
        --p->rleCount;
    } else {
        p->rleIndex = static_cast<uint16_t>(at);
    }
}

template <typename Px> void PlainTrueColor(CharStream *s, TgaProc *p, uint8_t *line, uint32_t width) {
    constexpr uint32_t kIn = Px::kBytes;
    uint32_t x = 0;
    while (x < width) {
        uint8_t *out = line + size_t{x} * kOut;
        if (const uint32_t whole = Buffered(p) / kIn) {
            const uint32_t k = Min(whole, width - x);
            Px::Convert(out, Consume(p, k * kIn), k);
            x += k;
        } else if (DataEnded(p)) {
            // Every channel of a pixel of 255s is 255, 16-bit ones too.
            memset(out, kPastEndByte, size_t{width - x} * kOut);
            CountFetchesPastEnd(p, (width - x) * kIn);
            return;
        } else { // a pixel across the block edge
            uint8_t px[Pixels32::kBytes];
            TakeBytes(s, p, px, kIn);
            Px::Convert(out, px, 1);
            ++x;
        }
    }
}

template <typename Px> void RleTrueColor(CharStream *s, TgaProc *p, uint8_t *line, uint32_t width) {
    constexpr uint32_t kIn = Px::kBytes;
    uint32_t x = 0;
    while (x < width) {
        if (!RleStateUsable(p)) StartPacketBulk(s, p);
        uint8_t *out = line + size_t{x} * kOut;
        const uint32_t size = p->rleUnitSize, at = p->rleIndex;
        if (at % kIn != 0 || size % kIn != 0) {
            // Not whole pixels (only a state from elsewhere does this).
            uint8_t px[Pixels32::kBytes];
            for (uint32_t b = 0; b < kIn; ++b) px[b] = static_cast<uint8_t>(NextRleByte(s, p));
            Px::Convert(out, px, 1);
            ++x;
        } else if (size == kIn && at == 0 && p->rleCount > 1) {
            // A run: one pixel, many times.
            const uint32_t k = Min(p->rleCount, width - x);
            Px::Convert(out, p->rleUnit, 1);
            FillByPattern(out, kOut, k * kOut);
            p->rleCount = static_cast<uint16_t>(p->rleCount - k);
            x += k;
        } else {
            const uint32_t k = Min((size - at) / kIn, width - x);
            Px::Convert(out, p->rleUnit + at, k);
            AdvanceUnit(p, at, k * kIn);
            x += k;
        }
    }
}

void RleBytes(CharStream *s, TgaProc *p, uint8_t *line, uint32_t bytes) {
    uint32_t j = 0;
    while (j < bytes) {
        if (!RleStateUsable(p)) StartPacketBulk(s, p);
        const uint32_t size = p->rleUnitSize, at = p->rleIndex;
        if (at == 0 && p->rleCount > 1 && size <= bytes - j) {
            // A run: its unit as often as it fits in the row.
            const uint32_t k = Min(p->rleCount, (bytes - j) / size);
            memcpy(line + j, p->rleUnit, size);
            FillByPattern(line + j, size, k * size);
            p->rleCount = static_cast<uint16_t>(p->rleCount - k);
            j += k * size;
        } else {
            const uint32_t k = Min(size - at, bytes - j);
            memcpy(line + j, p->rleUnit + at, k);
            AdvanceUnit(p, at, k);
            j += k;
        }
    }
}

} // namespace

void FastRows::TrueColorRow(CharStream *s, TgaProc *p, uint8_t *line, uint32_t width) {
    switch (p->pixelDepth) {
    case kDepth16:
        if (p->rle) RleTrueColor<Pixels16>(s, p, line, width);
        else PlainTrueColor<Pixels16>(s, p, line, width);
        return;
    case kDepth24:
        if (p->rle) RleTrueColor<Pixels24>(s, p, line, width);
        else PlainTrueColor<Pixels24>(s, p, line, width);
        return;
    case kDepth32:
        if (p->rle) RleTrueColor<Pixels32>(s, p, line, width);
        else PlainTrueColor<Pixels32>(s, p, line, width);
        return;
    }
}

void FastRows::IndexRow(CharStream *s, TgaProc *p, uint8_t *line, uint32_t bytes) {
    if (p->rle) RleBytes(s, p, line, bytes);
    else TakeBytes(s, p, line, bytes);
}

} // namespace tga

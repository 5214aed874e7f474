// SPDX-License-Identifier: MIT
#include "tgapng/row_filters.h"

#include <cstdlib>
#include <cstring>
#include <initializer_list>

namespace tgapng {

namespace {

struct Named {
    PngFilter filter;
    const char *name;
};
constexpr Named kNames[] = {{PngFilter::None, "none"},       {PngFilter::Sub, "sub"},
                            {PngFilter::Up, "up"},           {PngFilter::Average, "average"},
                            {PngFilter::Paeth, "paeth"},     {PngFilter::Adaptive, "adaptive"}};

// Picks whichever of left (a), above (b) and upper left (c) lies nearest to a + b - c, ties going
// to a, then b. For 10, 20 and 15 the estimate is 15, so c is returned. Decoders rely on this
// order.
inline uint8_t Paeth(int a, int b, int c) {
    const int p = a + b - c;
    const int pa = abs(p - a), pb = abs(p - b), pc = abs(p - c);
    return static_cast<uint8_t>(pa <= pb && pa <= pc ? a : pb <= pc ? b : c);
}

// The filter's bytes after the type byte; the first bpp bytes have no left
// neighbour (zero).
void Apply(PngFilter f, const uint8_t *row, const uint8_t *above, size_t n, unsigned bpp,
           uint8_t *out) {
    const size_t lead = bpp < n ? bpp : n;
    switch (f) {
    case PngFilter::None:
    case PngFilter::Adaptive:
        memcpy(out, row, n);
        return;
    case PngFilter::Sub:
        memcpy(out, row, lead);
        // Differences wrap modulo 256, which a decoder's addition undoes: 5 - 10 is stored as 251.
        for (size_t i = lead; i < n; ++i) out[i] = static_cast<uint8_t>(row[i] - row[i - bpp]);
        return;
    case PngFilter::Up:
        for (size_t i = 0; i < n; ++i) out[i] = static_cast<uint8_t>(row[i] - above[i]);
        return;
    case PngFilter::Average:
        for (size_t i = 0; i < lead; ++i) out[i] = static_cast<uint8_t>(row[i] - (above[i] >> 1));
        // The sum is taken as int, so 255 + 255 does not wrap before it is halved.
        for (size_t i = lead; i < n; ++i)
            out[i] = static_cast<uint8_t>(row[i] - ((row[i - bpp] + above[i]) >> 1));
        return;
    case PngFilter::Paeth:
        // With left and upper left both zero, the Paeth choice is always the byte above.
        for (size_t i = 0; i < lead; ++i) out[i] = static_cast<uint8_t>(row[i] - above[i]);
        for (size_t i = lead; i < n; ++i)
            out[i] = static_cast<uint8_t>(row[i] - Paeth(row[i - bpp], above[i], above[i - bpp]));
        return;
    }
}

// Bytes taken as signed: small differences either way count as small.
uint64_t Magnitude(const uint8_t *p, size_t n) {
    uint64_t sum = 0;
    // A stored 251 is -5 as signed and adds 5. The byte 128 is -128 and adds 128, since abs works
    // on int.
    for (size_t i = 0; i < n; ++i) sum += static_cast<unsigned>(abs(static_cast<int8_t>(p[i])));
    return sum;
}

} // namespace

const char *PngFilterName(PngFilter f) {
    for (const Named &n : kNames)
        if (n.filter == f) return n.name;
    return "?";
}

void FilterRow(PngFilter filter, const uint8_t *row, const uint8_t *above, size_t bytes,
               unsigned bpp, uint8_t *out, uint8_t *scratch) {
    if (filter != PngFilter::Adaptive) {
        // The enum's value is itself the type byte in the file, so None to Paeth must keep PNG's
        // numbers 0 to 4.
        out[0] = static_cast<uint8_t>(filter);
        Apply(filter, row, above, bytes, bpp, out + 1);
        return;
    }
    // Each candidate into scratch; the best so far is kept in out.
    uint64_t best = UINT64_MAX;
    for (PngFilter f : {PngFilter::None, PngFilter::Sub, PngFilter::Up, PngFilter::Average,
                        PngFilter::Paeth}) {
        scratch[0] = static_cast<uint8_t>(f);
        Apply(f, row, above, bytes, bpp, scratch + 1);
        const uint64_t m = Magnitude(scratch + 1, bytes);
        // Strictly less, so a tie keeps the earlier filter: a row of zeros above which all is zero
        // stays with None.
        if (m < best) {
            best = m;
            memcpy(out, scratch, bytes + 1);
        }
    }
}

} // namespace tgapng

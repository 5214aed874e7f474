// SPDX-License-Identifier: MIT
#include "fast_rows.h"

#include <string.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__)
#include <cpuid.h>
#include <immintrin.h>
#include <tmmintrin.h>
#endif

#include "bulk_fetch.h"
#include "pixel_formats.h"
#include "row_size.h"
#include "run_length.h"

namespace tga {

namespace {

constexpr uint32_t kBgr = kTrueColorPixelBytes, kBgra = kTrueColorAlphaPixelBytes;

// The ways a true-colour pixel of kBytes becomes kOut bytes: three, or four
// for a host that asks for alpha. Each converts count whole pixels from src
// to dst.
inline void CopyExact(uint8_t *dst, const uint8_t *src, uint32_t n);

struct Pixels24 {
    static constexpr uint32_t kBytes = 3, kOut = kBgr;
#if defined(__x86_64__) // read only where the shuffles are
    static constexpr bool kShuffled = false;
#endif
    static void Convert(uint8_t *dst, const uint8_t *src, uint32_t count) {
        CopyExact(dst, src, count * kOut); // packets are short: no libc call for them
    }
    static void One(uint8_t *dst, const uint8_t *src) { memcpy(dst, src, kOut); }
};

struct Pixels32 {
    static constexpr uint32_t kBytes = 4, kOut = kBgr;
#if defined(__x86_64__) // read only where the shuffles are
    static constexpr bool kShuffled = false;
#endif
    static void Convert(uint8_t *dst, const uint8_t *src, uint32_t count) {
        uint32_t i = 0;
#if defined(__SSE2__)
        // Eight pixels a step: in each 8-byte half two pixels are joined
        // with their alphas squeezed out, and the four 6-byte results are
        // stored 8 bytes at a time; a ninth pixel must follow to overwrite
        // the last two.
        constexpr uint32_t kStep = 8, kHalf = 6;
        const __m128i colour = _mm_set1_epi32(0x00FFFFFF);
        const __m128i second = _mm_set1_epi64x(0xFFFFFF000000);
        auto squeeze = [&](__m128i v) {
            const __m128i t = _mm_and_si128(v, colour);
            return _mm_or_si128(_mm_and_si128(t, _mm_set1_epi64x(0xFFFFFF)),
                                _mm_and_si128(_mm_srli_epi64(t, 8), second));
        };
        for (; i + kStep < count; i += kStep, dst += kStep * kOut, src += kStep * kBytes) {
            const __m128i a = squeeze(_mm_loadu_si128(reinterpret_cast<const __m128i *>(src)));
            const __m128i b = squeeze(_mm_loadu_si128(reinterpret_cast<const __m128i *>(src + 16)));
            _mm_storel_epi64(reinterpret_cast<__m128i *>(dst), a);
            _mm_storel_epi64(reinterpret_cast<__m128i *>(dst + kHalf), _mm_unpackhi_epi64(a, a));
            _mm_storel_epi64(reinterpret_cast<__m128i *>(dst + 2 * kHalf), b);
            _mm_storel_epi64(reinterpret_cast<__m128i *>(dst + 3 * kHalf), _mm_unpackhi_epi64(b, b));
        }
#endif
        for (; i < count; ++i, dst += kOut, src += kBytes) memcpy(dst, src, kOut); // alpha dropped
    }
    static void One(uint8_t *dst, const uint8_t *src) { memcpy(dst, src, kOut); }
};

#if defined(__x86_64__)
// Where the processor has byte shuffles: sixteen pixels a step, each 16
// bytes squeezed to 12 and stored 16 at a time; the last store reaches 4
// bytes past its pixels, so two more must follow to overwrite them.
struct Pixels32Shuffled {
    static constexpr uint32_t kBytes = 4, kOut = kBgr;
    static constexpr bool kShuffled = true;
    __attribute__((target("ssse3"))) static void Convert(uint8_t *dst, const uint8_t *src, uint32_t count) {
        constexpr uint32_t kStep = 16, kFollow = 2, kQuad = 4;
        constexpr char Z = -128; // a zero byte
        const __m128i order = _mm_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, Z, Z, Z, Z);
        uint32_t i = 0;
        for (; i + kStep + kFollow <= count; i += kStep, dst += kStep * kOut, src += kStep * kBytes) {
            for (uint32_t q = 0; q < kQuad; ++q) {
                const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(src + q * 16));
                _mm_storeu_si128(reinterpret_cast<__m128i *>(dst + q * 12), _mm_shuffle_epi8(v, order));
            }
        }
        Pixels32::Convert(dst, src, count - i);
    }
    static void One(uint8_t *dst, const uint8_t *src) { memcpy(dst, src, kOut); }
};

// 24-bit pixels where the processor has byte shuffles: the same copies;
// run packets are laid by shuffled vectors (see ShuffledPixelPackets).
struct Pixels24Shuffled : Pixels24 {
    static constexpr bool kShuffled = true;
};

bool ProcessorShuffles() {
    unsigned a = 0, b = 0, c = 0, d = 0;
    return __get_cpuid(1, &a, &b, &c, &d) && (c & bit_SSSE3) != 0;
}

// AVX2, and a system that keeps the 256-bit registers (XCR0's SSE and AVX state).
bool ProcessorWideVectors() {
    unsigned a = 0, b = 0, c = 0, d = 0;
    if (!__get_cpuid(1, &a, &b, &c, &d) || (c & bit_OSXSAVE) == 0 || (c & bit_AVX) == 0) return false;
    unsigned lo = 0, hi = 0;
    __asm__("xgetbv" : "=a"(lo), "=d"(hi) : "c"(0));
    constexpr unsigned kVectorState = 6;
    if ((lo & kVectorState) != kVectorState) return false;
    return __get_cpuid_count(7, 0, &a, &b, &c, &d) && (b & bit_AVX2) != 0;
}
#endif

// A 16-bit pixel through two tables: its low 10 bits give blue and green
// at once, the next 5 give red; or its top 6 bits red and alpha at once.
constexpr uint32_t kBlueGreenBits = 10, kChannelBits = 5, kChannelMask = 31;
struct Expand16Tables {
    uint8_t blueGreen[1u << kBlueGreenBits][2];
    uint8_t red[1u << kChannelBits];
    uint8_t redAlpha[1u << (16 - kBlueGreenBits)][2];
};
constexpr Expand16Tables MakeExpand16Tables() {
    Expand16Tables t{};
    for (unsigned v = 0; v < (1u << kBlueGreenBits); ++v) {
        t.blueGreen[v][0] = Blue5(static_cast<uint16_t>(v));
        t.blueGreen[v][1] = Green5(static_cast<uint16_t>(v));
    }
    for (unsigned c = 0; c <= kChannelMask; ++c) t.red[c] = Expand5(c);
    for (unsigned top = 0; top < (1u << (16 - kBlueGreenBits)); ++top) {
        const auto v = static_cast<uint16_t>(top << kBlueGreenBits);
        t.redAlpha[top][0] = Red5(v);
        t.redAlpha[top][1] = Alpha1(v);
    }
    return t;
}
constexpr Expand16Tables kExpand16 = MakeExpand16Tables();

struct Pixels16 {
    static constexpr uint32_t kBytes = 2, kOut = kBgr;
#if defined(__x86_64__) // read only where the shuffles are
    static constexpr bool kShuffled = false;
#endif
    static void Convert(uint8_t *dst, const uint8_t *src, uint32_t count) {
        constexpr unsigned kBlueGreenMask = (1u << kBlueGreenBits) - 1;
        for (uint32_t i = 0; i < count; ++i, dst += kOut, src += kBytes) {
            const unsigned v = src[0] | unsigned{src[1]} << 8;
            memcpy(dst, kExpand16.blueGreen[v & kBlueGreenMask], 2);
            dst[2] = kExpand16.red[(v >> kBlueGreenBits) & kChannelMask];
        }
    }
    static void One(uint8_t *dst, const uint8_t *src) { Convert(dst, src, 1); }
};

#if defined(__SSE2__)
// The low five bits c of each 16-bit lane widened to c * 255 / 31, by
// multiplying: (c * 255 * 33826) >> 20, exact for c * 255 < 2^13 (the high
// half of the product, shifted by 4).
constexpr short kInverse31 = static_cast<short>(33826);
constexpr int kInverseShift = 4;
inline __m128i WidenChannels5(__m128i c) {
    const __m128i mask = _mm_set1_epi16(kChannelMask), full = _mm_set1_epi16(255);
    return _mm_srli_epi16(_mm_mulhi_epu16(_mm_mullo_epi16(_mm_and_si128(c, mask), full), _mm_set1_epi16(kInverse31)),
                          kInverseShift);
}
#endif

#if defined(__x86_64__)
// The byte shuffles that interleave eight widened pixels, from b0..b7
// g0..g7 (one vector) and r0..r7 (another): b0 g0 r0 b1 ... b5 (16 bytes
// from the two Low ones), then g5 r5 ... r7 (8 from the two High ones).
struct Interleave16 {
    int8_t bgLow[16], rLow[16], bgHigh[16], rHigh[16];
};
constexpr Interleave16 MakeInterleave16() {
    constexpr int8_t Z = -128; // a zero byte
    return {
        {0, 8, Z, 1, 9, Z, 2, 10, Z, 3, 11, Z, 4, 12, Z, 5},
        {Z, Z, 0, Z, Z, 1, Z, Z, 2, Z, Z, 3, Z, Z, 4, Z},
        {13, Z, 6, 14, Z, 7, 15, Z, Z, Z, Z, Z, Z, Z, Z, Z},
        {Z, 5, Z, Z, 6, Z, Z, 7, Z, Z, Z, Z, Z, Z, Z, Z},
    };
}
alignas(16) constexpr Interleave16 kInterleave16 = MakeInterleave16();
inline __m128i Load16(const int8_t *order) { return _mm_load_si128(reinterpret_cast<const __m128i *>(order)); }

// Where the processor has byte shuffles: eight pixels a step, each channel
// widened by multiplying (c * 255 / 31 exactly, for every 5-bit c) and the
// three interleaved into 24 bytes.
struct Pixels16Shuffled {
    static constexpr uint32_t kBytes = 2, kOut = kBgr;
    static constexpr bool kShuffled = true;
    __attribute__((target("ssse3"))) static void Convert(uint8_t *dst, const uint8_t *src, uint32_t count) {
        constexpr uint32_t kStep = 8, kFirst = 16;
        const __m128i bgLow = Load16(kInterleave16.bgLow), rLow = Load16(kInterleave16.rLow);
        const __m128i bgHigh = Load16(kInterleave16.bgHigh), rHigh = Load16(kInterleave16.rHigh);
        uint32_t i = 0;
        for (; i + kStep <= count; i += kStep, dst += kStep * kOut, src += kStep * kBytes) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(src));
            const __m128i bg = _mm_packus_epi16(WidenChannels5(v), WidenChannels5(_mm_srli_epi16(v, kChannelBits)));
            const __m128i r = WidenChannels5(_mm_srli_epi16(v, kBlueGreenBits));
            const __m128i rr = _mm_packus_epi16(r, r);
            _mm_storeu_si128(reinterpret_cast<__m128i *>(dst),
                             _mm_or_si128(_mm_shuffle_epi8(bg, bgLow), _mm_shuffle_epi8(rr, rLow)));
            _mm_storel_epi64(reinterpret_cast<__m128i *>(dst + kFirst),
                             _mm_or_si128(_mm_shuffle_epi8(bg, bgHigh), _mm_shuffle_epi8(rr, rHigh)));
        }
        Pixels16::Convert(dst, src, count - i);
    }
    static void One(uint8_t *dst, const uint8_t *src) { Pixels16::One(dst, src); }
};
#endif

#if defined(__x86_64__)
// Where the processor has 256-bit integer vectors (AVX2): sixteen pixels a
// step, the channels widened as above in both halves at once and each half
// interleaved by the same byte shuffles; the rest as Pixels16Shuffled does.
struct Pixels16Wide { // raw rows only (PlainTrueColor)
    static constexpr uint32_t kBytes = 2, kOut = kBgr;
    // Within each half, Pixels16Shuffled's shuffle.
    __attribute__((target("avx2"))) static __m256i BothHalves(const int8_t *order) {
        return _mm256_broadcastsi128_si256(Load16(order));
    }
    __attribute__((target("avx2"))) static __m256i Widen(__m256i c) {
        const __m256i mask = _mm256_set1_epi16(kChannelMask), full = _mm256_set1_epi16(255);
        return _mm256_srli_epi16(
            _mm256_mulhi_epu16(_mm256_mullo_epi16(_mm256_and_si256(c, mask), full), _mm256_set1_epi16(kInverse31)),
            kInverseShift);
    }
    __attribute__((target("avx2"))) static void Convert(uint8_t *dst, const uint8_t *src, uint32_t count) {
        constexpr uint32_t kStep = 16, kHalf = 8 * kOut, kFirst = 16;
        const __m256i bgLow = BothHalves(kInterleave16.bgLow), rLow = BothHalves(kInterleave16.rLow);
        const __m256i bgHigh = BothHalves(kInterleave16.bgHigh), rHigh = BothHalves(kInterleave16.rHigh);
        uint32_t i = 0;
        for (; i + kStep <= count; i += kStep, dst += kStep * kOut, src += kStep * kBytes) {
            const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(src));
            const __m256i bg = _mm256_packus_epi16(Widen(v), Widen(_mm256_srli_epi16(v, kChannelBits)));
            const __m256i r = Widen(_mm256_srli_epi16(v, kBlueGreenBits));
            const __m256i rr = _mm256_packus_epi16(r, r);
            const __m256i low = _mm256_or_si256(_mm256_shuffle_epi8(bg, bgLow), _mm256_shuffle_epi8(rr, rLow));
            const __m256i high = _mm256_or_si256(_mm256_shuffle_epi8(bg, bgHigh), _mm256_shuffle_epi8(rr, rHigh));
            _mm_storeu_si128(reinterpret_cast<__m128i *>(dst), _mm256_castsi256_si128(low));
            _mm_storel_epi64(reinterpret_cast<__m128i *>(dst + kFirst), _mm256_castsi256_si128(high));
            _mm_storeu_si128(reinterpret_cast<__m128i *>(dst + kHalf), _mm256_extracti128_si256(low, 1));
            _mm_storel_epi64(reinterpret_cast<__m128i *>(dst + kHalf + kFirst), _mm256_extracti128_si256(high, 1));
        }
        Pixels16Shuffled::Convert(dst, src, count - i);
    }
    static void One(uint8_t *dst, const uint8_t *src) { Pixels16::One(dst, src); }
};
#endif

// For a host that asks for alpha: blue, green, red and the stored alpha.
struct Pixels16Alpha {
    static constexpr uint32_t kBytes = 2, kOut = kBgra;
#if defined(__x86_64__) // read only where the shuffles are
    static constexpr bool kShuffled = false;
#endif
    static void Convert(uint8_t *dst, const uint8_t *src, uint32_t count) {
        uint32_t i = 0;
#if defined(__SSE2__)
        // Eight pixels a step: the channels widened, the top bit spread over
        // a byte, and the pairs blue-green and red-alpha interleaved.
        constexpr uint32_t kStep = 8, kHalf = 16, kAlphaBit = 15, kByteBits = 8;
        const __m128i alphaByte = _mm_set1_epi16(static_cast<short>(0xFF00));
        for (; i + kStep <= count; i += kStep, dst += kStep * kOut, src += kStep * kBytes) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(src));
            const __m128i bg = _mm_or_si128(WidenChannels5(v),
                                            _mm_slli_epi16(WidenChannels5(_mm_srli_epi16(v, kChannelBits)), kByteBits));
            const __m128i ra = _mm_or_si128(WidenChannels5(_mm_srli_epi16(v, kBlueGreenBits)),
                                            _mm_and_si128(_mm_srai_epi16(v, kAlphaBit), alphaByte));
            _mm_storeu_si128(reinterpret_cast<__m128i *>(dst), _mm_unpacklo_epi16(bg, ra));
            _mm_storeu_si128(reinterpret_cast<__m128i *>(dst + kHalf), _mm_unpackhi_epi16(bg, ra));
        }
#endif
        constexpr unsigned kBlueGreenMask = (1u << kBlueGreenBits) - 1;
        for (; i < count; ++i, dst += kOut, src += kBytes) {
            const unsigned v = src[0] | unsigned{src[1]} << 8;
            memcpy(dst, kExpand16.blueGreen[v & kBlueGreenMask], 2);
            memcpy(dst + 2, kExpand16.redAlpha[v >> kBlueGreenBits], 2);
        }
    }
    static void One(uint8_t *dst, const uint8_t *src) { Convert(dst, src, 1); }
};

struct Pixels32Alpha {
    static constexpr uint32_t kBytes = 4, kOut = kBgra;
#if defined(__x86_64__) // read only where the shuffles are
    static constexpr bool kShuffled = false;
#endif
    static void Convert(uint8_t *dst, const uint8_t *src, uint32_t count) { CopyExact(dst, src, count * kOut); }
    static void One(uint8_t *dst, const uint8_t *src) { memcpy(dst, src, kOut); }
};

struct Pixels24Alpha {
    static constexpr uint32_t kBytes = 3, kOut = kBgra;
#if defined(__x86_64__) // read only where the shuffles are
    static constexpr bool kShuffled = false;
#endif
    static void Convert(uint8_t *dst, const uint8_t *src, uint32_t count) {
        for (uint32_t i = 0; i < count; ++i, dst += kOut, src += kBytes) One(dst, src);
    }
    static void One(uint8_t *dst, const uint8_t *src) {
        memcpy(dst, src, kBytes);
        dst[kBytes] = kOpaque;
    }
};

#if defined(__x86_64__)
// Where the processor has byte shuffles: four pixels a step, 12 bytes spread
// to 16 with an opaque fourth; each load reaches 4 bytes past its pixels, so
// two more must follow. Run packets are laid by vectors (ShuffledPixelPackets).
struct Pixels24AlphaShuffled {
    static constexpr uint32_t kBytes = 3, kOut = kBgra;
    static constexpr bool kShuffled = true;
    __attribute__((target("ssse3"))) static void Convert(uint8_t *dst, const uint8_t *src, uint32_t count) {
        constexpr uint32_t kStep = 4, kFollow = 2;
        constexpr char Z = -128; // a zero byte
        const __m128i order = _mm_setr_epi8(0, 1, 2, Z, 3, 4, 5, Z, 6, 7, 8, Z, 9, 10, 11, Z);
        const __m128i opaque = _mm_set1_epi32(static_cast<int>(uint32_t{kOpaque} << 24));
        uint32_t i = 0;
        for (; i + kStep + kFollow <= count; i += kStep, dst += kStep * kOut, src += kStep * kBytes) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(src));
            _mm_storeu_si128(reinterpret_cast<__m128i *>(dst), _mm_or_si128(_mm_shuffle_epi8(v, order), opaque));
        }
        Pixels24Alpha::Convert(dst, src, count - i);
    }
    static void One(uint8_t *dst, const uint8_t *src) { Pixels24Alpha::One(dst, src); }
};
#endif

uint32_t Min(uint32_t a, uint32_t b) { return a < b ? a : b; }

// dst holds `unit` bytes; repeat them until `total` bytes stand there.
void FillByPattern(uint8_t *dst, uint32_t unit, uint32_t total) {
    // Double the pattern up to a chunk that whole units fill, then lay that
    // chunk down with copies of a fixed size.
    constexpr uint32_t kChunk = 48;
    uint32_t have = unit;
    const uint32_t upTo = kChunk % unit == 0 && total > kChunk ? kChunk : total;
    for (; have < upTo; have *= 2) memcpy(dst + have, dst, Min(have, upTo - have));
    have = upTo;
    for (; have + kChunk <= total; have += kChunk) memcpy(dst + have, dst, kChunk);
    memcpy(dst + have, dst, total - have);
}

inline void Store8(uint8_t *dst, uint64_t v) { memcpy(dst, &v, sizeof v); }

// A 3-byte unit repeated as 8-byte words: word k starts k bytes into the
// unit, so the word for position q is word q % 3.
struct Words3 {
    uint64_t w[3];
    explicit Words3(const uint8_t *u) {
        for (uint32_t k = 0; k < 3; ++k) {
            const uint64_t a = u[k], b = u[(k + 1) % 3], c = u[(k + 2) % 3];
            w[k] = a | b << 8 | c << 16 | a << 24 | b << 32 | c << 40 | a << 48 | b << 56;
        }
    }
};

// total bytes (whole units, at least one) of the 3-byte unit u at dst, in
// wide stores that never reach outside [dst, dst + total).
inline void FillRun3(uint8_t *dst, const uint8_t *u, uint32_t total) {
    if (total < 8) {
        memcpy(dst, u, 3);
        if (total == 6) memcpy(dst + 3, u, 3);
        return;
    }
    const Words3 p(u);
    uint32_t q = 0;
#if defined(__SSE2__)
    // 48 bytes a step: three vectors whose halves start at phases 0 and 2,
    // 1 and 0, 2 and 1.
    constexpr uint32_t kPeriod = 48;
    if (total >= kPeriod) {
        auto two = [](uint64_t lo, uint64_t hi) {
            return _mm_set_epi64x(static_cast<long long>(hi), static_cast<long long>(lo));
        };
        const __m128i v0 = two(p.w[0], p.w[2]), v1 = two(p.w[1], p.w[0]), v2 = two(p.w[2], p.w[1]);
        for (; q + kPeriod <= total; q += kPeriod) {
            _mm_storeu_si128(reinterpret_cast<__m128i *>(dst + q), v0);
            _mm_storeu_si128(reinterpret_cast<__m128i *>(dst + q + 16), v1);
            _mm_storeu_si128(reinterpret_cast<__m128i *>(dst + q + 32), v2);
        }
    }
#endif
    for (; q + 8 <= total; q += 8) Store8(dst + q, p.w[q % 3]);
    if (q < total) Store8(dst + total - 8, p.w[(total - 8) % 3]);
}

// The same for units of 2 and 4 bytes, which an 8-byte word holds whole.
inline void FillRunEven(uint8_t *dst, const uint8_t *u, uint32_t unit, uint32_t total) {
    if (total < 8) {
        for (uint32_t q = 0; q < total; q += unit) memcpy(dst + q, u, unit);
        return;
    }
    uint64_t w = 0;
    for (uint32_t k = 0; k < 8; ++k) w |= uint64_t{u[k % unit]} << (8 * k);
    uint32_t q = 0;
    for (; q + 8 <= total; q += 8) Store8(dst + q, w);
    if (q < total) Store8(dst + total - 8, w);
}

// total bytes (whole pixels, at least one) of the 4-byte pixel px at dst,
// 16 bytes a store where the processor has vectors, never outside.
inline void FillRun4(uint8_t *dst, const uint8_t *px, uint32_t total) {
#if defined(__SSE2__)
    constexpr uint32_t kVector = 16;
    if (total >= kVector) {
        int32_t word;
        memcpy(&word, px, sizeof word);
        const __m128i v = _mm_set1_epi32(word);
        uint32_t q = 0;
        for (; q + kVector <= total; q += kVector) _mm_storeu_si128(reinterpret_cast<__m128i *>(dst + q), v);
        if (q < total) _mm_storeu_si128(reinterpret_cast<__m128i *>(dst + total - kVector), v);
        return;
    }
#endif
    FillRunEven(dst, px, kBgra, total);
}

// A run of one converted pixel, by the pixel's size in the row.
template <uint32_t kOut> inline void FillPixelRun(uint8_t *dst, const uint8_t *px, uint32_t total) {
    if constexpr (kOut == kBgr) FillRun3(dst, px, total);
    else FillRun4(dst, px, total);
}

inline void FillExact(uint8_t *dst, uint8_t value, uint32_t n);

// total bytes, whole units of `unit` bytes from u, at dst.
inline void FillRun(uint8_t *dst, const uint8_t *u, uint32_t unit, uint32_t total) {
    switch (unit) {
    case 1: FillExact(dst, u[0], total); return;
    case 2:
    case 4: FillRunEven(dst, u, unit, total); return;
    case 3: FillRun3(dst, u, total); return;
    default:
        memcpy(dst, u, unit);
        FillByPattern(dst, unit, total);
    }
}

// Take the next packet's header and its unit, the unit in one stretch.
inline void StartPacketBulk(CharStream *s, TgaProc *p) {
    const uint32_t unitBytes = BeginPacket(s, p);
    TakeBytes(s, p, p->rleUnit, p->rleUnitSize);
    SkipBytesInBulk(s, p, unitBytes - p->rleUnitSize);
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

// Exactly n bytes, for the short stretches that small packets make: fixed
// copies that overlap in the middle, never a byte outside [0, n).
inline void CopyExact(uint8_t *dst, const uint8_t *src, uint32_t n) {
    constexpr uint32_t kWide = 8, kSmall = 16, kTwoSmall = 32;
    if (n > kTwoSmall) {
        memcpy(dst, src, n);
    } else if (n >= kSmall) {
        memcpy(dst, src, kSmall);
        memcpy(dst + n - kSmall, src + n - kSmall, kSmall);
    } else if (n >= kWide) {
        memcpy(dst, src, kWide);
        memcpy(dst + n - kWide, src + n - kWide, kWide);
    } else if (n >= 4) {
        memcpy(dst, src, 4);
        memcpy(dst + n - 4, src + n - 4, 4);
    } else if (n > 0) {
        dst[0] = src[0];
        dst[n / 2] = src[n / 2];
        dst[n - 1] = src[n - 1];
    }
}

inline void FillExact(uint8_t *dst, uint8_t value, uint32_t n) {
    constexpr uint32_t kWide = 16;
    if (n >= kWide) {
        uint8_t block[kWide];
        memset(block, value, kWide);
        for (uint32_t i = 0; i + kWide < n; i += kWide) memcpy(dst + i, block, kWide);
        memcpy(dst + n - kWide, block, kWide);
        return;
    }
    constexpr uint64_t kEveryByte = 0x0101010101010101;
    const uint64_t v = value * kEveryByte;
    if (n >= 8) {
        memcpy(dst, &v, 8);
        memcpy(dst + n - 8, &v, 8);
    } else if (n >= 4) {
        memcpy(dst, &v, 4);
        memcpy(dst + n - 4, &v, 4);
    } else if (n > 0) {
        dst[0] = value;
        dst[n / 2] = value;
        dst[n - 1] = value;
    }
}

// Whole packets that lie in buf (header and unit) and end within the row are
// decoded straight from buf. The read position is kept here meanwhile, not
// in the record: the byte stores could otherwise be taken to change it.
class BufferedPackets {
public:
    explicit BufferedPackets(TgaProc *p) : p_(p), at_(p->bufPtr), left_(Buffered(p)) {}
    bool Any() const { return left_ > 0; }
    uint32_t Header() const { return at_[0]; }
    const uint8_t *Unit() const { return at_ + 1; }
    // Does the packet with this unit lie in buf whole?
    bool Holds(uint32_t unit) const { return unit < left_; }
    // May n bytes be read from the unit on (past the packet, within buf)?
    bool Readable(uint32_t n) const { return n < left_; }
    // The packet has been delivered to its end: keep its unit, step past it.
    // Short units go to rleUnit at once (a few stores); a long one waits, as
    // the next long one of at least its length overwrites it whole: at most
    // its bytes beyond the short units that came after it are copied, once.
    void Delivered(uint32_t unit) {
        const uint8_t *from = at_ + 1;
        at_ += 1 + unit;
        left_ -= 1 + unit;
        lastUnit_ = unit;
        if (unit <= kShort) {
            CopyExact(p_->rleUnit, from, unit);
            if (unit > shortSince_) shortSince_ = unit;
            return;
        }
        if (unit < longBytes_) PutLong();
        long_ = from;
        longBytes_ = unit;
        shortSince_ = 0;
    }
    // The read position past the packets, and the state that the last one
    // left, read and delivered to its end.
    ~BufferedPackets() {
        if (lastUnit_ == 0) return; // none
        PutLong();
        p_->bufPtr = const_cast<uint8_t *>(at_);
        p_->bufLeft = static_cast<int16_t>(left_);
        p_->rleUnitSize = static_cast<uint16_t>(lastUnit_);
        p_->rleIndex = 0;
        p_->rleCount = 0;
    }

private:
    // The waiting long unit's bytes past those written since.
    void PutLong() {
        if (longBytes_ > shortSince_)
            memcpy(p_->rleUnit + shortSince_, long_ + shortSince_, longBytes_ - shortSince_);
        longBytes_ = 0;
    }

    static constexpr uint32_t kShort = 32; // what CopyExact writes inline
    TgaProc *p_;
    const uint8_t *at_;
    uint32_t left_;
    uint32_t lastUnit_ = 0;
    const uint8_t *long_ = nullptr;
    uint32_t longBytes_ = 0, shortSince_ = 0;
};

uint32_t PixelsOf(uint32_t header) { return (header & format::kPacketCountMask) + 1; }

#if defined(__SSE2__)
// 8-bit rows: packets decoded with few branches. Each lays down whole
// 16-byte vectors (64 bytes at least), the bytes past its end overwritten
// by the packets after it, so it goes here only where those stores stay in
// the row and its reads in buf. Meanwhile the first 32 bytes of rleUnit are
// kept in two registers, each unit blended in under a mask of its length;
// a longer raw unit waits, as in BufferedPackets.
uint32_t BytePacketsFromBuffer(TgaProc *p, uint8_t *line, uint32_t j, uint32_t bytes) {
    constexpr uint32_t kVector = 16, kFirst = 4 * kVector, kKept = 2 * kVector;
    constexpr uint32_t kRunBitShift = 7;
    static_assert(format::kRunPacketBit == 1u << kRunBitShift, "the run bit is the header's top bit");
    // kKept bytes of 0xFF then kKept of 0: from kKept - n on, a mask of n bytes.
    static constexpr uint8_t kLengthMasks[2 * kKept] = {
        255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255,
        255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255};
    auto load = [](const uint8_t *q) { return _mm_loadu_si128(reinterpret_cast<const __m128i *>(q)); };
    auto store = [](uint8_t *q, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i *>(q), v); };
    auto select = [](__m128i mask, __m128i yes, __m128i no) {
        return _mm_or_si128(_mm_and_si128(mask, yes), _mm_andnot_si128(mask, no));
    };
    const uint8_t *at = p->bufPtr;
    uint32_t left = Buffered(p), lastUnit = 0;
    __m128i kept0 = load(p->rleUnit), kept1 = load(p->rleUnit + kVector);
    const uint8_t *waiting = nullptr; // a raw unit longer than kKept
    uint32_t waitingBytes = 0;
    for (;;) {
        const uint32_t h = at[0], pixels = PixelsOf(h);
        const uint32_t span = pixels > kFirst ? (pixels + kVector - 1) & ~(kVector - 1) : kFirst;
        if (span >= left || span > bytes - j) break;
        // Run or raw by arithmetic, not a branch: in dithered stretches they
        // alternate at random. A run's unit is its one byte, a raw one's all.
        const uint32_t notRun = (h >> kRunBitShift) - 1; // 0 for a run, all ones for raw
        const uint32_t unit = ((pixels - 1) & notRun) + 1;
        // A run's vectors are its byte everywhere, a raw packet's its bytes.
        const __m128i isRun = _mm_set1_epi8(static_cast<char>(~notRun));
        const __m128i runBytes = _mm_and_si128(isRun, _mm_set1_epi8(static_cast<char>(at[1])));
        auto piece = [&](uint32_t q) { return _mm_or_si128(runBytes, _mm_andnot_si128(isRun, load(at + 1 + q))); };
        uint8_t *out = line + j;
        const __m128i v0 = piece(0), v1 = piece(kVector);
        store(out, v0);
        store(out + kVector, v1);
        store(out + 2 * kVector, piece(2 * kVector));
        store(out + 3 * kVector, piece(3 * kVector));
        for (uint32_t q = kFirst; q < pixels; q += kVector) store(out + q, piece(q));
        const uint32_t keep = unit < kKept ? unit : kKept;
        kept0 = select(load(kLengthMasks + kKept - keep), v0, kept0);
        kept1 = select(load(kLengthMasks + kKept + kVector - keep), v1, kept1);
        if (unit > kKept) {
            // What this one leaves of the waiting one stays in rleUnit.
            if (waitingBytes > unit) memcpy(p->rleUnit + unit, waiting + unit, waitingBytes - unit);
            waiting = at + 1;
            waitingBytes = unit;
        }
        at += 1 + unit;
        left -= 1 + unit;
        j += pixels;
        lastUnit = unit;
    }
    if (lastUnit == 0) return j;
    store(p->rleUnit, kept0);
    store(p->rleUnit + kVector, kept1);
    if (waitingBytes > kKept) memcpy(p->rleUnit + kKept, waiting + kKept, waitingBytes - kKept);
    p->bufPtr = const_cast<uint8_t *>(at);
    p->bufLeft = static_cast<int16_t>(left);
    p->rleUnitSize = static_cast<uint16_t>(lastUnit);
    p->rleIndex = 0;
    p->rleCount = 0;
    return j;
}
#endif

// Index rows: units of any whole number of bytes.
inline uint32_t WholePacketsFromBuffer(TgaProc *p, uint8_t *line, uint32_t j, uint32_t bytes) {
    const uint32_t depth = p->pixelDepth;
    if (depth > kDepth32) return j; // units that rleUnit cannot hold whole
#if defined(__SSE2__)
    if (depth == format::kDepth8) j = BytePacketsFromBuffer(p, line, j, bytes);
#endif
    const uint32_t runUnit = depth >> 3 ? depth >> 3 : 1;
    BufferedPackets packets(p);
    while (j < bytes && packets.Any()) {
        const uint32_t h = packets.Header(), pixels = PixelsOf(h);
        const bool run = h & format::kRunPacketBit;
        uint32_t unit = run ? runUnit : (pixels * depth) >> 3;
        if (unit == 0) unit = 1;
        const uint32_t delivered = run ? unit * pixels : unit;
        if (!packets.Holds(unit) || delivered > bytes - j) break;
        const uint8_t *from = packets.Unit();
        if (!run) CopyExact(line + j, from, unit);
        else FillRun(line + j, from, unit, delivered);
        packets.Delivered(unit);
        j += delivered;
    }
    return j;
}

// True-colour rows, where every unit is whole pixels.
template <typename Px>
uint32_t WholePixelPacketsFromBuffer(TgaProc *p, uint8_t *line, uint32_t x, uint32_t width) {
    constexpr uint32_t kIn = Px::kBytes, kOut = Px::kOut;
    BufferedPackets packets(p);
    while (x < width && packets.Any()) {
        const uint32_t h = packets.Header(), pixels = PixelsOf(h);
        const uint32_t unit = h & format::kRunPacketBit ? kIn : pixels * kIn;
        if (!packets.Holds(unit) || pixels > width - x) break;
        uint8_t *out = line + size_t{x} * kOut;
        if (h & format::kRunPacketBit) {
            uint8_t px[kOut];
            Px::One(px, packets.Unit());
            FillPixelRun<kOut>(out, px, pixels * kOut);
        } else {
            Px::Convert(out, packets.Unit(), pixels);
        }
        packets.Delivered(unit);
        x += pixels;
    }
    return x;
}

#if defined(__x86_64__)
// As WholePixelPacketsFromBuffer, where the processor has byte shuffles: a
// run's 3-byte pixel is spread over three vectors by shuffles and laid 48
// bytes a step, a short raw 24-bit packet copied 16 bytes a step, the bytes
// past the packet overwritten by the packets after it. Only where those
// stores stay in the row (and the reads in buf); other packets go the exact
// way, runs of 4-byte pixels too.
template <typename Px>
__attribute__((target("ssse3"))) uint32_t ShuffledPixelPackets(TgaProc *p, uint8_t *line, uint32_t x,
                                                               uint32_t width) {
    constexpr uint32_t kIn = Px::kBytes, kOut = Px::kOut, kVector = 16, kPeriod = 3 * kVector;
    constexpr uint32_t kShortRaw = 4 * kVector; // longer ones: libc's copy is faster
    // From a pixel's three bytes in a vector's first lanes: the 48-byte
    // pattern of it repeated, starting at phases 0, 1 and 2.
    const __m128i phase0 = _mm_setr_epi8(0, 1, 2, 0, 1, 2, 0, 1, 2, 0, 1, 2, 0, 1, 2, 0);
    const __m128i phase1 = _mm_setr_epi8(1, 2, 0, 1, 2, 0, 1, 2, 0, 1, 2, 0, 1, 2, 0, 1);
    const __m128i phase2 = _mm_setr_epi8(2, 0, 1, 2, 0, 1, 2, 0, 1, 2, 0, 1, 2, 0, 1, 2);
    auto roundUp = [](uint32_t n, uint32_t to) { return (n + to - 1) / to * to; };
    BufferedPackets packets(p);
    while (x < width && packets.Any()) {
        const uint32_t h = packets.Header(), pixels = PixelsOf(h);
        const bool run = h & format::kRunPacketBit;
        const uint32_t unit = run ? kIn : pixels * kIn;
        if (!packets.Holds(unit) || pixels > width - x) break;
        uint8_t *out = line + size_t{x} * kOut;
        const uint32_t bytes = pixels * kOut, room = (width - x) * kOut;
        if (run) {
            uint8_t px[kOut];
            Px::One(px, packets.Unit());
            if (kOut == kBgr && roundUp(bytes, kPeriod) <= room) {
                uint32_t word = 0;
                memcpy(&word, px, kOut);
                const __m128i v = _mm_cvtsi32_si128(static_cast<int>(word));
                const __m128i v0 = _mm_shuffle_epi8(v, phase0), v1 = _mm_shuffle_epi8(v, phase1);
                const __m128i v2 = _mm_shuffle_epi8(v, phase2);
                uint32_t q = 0;
                do {
                    _mm_storeu_si128(reinterpret_cast<__m128i *>(out + q), v0);
                    _mm_storeu_si128(reinterpret_cast<__m128i *>(out + q + kVector), v1);
                    _mm_storeu_si128(reinterpret_cast<__m128i *>(out + q + 2 * kVector), v2);
                    q += kPeriod;
                } while (q < bytes);
            } else {
                FillPixelRun<kOut>(out, px, bytes);
            }
        } else if (kIn == kOut && bytes <= kShortRaw && roundUp(bytes, kVector) <= room &&
                   packets.Readable(roundUp(unit, kVector))) {
            const uint8_t *from = packets.Unit();
            uint32_t q = 0;
            do {
                _mm_storeu_si128(reinterpret_cast<__m128i *>(out + q),
                                 _mm_loadu_si128(reinterpret_cast<const __m128i *>(from + q)));
                q += kVector;
            } while (q < bytes);
        } else {
            Px::Convert(out, packets.Unit(), pixels);
        }
        packets.Delivered(unit);
        x += pixels;
    }
    return x;
}
#endif

template <typename Px> void PlainTrueColor(CharStream *s, TgaProc *p, uint8_t *line, uint32_t width) {
    constexpr uint32_t kIn = Px::kBytes, kOut = Px::kOut;
    uint32_t x = 0;
    while (x < width) {
        uint8_t *out = line + size_t{x} * kOut;
        if (const uint32_t whole = Buffered(p) / kIn) {
            const uint32_t k = Min(whole, width - x);
            Px::Convert(out, Consume(p, k * kIn), k);
            x += k;
        } else if (DataEnded(p)) {
            // Every channel of a pixel of 255s is 255, 16-bit ones and alpha too.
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
    constexpr uint32_t kIn = Px::kBytes, kOut = Px::kOut;
    uint32_t x = 0;
    while (x < width) {
        if (!RleStateUsable(p)) {
#if defined(__x86_64__)
            if constexpr (Px::kShuffled) x = ShuffledPixelPackets<Px>(p, line, x, width);
            else
#endif
                x = WholePixelPacketsFromBuffer<Px>(p, line, x, width);
            if (x == width) return;
            StartPacketBulk(s, p);
        }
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
            uint8_t px[kOut];
            Px::One(px, p->rleUnit);
            FillPixelRun<kOut>(out, px, k * kOut);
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
        if (!RleStateUsable(p)) {
            j = WholePacketsFromBuffer(p, line, j, bytes);
            if (j == bytes) return;
            StartPacketBulk(s, p);
        }
        const uint32_t size = p->rleUnitSize, at = p->rleIndex;
        if (at == 0 && p->rleCount > 1 && size <= bytes - j) {
            // A run: its unit as often as it fits in the row.
            const uint32_t k = Min(p->rleCount, (bytes - j) / size);
            FillRun(line + j, p->rleUnit, size, k * size);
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

// A true-colour row through Px, run-length or plain.
template <typename Px> void TrueColorWith(CharStream *s, TgaProc *p, uint8_t *line, uint32_t width) {
    if (p->rle) RleTrueColor<Px>(s, p, line, width);
    else PlainTrueColor<Px>(s, p, line, width);
}

} // namespace

void FastRows::TrueColorRow(CharStream *s, TgaProc *p, uint8_t *line, uint32_t width) {
    if (AlphaAsked(p)) {
        TrueColorAlphaRow(s, p, line, width);
        return;
    }
    switch (p->pixelDepth) {
    case kDepth16:
#if defined(__x86_64__)
        if (Shuffles()) {
            // Raw rows only: run-length packets are short, and for them the
            // wider step is one more call.
            if (wide_ && !p->rle) return PlainTrueColor<Pixels16Wide>(s, p, line, width);
            return TrueColorWith<Pixels16Shuffled>(s, p, line, width);
        }
#endif
        return TrueColorWith<Pixels16>(s, p, line, width);
    case kDepth24:
#if defined(__x86_64__)
        if (p->rle && Shuffles()) return RleTrueColor<Pixels24Shuffled>(s, p, line, width);
#endif
        if (p->rle) RleTrueColor<Pixels24>(s, p, line, width);
        else TakeBytes(s, p, line, width * kBgr); // the file's bytes are the row's
        return;
    case kDepth32:
#if defined(__x86_64__)
        if (Shuffles()) return TrueColorWith<Pixels32Shuffled>(s, p, line, width);
#endif
        return TrueColorWith<Pixels32>(s, p, line, width);
    }
}

void FastRows::TrueColorAlphaRow(CharStream *s, TgaProc *p, uint8_t *line, uint32_t width) {
    switch (p->pixelDepth) {
    case kDepth16: return TrueColorWith<Pixels16Alpha>(s, p, line, width);
    case kDepth24:
#if defined(__x86_64__)
        if (Shuffles()) return TrueColorWith<Pixels24AlphaShuffled>(s, p, line, width);
#endif
        return TrueColorWith<Pixels24Alpha>(s, p, line, width);
    case kDepth32:
        // The file's pixels are the row's.
        if (p->rle) RleTrueColor<Pixels32Alpha>(s, p, line, width);
        else TakeBytes(s, p, line, width * kBgra);
        return;
    }
}

#if defined(__x86_64__)
bool FastRows::Shuffles() {
    if (firstRowDone_ && !asked_) {
        shuffles_ = ProcessorShuffles();
        wide_ = shuffles_ && ProcessorWideVectors();
        asked_ = true;
    }
    firstRowDone_ = true;
    return shuffles_;
}
#endif

void FastRows::IndexRow(CharStream *s, TgaProc *p, uint8_t *line, uint32_t bytes) {
    if (p->rle) RleBytes(s, p, line, bytes);
    else TakeBytes(s, p, line, bytes);
}

} // namespace tga

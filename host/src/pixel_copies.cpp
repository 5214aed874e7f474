// SPDX-License-Identifier: MIT
#include "pixel_copies.h"

#include <bit>
#include <cstring>

#include "tga_format.h"

#if defined(__x86_64__)
#include <immintrin.h>
#include <tmmintrin.h>
#elif defined(__wasm_simd128__)
#include <wasm_simd128.h>
#endif

namespace tgahost {

namespace {

constexpr uint32_t kRgb = 3;
constexpr uint32_t kRgba = 4;
using tga::format::kOpaque;

void SwapRedBlueBytes(const uint8_t *in, uint8_t *out, uint32_t pixels) {
    for (uint32_t x = 0; x < pixels; ++x, in += kRgb, out += kRgb) {
        out[0] = in[2];
        out[1] = in[1];
        out[2] = in[0];
    }
}

void SwapRedBlueAlphaBytes(const uint8_t *in, uint8_t *out, uint32_t pixels, bool opaque) {
    uint32_t x = 0;
    if constexpr (std::endian::native == std::endian::little) {
        // Two pixels a 64-bit word, where no vectors are (WebAssembly): the
        // first and third byte of each swapped by masks and shifts.
        constexpr uint64_t kKept = 0xFF00FF00FF00FF00u, kLow = 0x000000FF000000FFu;
        const uint64_t fill = opaque ? 0xFF000000FF000000u : 0;
        for (; x + 2 <= pixels; x += 2, in += 2 * kRgba, out += 2 * kRgba) {
            uint64_t v;
            memcpy(&v, in, sizeof v);
            v = (v & kKept) | ((v >> 16) & kLow) | ((v & kLow) << 16) | fill;
            memcpy(out, &v, sizeof v);
        }
    }
    for (; x < pixels; ++x, in += kRgba, out += kRgba) {
        out[0] = in[2];
        out[1] = in[1];
        out[2] = in[0];
        out[3] = opaque ? kOpaque : in[3];
    }
}

void SwapRedBlueDropAlphaBytes(const uint8_t *in, uint8_t *out, uint32_t pixels) {
    for (uint32_t x = 0; x < pixels; ++x, in += kRgba, out += kRgb) {
        out[0] = in[2];
        out[1] = in[1];
        out[2] = in[0];
    }
}

#if defined(__x86_64__)
constexpr uintptr_t kVector = 16;

uint32_t BytesToAlign(const uint8_t *p) {
    return static_cast<uint32_t>((kVector - (reinterpret_cast<uintptr_t>(p) & (kVector - 1))) & (kVector - 1));
}

// How many of `pixels` output pixels of outBytes each come before one that
// starts on a 16-byte boundary (all of them if none does).
uint32_t PixelsBeforeAlignment(const uint8_t *out, uint32_t outBytes, uint32_t pixels) {
    uint32_t head = 0;
    while (head < pixels && BytesToAlign(out + head * outBytes) != 0) ++head;
    return head;
}

// Four pixels a shuffle, sixteen a step; the output's alpha bytes OR-ed
// with `fill` (all ones: opaque). Streamed stores need an aligned output,
// which 4-byte pixels reach within 3 pixels when the output is 4-byte
// aligned, as images are; otherwise the stores stay unaligned.
template <bool Streamed>
__attribute__((target("ssse3"))) void SwapRedBlueAlphaShuffled(const uint8_t *in, uint8_t *out,
                                                              uint32_t pixels, bool opaque) {
    const uint32_t head = Streamed && (reinterpret_cast<uintptr_t>(out) & (kRgba - 1)) == 0
                              ? PixelsBeforeAlignment(out, kRgba, pixels)
                              : 0;
    SwapRedBlueAlphaBytes(in, out, head, opaque);
    in += head * kRgba;
    out += head * kRgba;
    pixels -= head;
    const bool aligned = Streamed && BytesToAlign(out) == 0;
    const __m128i order = _mm_setr_epi8(2, 1, 0, 3, 6, 5, 4, 7, 10, 9, 8, 11, 14, 13, 12, 15);
    const __m128i fill = opaque ? _mm_set1_epi32(static_cast<int>(0xFF000000u)) : _mm_setzero_si128();
    constexpr uint32_t kStep = 16;
    uint32_t x = 0;
    for (; x + kStep <= pixels; x += kStep, in += kStep * kRgba, out += kStep * kRgba) {
        __m128i v[4];
        for (int i = 0; i < 4; ++i)
            v[i] = _mm_or_si128(_mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i *>(in + 16 * i)), order), fill);
        for (int i = 0; i < 4; ++i) {
            auto *to = reinterpret_cast<__m128i *>(out + 16 * i);
            if (aligned) _mm_stream_si128(to, v[i]);
            else _mm_storeu_si128(to, v[i]);
        }
    }
    for (; x + 4 <= pixels; x += 4, in += 4 * kRgba, out += 4 * kRgba)
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out),
                         _mm_or_si128(_mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i *>(in)), order), fill));
    if (aligned) _mm_sfence(); // the streamed stores before anything that reads the image
    SwapRedBlueAlphaBytes(in, out, pixels - x, opaque);
}

// Four pixels per shuffle: 16 bytes loaded and stored, 12 of them kept; the
// next store overwrites the other 4, so 6 pixels must remain for each step.
__attribute__((target("ssse3"))) void SwapRedBlueShuffled(const uint8_t *in, uint8_t *out,
                                                         uint32_t pixels) {
    constexpr uint32_t kStep = 4, kSlack = 6;
    const __m128i order = _mm_setr_epi8(2, 1, 0, 5, 4, 3, 8, 7, 6, 11, 10, 9, 12, 13, 14, 15);
    uint32_t x = 0;
    for (; x + kSlack <= pixels; x += kStep, in += kStep * kRgb, out += kStep * kRgb) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(in));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out), _mm_shuffle_epi8(v, order));
    }
    SwapRedBlueBytes(in, out, pixels - x);
}

// Sixteen pixels a step, three aligned streaming stores of 48 bytes; each
// output vector gathers its bytes from the input vectors it overlaps.
__attribute__((target("ssse3"))) void SwapRedBlueStreamed(const uint8_t *in, uint8_t *out,
                                                         uint32_t pixels) {
    // Pixels up to a 16-byte boundary of the output (one exists within 16
    // pixels, as 3 and 16 share no factor).
    const uint32_t head = PixelsBeforeAlignment(out, kRgb, pixels);
    SwapRedBlueBytes(in, out, head);
    in += head * kRgb;
    out += head * kRgb;
    pixels -= head;
    constexpr uint32_t kStep = 16;
    constexpr char Z = -128; // pshufb: a zero byte
    const __m128i o0i0 = _mm_setr_epi8(2, 1, 0, 5, 4, 3, 8, 7, 6, 11, 10, 9, 14, 13, 12, Z);
    const __m128i o0i1 = _mm_setr_epi8(Z, Z, Z, Z, Z, Z, Z, Z, Z, Z, Z, Z, Z, Z, Z, 1);
    const __m128i o1i0 = _mm_setr_epi8(Z, 15, Z, Z, Z, Z, Z, Z, Z, Z, Z, Z, Z, Z, Z, Z);
    const __m128i o1i1 = _mm_setr_epi8(0, Z, 4, 3, 2, 7, 6, 5, 10, 9, 8, 13, 12, 11, Z, 15);
    const __m128i o1i2 = _mm_setr_epi8(Z, Z, Z, Z, Z, Z, Z, Z, Z, Z, Z, Z, Z, Z, 0, Z);
    const __m128i o2i1 = _mm_setr_epi8(14, Z, Z, Z, Z, Z, Z, Z, Z, Z, Z, Z, Z, Z, Z, Z);
    const __m128i o2i2 = _mm_setr_epi8(Z, 3, 2, 1, 6, 5, 4, 9, 8, 7, 12, 11, 10, 15, 14, 13);
    uint32_t x = 0;
    for (; x + kStep <= pixels; x += kStep, in += kStep * kRgb, out += kStep * kRgb) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i *>(in));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i *>(in + 16));
        const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i *>(in + 32));
        _mm_stream_si128(reinterpret_cast<__m128i *>(out),
                         _mm_or_si128(_mm_shuffle_epi8(a, o0i0), _mm_shuffle_epi8(b, o0i1)));
        _mm_stream_si128(reinterpret_cast<__m128i *>(out + 16),
                         _mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(a, o1i0), _mm_shuffle_epi8(b, o1i1)),
                                      _mm_shuffle_epi8(c, o1i2)));
        _mm_stream_si128(reinterpret_cast<__m128i *>(out + 32),
                         _mm_or_si128(_mm_shuffle_epi8(b, o2i1), _mm_shuffle_epi8(c, o2i2)));
    }
    _mm_sfence(); // the streamed stores before anything that reads the image
    SwapRedBlueBytes(in, out, pixels - x);
}

// Blue, green, red, alpha quads to red, green, blue triples, sixteen pixels
// a step: each input vector shuffled to 12 bytes, the four joined into
// three output vectors. Streamed: the output is first brought to a 16-byte
// boundary (within 16 pixels, as 3 and 16 share no factor).
template <bool Streamed>
__attribute__((target("ssse3"))) void SwapRedBlueDropAlphaShuffled(const uint8_t *in, uint8_t *out,
                                                                  uint32_t pixels) {
    const uint32_t head = Streamed ? PixelsBeforeAlignment(out, kRgb, pixels) : 0;
    SwapRedBlueDropAlphaBytes(in, out, head);
    in += head * kRgba;
    out += head * kRgb;
    pixels -= head;
    constexpr uint32_t kStep = 16;
    constexpr char Z = -128; // pshufb: a zero byte
    const __m128i order = _mm_setr_epi8(2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, Z, Z, Z, Z);
    auto put = [](uint8_t *at, __m128i v) {
        auto *to = reinterpret_cast<__m128i *>(at);
        if (Streamed) _mm_stream_si128(to, v);
        else _mm_storeu_si128(to, v);
    };
    uint32_t x = 0;
    for (; x + kStep <= pixels; x += kStep, in += kStep * kRgba, out += kStep * kRgb) {
        __m128i v[4];
        for (int i = 0; i < 4; ++i)
            v[i] = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i *>(in + 16 * i)), order);
        put(out, _mm_or_si128(v[0], _mm_slli_si128(v[1], 12)));
        put(out + 16, _mm_or_si128(_mm_srli_si128(v[1], 4), _mm_slli_si128(v[2], 8)));
        put(out + 32, _mm_or_si128(_mm_srli_si128(v[2], 8), _mm_slli_si128(v[3], 4)));
    }
    if (Streamed) _mm_sfence(); // the streamed stores before anything that reads the image
    SwapRedBlueDropAlphaBytes(in, out, pixels - x);
}

void CopyStreamed(const uint8_t *from, uint8_t *to, uint32_t bytes) {
    const uint32_t head = BytesToAlign(to) < bytes ? BytesToAlign(to) : bytes;
    memcpy(to, from, head);
    uint32_t i = head;
    for (; i + kVector <= bytes; i += kVector)
        _mm_stream_si128(reinterpret_cast<__m128i *>(to + i),
                         _mm_loadu_si128(reinterpret_cast<const __m128i *>(from + i)));
    _mm_sfence();
    memcpy(to + i, from + i, bytes - i);
}
#endif

#if defined(__wasm_simd128__)
// WebAssembly's 128-bit vectors, in the module built for them (the npm
// package loads that one only where the engine validates vector code):
// the shuffles of the x86 loops above, sixteen pixels a step.
void SwapRedBlueVectors(const uint8_t *in, uint8_t *out, uint32_t pixels) {
    constexpr uint32_t kStep = 16;
    uint32_t x = 0;
    for (; x + kStep <= pixels; x += kStep, in += kStep * kRgb, out += kStep * kRgb) {
        const v128_t a = wasm_v128_load(in), b = wasm_v128_load(in + 16), c = wasm_v128_load(in + 32);
        // Output bytes 16..31 take one byte of a and one of c besides b's.
        const v128_t ab = wasm_i8x16_shuffle(a, b, 16, 15, 20, 19, 18, 23, 22, 21, 26, 25, 24, 29, 28, 27, 0, 31);
        wasm_v128_store(out, wasm_i8x16_shuffle(a, b, 2, 1, 0, 5, 4, 3, 8, 7, 6, 11, 10, 9, 14, 13, 12, 17));
        wasm_v128_store(out + 16, wasm_i8x16_shuffle(ab, c, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 16, 15));
        wasm_v128_store(out + 32, wasm_i8x16_shuffle(b, c, 14, 19, 18, 17, 22, 21, 20, 25, 24, 23, 28, 27, 26, 31, 30, 29));
    }
    SwapRedBlueBytes(in, out, pixels - x);
}

void SwapRedBlueAlphaVectors(const uint8_t *in, uint8_t *out, uint32_t pixels, bool opaque) {
    constexpr uint32_t kStep = 16;
    const v128_t fill = wasm_i32x4_splat(opaque ? static_cast<int32_t>(0xFF000000u) : 0);
    uint32_t x = 0;
    for (; x + kStep <= pixels; x += kStep, in += kStep * kRgba, out += kStep * kRgba)
        for (uint32_t i = 0; i < 4; ++i) {
            const v128_t v = wasm_v128_load(in + 16 * i);
            wasm_v128_store(out + 16 * i,
                            wasm_v128_or(wasm_i8x16_shuffle(v, v, 2, 1, 0, 3, 6, 5, 4, 7, 10, 9, 8, 11, 14, 13, 12, 15), fill));
        }
    SwapRedBlueAlphaBytes(in, out, pixels - x, opaque);
}

void SwapRedBlueDropAlphaVectors(const uint8_t *in, uint8_t *out, uint32_t pixels) {
    constexpr uint32_t kStep = 16;
    uint32_t x = 0;
    for (; x + kStep <= pixels; x += kStep, in += kStep * kRgba, out += kStep * kRgb) {
        const v128_t v0 = wasm_v128_load(in), v1 = wasm_v128_load(in + 16);
        const v128_t v2 = wasm_v128_load(in + 32), v3 = wasm_v128_load(in + 48);
        wasm_v128_store(out, wasm_i8x16_shuffle(v0, v1, 2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, 18, 17, 16, 22));
        wasm_v128_store(out + 16, wasm_i8x16_shuffle(v1, v2, 5, 4, 10, 9, 8, 14, 13, 12, 18, 17, 16, 22, 21, 20, 26, 25));
        wasm_v128_store(out + 32, wasm_i8x16_shuffle(v2, v3, 8, 14, 13, 12, 18, 17, 16, 22, 21, 20, 26, 25, 24, 30, 29, 28));
    }
    SwapRedBlueDropAlphaBytes(in, out, pixels - x);
}
#endif

#if defined(__x86_64__)
// Palette lookups where the processor has AVX-512's byte permutes (VBMI):
// the table's channels as planes of 256 bytes, four registers each; a
// channel of 64 pixels is two two-register permutes (indices below 128 and
// from 128) and a blend by the index's top bit; the planes are then
// interleaved into the output by more permutes. Rows of any length: the
// last step's loads and stores are masked to the pixels left.
namespace vbmi {

constexpr uint32_t kStep = 64; // pixels a step: one register of indices

// Byte orders, made once at compile time.
struct Orders {
    uint8_t plane[kRgba][kStep];  // byte i of channel c from 128 table bytes: entry i % 32
    uint8_t rgb[kRgb][kStep];     // output register k of RGB: red and green (from the two planes)
    uint8_t rgbBlue[kRgb][kStep]; // ... and blue, where rgbBlueMask says
    uint64_t rgbBlueMask[kRgb];
    uint8_t rg[kRgba][kStep];     // output register k of RGBA: red and green ...
    uint8_t ba[kRgba][kStep];     // ... blue and alpha
};
constexpr Orders MakeOrders() {
    Orders o{};
    for (uint32_t c = 0; c < kRgba; ++c)
        for (uint32_t i = 0; i < kStep; ++i) o.plane[c][i] = static_cast<uint8_t>((kRgba * i + c) & 127);
    for (uint32_t k = 0; k < kRgb; ++k)
        for (uint32_t j = 0; j < kStep; ++j) {
            const uint32_t q = kStep * k + j, px = q / kRgb, c = q % kRgb;
            o.rgb[k][j] = static_cast<uint8_t>(c == 0 ? px : c == 1 ? kStep + px : 0);
            o.rgbBlue[k][j] = static_cast<uint8_t>(px);
            if (c == 2) o.rgbBlueMask[k] |= uint64_t{1} << j;
        }
    for (uint32_t k = 0; k < kRgba; ++k)
        for (uint32_t j = 0; j < kStep; ++j) {
            const uint32_t px = kStep / kRgba * k + j / kRgba, c = j % kRgba;
            o.rg[k][j] = static_cast<uint8_t>(c == 0 ? px : c == 1 ? kStep + px : 0);
            o.ba[k][j] = static_cast<uint8_t>(c == 2 ? px : c == 3 ? kStep + px : 0);
        }
    return o;
}
alignas(64) constexpr Orders kOrders = MakeOrders();
constexpr uint64_t kBlueAlphaBytes = 0xCCCCCCCCCCCCCCCCu; // bytes 2 and 3 of each 4

#define TGA_VBMI __attribute__((target("avx512f,avx512bw,avx512vbmi")))

TGA_VBMI inline __m512i Load(const void *p) { return _mm512_loadu_si512(p); }

// The first n bits set.
inline uint64_t FirstBits(uint32_t n) { return n >= 64 ? ~uint64_t{0} : (uint64_t{1} << n) - 1; }

// Channel c of the 256 entries: four registers of 64.
struct Plane {
    __m512i r[4];
};
TGA_VBMI inline Plane PlaneOf(const uint8_t (*table)[4], uint32_t c) {
    const __m512i order = Load(kOrders.plane[c]);
    constexpr __mmask64 kUpperHalf = 0xFFFFFFFF00000000u;
    Plane p;
    for (uint32_t g = 0; g < 4; ++g) { // 64 entries: 256 table bytes
        const uint8_t *t = table[kStep * g];
        const __m512i low = _mm512_permutex2var_epi8(Load(t), order, Load(t + 64));
        const __m512i high = _mm512_permutex2var_epi8(Load(t + 128), order, Load(t + 192));
        p.r[g] = _mm512_mask_blend_epi8(kUpperHalf, low, high);
    }
    return p;
}

TGA_VBMI inline __m512i LookUp(const Plane &p, __m512i indices) {
    const __m512i low = _mm512_permutex2var_epi8(p.r[0], indices, p.r[1]);
    const __m512i high = _mm512_permutex2var_epi8(p.r[2], indices, p.r[3]);
    return _mm512_mask_blend_epi8(_mm512_movepi8_mask(indices), low, high);
}

TGA_VBMI void LookUpColors(const uint8_t *indices, const uint8_t (*table)[4], uint8_t *rgb, uint32_t pixels) {
    const Plane red = PlaneOf(table, 0), green = PlaneOf(table, 1), blue = PlaneOf(table, 2);
    for (uint32_t x = 0; x < pixels; x += kStep, rgb += kStep * kRgb) {
        const uint32_t n = pixels - x < kStep ? pixels - x : kStep;
        const __m512i ix = _mm512_maskz_loadu_epi8(FirstBits(n), indices + x);
        const __m512i r = LookUp(red, ix), g = LookUp(green, ix), b = LookUp(blue, ix);
        for (uint32_t k = 0; k < kRgb; ++k) {
            const __m512i rg = _mm512_permutex2var_epi8(r, Load(kOrders.rgb[k]), g);
            const __m512i out = _mm512_mask_permutexvar_epi8(rg, kOrders.rgbBlueMask[k], Load(kOrders.rgbBlue[k]), b);
            const uint32_t done = kStep * k;
            if (n * kRgb > done) _mm512_mask_storeu_epi8(rgb + done, FirstBits(n * kRgb - done), out);
        }
    }
}

TGA_VBMI void LookUpRgba(const uint8_t *indices, const uint8_t (*table)[4], uint8_t *rgba, uint32_t pixels) {
    const Plane red = PlaneOf(table, 0), green = PlaneOf(table, 1), blue = PlaneOf(table, 2),
                alpha = PlaneOf(table, 3);
    for (uint32_t x = 0; x < pixels; x += kStep, rgba += kStep * kRgba) {
        const uint32_t n = pixels - x < kStep ? pixels - x : kStep;
        const __m512i ix = _mm512_maskz_loadu_epi8(FirstBits(n), indices + x);
        const __m512i r = LookUp(red, ix), g = LookUp(green, ix), b = LookUp(blue, ix), a = LookUp(alpha, ix);
        for (uint32_t k = 0; k < kRgba; ++k) {
            const __m512i rg = _mm512_permutex2var_epi8(r, Load(kOrders.rg[k]), g);
            const __m512i ba = _mm512_permutex2var_epi8(b, Load(kOrders.ba[k]), a);
            const uint32_t done = kStep * k;
            if (n * kRgba > done)
                _mm512_mask_storeu_epi8(rgba + done, FirstBits(n * kRgba - done),
                                        _mm512_mask_blend_epi8(kBlueAlphaBytes, rg, ba));
        }
    }
}

#undef TGA_VBMI

bool Supported() { return __builtin_cpu_supports("avx512vbmi") && __builtin_cpu_supports("avx512bw"); }

} // namespace vbmi
#endif

} // namespace

void SwapRedBlue(const uint8_t *bgr, uint8_t *rgb, uint32_t pixels, [[maybe_unused]] bool streaming) {
#if defined(__x86_64__)
    if (__builtin_cpu_supports("ssse3")) {
        if (streaming) SwapRedBlueStreamed(bgr, rgb, pixels);
        else SwapRedBlueShuffled(bgr, rgb, pixels);
        return;
    }
#elif defined(__wasm_simd128__)
    return SwapRedBlueVectors(bgr, rgb, pixels);
#endif
    SwapRedBlueBytes(bgr, rgb, pixels);
}

void SwapRedBlueAlpha(const uint8_t *bgra, uint8_t *rgba, uint32_t pixels, [[maybe_unused]] bool streaming,
                      bool opaque) {
#if defined(__x86_64__)
    if (__builtin_cpu_supports("ssse3")) {
        if (streaming) SwapRedBlueAlphaShuffled<true>(bgra, rgba, pixels, opaque);
        else SwapRedBlueAlphaShuffled<false>(bgra, rgba, pixels, opaque);
        return;
    }
#elif defined(__wasm_simd128__)
    return SwapRedBlueAlphaVectors(bgra, rgba, pixels, opaque);
#endif
    SwapRedBlueAlphaBytes(bgra, rgba, pixels, opaque);
}

void SwapRedBlueDropAlpha(const uint8_t *bgra, uint8_t *rgb, uint32_t pixels, [[maybe_unused]] bool streaming) {
#if defined(__x86_64__)
    if (__builtin_cpu_supports("ssse3")) {
        if (streaming) SwapRedBlueDropAlphaShuffled<true>(bgra, rgb, pixels);
        else SwapRedBlueDropAlphaShuffled<false>(bgra, rgb, pixels);
        return;
    }
#elif defined(__wasm_simd128__)
    return SwapRedBlueDropAlphaVectors(bgra, rgb, pixels);
#endif
    SwapRedBlueDropAlphaBytes(bgra, rgb, pixels);
}

void CopyBytes(const uint8_t *from, uint8_t *to, uint32_t bytes, [[maybe_unused]] bool streaming) {
    if (bytes == 0) return; // an empty row may come with null pointers
#if defined(__x86_64__)
    if (streaming) {
        CopyStreamed(from, to, bytes);
        return;
    }
#endif
    memcpy(to, from, bytes);
}

void LookUpColors(const uint8_t *indices, const uint8_t (*table)[4], uint8_t *rgb, uint32_t pixels) {
    if (pixels == 0) return;
#if defined(__x86_64__)
    if (vbmi::Supported()) return vbmi::LookUpColors(indices, table, rgb, pixels);
#endif
    // Four bytes stored for three: the next pixel overwrites the fourth.
    constexpr uint32_t kStep = 4;
    uint32_t x = 0;
    for (; x + kStep < pixels; x += kStep, rgb += kStep * kRgb) {
        memcpy(rgb, table[indices[x]], 4);
        memcpy(rgb + 3, table[indices[x + 1]], 4);
        memcpy(rgb + 6, table[indices[x + 2]], 4);
        memcpy(rgb + 9, table[indices[x + 3]], 4);
    }
    for (; x + 1 < pixels; ++x, rgb += kRgb) memcpy(rgb, table[indices[x]], 4);
    memcpy(rgb, table[indices[pixels - 1]], kRgb);
}

void LookUpRgba(const uint8_t *indices, const uint8_t (*table)[4], uint8_t *rgba, uint32_t pixels) {
#if defined(__x86_64__)
    if (vbmi::Supported()) return vbmi::LookUpRgba(indices, table, rgba, pixels);
#endif
    for (uint32_t x = 0; x < pixels; ++x, rgba += kRgba) memcpy(rgba, table[indices[x]], kRgba);
}

} // namespace tgahost

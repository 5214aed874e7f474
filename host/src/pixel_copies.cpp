// SPDX-License-Identifier: MIT
#include "pixel_copies.h"

#include "tga_format.h"

#include <cstring>

#if defined(__x86_64__)
#include <tmmintrin.h>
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
    for (uint32_t x = 0; x < pixels; ++x, in += kRgba, out += kRgba) {
        out[0] = in[2];
        out[1] = in[1];
        out[2] = in[0];
        out[3] = opaque ? kOpaque : in[3];
    }
}

#if defined(__x86_64__)
// Four pixels a shuffle, sixteen a step; the output's alpha bytes OR-ed
// with `fill` (all ones: opaque). Streamed stores need an aligned output,
// which 4-byte pixels reach within 3 pixels when the output is 4-byte
// aligned, as images are; otherwise the stores stay unaligned.
template <bool Streamed>
__attribute__((target("ssse3"))) void SwapRedBlueAlphaShuffled(const uint8_t *in, uint8_t *out,
                                                              uint32_t pixels, bool opaque) {
    uint32_t head = 0;
    if (Streamed && (reinterpret_cast<uintptr_t>(out) & (kRgba - 1)) == 0)
        while (head < pixels && (reinterpret_cast<uintptr_t>(out + head * kRgba) & 15) != 0) ++head;
    SwapRedBlueAlphaBytes(in, out, head, opaque);
    in += head * kRgba;
    out += head * kRgba;
    pixels -= head;
    const bool aligned = Streamed && (reinterpret_cast<uintptr_t>(out) & 15) == 0;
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

constexpr uintptr_t kVector = 16;

uint32_t BytesToAlign(const uint8_t *p) {
    return static_cast<uint32_t>((kVector - (reinterpret_cast<uintptr_t>(p) & (kVector - 1))) & (kVector - 1));
}

// Sixteen pixels a step, three aligned streaming stores of 48 bytes; each
// output vector gathers its bytes from the input vectors it overlaps.
__attribute__((target("ssse3"))) void SwapRedBlueStreamed(const uint8_t *in, uint8_t *out,
                                                         uint32_t pixels) {
    // Pixels up to a 16-byte boundary of the output (one exists within 16
    // pixels, as 3 and 16 share no factor).
    uint32_t head = 0;
    while (head < pixels && BytesToAlign(out + head * kRgb) != 0) ++head;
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

} // namespace

void SwapRedBlue(const uint8_t *bgr, uint8_t *rgb, uint32_t pixels, [[maybe_unused]] bool streaming) {
#if defined(__x86_64__)
    if (__builtin_cpu_supports("ssse3")) {
        if (streaming) SwapRedBlueStreamed(bgr, rgb, pixels);
        else SwapRedBlueShuffled(bgr, rgb, pixels);
        return;
    }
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
#endif
    SwapRedBlueAlphaBytes(bgra, rgba, pixels, opaque);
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
    for (uint32_t x = 0; x < pixels; ++x, rgba += kRgba) memcpy(rgba, table[indices[x]], kRgba);
}

} // namespace tgahost

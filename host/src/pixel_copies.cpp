#include "pixel_copies.h"

#include <cstring>

#if defined(__x86_64__)
#include <tmmintrin.h>
#endif

namespace tgahost {

namespace {

constexpr uint32_t kRgb = 3;

void SwapRedBlueBytes(const uint8_t *in, uint8_t *out, uint32_t pixels) {
    for (uint32_t x = 0; x < pixels; ++x, in += kRgb, out += kRgb) {
        out[0] = in[2];
        out[1] = in[1];
        out[2] = in[0];
    }
}

#if defined(__x86_64__)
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
#endif

} // namespace

void SwapRedBlue(const uint8_t *bgr, uint8_t *rgb, uint32_t pixels) {
#if defined(__x86_64__)
    if (__builtin_cpu_supports("ssse3")) {
        SwapRedBlueShuffled(bgr, rgb, pixels);
        return;
    }
#endif
    SwapRedBlueBytes(bgr, rgb, pixels);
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

} // namespace tgahost

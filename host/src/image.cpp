#include "tgahost/image.h"

#include <sys/mman.h>

#include <cstdlib>

namespace tgahost {

namespace {
constexpr size_t kHugePage = size_t{2} << 20;
} // namespace

void FreePixels::operator()(uint8_t *p) const { std::free(p); }

PixelBuffer AllocatePixels(size_t bytes) {
    if (bytes < 2 * kHugePage) return PixelBuffer(static_cast<uint8_t *>(std::malloc(bytes ? bytes : 1)));
    void *p = nullptr;
    if (posix_memalign(&p, kHugePage, bytes) != 0) return PixelBuffer();
    // Advice only: where huge pages are off, the buffer works the same.
    (void)madvise(p, bytes, MADV_HUGEPAGE);
    return PixelBuffer(static_cast<uint8_t *>(p));
}

bool Image::Reshape(uint32_t width, uint32_t height, uint32_t channels) {
    // 65535 x 65535 x 3 fits easily in 64 bits.
    const size_t need = size_t{width} * height * channels;
    if (need > capacity_) {
        storage_ = AllocatePixels(need);
        capacity_ = storage_ ? need : 0;
        if (!storage_) {
            width_ = height_ = channels_ = 0;
            return false;
        }
    }
    width_ = width;
    height_ = height;
    channels_ = channels;
    return true;
}

} // namespace tgahost

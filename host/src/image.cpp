// SPDX-License-Identifier: MIT
#include "tgahost/image.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>

namespace tgahost {

namespace {
constexpr size_t kHugePage = size_t{2} << 20;
} // namespace

void FreePixels::operator()(uint8_t *p) const { std::free(p); }

PixelBuffer AllocatePixels(size_t bytes) {
    auto *p = static_cast<uint8_t *>(std::malloc(bytes ? bytes : 1));
    if (p && bytes >= 2 * kHugePage) {
        // Advice only, on the whole pages inside the block: memory the heap
        // hands back warm stays as it is, fresh pages come 2 MiB at a time.
        const auto at = reinterpret_cast<uintptr_t>(p);
        const uintptr_t page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
        const uintptr_t begin = (at + page - 1) & ~(page - 1);
        const uintptr_t end = (at + bytes) & ~(page - 1);
        (void)madvise(reinterpret_cast<void *>(begin), end - begin, MADV_HUGEPAGE);
    }
    return PixelBuffer(p);
}

bool Image::Reshape(uint32_t width, uint32_t height, uint32_t channels) {
    // 65535 x 65535 x 4 fits easily in 64 bits, but not in a 32-bit size_t.
    const uint64_t need = uint64_t{width} * height * channels;
    if (need > capacity_) {
        const bool fits = static_cast<size_t>(need) == need;
        storage_ = fits ? AllocatePixels(static_cast<size_t>(need)) : PixelBuffer();
        capacity_ = storage_ ? static_cast<size_t>(need) : 0;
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

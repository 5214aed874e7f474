#include "tgahost/image.h"

#include <new>

namespace tgahost {

bool Image::Reshape(uint32_t width, uint32_t height, uint32_t channels) {
    // 65535 x 65535 x 3 fits easily in 64 bits.
    const size_t need = size_t{width} * height * channels;
    if (need > capacity_) {
        storage_.reset(new (std::nothrow) uint8_t[need]);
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

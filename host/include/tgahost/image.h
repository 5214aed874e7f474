// SPDX-License-Identifier: MIT
// A decoded picture: 8-bit gray, gray + alpha, RGB or RGBA, top row first,
// rows packed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace tgahost {

constexpr uint32_t kRgbChannels = 3;
constexpr uint32_t kGrayChannels = 1;
constexpr uint32_t kRgbaChannels = 4;      // red, green, blue, alpha
constexpr uint32_t kGrayAlphaChannels = 2; // gray, alpha

constexpr bool ChannelsHaveAlpha(uint32_t channels) {
    return channels == kRgbaChannels || channels == kGrayAlphaChannels;
}

struct FreePixels {
    void operator()(uint8_t *p) const;
};
using PixelBuffer = std::unique_ptr<uint8_t[], FreePixels>;

// Uninitialised bytes for pixels; empty when out of memory. Large buffers
// ask for huge pages: a whole picture otherwise costs a page fault every
// 4 KiB, more than decoding it.
PixelBuffer AllocatePixels(size_t bytes);

class Image {
public:
    uint32_t width() const { return width_; }
    uint32_t height() const { return height_; }
    uint32_t channels() const { return channels_; } // 1 gray, 2 gray + alpha, 3 RGB, 4 RGBA
    size_t stride() const { return size_t{width_} * channels_; }
    size_t bytes() const { return stride() * height_; }
    uint8_t *pixels() { return storage_.get(); }
    const uint8_t *pixels() const { return storage_.get(); }
    uint8_t *row(uint32_t y) { return storage_.get() + y * stride(); }
    const uint8_t *row(uint32_t y) const { return storage_.get() + y * stride(); }
    size_t capacity() const { return capacity_; }

    // Sets the shape; keeps the storage when it is large enough, so that a
    // caller decoding many images of one size allocates once. The pixels
    // are not cleared. False: no memory.
    bool Reshape(uint32_t width, uint32_t height, uint32_t channels);

private:
    uint32_t width_ = 0, height_ = 0, channels_ = 0;
    PixelBuffer storage_;
    size_t capacity_ = 0;
};

} // namespace tgahost

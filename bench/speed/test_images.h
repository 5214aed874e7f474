// SPDX-License-Identifier: MIT
// The benchmark's images, generated in memory, the same bytes on every run.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tgaspeed {

// What most of the work is for a decoder that delivers host pixels.
enum class Work { Copy, PerPixel };

struct TestImage {
    std::string name;        // e.g. "rgb24_raw_bottom"
    Work work;
    std::vector<uint8_t> file; // a whole .tga
};

constexpr uint32_t kBenchSide = 4096;

// The images, each side x side pixels.
std::vector<TestImage> MakeTestImages(uint32_t side = kBenchSide);
std::vector<std::string> TestImageNames();
// One of them by name; false when there is none of that name.
bool MakeTestImage(const std::string &name, uint32_t side, TestImage *out);

} // namespace tgaspeed

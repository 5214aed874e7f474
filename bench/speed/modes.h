// SPDX-License-Identifier: MIT
// The benchmark's modes, one file each.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "test_images.h"

namespace tgaspeed {

// Timed runs under Google Benchmark; prints the table of MB/s and ratios.
int TimedMode(int argc, char **argv);
// Each case once per image under callgrind; prints instructions per output byte.
int InstructionsMode(const char *self, uint32_t side);
// Each decoder once per image in a fresh process; prints peak resident memory.
int PeakMode(uint32_t side);

// What InstructionsMode runs under valgrind: image, case, side.
constexpr const char *kMeasureOnceFlag = "--measure-once";
int MeasureOnce(int argc, char **argv);

// The cases as they are named on the command line and in the tables.
// FilterRgba: the filter with alpha kept, timed on the images with alpha.
enum class Case { FilterRows, FilterImage, Stb, Copy, Floor, FilterRgba };
const char *CaseName(Case c);

// Bytes of the image as the host holds it: width x height x channels.
size_t HostImageBytes(const TestImage &image);
uint64_t ImagePixels(const TestImage &image);
// The file's alpha means something: 32-bit pixels with alpha bits.
bool ImageHasAlpha(const TestImage &image);
uint32_t ImageRows(const TestImage &image);

} // namespace tgaspeed

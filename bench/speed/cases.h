// SPDX-License-Identifier: MIT
// The three ways each image is decoded side by side: the filter through
// tgahost into a whole image, stb_image, and a plain copy of the output.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "tgahost/decode.h"

namespace tgaspeed {

// The filter through the host library, into an Image kept between runs;
// alpha dropped (RGB, as before alpha) or kept (RGBA for files with alpha).
class FilterCase {
public:
    explicit FilterCase(const tgahost::Filter &filter, tgahost::AlphaChoice alpha = tgahost::AlphaChoice::Drop)
        : decoder_(filter) {
        options_.alpha = alpha;
    }
    // Decodes once; false (with a message) when anything fails.
    bool Run(const std::vector<uint8_t> &file, std::string *error);
    const tgahost::Image &image() const { return image_; }

private:
    tgahost::Decoder decoder_;
    tgahost::DecodeOptions options_;
    tgahost::Image image_;
};

// The other build of --against: a filter library, timed through this
// build's tgahost, or a whole decoder made by whole_decoder.sh, that
// build's tgahost and filter together.
class AgainstCase {
public:
    bool Load(const std::string &path, std::string *error);
    bool whole() const { return decode_ != nullptr; }
    // Decodes once; gives the picture's bytes, 0 on failure.
    size_t Run(const std::vector<uint8_t> &file, tgahost::AlphaChoice alpha);

private:
    using DecodeFn = size_t (*)(const uint8_t *file, size_t size, int keepAlpha);
    DecodeFn decode_ = nullptr;
    std::unique_ptr<tgahost::Filter> filter_;
    std::unique_ptr<FilterCase> drop_, keep_;
};

// The filter's rows, one line buffer at a time, handed to no one: what a
// streaming host pays beside its own use of the rows.
bool DecodeRows(const tgahost::Filter &filter, const std::vector<uint8_t> &file);

// stbi_load_from_memory in the image's own channel count; its buffer goes
// back to a warm heap at once. Gives the bytes it produced, 0 on failure.
size_t StbDecode(const std::vector<uint8_t> &file);

// The floor: the output bytes copied once, into a buffer kept between runs.
class CopyCase {
public:
    explicit CopyCase(size_t bytes) : from_(bytes, 1), to_(bytes) {}
    void Run();
    size_t bytes() const { return from_.size(); }

private:
    std::vector<uint8_t> from_, to_;
};

// The host's own copies alone, interleaved as in a decode that decodes
// nothing: the file read block by block (by tgahost's MemoryFile) into a
// buffer of the filter's block size, and each row copied from a line buffer
// into a whole image. No filter behind this interface can beat it.
class FloorCase {
public:
    FloorCase(size_t outBytes, uint32_t rows)
        : rows_(rows), block_(kBlockBytes + kPhases), line_((rows ? outBytes / rows : 0) + kPhases, 1),
          to_(outBytes) {}
    void Run(const std::vector<uint8_t> &file);

private:
    static constexpr size_t kBlockBytes = 4096;
    // glibc's copies slow down several times when the destination lies 1 to
    // 31 bytes past the source modulo the page, which the heap's layout
    // decided from run to run: each destination here shares its source's
    // offset within 64 bytes, so the floor is the copies at their best.
    static constexpr size_t kPhases = 64;
    uint32_t rows_;
    std::vector<uint8_t> block_, line_, to_;
};

// Freed memory stays mapped and in the heap: nobody pays for fresh pages.
void KeepHeapWarm();

// The filter beside this program's build tree.
std::unique_ptr<tgahost::Filter> LoadFilter(std::string *error);

} // namespace tgaspeed

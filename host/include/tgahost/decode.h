// Whole images, streamed rows and image descriptions, through the filter.
#pragma once

#include <cstdint>
#include <memory>

#include "tgahost/filter.h"
#include "tgahost/host_file.h"
#include "tgahost/image.h"
#include "tgahost/status.h"
#include "tgahost/stream.h"

namespace tgahost {

constexpr uint64_t kDefaultMaxPixels = uint64_t{1} << 28;

class RowConverter;

// Decodes whole images; keeps its palette table between calls so that
// decoding many files costs no allocation beyond the filter's own.
class Decoder {
public:
    explicit Decoder(const Filter &filter);
    ~Decoder();

    // The whole picture into `out`, top row first; out's storage is reused
    // when large enough.
    Status Decode(File &file, Image &out, Warnings *warnings = nullptr,
                  uint64_t maxPixels = kDefaultMaxPixels);

private:
    const Filter &filter_;
    std::unique_ptr<RowConverter> converter_;
    std::vector<PaletteEntry> palette_;
};

// Takes rows top row first, one at a time.
class RowSink {
public:
    virtual ~RowSink() = default;
    virtual Status Begin(uint32_t width, uint32_t height, uint32_t channels) = 0;
    virtual Status Row(const uint8_t *row) = 0;
    virtual Status End() = 0;
};

constexpr uint32_t kAllRows = UINT32_MAX;
constexpr size_t kDefaultBandBytes = size_t{4} << 20;

struct StreamOptions {
    uint64_t maxPixels = kDefaultMaxPixels;
    uint32_t firstRow = 0;     // rows [firstRow, endRow), top row 0
    uint32_t endRow = kAllRows; // past the last row: ends at it (tools may call that a mistake)
    size_t bandBytes = kDefaultBandBytes; // bottom-first images: band size
};

// Rows to `sink` top row first, in memory bounded by one band: a top-first
// image row by row; a bottom-first one by marking bands on a first pass and
// decoding them again in reverse order.
Status StreamRows(const Filter &filter, File &file, RowSink &sink,
                  const StreamOptions &options = {}, Warnings *warnings = nullptr);

// The header, the filter's answers and the palette size; no rows.
struct Description {
    ImageInfo info;
    size_t paletteSize = 0;
};
Status Describe(const Filter &filter, File &file, Description *out);

} // namespace tgahost

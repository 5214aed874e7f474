// SPDX-License-Identifier: MIT
// Whole images, streamed rows and image descriptions, through the filter.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "tgahost/filter.h"
#include "tgahost/host_file.h"
#include "tgahost/image.h"
#include "tgahost/status.h"
#include "tgahost/stream.h"

namespace tgahost {

constexpr uint64_t kDefaultMaxPixels = uint64_t{1} << 28;

class RowConverter;

// Where a whole decode puts its rows, for a host that keeps the picture in
// memory of its own: each row's place is asked for in file order (a
// bottom-first file's bottom row first), filled, then Filled is told.
class RowPlaces {
public:
    virtual ~RowPlaces() = default;
    // The shape, once the file is open (channels as DecodeOptions says).
    virtual Status Begin(uint32_t width, uint32_t height, uint32_t channels) = 0;
    // Room for row y (counted from the top): width x channels bytes. The
    // same room may serve every row; Filled must leave its bytes as they are.
    virtual uint8_t *Place(uint32_t y) = 0;
    virtual void Filled(uint32_t /*y*/) {}
};

// Channels of the output, for every decode below (Image, RowSink, PushListener):
//   Drop, or a file without an alpha channel: 3 RGB (true colour and
//   colour-mapped), 1 gray (grayscale, and colour-mapped types without a
//   map: the indices), exactly as before alpha was delivered.
//   Keep and a file with an alpha channel: 4 RGBA (true colour and
//   colour-mapped), 2 gray + alpha (16-bit gray).
// Alpha is as stored (premultiplied colour kept as it is); 255 where the
// rules say opaque. Bad colour-map indices are black, alpha 255.
//   indices, and a file IndexRowsFor accepts: 1 channel, each pixel's
//   colour-map index as the file stores it (rows of right-to-left files
//   mirrored, top row first as ever), and the palette apart
//   (RowSink::Palette, PushListener::Palette, Decoder::palette()) with its
//   alpha as above; alpha changes only the palette then. An index that
//   names no colour (past the palette, or an entry without one) is what
//   the other modes show black with alpha 255, and counts in
//   Warnings::badIndices. Other files come as without.
//   wideIndices, with indices: 15- and 16-bit indices as well, two bytes a
//   pixel, low byte first (channels 2 then: one index of two bytes).
struct DecodeOptions {
    AlphaChoice alpha = AlphaChoice::Drop;
    uint64_t maxPixels = kDefaultMaxPixels;
    bool indices = false;
    bool wideIndices = false;
};

// Indices into a colour map: image types 1 and 9 at 8 bits a pixel with a
// colour map, and with `wide` at 15 and 16 bits too. The files whose rows
// `indices` gives as indices.
bool IndexRowsFor(const TgaHeader &header, bool wide = false);

// Decodes whole images; keeps its palette table between calls so that
// decoding many files costs no allocation beyond the filter's own.
class Decoder {
public:
    explicit Decoder(const Filter &filter);
    ~Decoder();

    // The whole picture into `out`, top row first; out's storage is reused
    // when large enough. Colour alone (alpha dropped).
    Status Decode(File &file, Image &out, Warnings *warnings = nullptr,
                  uint64_t maxPixels = kDefaultMaxPixels);
    // The same, with the choices of `options` (alpha kept or dropped).
    Status Decode(File &file, Image &out, const DecodeOptions &options,
                  Warnings *warnings = nullptr);
    // The same rows, each into the place `places` gives it.
    Status Decode(File &file, RowPlaces &places, const DecodeOptions &options, Warnings *warnings = nullptr);
    // The last decode's description: its alpha decision among it.
    const ImageInfo &info() const { return info_; }
    // The palette the last decode's index rows name; empty when it gave none.
    const std::vector<RgbaEntry> &palette() const { return indexPalette_; }
    // The last decode gave index rows (a palette of no entries among them).
    bool indexRows() const { return indexRows_; }

private:
    // streamingFrom: pictures of this many bytes or more are written past the caches.
    Status DecodeRows(File &file, RowPlaces &places, const DecodeOptions &options, Warnings *warnings,
                      size_t streamingFrom);

    const Filter &filter_;
    ImageInfo info_;
    std::vector<RgbaEntry> indexPalette_;
    bool indexRows_ = false;
    std::unique_ptr<RowConverter> converter_;
    std::vector<PaletteEntry> palette_;
};

// Takes rows top row first, one at a time.
class RowSink {
public:
    virtual ~RowSink() = default;
    // Before Begin: the file's description (info.alpha: its alpha decision).
    virtual Status Opened(const ImageInfo &) { return Status::Ok(); }
    // With indices, for a file whose rows are indices: after Opened, before
    // Begin, the palette they name.
    virtual Status Palette(const std::vector<RgbaEntry> &) { return Status::Ok(); }
    virtual Status Begin(uint32_t width, uint32_t height, uint32_t channels) = 0;
    virtual Status Row(const uint8_t *row) = 0;
    // `count` rows, each `row` (past the end of the data: Stream::Read). By
    // default, Row for each.
    virtual Status Rows(const uint8_t *row, uint32_t count) {
        for (uint32_t i = 0; i < count; ++i)
            if (Status st = Row(row); !st.ok()) return st;
        return Status::Ok();
    }
    virtual Status End() = 0;
};

constexpr uint32_t kAllRows = UINT32_MAX;
constexpr size_t kDefaultBandBytes = size_t{4} << 20;

struct StreamOptions {
    uint64_t maxPixels = kDefaultMaxPixels;
    uint32_t firstRow = 0;     // rows [firstRow, endRow), top row 0
    uint32_t endRow = kAllRows; // past the last row: ends at it (tools may call that a mistake)
    size_t bandBytes = kDefaultBandBytes; // bottom-first images: band size
    AlphaChoice alpha = AlphaChoice::Drop; // channels as DecodeOptions says
    bool indices = false;                  // as DecodeOptions says
    bool wideIndices = false;              // as DecodeOptions says
    // With indices: index rows only where the file's answer is alpha (a
    // palette with transparency), colour rows for the rest.
    bool indicesOnlyWithAlpha = false;
};

// Rows to `sink` top row first, in memory bounded by one band: a top-first
// image row by row; a bottom-first one by marking bands on a first pass and
// decoding them again in reverse order.
Status StreamRows(const Filter &filter, File &file, RowSink &sink,
                  const StreamOptions &options = {}, Warnings *warnings = nullptr);

// The header, the filter's answers, the alpha decision and the palette;
// no rows.
struct Description {
    ImageInfo info;
    size_t paletteSize = 0;
    std::vector<RgbaEntry> palette; // each entry with alpha by the rules
};
Status Describe(const Filter &filter, File &file, Description *out);

} // namespace tgahost

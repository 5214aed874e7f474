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

// The one pixel limit of every host: 2^28 pixels (16384 x 16384), 1 GiB as
// RGBA. Every host can hold such a picture everywhere it runs: a Qt 5
// QImage (2 GiB at most), a 32-bit process, WebAssembly's 4 GiB; 2^30
// could not be (4 GiB as RGBA). A bad header can ask for 65535 x 65535.
constexpr uint64_t kDefaultMaxPixels = uint64_t{1} << 28;

// The decode-cost rule: a picture of more than kLargePictureBytes is made
// only from a file that holds at least 1/kLeastDataShare of the fewest
// bytes its pixel data can take. Past the end of the data every row is
// filler, and a tiny file claiming a huge picture would cost the picture
// and nothing of its own; a small picture of it (a scaled read) is cheap.
constexpr uint64_t kLargePictureBytes = uint64_t{256} << 20;
constexpr uint64_t kLeastDataShare = 64;

// Whether tgahost decodes a file that begins with these bytes (at least the
// header's 18 for a yes), from them alone: Ok, or the failure a decode
// would give (a header cut short, another format's magic, a type the
// filter does not read, no pixels, a depth not shown). For hosts that must
// say "not mine" before they read. out: the header, when there is one.
Status HeaderDecodable(const uint8_t *head, size_t size, TgaHeader *out = nullptr);

// The pixel limit on the header alone (a host that reads a pipe asks
// before it takes the rest): Ok, or TooManyPixels as a decode gives it.
Status CheckPixelLimit(const TgaHeader &header, uint64_t maxPixels);

// The channel counts a host takes, as a set: rows come in the first of
// the file's own layout's widenings that the set holds (gray: gray, RGB,
// gray + alpha, RGBA; gray + alpha: itself, RGBA; RGB: itself, RGBA).
// Widened gray repeats its level; added alpha is 255. RGBA is always in.
// Index rows are one channel whatever the set.
enum Layouts : uint32_t {
    kGrayLayout = 1u << 0,
    kGrayAlphaLayout = 1u << 1,
    kRgbLayout = 1u << 2,
    kRgbaLayout = 1u << 3,
    kAnyLayout = kGrayLayout | kGrayAlphaLayout | kRgbLayout | kRgbaLayout,
    kColourLayouts = kRgbLayout | kRgbaLayout, // gray widened to RGB and RGBA
};
// The channels the rows come in, for rows of `channels` and the set.
uint32_t ChannelsFor(uint32_t channels, uint32_t layouts);
// Pixels of `channels` widened to `to` channels as the set's rules say
// (to from ChannelsFor; in and out apart).
void WidenPixels(const uint8_t *in, uint32_t channels, uint8_t *out, uint32_t to, size_t pixels);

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
    uint32_t layouts = kAnyLayout;
    // The pixels of the picture the host makes of the rows, where that is
    // not the file's (a scaled read): what the cost rule counts. 0: the file's.
    uint64_t picturePixels = 0;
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
    uint32_t layouts = kAnyLayout;         // as DecodeOptions says
    uint64_t picturePixels = 0;            // as DecodeOptions says
};

// Rows to `sink` top row first, in memory bounded by one band: a top-first
// image row by row; a bottom-first one by marking bands on a first pass and
// decoding them again in reverse order.
Status StreamRows(const Filter &filter, File &file, RowSink &sink,
                  const StreamOptions &options = {}, Warnings *warnings = nullptr);

// Where the pixel data lies and how much of it the file holds.
struct PixelData {
    uint64_t offset = 0;  // where it begins
    uint64_t present = 0; // of its bytes, those in the file
    // The bytes its rows take: stored raw, every pixel's; run-length, as
    // the filter reads them (bytes of 255 past the end, each run of them
    // the shortest packet there is).
    uint64_t needed = 0;
    uint32_t rowsFromFile = 0; // rows, in file order, whose bytes all lie in the file
    bool cutShort() const { return present < needed; }
};

// The header, the filter's answers, the alpha decision and the palette;
// no rows.
struct Description {
    ImageInfo info;
    size_t paletteSize = 0;
    std::vector<RgbaEntry> palette; // each entry with alpha by the rules
    bool measured = false;          // pixelData is known (DescribeMeasured)
    PixelData pixelData;
};
Status Describe(const Filter &filter, File &file, Description *out);
// The same, and where the pixel data ends: arithmetic for raw types; a
// pass over the rows for run-length ones (past the end, rows that are all
// alike cost one).
Status DescribeMeasured(const Filter &filter, File &file, Description *out);

} // namespace tgahost

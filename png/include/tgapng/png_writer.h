// SPDX-License-Identifier: MIT
// Rows to a PNG file, the picture compressed in bands on several threads
// into one zlib stream, as pigz does: each band is an independent run of
// deflate blocks primed with the 32 KiB before it and closed by a sync
// flush (the last one by the final block); the Adler-32 checks of the bands
// are combined. Memory: the bands in flight, two more than the threads.
//
// 8 bits a sample: gray, gray and alpha, RGB, RGBA, or indices into a
// palette of up to 256 RGBA entries.
#pragma once

#include <condition_variable>
#include <cstdio>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tgahost/decode.h"
#include "tgapng/row_filters.h"

namespace tgapng {

struct PngSettings {
    // The default, from png_levels on a photo-like 4096 x 4096 picture:
    // level 4 with adaptive filters came out smaller than level 3 and as
    // fast, within 1.07 of Pillow's size at a quarter of its time on one
    // core; levels 6 and 9 gain 2% and 3% for 2.7 and 6 times the time.
    int level = 4;                         // zlib level, 0 to 9
    PngFilter filter = PngFilter::Adaptive; // indexed rows: Adaptive means None, as libpng does
    bool filteredStrategy = false;         // zlib's Z_FILTERED (levels 4 and up)
    unsigned threads = 1;                  // compressing threads; 1: all on the caller's
    size_t bandBytes = size_t{512} << 10;  // rows of about this many bytes a band
};

// What a picture says about itself, in PNG's own chunks: text under a
// keyword (tEXt where it is ASCII, iTXt in UTF-8 otherwise), the pixel
// aspect as pHYs of no unit, gamma as gAMA.
struct PngText {
    std::string keyword; // 1 to 79 printable Latin-1 bytes, no leading, trailing or double space
    std::string text;    // no NUL
};
struct PngMetadata {
    std::vector<PngText> texts;
    uint32_t pixelsPerUnitX = 0, pixelsPerUnitY = 0; // both above 0: a pHYs chunk
    uint32_t gamma = 0;                              // gAMA: 100000 / the file's gamma; 0 none

    bool empty() const { return texts.empty() && pixelsPerUnitX == 0 && gamma == 0; }
};

struct PaletteEntry {
    uint8_t r = 0, g = 0, b = 0, a = 255;
};

constexpr size_t kMostPaletteEntries = 256;
constexpr uint32_t kMostChannels = 4;

class PngWriter : public tgahost::RowSink {
public:
    PngWriter(FILE *out, const PngSettings &settings);
    ~PngWriter() override;

    // Before Begin: chunks to write ahead of the pixels. A keyword or text
    // that PNG cannot hold makes Begin fail.
    void setMetadata(PngMetadata metadata) { metadata_ = std::move(metadata); }

    // channels: 1 gray, 2 gray and alpha, 3 RGB, 4 RGBA.
    tgahost::Status Begin(uint32_t width, uint32_t height, uint32_t channels) override;
    // A byte a pixel, each an index into `palette` (1 to 256 entries). The
    // alphas go into a tRNS chunk, up to the last one below 255; none when
    // every entry is opaque.
    tgahost::Status BeginIndexed(uint32_t width, uint32_t height, const std::vector<PaletteEntry> &palette);
    // Exactly `height` rows, top row first. After a failure the writer
    // refuses everything.
    tgahost::Status Row(const uint8_t *row) override;
    tgahost::Status End() override;

    // The errno of the write that failed; 0 for other failures.
    int osError() const { return osError_; }

    struct Band; // rows, the rows before them, and what they became

private:
    tgahost::Status Start(uint32_t width, uint32_t height, uint32_t channels, uint8_t colourType,
                          const std::vector<PaletteEntry> &palette);
    tgahost::Status AddRow(const uint8_t *row);
    tgahost::Status Finish();
    tgahost::Status Note(tgahost::Status st); // a failure stops the writer
    tgahost::Status WritePalette(const std::vector<PaletteEntry> &palette);
    tgahost::Status WriteGamma();
    tgahost::Status WriteMetadata(); // pHYs and the texts
    tgahost::Status Submit(bool last);
    tgahost::Status WriteOldest();
    tgahost::Status WriteChunk(const char type[4], const uint8_t *head, size_t headBytes,
                               const uint8_t *data, size_t bytes, const uint8_t *tail,
                               size_t tailBytes);
    tgahost::Status WriteFailed();
    void Work();
    void Stop();

    FILE *out_;
    PngSettings settings_;
    PngMetadata metadata_;
    size_t rowBytes_ = 0;
    unsigned bpp_ = 0;
    uint32_t height_ = 0, bandRows_ = 0, contextRows_ = 0;
    uint64_t rowsSeen_ = 0;
    uint32_t adler_ = 1; // of all the filtered bytes so far
    bool firstIdat_ = true, started_ = false, broken_ = false;
    size_t paletteEntries_ = 0; // indexed rows: indices must stay below it
    int osError_ = 0;

    std::unique_ptr<Band> filling_;
    std::deque<std::unique_ptr<Band>> inFlight_; // in file order
    std::vector<std::unique_ptr<Band>> spare_;
    size_t maxInFlight_ = 1;

    std::mutex mutex_;
    std::condition_variable wake_, done_;
    std::deque<Band *> queue_;
    std::vector<std::thread> workers_;
    bool stopping_ = false;
};

} // namespace tgapng

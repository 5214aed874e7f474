// Rows to a PNG file, the picture compressed in bands on several threads
// into one zlib stream, as pigz does: each band is an independent run of
// deflate blocks primed with the 32 KiB before it and closed by a sync
// flush (the last one by the final block); the Adler-32 checks of the bands
// are combined. Memory: the bands in flight, two more than the threads.
#pragma once

#include <condition_variable>
#include <cstdio>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "png_filters.h"
#include "tgahost/decode.h"

namespace tgaview {

struct PngSettings {
    // The default, from png_levels on a photo-like 4096 x 4096 picture:
    // level 4 with adaptive filters came out smaller than level 3 and as
    // fast, within 1.07 of Pillow's size at a quarter of its time on one
    // core; levels 6 and 9 gain 2% and 3% for 2.7 and 6 times the time.
    int level = 4;                         // zlib level, 0 to 9
    PngFilter filter = PngFilter::Adaptive;
    bool filteredStrategy = false;         // zlib's Z_FILTERED (levels 4 and up)
    unsigned threads = 1;                  // compressing threads; 1: all on the caller's
    size_t bandBytes = size_t{512} << 10;  // rows of about this many bytes a band
};

class BandedPngSink : public tgahost::RowSink {
public:
    BandedPngSink(FILE *out, const PngSettings &settings);
    ~BandedPngSink() override;
    tgahost::Status Begin(uint32_t width, uint32_t height, uint32_t channels) override;
    tgahost::Status Row(const uint8_t *row) override;
    tgahost::Status End() override;

    struct Band; // rows, the rows before them, and what they became

private:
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
    size_t rowBytes_ = 0;
    unsigned bpp_ = 0;
    uint32_t bandRows_ = 0, contextRows_ = 0;
    uint64_t rowsSeen_ = 0;
    uint32_t adler_ = 1; // of all the filtered bytes so far
    bool firstIdat_ = true;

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

} // namespace tgaview

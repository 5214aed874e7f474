// SPDX-License-Identifier: MIT
// Turns the filter's rows into gray, gray + alpha, RGB or RGBA, the right
// way round: blue and red swapped, indices through the palette, 16-bit
// gray's first byte (and its alpha byte), and rows of right-to-left files
// mirrored; or, asked for, indices as they stand (mirrored too).
#pragma once

#include <cstdint>
#include <vector>

#include "tgahost/decode.h"
#include "tgahost/image.h"
#include "tgahost/status.h"
#include "tgahost/stream.h"

namespace tgahost {

class RowConverter {
public:
    // Picks the conversion for this opened stream; keeps the table storage
    // of earlier calls. alphaChannel: the output has an alpha channel, the
    // file's alpha where its answer is stored alpha, else 255. indices: a
    // file IndexRowsFor accepts gives its indices, 1 channel (alphaChannel
    // then has no effect); wideIndices: 15- and 16-bit ones too, 2 bytes.
    // layouts: the channel counts the host takes (Layouts, decode.h): gray
    // widened, alpha added where it asks.
    Status Setup(const Stream &stream, bool alphaChannel, bool indices = false, uint32_t layouts = kAnyLayout,
                 bool wideIndices = false);
    uint32_t channels() const { return outChannels_; }
    bool indexRows() const { return mode_ == Mode::IndexRaw8 || mode_ == Mode::IndexRaw16; }
    // Rows go into an image far larger than the caches: write past them.
    void setStreaming(bool on) { streaming_ = on; }
    // line: one row as the filter delivers it; out: width x channels bytes.
    void Convert(const uint8_t *line, uint8_t *out);
    // The row last converted stands for `times` rows more (copies of it):
    // its bad indices count for them too.
    void Repeated(uint64_t times) { badIndices_ += lastRowBad_ * times; }
    uint64_t badIndices() const { return badIndices_; }

private:
    enum class Mode { Bgr, Bgra, Index8, Index16, Gray8, Gray16, IndexGray8, IndexGray16, IndexRaw8, IndexRaw16 };
    // One table entry per index value: the colour with its alpha.
    struct Entry {
        uint8_t r, g, b, a;
    };
    Status SetupOwn(const Stream &stream, bool alphaChannel, bool indices, bool wideIndices);
    void ConvertOwn(const uint8_t *line, uint8_t *out); // in the file's own layout, channels_
    template <bool Mirror> void ConvertRow(const uint8_t *line, uint8_t *out);
    void CountBad(const uint8_t *indices);

    Mode mode_ = Mode::Bgr;
    bool mirror_ = false;
    bool alpha_ = false;  // the output has an alpha channel
    bool stored_ = false; // whose values are the file's (else 255)
    uint32_t width_ = 0, channels_ = 0;
    uint32_t outChannels_ = 0;  // channels_, or gray widened to RGB (RGBA)
    std::vector<uint8_t> gray_; // a widened row before it is widened
    std::vector<Entry> table_;
    std::vector<uint8_t> bad_; // by index value: 1 where it names no colour
    bool streaming_ = false;
    bool allColors_ = false; // every index value names a colour: nothing to count
    uint64_t badIndices_ = 0;
    uint64_t lastRowBad_ = 0; // of the row last converted (0 where nothing is counted)
};

} // namespace tgahost

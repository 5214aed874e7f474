// Turns the filter's rows into RGB or gray, the right way round: blue,
// green, red swapped, indices through the palette, 16-bit gray's first byte,
// and rows of right-to-left files mirrored.
#pragma once

#include <cstdint>
#include <vector>

#include "tgahost/image.h"
#include "tgahost/status.h"
#include "tgahost/stream.h"

namespace tgahost {

class RowConverter {
public:
    // Picks the conversion for this image; keeps the table storage of
    // earlier calls.
    Status Setup(const ImageInfo &info, const std::vector<PaletteEntry> &palette);
    uint32_t channels() const { return channels_; }
    // Rows go into an image far larger than the caches: write past them.
    void setStreaming(bool on) { streaming_ = on; }
    // line: one row as the filter delivers it; out: width x channels bytes.
    void Convert(const uint8_t *line, uint8_t *out);
    uint64_t badIndices() const { return badIndices_; }

private:
    enum class Mode { Bgr, Index8, Index16, Gray8, Gray16, IndexGray8, IndexGray16 };
    // One table entry per index value: the colour, and 1 when the index
    // names no colour (out of range, or an entry of -1).
    struct Entry {
        uint8_t r, g, b, bad;
    };
    template <bool Mirror> void ConvertRow(const uint8_t *line, uint8_t *out);

    Mode mode_ = Mode::Bgr;
    bool mirror_ = false;
    uint32_t width_ = 0, channels_ = 0;
    std::vector<Entry> table_;
    bool streaming_ = false;
    bool allColors_ = false; // every index value names a colour: nothing to count
    uint64_t badIndices_ = 0;
};

} // namespace tgahost

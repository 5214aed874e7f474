// SPDX-License-Identifier: MIT
// Scaled and clipped reads, made while the rows stream: a small picture of
// a huge file holds one row of sums and the picture it makes, never the
// file's picture.
//
// The clip is in the file's pixels (top row 0) and may reach past them
// (pixels there are 0); the size applies to the clipped picture. A scaled
// picture is made of box averages: output pixel i of n covers source
// pixels [lo(i), hi(i)) with
//   lo(i) = floor(i * N / n),  hi(i) = max(lo(i) + 1, floor((i + 1) * N / n))
// for N source pixels (each source pixel in exactly one box when
// shrinking; the pixel under the output pixel's left edge when growing),
// each channel the mean of the box rounded half up. With alpha, the alpha
// is the mean and the colour the alpha-weighted mean (transparent pixels
// lend no colour; a box with no alpha at all is colour 0).
#pragma once

#include <cstdint>
#include <vector>

#include "tgahost/status.h"

namespace tgahost {

// How output pixels map to source pixels along one axis (above).
class BoxAxis {
public:
    BoxAxis(uint32_t source, uint32_t output);
    uint32_t lo(uint32_t i) const { return lo_[i]; }
    uint32_t hi(uint32_t i) const { return hi_[i]; }
    uint32_t span(uint32_t i) const { return hi_[i] - lo_[i]; }
    // The output pixels whose boxes hold source pixel s: [firstOut(s), endOut(s)).
    uint32_t firstOut(uint32_t s) const { return firstOut_[s]; }
    uint32_t endOut(uint32_t s) const { return endOut_[s]; }

private:
    std::vector<uint32_t> lo_, hi_, firstOut_, endOut_;
};

// A part of the picture and the size to make of it. Nothing set: the
// whole picture at its own size.
struct ScaledRead {
    int64_t left = 0, top = 0;
    uint32_t clipWidth = 0, clipHeight = 0; // 0 x 0: the whole picture
    uint32_t width = 0, height = 0;         // 0 x 0: the clip's size
    // width x height is a box to fit inside (FitInside), not the size.
    bool fit = false;
    bool asked() const { return clipWidth || clipHeight || width || height; }
    // Averages, not copies: the size differs from the clip's (once Resolved).
    bool scales() const { return width != clipWidth || height != clipHeight; }
};

// The request for a picture of width x height, every field set (fit
// resolved to the size it gives).
ScaledRead Resolved(const ScaledRead &request, uint32_t width, uint32_t height);

// The size inside maxWidth x maxHeight with the picture's aspect, as
// thumbnailers take it: never larger than the picture, each side at least 1.
ScaledRead FitInside(uint32_t width, uint32_t height, uint32_t maxWidth, uint32_t maxHeight);

// Takes the made rows, y counted from the top of the made picture.
class ScaledRowSink {
public:
    virtual ~ScaledRowSink() = default;
    virtual Status Row(uint32_t y, const uint8_t *row) = 0;
};

// Source rows in, made rows out, in the order the source rows come (top
// row first, or bottom row first: upward); made rows that no source row
// reaches come as 0 where their turn is (in a scaled answer where alpha
// means nothing, alpha 255).
class BoxScaler {
public:
    // Rows of width x channels bytes; 2 and 4 channels end in alpha.
    // alternative: with alpha, the other answer is made too and kept (the
    // made picture's size): what the rows give with alpha meaning nothing
    // (plain means, alpha 255) where alphaMeans, else with it weighting.
    Status Begin(uint32_t width, uint32_t height, uint32_t channels, const ScaledRead &request, bool upward,
                 bool alphaMeans = true, bool alternative = false);
    uint32_t width() const { return r_.width; }
    uint32_t height() const { return r_.height; }
    uint32_t channels() const { return channels_; }
    // No scaling: rows are copied, clipped.
    bool copies() const { return !scaled_; }

    // Source row y (top row 0).
    Status Row(uint32_t y, const uint8_t *row, ScaledRowSink &out);
    // Rows firstY to lastY, each `row`, in the order they come: one row's
    // work for each made row they reach, not one each.
    Status Rows(uint32_t firstY, uint32_t lastY, const uint8_t *row, ScaledRowSink &out);
    // No more rows: made rows still summing as they stand, the rest 0.
    Status End(ScaledRowSink &out);
    // After End, with alternative: the other answer's rows, in the same order.
    Status SendAlternative(ScaledRowSink &out);

private:
    void AddRow(const uint8_t *row, uint64_t times);
    void MakeRow(uint32_t outRow, uint8_t *line, uint8_t *other) const;
    Status Through(int64_t outRow, ScaledRowSink &out); // every made row up to it, in order
    Status SendGroup(ScaledRowSink &out);                // the summing rows
    Status CopyRow(uint32_t clipRow, const uint8_t *row, ScaledRowSink &out);
    Status Emit(uint32_t outRow, const uint8_t *line, ScaledRowSink &out);
    void ClearSums();
    void ZeroRow(uint8_t *line, bool opaque) const;

    uint32_t srcWidth_ = 0, srcHeight_ = 0, channels_ = 0;
    ScaledRead r_; // resolved
    bool scaled_ = false, upward_ = false, alphaMeans_ = true, alternative_ = false;
    std::vector<BoxAxis> axes_; // across, down (scaled only)
    uint32_t lanes_ = 0;
    std::vector<uint64_t> sums_;
    std::vector<uint8_t> line_, otherRows_;
    int64_t summing_ = -1, summingEnd_ = -1; // the made rows the sums are for: [summing_, summingEnd_)
    uint32_t rowsSummed_ = 0;
    int64_t next_ = 0; // the next made row to send
};

} // namespace tgahost

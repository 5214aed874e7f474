// Builds the QImage a read asks for from the rows tgahost delivers: the
// clip rectangle taken as rows and columns arrive, and a scaled size made
// by box averages (box_axis.h) as they arrive, so that a small picture of
// a huge file holds one row of sums, never the picture.
//
// As QImageReader defines them: the clip rectangle is in the file's
// pixels and may reach past them (those pixels are 0, as QImage::copy
// gives them); the scaled size applies to the clipped picture.
#pragma once

#include <QImage>
#include <QRect>
#include <QSize>

#include <memory>
#include <string>
#include <vector>

#include "box_axis.h"

namespace tgaqt {

struct ReadRequest {
    QRect clip;  // in the file's pixels; may reach past them
    QSize size;  // the picture made: clip.size() unless scaled
    bool scaled() const { return size != clip.size(); }
};

// Channels as tgahost delivers them: 1 gray, 2 gray + alpha, 3 RGB, 4 RGBA.
QImage::Format FormatForChannels(uint32_t channels);

class ImageAssembler {
public:
    ImageAssembler(const ReadRequest &request, QImage *target) : request_(request), target_(target) {}

    // The file's width and height, the channels of its rows, and whether
    // their alpha means anything (rows may have room for alpha that is 255
    // throughout): makes the target, ARGB32 only with alpha. Fails (why())
    // when it cannot be had or is refused by a limit.
    bool Begin(uint32_t width, uint32_t height, uint32_t channels, bool alpha, uint64_t maxPixels);
    // Row y of the file (top row 0), width x channels bytes. Rows of one
    // output row come one after the other, in either order.
    void Row(uint32_t y, const uint8_t *row);
    // Every row comes again (a later answer changed them): sums start over,
    // on a target made again when the answer whether alpha means anything
    // changed too.
    bool Restart(bool alpha);
    // No more rows: output rows still summing are written as they stand.
    void End();
    const std::string &why() const { return why_; }

private:
    void CopyRow(uint32_t y, const uint8_t *row);
    void AddRow(const uint8_t *row);
    void WriteSums(uint32_t outRow);
    void ClearSums();

    ReadRequest request_;
    QImage *target_;
    std::string why_;
    bool Make();

    uint32_t width_ = 0, height_ = 0;
    uint32_t stride_ = 0; // bytes a pixel in the rows delivered
    uint32_t kind_ = 0;   // what they mean: 1 gray, 2 gray + alpha, 3 RGB, 4 RGBA
    uint64_t maxPixels_ = 0;
    // Scaled reads: the boxes in the clip's coordinates, and the sums of the
    // output row being made (lanes per output pixel).
    std::unique_ptr<BoxAxis> across_, down_;
    std::vector<uint64_t> sums_;
    uint32_t lanes_ = 0;
    int64_t summing_ = -1;     // the output row the sums are for; -1: none
    uint32_t rowsSummed_ = 0;  // file rows in them
};

} // namespace tgaqt

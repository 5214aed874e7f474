// SPDX-License-Identifier: MIT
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
#include <QVector>

#include <memory>
#include <string>
#include <vector>

#include "box_axis.h"
#include "tgahost/stream.h"

namespace tgaqt {

struct ReadRequest {
    QRect clip;  // in the file's pixels; may reach past them
    QSize size;  // the picture made: clip.size() unless scaled
    // Rows of 1 channel are colour-map indices (tgahost's index rows): an
    // Indexed8 picture. Never with a scaled size (box averages are colours).
    bool indices = false;
    bool scaled() const { return size != clip.size(); }
};

class ImageAssembler {
public:
    ImageAssembler(const ReadRequest &request, QImage *target) : request_(request), target_(target) {}

    // The file's width and height, the channels of its rows, and whether
    // their alpha means anything (rows may have room for alpha that is 255
    // throughout), and whether the file is gray (its RGBA rows, gray and
    // alpha widened by tgahost, make Grayscale8 where the alpha means
    // nothing): makes the target, ARGB32 only with alpha. Fails (why())
    // when it cannot be had or is refused by a limit.
    bool Begin(uint32_t width, uint32_t height, uint32_t channels, bool alpha, bool gray, uint64_t maxPixels);
    // Index rows: the palette they name, before Begin or after (again when
    // its alpha changes). The colour table is the palette's first 256
    // entries, an entry without a colour opaque black, as tgahost shows it.
    void Palette(const std::vector<tgahost::RgbaEntry> &palette);
    // Some index may lie past the palette: the table grows to 256 entries,
    // the new ones opaque black (as tgahost shows such indices).
    void NameEveryIndex();
    // Row y of the file (top row 0), width x channels bytes. Rows of one
    // output row come one after the other, in either order.
    void Row(uint32_t y, const uint8_t *row);
    // Rows firstY to lastY (either way round, in the order they come), each
    // `row`: one row's work for each output row they reach, not one each.
    void Rows(uint32_t firstY, uint32_t lastY, const uint8_t *row);
    // Every row comes again (a later answer changed them): sums start over,
    // on a target made again when the answer whether alpha means anything
    // changed too.
    bool Restart(bool alpha);
    // No more rows: output rows still summing are written as they stand.
    void End();
    const std::string &why() const { return why_; }

private:
    void CopyRow(uint32_t y, const uint8_t *row);
    void AddRow(const uint8_t *row, uint64_t times = 1);
    void SumRows(uint32_t cy, uint32_t n, const uint8_t *row); // clip rows cy.., in one box
    void WriteSums(uint32_t outRow);
    void ClearSums();

    ReadRequest request_;
    QImage *target_;
    std::string why_;
    bool Make();

    QVector<QRgb> colors_; // index rows' colour table
    uint32_t width_ = 0, height_ = 0;
    uint32_t stride_ = 0; // bytes a pixel in the rows delivered
    uint32_t kind_ = 0;   // what they mean: 1 gray, 3 RGB, 4 RGBA, 5 indices
    bool gray_ = false;   // the file is gray
    uint32_t OpaqueKind() const { return gray_ ? 1 : 3; } // of RGBA rows whose alpha means nothing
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

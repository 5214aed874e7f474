// SPDX-License-Identifier: MIT
#include "decodes.h"

#include <cstring>
#include <string>

namespace tgapy {

namespace {

using tgahost::Status;

// ReadPicture has three ways through this file. A range of rows is streamed into BandRows, whole
// indices are decoded into place through IndexPlaces, and a whole picture in colour goes into the
// Image. The first two share MakeBand for their buffer and this refusal for files without a colour
// map.
Status NoIndices() {
    return tgahost::Fail(tgahost::Error::UnsupportedType, "no colour map: there are no indices to give");
}

// The result's buffer for `height` rows of width x bytes.
Status MakeBand(Decoded &out, uint32_t width, uint32_t height, uint32_t bytes) {
    // Widened to size_t before multiplying, as the product of the three can pass 32 bits. The
    // sizes are set only once there is a buffer to go with them.
    out.band = tgahost::AllocatePixels(size_t{width} * bytes * height);
    if (!out.band) return tgahost::Fail(tgahost::Error::NoMemory, std::to_string(height) + " rows");
    out.width = width;
    out.rows = height;
    out.pixelBytes = bytes;
    return Status::Ok();
}

// Index rows of a whole decode, each into its place in one buffer.
class IndexPlaces : public tgahost::RowPlaces {
public:
    IndexPlaces(const tgahost::Decoder &decoder, Decoded &out) : decoder_(decoder), out_(out) {}
    Status Begin(uint32_t width, uint32_t height, uint32_t bytes) override {
        // Asked here and not in the constructor, because the decoder has not seen the file when
        // this object is made.
        if (!decoder_.indexRows()) return NoIndices();
        stride_ = size_t{width} * bytes;
        return MakeBand(out_, width, height, bytes);
    }
    // Rows may come in any order, as each finds its place by number. With 300 indices of 2 bytes,
    // row 2 starts at byte 1200.
    uint8_t *Place(uint32_t y) override { return out_.band.get() + y * stride_; }

private:
    const tgahost::Decoder &decoder_;
    Decoded &out_;
    size_t stride_ = 0;
};

// A band of rows, top row first, into one buffer.
class BandRows : public tgahost::RowSink {
public:
    BandRows(Decoded &out, bool indices) : out_(out), indices_(indices) {}
    Status Opened(const tgahost::ImageInfo &info) override {
        out_.hasAlpha = info.alpha.hasAlpha;
        return Status::Ok();
    }
    Status Palette(const std::vector<tgahost::RgbaEntry> &palette) override {
        out_.palette = palette;
        gotPalette_ = true;
        return Status::Ok();
    }
    Status Begin(uint32_t width, uint32_t height, uint32_t channels) override {
        // Relies on Palette being called before Begin: without it by now, there is no colour map.
        if (indices_ && !gotPalette_) return NoIndices();
        stride_ = size_t{width} * channels;
        const Status st = MakeBand(out_, width, height, channels);
        // Null when the allocation failed, so no Row may follow a Begin that was refused.
        next_ = out_.band.get();
        return st;
    }
    Status Row(const uint8_t *row) override {
        // Row gets no row number, so the rows must come in order, and no more of them than Begin
        // announced.
        std::memcpy(next_, row, stride_);
        next_ += stride_;
        return Status::Ok();
    }
    Status End() override { return Status::Ok(); }

private:
    Decoded &out_;
    bool indices_;
    bool gotPalette_ = false;
    size_t stride_ = 0;
    uint8_t *next_ = nullptr;
};

} // namespace

Status ReadPicture(const tgahost::Filter &filter, tgahost::File &file, const ReadRequest &request, Decoded *out) {
    // Indices: the palette with its alpha; the rows are the same either way.
    const tgahost::AlphaChoice alpha =
        request.keepAlpha || request.indices ? tgahost::AlphaChoice::Keep : tgahost::AlphaChoice::Drop;
    // This branch returns by itself, because BandRows has already put the sizes, the palette and
    // the alpha into the result.
    if (request.rows) {
        tgahost::StreamOptions options;
        options.maxPixels = request.maxPixels;
        options.firstRow = request.rows->first;
        options.endRow = request.rows->second;
        options.alpha = alpha;
        options.indices = options.wideIndices = request.indices;
        BandRows sink(*out, request.indices);
        return tgahost::StreamRows(filter, file, sink, options, &out->warnings);
    }
    tgahost::DecodeOptions options;
    options.maxPixels = request.maxPixels;
    options.alpha = alpha;
    options.indices = options.wideIndices = request.indices;
    tgahost::Decoder decoder(filter);
    Status st;
    if (request.indices) {
        IndexPlaces places(decoder, *out);
        st = decoder.Decode(file, places, options, &out->warnings);
    } else {
        // `band` stays null here, which is how Decoded::pixels() knows to take the image.
        st = decoder.Decode(file, out->image, options, &out->warnings);
        out->width = out->image.width();
        out->rows = out->image.height();
        out->pixelBytes = out->image.channels();
    }
    // Filled in whatever the decode returned, so the caller must look at the status before using
    // the result.
    out->hasAlpha = decoder.info().alpha.hasAlpha;
    out->palette = decoder.palette();
    return st;
}

} // namespace tgapy

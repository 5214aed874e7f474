// SPDX-License-Identifier: MIT
// The whole picture into an Image.
#include <algorithm>
#include <cstdint>
#include <cstring>

#include "row_converter.h"
#include "shape_checks.h"
#include "tgahost/decode.h"

namespace tgahost {

namespace {
// Each row straight into its place: top row first whichever way the file runs.
class IntoPlaces : public RowConsumer {
public:
    // height and bottomFirst settle which picture row a file row becomes; stride is only used for
    // copying repeated rows.
    IntoPlaces(RowConverter &c, RowPlaces &places, uint32_t height, size_t stride, bool bottomFirst)
        : c_(c), places_(places), height_(height), stride_(stride), bottomFirst_(bottomFirst) {}
    bool Row(uint32_t fileRow, const uint8_t *line) override {
        const uint32_t y = Y(fileRow);
        c_.Convert(line, places_.Place(y));
        places_.Filled(y);
        return true;
    }
    // Rows past the end of the data, all alike: converted once, copied after.
    uint32_t Rows(uint32_t fileRow, uint32_t count, const uint8_t *line) override {
        // Points at the first place converted into, so that place must stay readable until the run
        // is done: the later rows are copied from it.
        const uint8_t *made = nullptr;
        for (uint32_t i = 0; i < count; ++i) {
            const uint32_t y = Y(fileRow + i);
            uint8_t *to = places_.Place(y);
            // A host may give one place for every row: it still holds the row.
            if (!made) c_.Convert(line, to), made = to;
            else if (to != made) memcpy(to, made, stride_);
            places_.Filled(y);
        }
        // Convert ran once for the whole run, so the other count - 1 rows are reported here. A
        // count of 0 would wrap, so a run has at least one row.
        c_.Repeated(count - 1);
        return count;
    }

private:
    // With height 4 and the bottom row first, file row 0 becomes y 3 and file row 3 becomes y 0.
    // fileRow must stay below the height, or the subtraction wraps.
    uint32_t Y(uint32_t fileRow) const { return bottomFirst_ ? height_ - 1 - fileRow : fileRow; }

    RowConverter &c_;
    RowPlaces &places_;
    uint32_t height_;
    size_t stride_;
    bool bottomFirst_;
};

// Rows of the file in, in file order, through the scaler; the rows made
// into their places.
class MadeIntoPlaces : public ScaledRowSink {
public:
    MadeIntoPlaces(RowPlaces &places, size_t stride) : places_(places), stride_(stride) {}
    Status Row(uint32_t y, const uint8_t *row) override {
        memcpy(places_.Place(y), row, stride_);
        places_.Filled(y);
        return Status::Ok();
    }

private:
    RowPlaces &places_;
    size_t stride_;
};

// Converts each file row at full width into row_ and passes it to the scaler, which gets made as
// the sink for finished rows. The scaler must have had its Begin before this is constructed,
// because the stride of made is taken from its width and channels.
class ScaledIntoPlaces : public RowConsumer {
public:
    ScaledIntoPlaces(RowConverter &c, BoxScaler &scaler, RowPlaces &places, uint32_t width, uint32_t height,
                     bool bottomFirst)
        : c_(c), scaler_(scaler), height_(height), bottomFirst_(bottomFirst),
          row_(size_t{width} * c.channels()), made(places, size_t{scaler.width()} * scaler.channels()) {}
    bool Row(uint32_t fileRow, const uint8_t *line) override {
        c_.Convert(line, row_.data());
        // The row number is the place in the picture, not in the file, so a bottom-first file
        // feeds the scaler from the highest y down.
        status = scaler_.Row(Y(fileRow), row_.data(), made);
        return status.ok();
    }
    uint32_t Rows(uint32_t fileRow, uint32_t count, const uint8_t *line) override {
        c_.Convert(line, row_.data());
        c_.Repeated(count - 1);
        // Both ends of the run go through Y, so in a bottom-first file the first argument is the
        // larger: height 10, file row 2 and count 3 give 7 and 5.
        status = scaler_.Rows(Y(fileRow), Y(fileRow + count - 1), row_.data(), made);
        // A failed run answers 1, which for a run of one row equals success. Status is what tells
        // them apart, so it has to be looked at after the read.
        return status.ok() ? count : 1;
    }
    Status status;

private:
    uint32_t Y(uint32_t fileRow) const { return bottomFirst_ ? height_ - 1 - fileRow : fileRow; }

    RowConverter &c_;
    BoxScaler &scaler_;
    uint32_t height_;
    bool bottomFirst_;
    // One converted file row, reused for each call; the scaler gets a pointer into it.
    std::vector<uint8_t> row_;

public:
    MadeIntoPlaces made;
};

// The Image's own rows.
class ImageRows : public RowPlaces {
public:
    explicit ImageRows(Image &img) : img_(img) {}
    Status Begin(uint32_t width, uint32_t height, uint32_t channels) override {
        // An Image whose buffer is already large enough keeps it. When a larger one can't be had,
        // the old pixels are gone and the Image is left with width, height and channels 0.
        if (!img_.Reshape(width, height, channels))
            return Fail(Error::NoMemory, std::to_string(uint64_t{width} * height) + " pixels");
        return Status::Ok();
    }
    uint8_t *Place(uint32_t y) override { return img_.row(y); }

private:
    Image &img_;
};

// An image of this size would push most of a shared cache out, and will
// not be in it when it is read: write it around the caches.
constexpr size_t kStreamingBytes = size_t{16} << 20;
} // namespace

Decoder::Decoder(const Filter &filter) : filter_(filter), converter_(new RowConverter) {}
Decoder::~Decoder() = default;

Status Decoder::Decode(File &file, Image &out, Warnings *warnings, uint64_t maxPixels) {
    DecodeOptions options;
    options.maxPixels = maxPixels;
    return Decode(file, out, options, warnings);
}

Status Decoder::Decode(File &file, Image &out, const DecodeOptions &options, Warnings *warnings) {
    ImageRows rows(out);
    DecodeOptions whole = options;
    whole.picturePixels = 0; // the Image is the file's own picture
    // The size limit applies to the Image's own rows: 2048 x 2048 at 4 channels is exactly 16 MiB
    // and streams, at 3 channels it does not.
    return DecodeRows(file, rows, whole, warnings, kStreamingBytes);
}

Status Decoder::Decode(File &file, RowPlaces &places, const DecodeOptions &options, Warnings *warnings) {
    // SIZE_MAX as the limit in practice keeps streaming off for places the caller provides.
    return DecodeRows(file, places, options, warnings, SIZE_MAX);
}

Status Decoder::DecodeRows(File &file, RowPlaces &places, const DecodeOptions &options, Warnings *warnings,
                           size_t streamingFrom) {
    Stream s(filter_, file, &palette_);
    s.setAlpha(options.alpha);
    // Cleared before anything can fail, so a Decoder used again does not show the palette of its
    // previous file.
    indexPalette_.clear();
    indexRows_ = false;
    Status st = s.Open();
    // Copied before the status is tested, so what Open learned is kept even when it fails.
    info_ = s.info();
    if (!st.ok()) return st;
    const ImageInfo &info = s.info();
    // Leaves before CheckFile, since a scaled decode has its own check of the file and the
    // request.
    if (options.scale.asked()) return DecodeScaled(s, places, options, warnings);
    if (!(st = CheckFile(info, options.maxPixels, options.picturePixels)).ok()) return st;
    const bool alpha = options.alpha == AlphaChoice::Keep && info.alpha.hasAlpha;
    if (!(st = converter_->Setup(s, alpha, options.indices, options.layouts, options.wideIndices)).ok()) return st;
    // The channel count is known only after Setup, so the cost check follows it; both come before
    // places.Begin, so a refused file asks for no picture memory.
    if (!(st = CheckCost(info, options.picturePixels, converter_->channels())).ok()) return st;
    indexRows_ = converter_->indexRows();
    if (indexRows_) indexPalette_ = s.RgbaPalette(options.alpha);
    const uint32_t width = info.bitmap.width, height = info.bitmap.height;
    if (!(st = places.Begin(width, height, converter_->channels())).ok()) return st;
    const size_t stride = size_t{width} * converter_->channels();
    converter_->setStreaming(stride * height >= streamingFrom);
    IntoPlaces into(*converter_, places, height, stride, info.bottomFirst());
    // The row count from Read becomes a Status here. Warnings are noted only after it is Ok, so a
    // failed decode leaves them untouched.
    if (!(st = Delivered(s, s.Read(height, &into), height)).ok()) return st;
    NoteWarnings(s, *converter_, warnings);
    if (warnings) warnings->rowsCopied = s.rowsCopied();
    return Status::Ok();
}

// One pass in file order: the made picture in its places, a row of sums
// and one row of the file besides.
Status Decoder::DecodeScaled(Stream &s, RowPlaces &places, const DecodeOptions &options, Warnings *warnings) {
    const ImageInfo &info = s.info();
    ScaledRead request;
    Status st = CheckScaledFile(info, options.scale, options.maxPixels, &request);
    if (!st.ok()) return st;
    const bool alpha = options.alpha == AlphaChoice::Keep && info.alpha.hasAlpha;
    // Indices are kept only when nothing is scaled: a mean of palette entries 2 and 8 would be
    // entry 5, which may be an unrelated colour.
    if (!(st = converter_->Setup(s, alpha, options.indices && !request.scales(), options.layouts,
                                 options.wideIndices))
             .ok())
        return st;
    // Charged for the size of the picture made, not that of the file.
    if (!(st = CheckCost(info, uint64_t{request.width} * request.height, converter_->channels())).ok()) return st;
    indexRows_ = converter_->indexRows();
    if (indexRows_) indexPalette_ = s.RgbaPalette(options.alpha);
    const uint32_t width = info.bitmap.width, height = info.bitmap.height;
    BoxScaler scaler;
    if (!(st = scaler.Begin(width, height, converter_->channels(), request, info.bottomFirst())).ok()) return st;
    if (!(st = places.Begin(scaler.width(), scaler.height(), converter_->channels())).ok()) return st;
    ScaledIntoPlaces into(*converter_, scaler, places, width, height, info.bottomFirst());
    const uint32_t got = s.Read(height, &into);
    // Looked at before the row count, because a scaler failure can also cut the read short and
    // would then be reported as a fault of the delivery.
    if (!into.status.ok()) return into.status;
    if (!(st = Delivered(s, got, height)).ok()) return st;
    // Must follow the last row, and uses the same sink, so rows completed here land in the same
    // places.
    if (!(st = scaler.End(into.made)).ok()) return st;
    NoteWarnings(s, *converter_, warnings);
    if (warnings) warnings->rowsCopied = s.rowsCopied();
    return Status::Ok();
}

namespace {
// Fills the description whether or not Open succeeded, and returns Open's status for the caller to
// judge.
Status OpenDescribed(Stream &s, Description *out) {
    const Status st = s.Open();
    out->info = s.info();
    out->paletteSize = s.palette().size();
    out->palette = s.RgbaPalette();
    out->measured = false;
    return st;
}
} // namespace

Status Describe(const Filter &filter, File &file, Description *out) {
    Stream s(filter, file);
    return OpenDescribed(s, out);
}

namespace {
// Counts the rows; converts none.
class CountRows : public RowConsumer {
public:
    bool Row(uint32_t, const uint8_t *) override { return true; }
    uint32_t Rows(uint32_t, uint32_t count, const uint8_t *) override { return count; }
};
} // namespace

Status DescribeMeasured(const Filter &filter, File &file, Description *out) {
    Stream s(filter, file);
    Status st = OpenDescribed(s, out);
    const ImageInfo &info = s.info();
    const TgaHeader &h = info.file;
    PixelData &p = out->pixelData;
    // Reset first, so an early return does not leave figures from an earlier file.
    p = PixelData{};
    p.offset = h.pixelDataOffset();
    // An offset at or past the end of the file gives 0 instead of wrapping.
    const uint64_t inFile = info.fileSize > p.offset ? info.fileSize - p.offset : 0;
    // This can return Ok with measured still false, so callers must test measured before using the
    // figures.
    if (!st.ok() || info.pixels() == 0 || !DepthShown(h)) return st;
    // A known raw size needs no reading: 100 x 50 at 3 bytes needs 15000, and with 10000 present,
    // rows of 300 bytes give 33 whole rows from the file.
    if (const uint64_t raw = h.rawPixelBytes()) {
        p.needed = raw;
        p.present = std::min(inFile, raw);
        const uint64_t rowBytes = raw / info.bitmap.height;
        p.rowsFromFile = static_cast<uint32_t>(std::min<uint64_t>(p.present / rowBytes, info.bitmap.height));
        out->measured = true;
        return st;
    }
    CountRows rows;
    const uint32_t height = info.bitmap.height;
    if (!(st = Delivered(s, s.Read(height, &rows), height)).ok()) return st;
    // Copied rows did not move the filter on: each takes what the filler row took.
    const uint64_t end = s.Position() + uint64_t{s.rowsCopied()} * s.fillerRowBytes();
    // With the data at 18, the position at 1000 and 5 copied rows of 20 bytes, end is 1100 and
    // needed is 1082.
    p.needed = end > p.offset ? end - p.offset : 0;
    p.present = std::min(inFile, p.needed);
    p.rowsFromFile = s.rowsFromFile();
    out->measured = true;
    return st;
}

} // namespace tgahost

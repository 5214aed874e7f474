// SPDX-License-Identifier: MIT
#include "indices.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace tgapy {

namespace {

// Index depths that take two bytes a pixel; any other takes one. ReadIndices opens the file,
// checks it, prepares the result and then lets the stream hand its rows to IntoIndices, which
// copies those in range and counts the indices without a colour.
constexpr uint8_t kWideDepthLow = 15, kWideDepthHigh = 16;

// Each file row in range straight into its display place.
class IntoIndices : public tgahost::RowConsumer {
public:
    // Takes the index size and palette from `img` at once, so both must be set before. `named_`
    // covers each value an index can have, 256 or 65536.
    IntoIndices(IndexImage &img, uint32_t height, uint32_t first, bool bottomFirst, bool mirror)
        : img_(img), height_(height), first_(first), bottomFirst_(bottomFirst), mirror_(mirror),
          named_(size_t{1} << (8 * img.indexBytes), 0) {
        for (size_t i = 0; i < img.palette.size() && i < named_.size(); ++i) {
            // A negative first component marks an entry without a colour. Indices past the
            // palette's end keep their 0 and count as unnamed too.
            named_[i] = img.palette[i][0] >= 0;
        }
        while (namedPrefix_ < named_.size() && named_[namedPrefix_]) ++namedPrefix_;
        // With colours at 0 to 99 only, the prefix is 100 and nothing follows it, so one
        // comparison decides. If entry 5 had none, the prefix would be 5 with colours after it,
        // and each index must be looked up.
        prefixOnly_ = std::find(named_.begin() + static_cast<ptrdiff_t>(namedPrefix_), named_.end(),
                                uint8_t{1}) == named_.end();
    }
    bool Row(uint32_t fileRow, const uint8_t *line) override {
        const uint32_t y = bottomFirst_ ? height_ - 1 - fileRow : fileRow;
        // Returns true for a row outside the range, so that reading goes on to those inside it.
        // Such rows do not count towards badIndices.
        if (y < first_ || y >= first_ + img_.rows) return true;
        const size_t n = img_.indexBytes;
        const size_t stride = size_t{img_.width} * n;
        CountUnnamed(line);
        uint8_t *out = img_.pixels.get() + (y - first_) * stride;
        if (!mirror_) {
            std::memcpy(out, line, stride);
            return true;
        }
        // Mirrors whole indices, not bytes, so a 2-byte index keeps its low byte first. In a row
        // of 4 such indices the first goes to byte 6.
        for (uint32_t x = 0; x < img_.width; ++x)
            std::memcpy(out + (img_.width - 1 - x) * n, line + x * n, n);
        return true;
    }

private:
    // Here, while the row is in cache: a pass over the array afterwards costs
    // more than the decode.
    void CountUnnamed(const uint8_t *line) {
        uint64_t unnamed = 0;
        if (prefixOnly_ && namedPrefix_ == named_.size()) return; // every index names a colour
        if (prefixOnly_ && img_.indexBytes == 1) {
            // The usual palette, every entry coloured: a comparison the compiler vectorises.
            for (uint32_t x = 0; x < img_.width; ++x) unnamed += line[x] >= namedPrefix_;
        } else if (img_.indexBytes == 1) {
            // `named_` holds 0 or 1, so the xor gives 1 for each index without a colour.
            for (uint32_t x = 0; x < img_.width; ++x) unnamed += named_[line[x]] ^ 1u;
        } else {
            for (uint32_t x = 0; x < img_.width; ++x)
                unnamed += named_[uint32_t{line[2 * x]} | uint32_t{line[2 * x + 1]} << 8] ^ 1u;
        }
        img_.warnings.badIndices += unnamed;
    }

    IndexImage &img_;
    uint32_t height_, first_;
    bool bottomFirst_, mirror_;
    std::vector<uint8_t> named_; // by index: 1 where the palette has a colour
    size_t namedPrefix_ = 0;     // indices below it all have a colour
    bool prefixOnly_ = false;    // and none from it on
};

std::string Shape(const tgahost::ImageInfo &info) {
    return std::to_string(info.bitmap.width) + " x " + std::to_string(info.bitmap.height);
}

} // namespace

tgahost::Status ReadIndices(const tgahost::Filter &filter, tgahost::File &file, uint32_t first,
                            uint32_t end, uint64_t maxPixels, IndexImage *out) {
    using tgahost::Error;
    using tgahost::Fail;
    tgahost::Stream s(filter, file);
    tgahost::Status st = s.Open();
    if (!st.ok()) return st;
    const tgahost::ImageInfo &info = s.info();
    if (!(info.bitmap.flags & TGA_FLAG_COLOR_MAPPED) || !info.hasPalette)
        return Fail(Error::UnsupportedType, "no colour map: there are no indices to give");
    if (info.pixels() == 0) return Fail(Error::EmptyImage, Shape(info));
    // The limit holds for the whole picture, even when only a few rows are asked for.
    if (info.pixels() > maxPixels)
        return Fail(Error::TooManyPixels,
                    Shape(info) + " is more than the limit of " + std::to_string(maxPixels) + " pixels");
    const uint32_t height = info.bitmap.height;
    // An end past the picture is cut to its height, but a start past it is refused: of 200 rows,
    // 5:1000 becomes 5:200, while 200:300 is an error.
    end = std::min(end, height);
    if (first >= end)
        return Fail(Error::BadRowRange, "rows " + std::to_string(first) + ":" + std::to_string(end) +
                                            " of an image of " + std::to_string(height) + " rows");
    const uint8_t depth = info.file.pixelDepth;
    out->indexBytes = depth == kWideDepthLow || depth == kWideDepthHigh ? 2 : 1;
    out->width = info.bitmap.width;
    out->rows = end - first;
    out->pixels = tgahost::AllocatePixels(size_t{out->width} * out->rows * out->indexBytes);
    if (!out->pixels) return Fail(Error::NoMemory, Shape(info));
    out->palette = s.RgbaPalette();
    out->hasAlpha = info.alpha.hasAlpha;

    // The last file row needed: the display's end for a top-first file, its
    // first row for a bottom-first one.
    const uint32_t need = info.bottomFirst() ? height - first : end;
    out->warnings.badIndices = 0;
    // Holds a reference to the result and writes straight into its buffer, so the sizes, pixels
    // and palette above must be in place first.
    IntoIndices into(*out, height, first, info.bottomFirst(), info.file.rightToLeft());
    const uint32_t got = s.Read(need, &into);
    // Fewer rows than needed would leave part of the buffer unwritten, so this is an error and not
    // a warning.
    if (got != need)
        return Fail(Error::FilterFailed,
                    "delivered " + std::to_string(got) + " of " + std::to_string(need) + " rows");
    out->warnings.fileSize = info.fileSize;
    // Taken after the rows are read. A position beyond the file's size means that the decoding
    // wanted more data than there was.
    out->warnings.endPosition = s.Position();
    out->warnings.dataEndedEarly = out->warnings.endPosition > info.fileSize;
    return tgahost::Status::Ok();
}

} // namespace tgapy

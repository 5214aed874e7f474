// SPDX-License-Identifier: MIT
// Rows top row first with bounded memory. A top-first file goes straight
// through. A bottom-first file is read once to mark the start of every band,
// then each band is decoded again, last band first, and sent upside down.
#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

#include "row_converter.h"
#include "shape_checks.h"
#include "tgahost/decode.h"

namespace tgahost {

namespace {

// Top-first: rows below `first` are passed over, the rest go to the sink.
class StraightThrough : public RowConsumer {
public:
    StraightThrough(RowConverter &c, RowSink &sink, uint32_t first, uint8_t *row)
        : c_(c), sink_(sink), first_(first), row_(row) {}
    bool Row(uint32_t fileRow, const uint8_t *line) override {
        if (fileRow < first_) return true;
        c_.Convert(line, row_);
        status = sink_.Row(row_);
        return status.ok();
    }
    uint32_t Rows(uint32_t fileRow, uint32_t count, const uint8_t *line) override {
        const uint32_t skip = fileRow < first_ ? std::min(first_ - fileRow, count) : 0;
        const uint32_t n = count - skip;
        if (n == 0) return count;
        c_.Convert(line, row_);
        c_.Repeated(n - 1);
        copied += n;
        status = sink_.Rows(row_, n);
        return status.ok() ? count : 1;
    }
    Status status;
    uint32_t copied = 0;

private:
    RowConverter &c_;
    RowSink &sink_;
    uint32_t first_;
    uint8_t *row_;
};

// A band of rows, kept in file order.
class IntoBand : public RowConsumer {
public:
    IntoBand(RowConverter &c, uint8_t *band, size_t stride) : c_(c), band_(band), stride_(stride) {}
    void Start(uint32_t firstFileRow) { first_ = firstFileRow; }
    bool Row(uint32_t fileRow, const uint8_t *line) override {
        c_.Convert(line, band_ + (fileRow - first_) * stride_);
        return true;
    }
    uint32_t Rows(uint32_t fileRow, uint32_t count, const uint8_t *line) override {
        uint8_t *at = band_ + (fileRow - first_) * stride_;
        c_.Convert(line, at);
        c_.Repeated(count - 1);
        for (uint32_t i = 1; i < count; ++i) memcpy(at + i * stride_, at, stride_);
        return count;
    }

private:
    RowConverter &c_;
    uint8_t *band_;
    size_t stride_;
    uint32_t first_ = 0;
};

class Discard : public RowConsumer {
public:
    bool Row(uint32_t, const uint8_t *) override { return true; }
    uint32_t Rows(uint32_t, uint32_t count, const uint8_t *) override { return count; }
};

} // namespace

Status StreamRows(const Filter &filter, File &file, RowSink &sink, const StreamOptions &opt,
                  Warnings *warnings) {
    Stream s(filter, file);
    s.setAlpha(opt.alpha);
    Status st = s.Open();
    if (!st.ok()) return st;
    const ImageInfo &info = s.info();
    if (!(st = CheckFile(info, opt.maxPixels, opt.picturePixels)).ok()) return st;
    RowConverter conv;
    const bool keep = opt.alpha == AlphaChoice::Keep && info.alpha.hasAlpha;
    const bool indices = opt.indices && (keep || !opt.indicesOnlyWithAlpha);
    if (!(st = conv.Setup(s, keep, indices, opt.layouts, opt.wideIndices)).ok()) return st;
    if (!(st = CheckCost(info, opt.picturePixels, conv.channels())).ok()) return st;

    const uint32_t height = info.bitmap.height;
    const uint32_t end = std::min(opt.endRow, height);
    const uint32_t first = opt.firstRow;
    if (first >= end)
        return Fail(Error::BadRowRange, "rows " + std::to_string(first) + ":" +
                                            std::to_string(opt.endRow) + " of an image of " +
                                            std::to_string(height) + " rows");
    // At most 65535 x 4 bytes a row.
    const size_t stride = size_t{info.bitmap.width} * conv.channels();
    if (!(st = sink.Opened(info)).ok()) return st;
    if (conv.indexRows() && !(st = sink.Palette(s.RgbaPalette(opt.alpha))).ok()) return st;
    if (!(st = sink.Begin(info.bitmap.width, end - first, conv.channels())).ok()) return st;

    if (!info.bottomFirst()) {
        std::unique_ptr<uint8_t[]> row(new (std::nothrow) uint8_t[stride]);
        if (!row) return Fail(Error::NoMemory, "one row");
        StraightThrough through(conv, sink, first, row.get());
        const uint32_t got = s.Read(end, &through);
        if (!through.status.ok()) return through.status;
        if (!(st = Delivered(s, got, end)).ok()) return st;
        NoteWarnings(s, conv, warnings);
        if (warnings) warnings->rowsCopied = through.copied;
        return sink.End();
    }

    // Display rows [first, end) are file rows [height - end, height - first).
    const uint32_t fileFirst = height - end, fileEnd = height - first;
    const uint32_t bandRows = static_cast<uint32_t>(
        std::clamp<size_t>(opt.bandBytes / stride, 1, fileEnd - fileFirst));
    std::vector<Mark> marks;
    marks.reserve((fileEnd - fileFirst) / bandRows + 1);
    if (fileFirst == 0) marks.push_back(s.Tell());
    s.MarkWhileReading(fileFirst, bandRows, fileEnd, &marks);
    Discard discard;
    if (!(st = Delivered(s, s.Read(fileEnd, &discard), fileEnd)).ok()) return st;
    s.MarkWhileReading(0, 0, 0, nullptr);
    NoteWarnings(s, conv, warnings); // the first pass has read every row

    // File rows from the filler on are all the same: the top of the picture,
    // made once.
    std::unique_ptr<uint8_t[]> band(new (std::nothrow) uint8_t[size_t{bandRows} * stride]);
    if (!band) return Fail(Error::NoMemory, std::to_string(bandRows) + " rows");
    const uint32_t decodedEnd = std::clamp(s.fillerFrom(), fileFirst, fileEnd);
    if (decodedEnd < fileEnd) {
        const uint32_t copies = fileEnd - decodedEnd;
        conv.Convert(s.fillerLine().data(), band.get());
        conv.Repeated(copies - 1);
        if (!(st = sink.Rows(band.get(), copies)).ok()) return st;
        if (warnings) warnings->rowsCopied = copies;
    }

    // One band in memory: bandRows x stride, about opt.bandBytes.
    IntoBand into(conv, band.get(), stride);
    for (size_t b = marks.size(); b-- > 0;) {
        const uint32_t start = marks[b].row;
        if (start >= decodedEnd) continue;
        const uint32_t rows = std::min(bandRows, decodedEnd - start);
        if (!(st = s.Seek(marks[b])).ok()) return st;
        into.Start(start);
        if (!(st = Delivered(s, s.Read(rows, &into), rows)).ok()) return st;
        for (uint32_t r = rows; r-- > 0;)
            if (!(st = sink.Row(band.get() + r * stride)).ok()) return st;
    }
    // Only the second pass converts, each row once.
    if (warnings) warnings->badIndices = conv.badIndices();
    return sink.End();
}

} // namespace tgahost

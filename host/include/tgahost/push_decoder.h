// A decoder fed bytes as they arrive (from a network, a pipe, a GUI
// toolkit's incremental loader) rather than reading a file it can seek in.
//
// The filter reads through a host file and takes a short block as the end
// of the data, so this keeps the bytes received, decodes rows while
// the filter's read position stays inside them, and marks the boundary after
// each good row. A row that needed bytes not yet here is thrown away; when
// enough more have come, decoding starts again from the last mark on a fresh
// record (the old one still holds the short block). Only the bytes a pass
// can read again are kept: the header, colour map and first pixel blocks,
// and those from the block of the last mark on.
//
//   class Show : public tgahost::PushListener { ... };
//   Show show;
//   tgahost::PushDecoder decoder(*filter, show);
//   while (more) decoder.Push(bytes, n);   // rows reach show.Row as they complete
//   decoder.Finish(&warnings);
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "tgahost/decode.h"
#include "tgahost/filter.h"
#include "tgahost/status.h"
#include "tgahost/stream.h"
#include "tgahost/tga_header.h"

namespace tgahost {

// Told what a PushDecoder finds, as soon as the bytes for it are in.
class PushListener {
public:
    virtual ~PushListener() = default;
    // The 18 header bytes are in: the size is known. False: decode no more
    // (not a failure; later pushes are ignored).
    virtual bool Size(const TgaHeader &) { return true; }
    // The filter has opened the image; rows of width x channels bytes follow
    // (channels: kRgbChannels or kGrayChannels).
    virtual Status Begin(const ImageInfo &info, uint32_t channels) = 0;
    // One finished row, y counted from the top. Rows come in file order:
    // bottom-first files give y = height - 1 first. Each row comes once.
    virtual Status Row(uint32_t y, const uint8_t *row) = 0;
};

class PushDecoder {
public:
    PushDecoder(const Filter &filter, PushListener &listener,
                uint64_t maxPixels = kDefaultMaxPixels);
    ~PushDecoder();
    PushDecoder(const PushDecoder &) = delete;
    PushDecoder &operator=(const PushDecoder &) = delete;

    // Takes the next bytes of the file and delivers every row they
    // complete. The first failure sticks: later calls give it again.
    Status Push(const uint8_t *bytes, size_t size);
    // No more bytes come. The rows still missing are decoded as the filter
    // decodes a file that ends here (past the end, bytes of 255), so the
    // rows delivered in all are those of a whole decode of the same bytes;
    // warnings->dataEndedEarly says some of them ran past the end.
    Status Finish(Warnings *warnings = nullptr);

    bool sizeKnown() const { return sizeKnown_; }
    const TgaHeader &header() const { return header_; }
    bool stopped() const { return stopped_; } // the listener said no at Size
    bool done() const { return done_; }       // every row delivered
    uint32_t rowsDelivered() const { return row_; }
    // Rows delivered whose bytes had all arrived (all of them, unless
    // Finish had to read past the end).
    uint32_t completeRows() const { return completeRows_; }
    uint64_t received() const;
    size_t bytesKept() const; // of those received

private:
    class Bytes;
    class RowCheck;
    // Picks up from the last mark on a fresh record; final: no more bytes.
    Status Decode(bool final);
    Status Begin(Stream &stream);

    const Filter &filter_;
    PushListener &listener_;
    uint64_t maxPixels_;
    std::unique_ptr<Bytes> bytes_;
    std::unique_ptr<RowConverter> converter_;
    std::vector<PaletteEntry> palette_;
    std::vector<uint8_t> pending_; // the row being checked, converted

    Status status_;
    TgaHeader header_{};
    bool sizeKnown_ = false, stopped_ = false, begun_ = false, done_ = false, final_ = false;
    uint32_t height_ = 0;
    bool bottomFirst_ = false;
    uint32_t row_ = 0;          // the next file row
    uint32_t completeRows_ = 0;
    Mark mark_{};               // the boundary before row_
    uint64_t want_ = 0;         // fewer bytes than this cannot finish the next row
};

} // namespace tgahost

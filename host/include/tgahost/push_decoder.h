// SPDX-License-Identifier: MIT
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
//
// Alpha (DecodeOptions::alpha = Keep). The footer that may decide what the
// alpha means comes last, so rows are shown by the provisional answer (the
// header and palette alone) and put right at Finish. A listener sees:
//   Size(header)                 once, the 18 header bytes in;
//   Begin(info, channels)        once, when the colour map, a byte of
//                                pixels and, for a picture over
//                                kLargePictureBytes, the share of its data
//                                the cost rule asks (decode.h) are in, or
//                                at Finish (which then refuses what a
//                                whole decode refuses). channels follow
//                                the header alone (and DecodeOptions::layouts):
//                                4 (2 for 16-bit gray) wherever the format
//                                stores alpha (32- and 16-bit true colour,
//                                16-bit gray, 16- and 32-bit map entries),
//                                else 3 or 1 as with Drop; info.alpha is the
//                                provisional answer (provisional = true);
//                                1 for index rows (DecodeOptions::indices),
//                                2 for wide ones (wideIndices);
//   Palette(entries)             index rows only, once, after Begin: the
//                                palette by the provisional answer;
//   Row(y, row)                  once per row, in file order, alpha by the
//                                provisional answer (255 where opaque);
//   Palette(entries)             index rows only, in Finish, when the final
//                                answer changes an entry's alpha (index rows
//                                themselves never change);
//   AlphaSettled(final, again)   once, in Finish, after the last row, with
//                                the answer the whole file gives; again:
//                                the alpha of some row changes, and every
//                                row follows once more, in file order, in
//                                its final form (the same channels);
//   Row(y, row) ...              only when again.
// The rows last delivered are those of Decode with Keep on the same bytes
// (where Decode gives 3 or 1 channels, the same colour and alpha 255).
// Memory: with Keep and a format that stores alpha, every byte received is
// kept until Finish (the file's size), since the footer can change every
// row and they are then decoded again from the start; otherwise only the
// bytes a pass can read again, as above, and those after the last row (the
// footer and the area it points to: bytes to kilobytes in real files). Drop gives exactly what it gave
// before alpha, and AlphaSettled is never called.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "tgahost/decode.h"
#include "tgahost/filter.h"
#include "tgahost/metadata.h"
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
    // (channels: 3 or 1; with Keep, 4 or 2 where the format stores alpha).
    virtual Status Begin(const ImageInfo &info, uint32_t channels) = 0;
    // Index rows (DecodeOptions::indices): the palette they name (see above).
    virtual Status Palette(const std::vector<RgbaEntry> &) { return Status::Ok(); }
    // One finished row, y counted from the top. Rows come in file order:
    // bottom-first files give y = height - 1 first. Each row comes once,
    // and once more after AlphaSettled(..., true).
    virtual Status Row(uint32_t y, const uint8_t *row) = 0;
    // Rows firstY to lastY, each `row`, in file order (lastY < firstY for a
    // bottom-first file): past the end of the data, where every row is the
    // same (Stream::Read). By default, Row for each.
    virtual Status Rows(uint32_t firstY, uint32_t lastY, const uint8_t *row) {
        for (uint32_t y = firstY;; y = firstY <= lastY ? y + 1 : y - 1) {
            if (Status st = Row(y, row); !st.ok() || y == lastY) return st;
        }
    }
    // With Keep, in Finish: the final alpha decision. rowsAgain: every row
    // comes again with its final alpha.
    virtual Status AlphaSettled(const AlphaDecision &, bool /*rowsAgain*/) { return Status::Ok(); }
};

class PushDecoder {
public:
    // Colour alone (alpha dropped).
    PushDecoder(const Filter &filter, PushListener &listener,
                uint64_t maxPixels = kDefaultMaxPixels);
    PushDecoder(const Filter &filter, PushListener &listener, const DecodeOptions &options);
    ~PushDecoder();
    PushDecoder(const PushDecoder &) = delete;
    PushDecoder &operator=(const PushDecoder &) = delete;

    // Takes the next bytes of the file and delivers every row they
    // complete. The first failure sticks: later calls give it again.
    Status Push(const uint8_t *bytes, size_t size);
    // No more bytes come. The rows still missing are decoded as the filter
    // decodes a file that ends here (past the end, bytes of 255), so the
    // rows delivered in all are those of a whole decode of the same bytes;
    // warnings->dataEndedEarly says some of them ran past the end. With
    // Keep, the footer is read and the alpha settled (see above).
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
    // The alpha decision: provisional from Begin, final after Finish.
    const AlphaDecision &alpha() const { return alpha_; }
    // The palette the filter sent, from Begin on (empty without one).
    const std::vector<PaletteEntry> &palette() const { return palette_; }
    // After Finish: what the file says about itself (metadata.h), from the
    // bytes still kept; a field whose bytes were let go counts as unreadable.
    const Metadata &metadata() const { return metadata_; }

private:
    class Bytes;
    class RowCheck;
    class Again;
    // Picks up from the last mark on a fresh record; final: no more bytes.
    Status Decode(bool final);
    Status Begin(Stream &stream);
    // Finish with Keep: the footer read, the listener told, rows again if need be.
    Status SettleAlpha();
    // Rows to the listener, counted from the top.
    uint32_t PictureRow(uint32_t fileRow) const { return bottomFirst_ ? height_ - 1 - fileRow : fileRow; }
    Status SendRow(uint32_t fileRow, const uint8_t *line);
    Status SendCopies(uint32_t fileRow, uint32_t count, const uint8_t *line);

    const Filter &filter_;
    PushListener &listener_;
    uint64_t maxPixels_;
    AlphaChoice alphaChoice_ = AlphaChoice::Drop;
    bool indices_ = false;
    bool wideIndices_ = false;
    uint32_t layouts_ = kAnyLayout;
    uint64_t picturePixels_ = 0;
    AlphaDecision alpha_;
    std::vector<RgbaEntry> indexPalette_; // the palette last given to the listener
    std::unique_ptr<Bytes> bytes_;
    std::unique_ptr<RowConverter> converter_;
    std::vector<PaletteEntry> palette_;
    std::vector<uint8_t> pending_; // the row being checked, converted
    Metadata metadata_;

    Status status_;
    TgaHeader header_{};
    bool sizeKnown_ = false, stopped_ = false, begun_ = false, done_ = false, final_ = false;
    bool alphaBytesKept_ = false; // Keep, and the format stores alpha: every byte stays until Finish
    uint32_t height_ = 0;
    bool bottomFirst_ = false;
    uint32_t row_ = 0;          // the next file row
    uint32_t completeRows_ = 0;
    uint32_t copiedRows_ = 0;   // rows past the end of the data made as copies of one
    Mark mark_{};               // the boundary before row_
    uint64_t want_ = 0;         // fewer bytes than this cannot finish the next row
};

} // namespace tgahost

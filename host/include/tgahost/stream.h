// SPDX-License-Identifier: MIT
// One file through the filter: a TgaProc bound to a HostFile, with the
// callbacks that collect the header, the palette and the rows, and the
// marks that let a host come back to a row boundary.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "tgafilter.h"
#include "tgahost/alpha.h"
#include "tgahost/filter.h"
#include "tgahost/host_file.h"
#include "tgahost/status.h"
#include "tgahost/tga_header.h"

namespace tgahost {

// A palette entry as the filter sends it: 0-255, or -1 in all three.
using PaletteEntry = std::array<int, 3>;
// Red, green, blue and alpha (by the rules: 255 where the file is opaque),
// or -1 in all four for an entry without a colour.
using RgbaEntry = std::array<int, 4>;

struct ImageInfo {
    TgaHeader file{};      // the header as the host read it
    BitmapHeader bitmap{}; // the filter's description
    FileInfo fileInfo{};
    bool hasPalette = false;
    uint64_t fileSize = 0;
    AlphaDecision alpha; // what the file's alpha means (alpha.h)

    bool bottomFirst() const { return bitmap.flags & TGA_FLAG_BOTTOM_FIRST; }
    uint64_t pixels() const { return uint64_t{bitmap.width} * bitmap.height; }
};

// Receives each row the filter delivers, in file order. Answer false to stop
// after this row.
class RowConsumer {
public:
    virtual ~RowConsumer() = default;
    virtual bool Row(uint32_t fileRow, const uint8_t *line) = 0;
    // Rows firstFileRow to firstFileRow + count - 1, every one `line`: past
    // the end of the data, where every row is the same filler. A consumer
    // that takes them at once gives how many it took (fewer than count
    // stops after them; Stream::Tell meanwhile gives the boundary after the
    // last); 0, the default: they come one by one through Row.
    virtual uint32_t Rows(uint32_t /*firstFileRow*/, uint32_t /*count*/, const uint8_t * /*line*/) { return 0; }
};

using Mark = TgaSave;

// A true-colour pixel as the filter delivers it: blue, green, red, and
// alpha where alphaRows().
constexpr uint32_t kBgrBytes = 3;
constexpr uint32_t kBgraBytes = 4;

class Stream {
public:
    // paletteStorage: where the palette goes, for callers that decode many
    // files and keep its capacity; by default the Stream's own.
    Stream(const Filter &filter, File &file, std::vector<PaletteEntry> *paletteStorage = nullptr);
    ~Stream();
    Stream(const Stream &) = delete;
    Stream &operator=(const Stream &) = delete;

    // Before Open. Keep: where the file's answer is that it has an alpha
    // channel, true-colour rows come as blue, green, red, alpha
    // (alphaRows()). Drop (the default): rows exactly as before alpha.
    // Either way, 16- and 32-bit palette entries come with their stored
    // alpha (the same rows and colours; a 32-bit map's answer needs it), so
    // info().alpha and RgbaPalette() are the file's answer. A filter
    // without the extension (Filter::hasAlpha) is never asked: its 32-bit
    // maps count as stored alpha, and their entries' alpha as 255.
    void setAlpha(AlphaChoice choice) { alphaChoice_ = choice; }
    // Before Open, for bytes whose end has not arrived (PushDecoder): the
    // footer is not read and info().alpha is the provisional answer.
    void setFileEndUnknown() { fileEndKnown_ = false; }

    // Reads the header and the footer, opens the filter's stream and takes
    // the section: the bitmap header and the palette. Rows come next.
    Status Open();
    const ImageInfo &info() const { return info_; }
    const std::vector<PaletteEntry> &palette() const { return *palette_; }
    // The palette with alpha by the rules, one entry per palette entry;
    // Drop: every entry with a colour opaque.
    std::vector<RgbaEntry> RgbaPalette(AlphaChoice choice = AlphaChoice::Keep) const;
    // Each palette entry's stored alpha (0-255) as the filter sent it; empty
    // where the entries store none.
    const std::vector<uint8_t> &entryAlpha() const { return entryAlpha_; }
    // True-colour rows carry four bytes a pixel: blue, green, red, alpha.
    bool alphaRows() const { return alphaRows_; }

    // Delivers up to `count` rows from the current one; gives the number
    // delivered (fewer at the end of the image or when the consumer stops).
    //
    // Past the end of the data every byte reads as 255, and once the filter
    // stands past it with no packet pending but of such bytes, every later
    // row is the same. The row after that point is decoded once; the rest
    // come as copies of it (RowConsumer::Rows), and marks among them are
    // that point's with their row. So a tiny file claiming a huge picture
    // costs its real rows and one more, not the picture.
    uint32_t Read(uint32_t count, RowConsumer *consumer);
    uint32_t row() const { return row_; } // the next file row
    bool ended() const { return ended_; }
    // From this file row on every row is fillerLine() (kNoFiller: not known).
    static constexpr uint32_t kNoFiller = UINT32_MAX;
    uint32_t fillerFrom() const { return fillerFrom_; }
    const std::vector<uint8_t> &fillerLine() const { return fillerLine_; }
    uint32_t rowsCopied() const { return rowsCopied_; } // rows delivered as copies of it
    // The bytes one filler row takes in the file past its end (0: not known).
    uint64_t fillerRowBytes() const { return fillerRowBytes_; }
    // Rows from the top of the file whose bytes all lay in it, of those read.
    uint32_t rowsFromFile() const { return rowsFromFile_; }
    // A failure while reading rows (a read error, the filter's own): rows
    // after it are not to be trusted.
    const Status &failure() const { return failure_; }

    // While reading, mark every boundary first, first + every, ... below
    // limit (row 0 excluded: mark it with Tell before reading).
    void MarkWhileReading(uint32_t first, uint32_t every, uint32_t limit,
                          std::vector<Mark> *marks);
    Mark Tell();                    // VwStreamTell + VwGetData
    Status Seek(const Mark &mark);  // VwSetData + VwStreamSeek (on a new record if need be)
    uint32_t Position();            // the filter's read position now

private:
    static Stream *From(uint32_t user1, uint32_t user2);
    static int OnBreak(int kind, int zero, uint32_t u1, uint32_t u2);
    static int OnSectionKind(int kind, uint32_t u1, uint32_t u2);
    static int OnHeader(BitmapHeader *h, uint32_t u1, uint32_t u2);
    static int OnOpenPalette(uint32_t u1, uint32_t u2);
    static int OnPaletteEntry(int r, int g, int b, uint32_t u1, uint32_t u2);
    static int OnPaletteEntryAlpha(int r, int g, int b, int a, uint32_t u1, uint32_t u2);
    static int OnClosePalette(uint32_t u1, uint32_t u2);
    static int OnScanLine(uint8_t *line, uint32_t u1, uint32_t u2);
    void RegisterCallbacks();
    void Release(); // close, unbind and free the record
    bool SeekFailureHarmless(const Mark &mark) const;
    // Whether from this mark on the filter reads only bytes past the end and
    // holds no pending bytes but 255.
    bool OnlyFillerAhead(const Mark &mark) const;
    void LookForFiller(const uint8_t *line); // at a row boundary, now and then
    size_t RowBytes() const; // of a row as the filter delivers it
    void CopyFillerRows();
    Status Unsupported(); // why the filter refused the file's type

    const Routines &rtn_;
    File &file_;
    TgaProc *proc_ = nullptr;
    CharStream *stream_ = nullptr;
    bool opened_ = false;
    ImageInfo info_;
    std::vector<PaletteEntry> ownPalette_;
    std::vector<PaletteEntry> *palette_;
    std::vector<uint8_t> entryAlpha_;
    AlphaChoice alphaChoice_ = AlphaChoice::Drop;
    bool fileEndKnown_ = true;
    bool alphaRows_ = false;

    uint32_t row_ = 0;
    bool ended_ = false;
    uint32_t want_ = 0, got_ = 0;
    bool stop_ = false;
    RowConsumer *consumer_ = nullptr;

    uint32_t markFirst_ = 0, markEvery_ = 0, markLimit_ = 0;
    std::vector<Mark> *marks_ = nullptr;
    void MarkBoundary(); // at a row boundary: a mark, if one is wanted here

    uint32_t fillerFrom_ = kNoFiller;
    std::vector<uint8_t> fillerLine_;
    Mark fillerMark_{};       // the boundary after the filler row
    bool fillerNext_ = false; // the filter's next row is the filler row
    bool copying_ = false;    // rows come from fillerLine_, not the filter
    uint32_t rowsCopied_ = 0;
    uint64_t fillerStartPos_ = 0; // where the filler row begins
    uint64_t fillerRowBytes_ = 0;
    uint32_t rowsFromFile_ = 0;
    uint32_t pastEndFrom_ = UINT32_MAX; // the first row known to end past the file
    Status failure_;
    void NoteRowEnd(); // a row delivered: whether its bytes lay in the file
    size_t rowBytes_ = 0;       // of a row as the filter delivers it
    uint32_t lookRows_ = 0;     // rows between looks for the filler
    uint32_t nextLook_ = 0;     // the boundary of the next look
};

} // namespace tgahost

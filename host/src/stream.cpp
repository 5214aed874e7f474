// SPDX-License-Identifier: MIT
// Binding one file to a TgaProc and collecting what the callbacks send.
#include "tgahost/stream.h"

#include <algorithm>
#include <cstring>

#include "shape_checks.h"

namespace tgahost {

namespace {
// The two user words carry this Stream's address, low half first.
uint32_t LowWord(const void *p) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p)); }
uint32_t HighWord(const void *p) {
    return static_cast<uint32_t>(static_cast<uint64_t>(reinterpret_cast<uintptr_t>(p)) >> 32);
}
template <typename Fn> VwRoutine R(Fn fn) { return reinterpret_cast<VwRoutine>(fn); }

constexpr int kGoOn = 0;
constexpr int kStop = 1;
using tga::format::kPastEndByte;
using tga::format::kOpaque;
// Between looks for the filler past the end, at least this many rows and
// bytes of them: a look costs a mark, and rows decoded before the copies
// start cost little more than the look would.
constexpr uint32_t kFillerLookRows = 16;
constexpr uint64_t kFillerLookBytes = uint64_t{4} << 10;

// VwGetData copies exactly this many bytes into a Mark.
static_assert(sizeof(Mark) == TGA_SAVE_SIZE);
} // namespace

Stream::Stream(const Filter &filter, File &file, std::vector<PaletteEntry> *paletteStorage)
    : rtn_(filter.rtn()), file_(file), palette_(paletteStorage ? paletteStorage : &ownPalette_) {
    palette_->clear();
}

Stream::~Stream() { Release(); }

void Stream::Release() {
    if (opened_) rtn_.streamClose(stream_, proc_);
    if (stream_) {
        HostFile *back = nullptr;
        rtn_.localDown(stream_, &back, nullptr);
    }
    if (proc_) rtn_.freeProc(proc_);
    opened_ = false;
    stream_ = nullptr;
    proc_ = nullptr;
}

Stream *Stream::From(uint32_t u1, uint32_t u2) {
    return reinterpret_cast<Stream *>(static_cast<uintptr_t>(static_cast<uint64_t>(u2) << 32 | u1));
}

void Stream::RegisterCallbacks() {
    rtn_.setSoRtn(SO_EMIT_BREAK, R(&OnBreak), proc_);
    rtn_.setSoRtn(SO_EMIT_SECTION_KIND, R(&OnSectionKind), proc_);
    rtn_.setSoRtn(SO_EMIT_BITMAP_HEADER, R(&OnHeader), proc_);
    rtn_.setSoRtn(SO_OPEN_PALETTE, R(&OnOpenPalette), proc_);
    rtn_.setSoRtn(SO_EMIT_PALETTE_ENTRY, R(&OnPaletteEntry), proc_);
    rtn_.setSoRtn(SO_CLOSE_PALETTE, R(&OnClosePalette), proc_);
    rtn_.setSoRtn(SO_EMIT_SCAN_LINE, R(&OnScanLine), proc_);
    rtn_.setUser(LowWord(this), HighWord(this), proc_);
}

Status Stream::Open() {
    info_.fileSize = file_.Size();
    if (!ReadTgaHeader(file_.handle(), &info_.file)) {
        if (!file_.readError().empty()) return Fail(Error::ReadFailed, "the header: " + file_.readError());
        return HeaderCutShort(info_.fileSize);
    }
    // The footer first: whether the filter is asked for alpha hangs on it.
    const TgaHeader &h = info_.file;
    const ExtensionArea area = fileEndKnown_ ? ReadExtensionArea(file_.handle(), info_.fileSize) : ExtensionArea{};
    info_.alpha = DecideAlpha(h, area);
    info_.alpha.provisional = !fileEndKnown_;
    const bool can = rtn_.setAlphaRtn != nullptr;
    // Entries' alpha changes no row or colour, so it is asked for whatever the choice.
    const bool entries = can && FormatStoresAlpha(h) && tga::format::IsColorMappedType(h.imageType);
    // 32-bit rows come whole whatever the choice: the host drops the fourth
    // byte in the same pass as its red and blue swap, cheaper than the
    // filter's squeeze of every pixel before it. A host that may learn the
    // answer later has the stored alpha wherever the format stores it.
    const bool keptAlpha = alphaChoice_ == AlphaChoice::Keep &&
                           (info_.alpha.hasAlpha || (storedAlphaRows_ && FormatStoresAlpha(h)));
    alphaRows_ = can && tga::format::IsTrueColorType(h.imageType) &&
                 (keptAlpha || h.pixelDepth == tga::format::kDepth32);

    proc_ = rtn_.allocProc();
    if (!proc_) return Fail(Error::NoMemory, "instance record");
    rtn_.localUp(file_.handle(), &stream_, proc_);
    if (!stream_) return Fail(Error::NoMemory, "character stream");
    RegisterCallbacks();
    if (alphaRows_ || entries) rtn_.setAlphaRtn(&OnPaletteEntryAlpha, proc_);

    const int open = rtn_.streamOpen(stream_, TGA_FILE_TYPE_ID, nullptr, &info_.fileInfo, proc_);
    if (open == TGA_UNSUPPORTED) return Unsupported();
    if (open == TGA_NO_MEMORY) return Fail(Error::NoMemory, "line buffer");
    if (open != TGA_OK) {
        if (!file_.readError().empty()) return Fail(Error::ReadFailed, file_.readError());
        return Fail(Error::FilterFailed, "open gave " + std::to_string(open));
    }
    opened_ = true;
    if (!file_.readError().empty()) return Fail(Error::ReadFailed, file_.readError());
    if (rtn_.streamSection(stream_, proc_) != TGA_OK) {
        if (!file_.readError().empty()) return Fail(Error::ReadFailed, file_.readError());
        return NoPixelData(info_.fileSize, h.pixelDataOffset());
    }
    rowBytes_ = RowBytes();
    lookRows_ = static_cast<uint32_t>(std::max<uint64_t>(kFillerLookRows, kFillerLookBytes / std::max<size_t>(rowBytes_, 1)));
    if (fillerFrom_ == kNoFiller) nextLook_ = row_ + lookRows_;
    if (entries && EntriesDecideAlpha(h)) {
        bool allZero = true;
        for (size_t i = 0; i < entryAlpha_.size() && allZero; ++i)
            allZero = entryAlpha_[i] == 0 || (*palette_)[i][0] < 0; // an entry without a colour has no alpha
        everyEntryAlphaZero_ = allZero;
        info_.alpha = DecideAlpha(h, area, allZero);
        info_.alpha.provisional = !fileEndKnown_;
    }
    return Status::Ok();
}

std::vector<RgbaEntry> Stream::RgbaPalette(AlphaChoice choice) const {
    return RgbaPaletteAs(choice == AlphaChoice::Keep && info_.alpha.hasAlpha);
}

std::vector<RgbaEntry> Stream::RgbaPaletteAs(bool stored) const {
    std::vector<RgbaEntry> out;
    out.reserve(palette_->size());
    for (size_t i = 0; i < palette_->size(); ++i) {
        const PaletteEntry &e = (*palette_)[i];
        if (e[0] < 0) out.push_back({-1, -1, -1, -1});
        else out.push_back({e[0], e[1], e[2], stored && i < entryAlpha_.size() ? entryAlpha_[i] : kOpaque});
    }
    return out;
}

// TARGA has no magic bytes, but other formats do: a file they recognise is
// named for what it is rather than for the type its third byte would give.
Status Stream::Unsupported() {
    uint8_t head[16] = {};
    uint32_t got = 0;
    HostFile *f = file_.handle();
    if (f->FileSeek(f, TGA_SEEK_SET, 0) == 0) f->FileRead(f, head, sizeof head, &got);
    return TypeRefused(info_.file.imageType, head, got);
}

uint32_t Stream::Read(uint32_t count, RowConsumer *consumer) {
    consumer_ = consumer;
    want_ = count;
    got_ = 0;
    stop_ = false;
    while (got_ < want_ && !ended_ && !stop_) {
        if (copying_) {
            CopyFillerRows();
            continue;
        }
        const uint32_t before = got_;
        const int read = rtn_.streamRead(stream_, proc_);
        if (!file_.readError().empty()) failure_ = Fail(Error::ReadFailed, file_.readError());
        else if (read != TGA_OK) failure_ = Fail(Error::FilterFailed, "reading rows gave " + std::to_string(read));
        if (!failure_.ok() || got_ == before) break; // nothing more will come (a depth it cannot deliver)
    }
    consumer_ = nullptr;
    return got_;
}

bool Stream::OnlyFillerAhead(const Mark &m) const {
    // Past the end the filter has fetched beyond the bytes there, and every
    // later fetch gives 255; a run-length unit still pending must be of them.
    if (m.savedPos <= info_.fileSize) return false;
    if (m.rleCount == 0) return true;
    if (m.rleUnitSize > TGA_RLE_UNIT_SIZE) return false;
    return std::all_of(m.rleUnit, m.rleUnit + m.rleUnitSize, [](uint8_t b) { return b == kPastEndByte; });
}

void Stream::LookForFiller(const uint8_t *line) {
    if (fillerNext_) { // the row just delivered
        fillerNext_ = false;
        fillerFrom_ = row_ - 1;
        fillerLine_.assign(line, line + rowBytes_);
        fillerMark_ = Tell(); // nothing of the next row is read yet
        fillerRowBytes_ = fillerMark_.savedPos - fillerStartPos_;
    }
    if (fillerFrom_ != kNoFiller) { // found, or back at it after a return to an earlier mark
        copying_ = row_ >= fillerFrom_ && row_ < info_.bitmap.height;
        nextLook_ = copying_ ? kNoFiller : fillerFrom_;
        return;
    }
    if (row_ >= info_.bitmap.height) return;
    const Mark here = Tell();
    fillerNext_ = OnlyFillerAhead(here);
    fillerStartPos_ = here.savedPos;
    nextLook_ = fillerNext_ ? row_ + 1 : row_ + lookRows_;
}

void Stream::CopyFillerRows() {
    const uint32_t first = row_;
    const uint32_t n = std::min(want_ - got_, info_.bitmap.height - first);
    row_ = first + n; // as it will stand after them, for a consumer that marks
    const uint32_t took = consumer_ ? std::min(consumer_->Rows(first, n, fillerLine_.data()), n) : n;
    row_ = first;
    // Taken at once, or else one by one, each at its own boundary.
    for (uint32_t i = 0; i < (took ? took : n) && !stop_; ++i) {
        ++row_;
        ++got_;
        ++rowsCopied_;
        if (!took && consumer_ && !consumer_->Row(row_ - 1, fillerLine_.data())) stop_ = true;
        if (row_ < info_.bitmap.height) MarkBoundary();
    }
    if (took && took < n) stop_ = true;
    if (row_ >= info_.bitmap.height) ended_ = true;
}

void Stream::MarkWhileReading(uint32_t first, uint32_t every, uint32_t limit,
                              std::vector<Mark> *marks) {
    markFirst_ = first;
    markEvery_ = every;
    markLimit_ = limit;
    marks_ = marks;
}

Mark Stream::Tell() {
    Mark m;
    if (copying_) { // the filter waits at the filler; any row from it is the same
        m = fillerMark_;
        m.row = static_cast<uint16_t>(row_);
        return m;
    }
    rtn_.streamTell(stream_, proc_);
    rtn_.getData(&m, proc_);
    return m;
}

Status Stream::Seek(const Mark &mark) {
    fillerNext_ = false;
    if (fillerFrom_ != kNoFiller && mark.row >= fillerFrom_) {
        row_ = mark.row;
        ended_ = row_ >= info_.bitmap.height;
        copying_ = true;
        return Status::Ok();
    }
    copying_ = false;
    nextLook_ = fillerFrom_ != kNoFiller ? fillerFrom_ : mark.row + lookRows_;
    rtn_.setData(&mark, proc_);
    if (rtn_.streamSeek(stream_, proc_) != TGA_OK && !SeekFailureHarmless(mark)) {
        // Once a block read has found nothing (reading on past the end of a
        // file whose size is a multiple of the block size), the filter's
        // record never seeks again; a fresh record over the same file can.
        Release();
        const Status reopened = Open();
        if (!reopened.ok()) return reopened;
        rtn_.setData(&mark, proc_);
        if (rtn_.streamSeek(stream_, proc_) != TGA_OK && !SeekFailureHarmless(mark))
            return Fail(Error::FilterFailed, "cannot return to row " + std::to_string(mark.row));
    }
    row_ = mark.row;
    ended_ = row_ >= info_.bitmap.height;
    return Status::Ok();
}

// A mark past the end of the file cannot be sought: there is no block to
// load. But the failed seek leaves the record as the mark had it (row and
// run-length state, from VwSetData) with every later fetch giving 255,
// which is exactly what lies past the end.
bool Stream::SeekFailureHarmless(const Mark &mark) const { return mark.savedPos >= info_.fileSize; }

uint32_t Stream::Position() { return Tell().savedPos; }

int Stream::OnBreak(int kind, int, uint32_t u1, uint32_t u2) {
    Stream *s = From(u1, u2);
    if (kind != SO_BREAK_ROW) {
        s->ended_ = true;
        return kGoOn;
    }
    if (s->marks_) s->MarkBoundary();
    return (s->got_ >= s->want_ || s->stop_ || s->copying_) ? kStop : kGoOn;
}

// A row boundary: the place to mark the next row.
void Stream::MarkBoundary() {
    if (marks_ && markEvery_ && row_ >= markFirst_ && row_ < markLimit_ && (row_ - markFirst_) % markEvery_ == 0)
        marks_->push_back(Tell());
}

int Stream::OnSectionKind(int, uint32_t, uint32_t) { return kGoOn; }

int Stream::OnHeader(BitmapHeader *h, uint32_t u1, uint32_t u2) {
    From(u1, u2)->info_.bitmap = *h;
    return kGoOn;
}

int Stream::OnOpenPalette(uint32_t u1, uint32_t u2) {
    Stream *s = From(u1, u2);
    s->info_.hasPalette = true;
    s->palette_->clear();
    s->entryAlpha_.clear();
    return kGoOn;
}

int Stream::OnPaletteEntry(int r, int g, int b, uint32_t u1, uint32_t u2) {
    From(u1, u2)->palette_->push_back({r, g, b});
    return kGoOn;
}

int Stream::OnPaletteEntryAlpha(int r, int g, int b, int a, uint32_t u1, uint32_t u2) {
    Stream *s = From(u1, u2);
    s->palette_->push_back({r, g, b});
    s->entryAlpha_.push_back(static_cast<uint8_t>(a < 0 ? 0 : a));
    return kGoOn;
}

int Stream::OnClosePalette(uint32_t, uint32_t) { return kGoOn; }

int Stream::OnScanLine(uint8_t *line, uint32_t u1, uint32_t u2) {
    Stream *s = From(u1, u2);
    const uint32_t row = s->row_++;
    ++s->got_;
    s->NoteRowEnd();
    if (s->consumer_ && !s->consumer_->Row(row, line)) s->stop_ = true;
    if (s->row_ >= s->nextLook_) s->LookForFiller(line);
    return kGoOn;
}

// At the row boundary the filter has read nothing of the next row, so its
// position is where this row's bytes end.
void Stream::NoteRowEnd() {
    if (row_ <= rowsFromFile_ || row_ >= pastEndFrom_) return; // known either way
    rtn_.streamTell(stream_, proc_);
    if (proc_->savedPos <= info_.fileSize) rowsFromFile_ = row_;
    else pastEndFrom_ = row_;
}

size_t Stream::RowBytes() const {
    const size_t width = info_.bitmap.width;
    if (tga::format::IsTrueColorType(info_.file.imageType)) return width * (alphaRows_ ? kBgraBytes : kBgrBytes);
    return width * info_.bitmap.bitsPerPixel / 8;
}

} // namespace tgahost

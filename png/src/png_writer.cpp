// SPDX-License-Identifier: MIT
#include "tgapng/png_writer.h"

#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>
#include <string>
#include <system_error>

#include "png_format.h"

namespace tgapng {

namespace f = format;
using tgahost::Error;
using tgahost::Fail;
using tgahost::Status;

namespace {

// Negative window bits make zlib emit raw deflate with a 32 KiB window and no header or checksum.
// The bands are joined into one stream, whose header and Adler-32 WriteOldest adds itself.
constexpr int kRawDeflate = -15, kMemLevel = 8;
// zlib counts its input and output in 32 bits, and a chunk holds less than
// 2^31 bytes: a band is deflated, and written, in pieces no larger.
constexpr size_t kMostPiece = size_t{1} << 30;

// Most significant byte first, as PNG and the zlib trailer store numbers: 0x01020304 becomes 1, 2,
// 3, 4.
void Be32(uint8_t *p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v >> 24);
    p[1] = static_cast<uint8_t>(v >> 16);
    p[2] = static_cast<uint8_t>(v >> 8);
    p[3] = static_cast<uint8_t>(v);
}

// The two-byte zlib header: deflate with a 32 KiB window, the level's class.
void ZlibHeader(int level, uint8_t out[2]) {
    constexpr unsigned kMethodAndWindow = 0x78, kCheck = 31;
    const unsigned levelClass = level <= 1 ? 0 : level <= 5 ? 1 : level == 6 ? 2 : 3;
    unsigned flags = levelClass << 6;
    // The two bytes read as one big-endian number must be a multiple of 31. At level 6 the class
    // bits give 128; 30720 + 128 leaves 3 over, so 28 is added and the second byte becomes 156.
    flags += kCheck - (kMethodAndWindow * 256 + flags) % kCheck;
    out[0] = kMethodAndWindow;
    out[1] = static_cast<uint8_t>(flags);
}

Status Refused(const std::string &why) { return Fail(Error::OutputFailed, "PNG: " + why); }

// Ends the stream however the band's deflate ends.
struct Deflater {
    // zlib's state points back to this struct, so it must stay at one address from deflateInit2 to
    // deflateEnd.
    z_stream z{};
    bool open = false;
    ~Deflater() {
        if (open) deflateEnd(&z);
    }
};

} // namespace

// A run of rows that can be compressed without waiting for the band before it. The calling thread
// fills raw, one thread compresses, and the calling thread writes packed and reuses the buffers.
// From Submit until done is set, the contents belong to the compressing thread.
struct PngWriter::Band {
    std::vector<uint8_t> raw;  // the context rows, then the band's rows
    uint32_t context = 0;      // rows before the band that it carries
    bool aboveOnly = false;    // the first context row is only the row above the next
    uint32_t rows = 0;
    bool last = false;
    std::vector<uint8_t> filtered, packed, scratch, zeros;
    size_t packedBytes = 0, filteredBytes = 0;
    // Adler-32 of this band's filtered bytes alone; 1 is the checksum of no bytes.
    uint32_t adler = 1;
    bool done = false, failed = false;

    // Filters the context and the rows, then deflates the rows primed with
    // the filtered bytes before them: the same bytes the band before made.
    void Compress(size_t rowBytes, unsigned bpp, const PngSettings &settings) {
        try {
            Deflate(rowBytes, bpp, settings);
        } catch (const std::bad_alloc &) {
            // An exception that left a worker's thread function would end the program, so lack of
            // memory becomes a flag that WriteOldest turns into an error.
            failed = true;
        }
    }

    void Deflate(size_t rowBytes, unsigned bpp, const PngSettings &settings) {
        const int level = settings.level;
        const PngFilter filter = settings.filter;
        const size_t fr = rowBytes + 1;
        // A row kept only as the one above is not filtered, since its own upper neighbour is not
        // in raw. With 294 context rows, aboveOnly set and 2 band rows, n is 295.
        const uint32_t skip = aboveOnly ? 1 : 0, n = context + rows - skip;
        filtered.resize(n * fr);
        scratch.resize(fr);
        zeros.assign(rowBytes, 0);
        for (uint32_t i = 0; i < n; ++i) {
            const uint32_t at = i + skip;
            // Zeros stand above the picture's first row only: when raw starts further down,
            // aboveOnly makes the loop begin at row 1.
            const uint8_t *above = at == 0 ? zeros.data() : raw.data() + (at - 1) * rowBytes;
            FilterRow(filter, raw.data() + at * rowBytes, above, rowBytes, bpp,
                      filtered.data() + i * fr, scratch.data());
        }
        const size_t dictBytes = size_t{context - skip} * fr;
        const uint8_t *data = filtered.data() + dictBytes;
        filteredBytes = size_t{rows} * fr;
        adler = filteredBytes ? static_cast<uint32_t>(adler32_z(1, data, filteredBytes)) : 1;

        Deflater d;
        z_stream &z = d.z;
        if (deflateInit2(&z, level, Z_DEFLATED, kRawDeflate, kMemLevel,
                         settings.filteredStrategy ? Z_FILTERED : Z_DEFAULT_STRATEGY) != Z_OK) {
            failed = true;
            return;
        }
        d.open = true;
        if (dictBytes) {
            // Only the last 32 KiB can be referred back to. A reader has decoded those same bytes
            // by the time it reaches this band, so matches into them hold in the joined stream.
            const size_t w = dictBytes < f::kWindow ? dictBytes : f::kWindow;
            deflateSetDictionary(&z, data - w, static_cast<uInt>(w));
        }
        constexpr size_t kFlushMarks = 16; // the empty stored block of a sync flush, and more
        packed.resize(deflateBound(&z, filteredBytes) + kFlushMarks);
        const uint8_t *next = data;
        size_t left = filteredBytes; // not yet handed to zlib
        for (;;) {
            if (z.avail_in == 0 && left) {
                const size_t piece = std::min(left, kMostPiece);
                z.next_in = const_cast<Bytef *>(next);
                z.avail_in = static_cast<uInt>(piece);
                next += piece;
                left -= piece;
            }
            // total_out doubles as the write position. next_out is set again on each pass because
            // the resize may have moved the buffer.
            if (z.total_out == packed.size()) packed.resize(packed.size() * 2);
            z.next_out = packed.data() + z.total_out;
            z.avail_out = static_cast<uInt>(std::min(packed.size() - z.total_out, kMostPiece));
            // A sync flush ends the band on a byte boundary without ending the stream, so the next
            // band's bytes can follow directly. Only the last band gets deflate's final block.
            const int flush = left ? Z_NO_FLUSH : last ? Z_FINISH : Z_SYNC_FLUSH;
            const int r = deflate(&z, flush);
            if (r == Z_STREAM_END) break;
            // The flush is known to be complete only if output space is left over. With avail_out
            // at 0 more may be pending, so the loop goes round again with more room.
            if (!left && !last && r == Z_OK && z.avail_in == 0 && z.avail_out > 0) break;
            if (r != Z_OK && r != Z_BUF_ERROR) {
                failed = true;
                break;
            }
        }
        packedBytes = z.total_out;
    }
};

PngWriter::PngWriter(FILE *out, const PngSettings &settings) : out_(out), settings_(settings) {}

PngWriter::~PngWriter() { Stop(); }

void PngWriter::Stop() {
    {
        // Set under the mutex, so that a worker cannot miss the wake-up between testing its
        // condition and falling asleep.
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    for (std::thread &t : workers_) t.join();
    // Emptied so that a second call, such as the destructor's after Finish, has nothing to join.
    workers_.clear();
}

void PngWriter::Work() {
    for (;;) {
        Band *b = nullptr;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            wake_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
            // Tested before the queue is looked at, so bands still queued are dropped. Finish
            // therefore stops the workers only once every band is written or something has failed.
            if (stopping_) return;
            b = queue_.front();
            queue_.pop_front();
        }
        // Runs without the lock, so that bands compress side by side. The row and pixel sizes are
        // set by Start before it starts a thread.
        b->Compress(rowBytes_, bpp_, settings_);
        {
            std::lock_guard<std::mutex> lock(mutex_);
            // Taking the mutex here also makes the band's output visible to WriteOldest, which
            // reads done under the same mutex.
            b->done = true;
        }
        done_.notify_all();
    }
}

Status PngWriter::WriteFailed() {
    // Saved first, before another library call can change errno.
    osError_ = errno;
    return Fail(Error::OutputFailed, std::string("PNG: ") + strerror(osError_));
}

// The three parts form one chunk body, so the zlib header and checksum can surround the compressed
// bytes without a copy. The length counts the parts alone, while the CRC covers the type as well.
// Callers keep the sum below 2^31.
Status PngWriter::WriteChunk(const char type[4], const uint8_t *head, size_t headBytes, const uint8_t *data,
                             size_t bytes, const uint8_t *tail, size_t tailBytes) {
    uint8_t start[8];
    Be32(start, static_cast<uint32_t>(headBytes + bytes + tailBytes));
    memcpy(start + 4, type, 4);
    // (zlib takes a null buffer as a request to start over)
    uLong crc = crc32_z(0, start + 4, 4);
    if (headBytes) crc = crc32_z(crc, head, headBytes);
    if (bytes) crc = crc32_z(crc, data, bytes);
    if (tailBytes) crc = crc32_z(crc, tail, tailBytes);
    uint8_t end[4];
    Be32(end, static_cast<uint32_t>(crc));
    auto put = [&](const void *p, size_t n) { return n == 0 || fwrite(p, 1, n, out_) == n; };
    if (put(start, sizeof start) && put(head, headBytes) && put(data, bytes) && put(tail, tailBytes) &&
        put(end, sizeof end))
        return Status::Ok();
    return WriteFailed();
}

Status PngWriter::Begin(uint32_t width, uint32_t height, uint32_t channels) {
    // Indexed by the channel count; the entry for 0 is a filler, refused below before it is used.
    constexpr uint8_t kTypes[kMostChannels + 1] = {0, f::kGray, f::kGrayAlpha, f::kRgb, f::kRgba};
    if (channels == 0 || channels > kMostChannels)
        return Note(Refused(std::to_string(channels) + " channels a pixel (1 to 4 are written)"));
    return Note(Start(width, height, channels, kTypes[channels], {}));
}

Status PngWriter::BeginIndexed(uint32_t width, uint32_t height, const std::vector<PaletteEntry> &palette) {
    if (palette.empty() || palette.size() > kMostPaletteEntries)
        return Note(Refused("a palette of " + std::to_string(palette.size()) + " entries (1 to 256 are written)"));
    paletteEntries_ = palette.size();
    // Differences of indices predict nothing.
    if (settings_.filter == PngFilter::Adaptive) settings_.filter = PngFilter::None;
    return Note(Start(width, height, 1, f::kIndexed, palette));
}

Status PngWriter::Start(uint32_t width, uint32_t height, uint32_t channels, uint8_t colourType,
                        const std::vector<PaletteEntry> &palette) {
    if (started_ || broken_) return Refused("begun twice");
    if (settings_.level < 0 || settings_.level > 9)
        return Refused("compression level " + std::to_string(settings_.level) + " (0 to 9)");
    if (width == 0 || height == 0 || width > f::kMostDimension || height > f::kMostDimension)
        return Refused(std::to_string(width) + " x " + std::to_string(height) +
                       " pixels (each side 1 to 2^31 - 1 is written)");
    started_ = true;
    height_ = height;
    bpp_ = channels;
    rowBytes_ = size_t{width} * channels;
    const size_t fr = rowBytes_ + 1;
    // 37 RGB pixels make 111 bytes, 112 with the filter type; a bandBytes of 256 then gives 2 rows
    // a band. A row longer than bandBytes still gets a band of its own.
    bandRows_ = static_cast<uint32_t>(settings_.bandBytes / fr ? settings_.bandBytes / fr : 1);
    // Rows enough to fill the window, rounded up, and one more to serve as the row above them. For
    // 112 bytes a row that is 293 + 1 = 294.
    contextRows_ = static_cast<uint32_t>((f::kWindow + fr - 1) / fr + 1);

    if (fwrite(f::kSignature, 1, sizeof f::kSignature, out_) != sizeof f::kSignature) return WriteFailed();
    uint8_t ihdr[f::kHeaderBytes] = {};
    Be32(ihdr, width);
    Be32(ihdr + 4, height);
    ihdr[8] = f::kBitDepth;
    ihdr[9] = colourType;
    // compression, filter method and interlace: 0
    Status st = WriteChunk("IHDR", nullptr, 0, ihdr, sizeof ihdr, nullptr, 0);
    if (st.ok()) st = WriteGamma(); // before PLTE
    if (st.ok() && !palette.empty()) st = WritePalette(palette);
    // pHYs must stand before the first IDAT, so the metadata goes out before any row is taken.
    if (st.ok()) st = WriteMetadata();
    if (!st.ok()) return st;

    // Threads only where there are bands for them; the caller decodes.
    const uint64_t bands = (uint64_t{height} + bandRows_ - 1) / bandRows_;
    const uint64_t threads = settings_.threads < bands ? settings_.threads : bands;
    // With a single thread or band, workers_ stays empty and Submit compresses on the calling
    // thread.
    if (threads > 1) {
        try {
            for (uint64_t t = 0; t < threads; ++t) workers_.emplace_back([this] { Work(); });
        } catch (const std::system_error &) {
            // as many as could be started; none: all on this thread
        }
    }
    // Every thread busy, and two more bands for those that finish before
    // the oldest.
    constexpr size_t kSlack = 2;
    // This also bounds the memory held in bands: 3 workers allow 5 in flight before Submit waits
    // for the oldest.
    maxInFlight_ = workers_.empty() ? 1 : workers_.size() + kSlack;
    try {
        filling_ = std::make_unique<Band>();
        filling_->raw.resize(size_t{contextRows_ + bandRows_} * rowBytes_);
    } catch (const std::bad_alloc &) {
        filling_.reset();
        return Fail(Error::NoMemory, "PNG: a band of " + std::to_string(bandRows_) + " rows");
    }
    return Status::Ok();
}

Status PngWriter::WriteGamma() {
    if (metadata_.gamma == 0) return Status::Ok();
    uint8_t g[4];
    Be32(g, metadata_.gamma);
    return WriteChunk("gAMA", nullptr, 0, g, sizeof g, nullptr, 0);
}

namespace {
bool Latin1Printable(unsigned char c) { return (c >= 0x20 && c <= 0x7e) || c >= 0xa1; }

bool ValidKeyword(const std::string &k) {
    if (k.empty() || k.size() > f::kMostKeywordBytes || k.front() == ' ' || k.back() == ' ' ||
        k.find("  ") != std::string::npos)
        return false;
    for (const char c : k)
        if (!Latin1Printable(static_cast<unsigned char>(c))) return false;
    return true;
}

bool Ascii(const std::string &s) {
    for (const char c : s)
        if (static_cast<unsigned char>(c) >= 0x80) return false;
    return true;
}
} // namespace

Status PngWriter::WriteMetadata() {
    const PngMetadata &m = metadata_;
    if (m.pixelsPerUnitX && m.pixelsPerUnitY) {
        uint8_t phys[f::kPhysBytes];
        Be32(phys, m.pixelsPerUnitX);
        Be32(phys + 4, m.pixelsPerUnitY);
        phys[8] = f::kPhysNoUnit;
        if (Status st = WriteChunk("pHYs", nullptr, 0, phys, sizeof phys, nullptr, 0); !st.ok()) return st;
    }
    for (const PngText &t : m.texts) {
        if (!ValidKeyword(t.keyword)) return Refused("a text keyword PNG cannot hold: \"" + t.keyword + "\"");
        // Half the largest chunk length leaves room for the keyword and the fields beside the
        // text.
        if (t.text.find('\0') != std::string::npos || t.text.size() > f::kMostDimension / 2)
            return Refused("the text of \"" + t.keyword + "\" holds a NUL or is too long");
        const auto *key = reinterpret_cast<const uint8_t *>(t.keyword.c_str()); // with its NUL
        const auto *text = reinterpret_cast<const uint8_t *>(t.text.data());
        // tEXt is defined as Latin-1 and iTXt as UTF-8; ASCII reads the same in both, so it takes
        // the simpler chunk. For iTXt the keyword goes without its NUL, because the first of the
        // five zeros that follow is that NUL.
        const Status st = Ascii(t.text)
                              ? WriteChunk("tEXt", key, t.keyword.size() + 1, text, t.text.size(), nullptr, 0)
                              : WriteChunk("iTXt", key, t.keyword.size(), f::kITxtAfterKeyword,
                                           sizeof f::kITxtAfterKeyword, text, t.text.size());
        if (!st.ok()) return st;
    }
    return Status::Ok();
}

// PLTE, and tRNS up to the last entry that is not opaque.
Status PngWriter::WritePalette(const std::vector<PaletteEntry> &palette) {
    uint8_t rgb[3 * kMostPaletteEntries] = {}, alpha[kMostPaletteEntries] = {};
    size_t alphas = 0;
    for (size_t i = 0; i < palette.size(); ++i) {
        rgb[3 * i] = palette[i].r;
        rgb[3 * i + 1] = palette[i].g;
        rgb[3 * i + 2] = palette[i].b;
        alpha[i] = palette[i].a;
        // Alphas of 255, 0, 255 leave 2 here, so tRNS holds 255 and 0; a reader takes entries
        // beyond its end as opaque.
        if (palette[i].a != 255) alphas = i + 1;
    }
    Status st = WriteChunk("PLTE", nullptr, 0, rgb, 3 * palette.size(), nullptr, 0);
    if (st.ok() && alphas) st = WriteChunk("tRNS", nullptr, 0, alpha, alphas, nullptr, 0);
    return st;
}

// A failure is final: the output may have stopped inside a chunk, so Row and End refuse from then
// on.
Status PngWriter::Note(Status st) {
    if (!st.ok()) broken_ = true;
    return st;
}

Status PngWriter::Row(const uint8_t *row) {
    if (broken_) return Refused("no more rows after a failure");
    if (!started_) return Refused("a row before Begin");
    return Note(AddRow(row));
}

Status PngWriter::AddRow(const uint8_t *row) {
    if (rowsSeen_ == height_) return Refused("more rows than the " + std::to_string(height_) + " of its height");
    // With 256 entries every byte is a valid index, and without a palette the count is 0, so both
    // skip the scan. With 3 entries the largest index allowed is 2.
    if (paletteEntries_ && paletteEntries_ < kMostPaletteEntries) {
        const uint8_t most = *std::max_element(row, row + rowBytes_);
        if (most >= paletteEntries_)
            return Refused("index " + std::to_string(most) + " in row " + std::to_string(rowsSeen_) +
                           " names no entry of the palette's " + std::to_string(paletteEntries_));
    }
    // A full band waits here until another row arrives. Finish thus always has a band with at
    // least one row to mark as the last.
    if (filling_->rows == bandRows_) {
        Status st = Submit(false);
        if (!st.ok()) return st;
    }
    Band &b = *filling_;
    memcpy(b.raw.data() + size_t{b.context + b.rows} * rowBytes_, row, rowBytes_);
    ++b.rows;
    ++rowsSeen_;
    return Status::Ok();
}

// Hands the band being filled on and starts the next with the rows before it.
Status PngWriter::Submit(bool last) {
    std::unique_ptr<Band> next;
    if (!last) {
        try {
            if (spare_.empty()) {
                next = std::make_unique<Band>();
                next->raw.resize(size_t{contextRows_ + bandRows_} * rowBytes_);
            } else {
                next = std::move(spare_.back());
                spare_.pop_back();
            }
        } catch (const std::bad_alloc &) {
            return Fail(Error::NoMemory, "PNG: a band of " + std::to_string(bandRows_) + " rows");
        }
        const uint32_t have = filling_->context + filling_->rows;
        // Near the top the context is every row so far, starting at the picture's first. Later it
        // is contextRows_ rows, the first of which serves only as the row above.
        next->context = rowsSeen_ < contextRows_ ? static_cast<uint32_t>(rowsSeen_) : contextRows_;
        next->aboveOnly = rowsSeen_ >= contextRows_;
        next->rows = 0;
        next->done = next->failed = false;
        // Copied before the old band is handed over. If it held 294 context rows and 2 of its own,
        // have is 296 and the copy starts at its row 2.
        memcpy(next->raw.data(), filling_->raw.data() + size_t{have - next->context} * rowBytes_,
               size_t{next->context} * rowBytes_);
    }
    Band *b = filling_.get();
    b->last = last;
    // The order of this queue is the order in the file, whichever band finishes first.
    inFlight_.push_back(std::move(filling_));
    filling_ = std::move(next);
    if (workers_.empty()) {
        b->Compress(rowBytes_, bpp_, settings_);
        b->done = true;
        return WriteOldest();
    }
    {
        std::lock_guard<std::mutex> lock(mutex_);
        queue_.push_back(b);
    }
    wake_.notify_one();
    while (inFlight_.size() > maxInFlight_) {
        Status st = WriteOldest();
        if (!st.ok()) return st;
    }
    return Status::Ok();
}

// Waits for the oldest band, writes it as IDAT chunks (one, unless it is
// larger than a chunk holds) and keeps its buffers.
Status PngWriter::WriteOldest() {
    Band &b = *inFlight_.front();
    {
        std::unique_lock<std::mutex> lock(mutex_);
        done_.wait(lock, [&] { return b.done; });
    }
    if (b.failed) return Fail(Error::NoMemory, "PNG compression");
    uint8_t head[f::kZlibHeaderBytes], tail[f::kAdlerBytes];
    ZlibHeader(settings_.level, head);
    // Joins the checksum so far with this band's, as if the bytes had been summed in one run; it
    // needs the band's length and must follow file order.
    adler_ = static_cast<uint32_t>(adler32_combine(adler_, b.adler, static_cast<z_off_t>(b.filteredBytes)));
    Be32(tail, adler_);
    Status st;
    size_t at = 0;
    do {
        const size_t n = std::min(b.packedBytes - at, kMostPiece);
        const bool final = at + n == b.packedBytes;
        // The zlib header goes into the stream's first IDAT only, and the checksum into the last
        // piece of the last band.
        st = WriteChunk("IDAT", head, firstIdat_ ? sizeof head : 0, b.packed.data() + at, n, tail,
                        b.last && final ? sizeof tail : 0);
        firstIdat_ = false;
        at += n;
    } while (st.ok() && at < b.packedBytes);
    spare_.push_back(std::move(inFlight_.front()));
    inFlight_.pop_front();
    return st;
}

Status PngWriter::End() {
    if (broken_) return Refused("no end after a failure");
    if (!started_) return Refused("ended before Begin");
    return Note(Finish());
}

Status PngWriter::Finish() {
    if (rowsSeen_ != height_)
        return Refused(std::to_string(rowsSeen_) + " rows given of the " + std::to_string(height_) +
                       " of its height");
    Status st = Submit(true);
    while (st.ok() && !inFlight_.empty()) st = WriteOldest();
    // No band is left to compress, or the stream has failed; either way the workers are no longer
    // needed.
    Stop();
    if (!st.ok()) return st;
    return WriteChunk("IEND", nullptr, 0, nullptr, 0, nullptr, 0);
}

} // namespace tgapng

/*
 * Turns rows into PNG chunks, compressing bands of rows in parallel while the file is written by
 * the calling thread alone. Row copies into filling_; Submit moves a full band to inFlight_ and
 * queues it for Work, or compresses it on the spot when there are no workers. WriteOldest takes
 * bands from the front of inFlight_, so they reach the file in picture order whichever finishes
 * first, and then puts them in spare_ for reuse. mutex_ guards queue_, stopping_ and the hand-over
 * through done. Begin must come first, then the rows, then End.
 */
#include "banded_png.h"

#include <zlib.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <system_error>

namespace tgaview {

namespace {

constexpr uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
constexpr uint8_t kColourGray = 0, kColourRgb = 2, kBitDepth = 8;
constexpr size_t kWindow = 32768; // what deflate can refer back to
// Negative window bits make zlib write bare deflate data, without header or checksum. WriteOldest
// adds those once for the whole stream, which separate bands could not do.
constexpr int kRawDeflate = -15, kMemLevel = 8;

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
    // The two bytes, read as one big-endian number, must be a multiple of 31. Level 4 is class 1,
    // so flags is 64; 120 * 256 + 64 = 30784 leaves 1, so 30 is added and the second byte becomes
    // 94.
    flags += kCheck - (kMethodAndWindow * 256 + flags) % kCheck;
    out[0] = kMethodAndWindow;
    out[1] = static_cast<uint8_t>(flags);
}

} // namespace

// Belongs to the calling thread, except from being queued until done is set, when a worker has it.
// The buffers keep their memory when a band is reused, so the fields beside them must be set
// afresh.
struct BandedPngSink::Band {
    std::vector<uint8_t> raw;  // the context rows, then the band's rows
    uint32_t context = 0;      // rows before the band that it carries
    bool aboveOnly = false;    // the first context row is only the row above the next
    uint32_t rows = 0;
    bool last = false;
    std::vector<uint8_t> filtered, packed, scratch, zeros;
    size_t packedBytes = 0, filteredBytes = 0;
    uint32_t adler = 1;
    bool done = false, failed = false;

    // Filters the context and the rows, then deflates the rows primed with
    // the filtered bytes before them: the same bytes the band before made.
    void Compress(size_t rowBytes, unsigned bpp, const PngSettings &settings) {
        const int level = settings.level;
        const PngFilter filter = settings.filter;
        const size_t fr = rowBytes + 1;
        // The first row of an aboveOnly band is not filtered, because the row above it is gone and
        // its filtered bytes could differ from those the band before produced.
        const uint32_t skip = aboveOnly ? 1 : 0, n = context + rows - skip;
        filtered.resize(n * fr);
        scratch.resize(fr);
        zeros.assign(rowBytes, 0);
        for (uint32_t i = 0; i < n; ++i) {
            const uint32_t at = i + skip;
            // Row 0 gets here just when nothing is skipped, which means it is the picture's top
            // row; PNG filters that one against zeros.
            const uint8_t *above = at == 0 ? zeros.data() : raw.data() + (at - 1) * rowBytes;
            FilterRow(filter, raw.data() + at * rowBytes, above, rowBytes, bpp,
                      filtered.data() + i * fr, scratch.data());
        }
        const size_t dictBytes = size_t{context - skip} * fr;
        const uint8_t *data = filtered.data() + dictBytes;
        filteredBytes = size_t{rows} * fr;
        // Starts from 1 for each band, so that bands can be summed independently and combined
        // later. An empty band keeps 1, the checksum of no bytes.
        adler = filteredBytes ? static_cast<uint32_t>(adler32_z(1, data, filteredBytes)) : 1;

        z_stream z{};
        if (deflateInit2(&z, level, Z_DEFLATED, kRawDeflate, kMemLevel,
                         settings.filteredStrategy ? Z_FILTERED : Z_DEFAULT_STRATEGY) != Z_OK) {
            failed = true;
            return;
        }
        if (dictBytes) {
            const size_t d = dictBytes < kWindow ? dictBytes : kWindow;
            // The dictionary leaves no trace in raw deflate output. A decoder has these same bytes
            // from the bands before, so they must match exactly or back references would yield
            // wrong pixels.
            deflateSetDictionary(&z, data - d, static_cast<uInt>(d));
        }
        constexpr size_t kFlushMarks = 16; // the empty stored block of a sync flush, and more
        packed.resize(deflateBound(&z, filteredBytes) + kFlushMarks);
        z.next_in = const_cast<Bytef *>(data);
        z.avail_in = static_cast<uInt>(filteredBytes);
        // A sync flush ends on a byte boundary without a final block, so the next band's output
        // can simply follow. Z_FINISH marks the end of the stream and may be used for the last
        // band alone.
        const int flush = last ? Z_FINISH : Z_SYNC_FLUSH;
        for (;;) {
            // resize can move the buffer, so next_out is worked out again from total_out on each
            // pass.
            if (z.total_out == packed.size()) packed.resize(packed.size() * 2);
            z.next_out = packed.data() + z.total_out;
            z.avail_out = static_cast<uInt>(packed.size() - z.total_out);
            const int r = deflate(&z, flush);
            // With a full output buffer the flush may still have bytes pending, so a band that is
            // not the last is complete only when room is left over.
            if (r == Z_STREAM_END || (!last && r == Z_OK && z.avail_in == 0 && z.avail_out > 0)) break;
            if (r != Z_OK && r != Z_BUF_ERROR) {
                failed = true;
                break;
            }
        }
        packedBytes = z.total_out;
        deflateEnd(&z);
    }
};

BandedPngSink::BandedPngSink(FILE *out, const PngSettings &settings) : out_(out), settings_(settings) {}

BandedPngSink::~BandedPngSink() { Stop(); }

// Runs from End and again from the destructor; the second time workers_ is empty and nothing
// happens. Bands still queued are dropped.
void BandedPngSink::Stop() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    for (std::thread &t : workers_) t.join();
    workers_.clear();
}

void BandedPngSink::Work() {
    for (;;) {
        Band *b = nullptr;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            // stopping_ and queue_ change under the same mutex, so a wake-up cannot slip in
            // between this test and the sleep.
            wake_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
            if (stopping_) return;
            b = queue_.front();
            queue_.pop_front();
        }
        // Runs without the lock so that bands compress side by side. The pointer stays valid
        // because inFlight_ owns the band until done is seen.
        b->Compress(rowBytes_, bpp_, settings_);
        {
            std::lock_guard<std::mutex> lock(mutex_);
            b->done = true;
        }
        done_.notify_all();
    }
}

tgahost::Status BandedPngSink::WriteFailed() {
    return tgahost::Fail(tgahost::Error::OutputFailed, std::string("PNG: ") + strerror(errno));
}

// Takes the data in three parts so the zlib header and checksum can surround a band without
// copying it. The length counts the three parts; the CRC covers the type as well.
tgahost::Status BandedPngSink::WriteChunk(const char type[4], const uint8_t *head, size_t headBytes,
                                          const uint8_t *data, size_t bytes, const uint8_t *tail,
                                          size_t tailBytes) {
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
        return tgahost::Status::Ok();
    return WriteFailed();
}

tgahost::Status BandedPngSink::Begin(uint32_t width, uint32_t height, uint32_t channels) {
    bpp_ = channels;
    rowBytes_ = size_t{width} * channels;
    const size_t fr = rowBytes_ + 1;
    bandRows_ = static_cast<uint32_t>(settings_.bandBytes / fr ? settings_.bandBytes / fr : 1);
    // Enough rows to fill the window, plus one to filter the first of them against. For 4096 RGB
    // pixels a filtered row is 12289 bytes: 3 rows reach 36867, so 4 are kept.
    contextRows_ = static_cast<uint32_t>((kWindow + fr - 1) / fr + 1);

    if (fwrite(kSignature, 1, sizeof kSignature, out_) != sizeof kSignature) return WriteFailed();
    uint8_t ihdr[13] = {};
    Be32(ihdr, width);
    Be32(ihdr + 4, height);
    ihdr[8] = kBitDepth;
    ihdr[9] = channels == tgahost::kRgbChannels ? kColourRgb : kColourGray;
    // compression, filter method and interlace: 0
    tgahost::Status st = WriteChunk("IHDR", nullptr, 0, ihdr, sizeof ihdr, nullptr, 0);
    if (!st.ok()) return st;

    // Threads only where there are bands for them; the caller decodes.
    const uint64_t bands = (uint64_t{height} + bandRows_ - 1) / bandRows_;
    const uint64_t threads = settings_.threads < bands ? settings_.threads : bands;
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
    maxInFlight_ = workers_.empty() ? 1 : workers_.size() + kSlack;
    filling_ = std::make_unique<Band>();
    filling_->raw.resize(size_t{contextRows_ + bandRows_} * rowBytes_);
    return tgahost::Status::Ok();
}

tgahost::Status BandedPngSink::Row(const uint8_t *row) {
    // A full band waits until another row arrives. That way the picture's final band is still here
    // when End submits it as the last one.
    if (filling_->rows == bandRows_) {
        tgahost::Status st = Submit(false);
        if (!st.ok()) return st;
    }
    Band &b = *filling_;
    memcpy(b.raw.data() + size_t{b.context + b.rows} * rowBytes_, row, rowBytes_);
    ++b.rows;
    ++rowsSeen_;
    return tgahost::Status::Ok();
}

// Hands the band being filled on and starts the next with the rows before it.
tgahost::Status BandedPngSink::Submit(bool last) {
    std::unique_ptr<Band> next;
    if (!last) {
        if (spare_.empty()) {
            next = std::make_unique<Band>();
            next->raw.resize(size_t{contextRows_ + bandRows_} * rowBytes_);
        } else {
            next = std::move(spare_.back());
            spare_.pop_back();
        }
        const uint32_t have = filling_->context + filling_->rows;
        // Near the top there are fewer rows than wanted, and the band carries all of them,
        // beginning with row 0. With 4 context rows and 42 in the first band, the second carries
        // rows 38 to 41 and uses 38 just as the row above.
        next->context = rowsSeen_ < contextRows_ ? static_cast<uint32_t>(rowsSeen_) : contextRows_;
        next->aboveOnly = rowsSeen_ >= contextRows_;
        next->rows = 0;
        next->done = next->failed = false;
        memcpy(next->raw.data(), filling_->raw.data() + size_t{have - next->context} * rowBytes_,
               size_t{next->context} * rowBytes_);
    }
    Band *b = filling_.get();
    // Must be set before the band is queued, since the worker reads it without the lock.
    b->last = last;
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
    // Holds the caller back when compression lags, which bounds memory: 4 workers allow 6 bands in
    // flight.
    while (inFlight_.size() > maxInFlight_) {
        tgahost::Status st = WriteOldest();
        if (!st.ok()) return st;
    }
    return tgahost::Status::Ok();
}

// Waits for the oldest band, writes it as one IDAT chunk and keeps its buffers.
tgahost::Status BandedPngSink::WriteOldest() {
    Band &b = *inFlight_.front();
    {
        std::unique_lock<std::mutex> lock(mutex_);
        done_.wait(lock, [&] { return b.done; });
    }
    if (b.failed) return tgahost::Fail(tgahost::Error::NoMemory, "PNG compression");
    uint8_t head[2], tail[4];
    ZlibHeader(settings_.level, head);
    // Combining depends on order and on the second part's length, so it happens here, in file
    // order, rather than in the workers.
    adler_ = static_cast<uint32_t>(adler32_combine(adler_, b.adler, static_cast<z_off_t>(b.filteredBytes)));
    Be32(tail, adler_);
    tgahost::Status st = WriteChunk("IDAT", head, firstIdat_ ? sizeof head : 0, b.packed.data(),
                                    b.packedBytes, tail, b.last ? sizeof tail : 0);
    firstIdat_ = false;
    spare_.push_back(std::move(inFlight_.front()));
    inFlight_.pop_front();
    return st;
}

tgahost::Status BandedPngSink::End() {
    // Leaves filling_ empty, so no Row may follow. A picture without rows still gets its one,
    // empty, final band.
    tgahost::Status st = Submit(true);
    while (st.ok() && !inFlight_.empty()) st = WriteOldest();
    Stop();
    if (!st.ok()) return st;
    return WriteChunk("IEND", nullptr, 0, nullptr, 0, nullptr, 0);
}

} // namespace tgaview

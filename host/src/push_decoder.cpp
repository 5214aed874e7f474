// SPDX-License-Identifier: MIT
// Rows from bytes that arrive in pieces: each pass runs a fresh record over
// the bytes so far, from the last good row boundary, until a row reads past
// them.
#include "tgahost/push_decoder.h"

#include <algorithm>
#include <cstring>

#include "row_converter.h"
#include "shape_checks.h"

namespace tgahost {

namespace format = tga::format;

namespace {
constexpr uint64_t kBlockMask = TGA_BLOCK_SIZE - 1;
// Opening reads the header and the colour map, then the block at the first
// pixel byte, which need not start on a block boundary: two blocks past it
// cover both ways.
constexpr uint64_t kHeadPastPixels = 2 * TGA_BLOCK_SIZE;
// Dropped bytes are given back in steps of at least this much.
constexpr size_t kDropStep = size_t{1} << 16;
} // namespace

// The bytes received so far, as a file that ends where they end. Only what
// a pass can read is kept: the head (header, colour map and the first
// blocks of pixels, read by every open) and the tail from the block of the
// last mark on; the bytes between are let go.
class PushDecoder::Bytes : public File {
public:
    uint64_t Size() const override { return total_; }

    void Append(const uint8_t *bytes, size_t size) {
        const uint64_t toHead = total_ < headLimit_ ? std::min<uint64_t>(headLimit_ - total_, size) : 0;
        head_.insert(head_.end(), bytes, bytes + toHead);
        tail_.insert(tail_.end(), bytes + toHead, bytes + size);
        total_ += size;
    }
    // The header is known: the head ends here; what lies past it becomes tail.
    void LimitHead(uint64_t limit) {
        headLimit_ = limit;
        tailStart_ = limit;
        if (head_.size() <= limit) return;
        tail_.insert(tail_.begin(), head_.begin() + static_cast<ptrdiff_t>(limit), head_.end());
        head_.resize(static_cast<size_t>(limit)); // below head_.size()
    }
    // No pass reads below `from` any more, but in the head.
    void DropBefore(uint64_t from) {
        if (from <= tailStart_ + kDropStep) return;
        const uint64_t n = std::min<uint64_t>(from - tailStart_, tail_.size());
        if (n < tail_.size() / 2) return; // keep the moves to half the bytes kept
        tail_.erase(tail_.begin(), tail_.begin() + static_cast<ptrdiff_t>(n));
        tailStart_ += n;
    }
    bool readDropped() const { return readDropped_; }
    size_t kept() const { return head_.size() + tail_.size(); }
    // Nothing will be read again.
    void Release() {
        std::vector<uint8_t>().swap(head_);
        std::vector<uint8_t>().swap(tail_);
        tailStart_ = total_;
    }

protected:
    int Read(void *dest, uint32_t size, uint32_t *count) override {
        auto *out = static_cast<uint8_t *>(dest);
        uint32_t got = 0;
        while (got < size && pos_ < total_) {
            const uint8_t *from;
            uint64_t left;
            if (pos_ < head_.size()) {
                from = head_.data() + pos_;
                left = head_.size() - pos_;
            } else if (pos_ >= tailStart_) {
                from = tail_.data() + (pos_ - tailStart_);
                left = total_ - pos_;
            } else {
                readDropped_ = true; // a pass went where no mark leads
                *count = got;
                return kHostFail;
            }
            const uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(left, size - got));
            memcpy(out + got, from, n);
            got += n;
            pos_ += n;
        }
        *count = got;
        return 0;
    }
    int Close() override { return 0; }

private:
    std::vector<uint8_t> head_, tail_;
    uint64_t headLimit_ = UINT64_MAX; // until the header is known
    uint64_t tailStart_ = 0;          // the file position of tail_[0]
    uint64_t total_ = 0;
    bool readDropped_ = false;
};

// Takes each row the filter delivers only if its bytes have all arrived;
// the first that read past them ends the pass.
class PushDecoder::RowCheck : public RowConsumer {
public:
    RowCheck(PushDecoder &d, Stream &s) : d_(d), s_(s) {}
    bool Row(uint32_t fileRow, const uint8_t *line) override {
        // The scan line comes at the row boundary: nothing of the next row is read yet.
        const Mark m = s_.Tell();
        const uint64_t have = d_.bytes_->Size();
        const bool whole = m.savedPos <= have;
        if (!whole && !d_.final_) {
            // Bytes of 255 read as the shortest packets there are, so the row
            // needs at least as many bytes as it took: no sooner worth a pass.
            d_.want_ = m.savedPos;
            return false;
        }
        d_.mark_ = m;
        d_.row_ = fileRow + 1;
        if (whole) d_.completeRows_ = d_.row_;
        status = d_.SendRow(fileRow, line);
        return status.ok();
    }
    // Copies of one row past the end of the data: only a final pass takes them.
    uint32_t Rows(uint32_t fileRow, uint32_t count, const uint8_t *line) override {
        if (!d_.final_) return 0; // one by one: the first is not whole, and ends the pass
        d_.mark_ = s_.Tell();
        d_.row_ = fileRow + count;
        d_.copiedRows_ += count;
        status = d_.SendCopies(fileRow, count, line);
        return status.ok() ? count : 1;
    }
    Status status;

private:
    PushDecoder &d_;
    Stream &s_;
};

// Rows the scaler makes, on to the listener.
class PushDecoder::Made : public ScaledRowSink {
public:
    explicit Made(PushDecoder &d) : d_(d) {}
    Status Row(uint32_t y, const uint8_t *row) override { return d_.Deliver(y, row); }

private:
    PushDecoder &d_;
};

PushDecoder::PushDecoder(const Filter &filter, PushListener &listener, uint64_t maxPixels)
    : filter_(filter), listener_(listener), maxPixels_(maxPixels), bytes_(new Bytes),
      converter_(new RowConverter) {}

PushDecoder::PushDecoder(const Filter &filter, PushListener &listener, const DecodeOptions &options)
    : PushDecoder(filter, listener, options.maxPixels) {
    alphaChoice_ = options.alpha;
    indices_ = options.indices;
    wideIndices_ = options.wideIndices;
    layouts_ = options.layouts;
    picturePixels_ = options.picturePixels;
    scale_ = options.scale;
}

void ApplyAlphaFix(const AlphaFix &fix, uint32_t y, uint8_t *row, uint32_t channels) {
    if (fix.kind != AlphaFix::Kind::Opaque && fix.kind != AlphaFix::Kind::Stored) return;
    if (!ChannelsHaveAlpha(channels)) return;
    const uint8_t *from = fix.kind == AlphaFix::Kind::Stored && fix.plane ? fix.plane + size_t{y} * fix.width : nullptr;
    uint8_t *a = row + channels - 1;
    for (uint32_t x = 0; x < fix.width; ++x, a += channels) *a = from ? from[x] : 255;
}

PushDecoder::~PushDecoder() = default;

uint64_t PushDecoder::received() const { return bytes_->Size(); }
size_t PushDecoder::bytesKept() const { return bytes_->kept(); }

Status PushDecoder::Push(const uint8_t *bytes, size_t size) {
    if (!status_.ok() || stopped_ || final_) return status_;
    // Past the last row only the footer matters, and only to a host that keeps alpha.
    if (done_ && alphaChoice_ == AlphaChoice::Drop) return status_;
    if (size) bytes_->Append(bytes, size);
    return done_ ? status_ : Decode(false);
}

Status PushDecoder::Finish(Warnings *warnings) {
    if (!status_.ok() || stopped_ || final_) return status_;
    final_ = true;
    Status st = done_ ? Status::Ok() : Decode(true);
    if (st.ok() && scaler_) {
        Made made(*this);
        st = status_ = scaler_->End(made); // made rows no file row reached
    }
    if (st.ok() && begun_ && alphaChoice_ == AlphaChoice::Keep) st = status_ = SettleAlpha();
    if (st.ok() && warnings) {
        *warnings = Warnings{};
        warnings->fileSize = bytes_->Size();
        warnings->endPosition = mark_.savedPos;
        warnings->dataEndedEarly = completeRows_ < height_;
        warnings->rowsFromFile = completeRows_;
        warnings->height = height_;
        warnings->badIndices = converter_->badIndices();
        warnings->rowsCopied = copiedRows_;
    }
    if (sizeKnown_) metadata_ = ReadMetadata(*bytes_, header_);
    bytes_->Release();
    std::vector<uint8_t>().swap(plane_);
    return st;
}

// The listener's rows and their final form, in file order.
class FinalRows : public ScaledRowSink {
public:
    explicit FinalRows(PushListener &listener) : listener_(listener) {}
    Status Row(uint32_t y, const uint8_t *row) override { return listener_.Row(y, row); }

private:
    PushListener &listener_;
};

Status PushDecoder::SendRow(uint32_t fileRow, const uint8_t *line) {
    converter_->Convert(line, pending_.data());
    if (!scaler_) return Deliver(PictureRow(fileRow), pending_.data());
    Made made(*this);
    return scaler_->Row(PictureRow(fileRow), pending_.data(), made);
}

Status PushDecoder::SendCopies(uint32_t fileRow, uint32_t count, const uint8_t *line) {
    converter_->Convert(line, pending_.data());
    converter_->Repeated(count - 1);
    if (!scaler_) return Deliver(PictureRow(fileRow), pending_.data(), count);
    Made made(*this);
    return scaler_->Rows(PictureRow(fileRow), PictureRow(fileRow + count - 1), pending_.data(), made);
}

Status PushDecoder::Deliver(uint32_t y, const uint8_t *row, uint32_t count) {
    const uint32_t lastY = count == 1 ? y : bottomFirst_ && !scaler_ ? y - (count - 1) : y + (count - 1);
    if (!keepPlane_) return count == 1 ? listener_.Row(y, row) : listener_.Rows(y, lastY, row);
    // Opaque by the header's answer: shown so, the stored alpha kept in
    // case the footer says otherwise (from the first alpha not 255 on).
    const uint32_t c = outChannels_;
    memcpy(shown_.data(), row, shown_.size());
    bool all255 = true;
    for (uint32_t x = 0; x < width_; ++x) {
        all255 &= row[size_t{x} * c + c - 1] == 255;
        shown_[size_t{x} * c + c - 1] = 255;
    }
    if (!all255 && plane_.empty()) plane_.assign(size_t{width_} * outHeight_, 255);
    if (!plane_.empty()) {
        for (uint32_t i = 0; i < count; ++i) {
            uint8_t *to = plane_.data() + size_t{y < lastY ? y + i : y - i} * width_;
            for (uint32_t x = 0; x < width_; ++x) to[x] = row[size_t{x} * c + c - 1];
        }
    }
    return count == 1 ? listener_.Row(y, shown_.data()) : listener_.Rows(y, lastY, shown_.data());
}

// The footer decides; what was delivered is put right without a second
// pass (no copy of the file is kept).
Status PushDecoder::SettleAlpha() {
    const bool was = alpha_.hasAlpha;
    alpha_ = DecideAlpha(header_, ReadExtensionArea(bytes_->handle(), bytes_->Size()), everyEntryAlphaZero_);
    AlphaFix fix;
    fix.width = width_;
    fix.height = outHeight_;
    if (converter_->indexRows()) { // the rows stand; the palette's alpha may not
        std::vector<RgbaEntry> palette = storedPalette_;
        if (!alpha_.hasAlpha)
            for (RgbaEntry &e : palette)
                if (e[0] >= 0) e[3] = 255;
        if (palette != indexPalette_) {
            indexPalette_.swap(palette);
            if (Status st = listener_.Palette(indexPalette_); !st.ok()) return st;
        }
        return listener_.AlphaSettled(alpha_, fix);
    }
    if (!alphaMayChange_ || alpha_.hasAlpha == was) return listener_.AlphaSettled(alpha_, fix);
    if (scaler_ && !scaler_->copies()) {
        fix.kind = AlphaFix::Kind::RowsAgain;
        if (Status st = listener_.AlphaSettled(alpha_, fix); !st.ok()) return st;
        FinalRows rows(listener_);
        return scaler_->SendAlternative(rows);
    }
    fix.kind = was ? AlphaFix::Kind::Opaque : AlphaFix::Kind::Stored;
    fix.plane = plane_.empty() ? nullptr : plane_.data();
    return listener_.AlphaSettled(alpha_, fix);
}

Status PushDecoder::Begin(Stream &stream) {
    const ImageInfo &info = stream.info();
    ScaledRead request;
    // Only a final pass opens before the colour map and a byte of pixels
    // are in, so the bytes here are all the file has: as a whole decode, a
    // map cut short, or no pixel data, is refused.
    Status st = scale_.asked() ? CheckScaledFile(info, scale_, maxPixels_, &request)
                               : CheckFile(info, maxPixels_, picturePixels_);
    if (!st.ok()) return st;
    // With Keep, channels follow the header alone, so that the footer at the
    // end can change the alpha but not the shape; rows carry the stored
    // alpha whatever the provisional answer, to be shown by it and kept (or
    // made both ways) for the final one.
    alphaMayChange_ = alphaChoice_ == AlphaChoice::Keep && FormatStoresAlpha(info.file);
    const bool scales = scale_.asked() && request.scales();
    st = converter_->Setup(stream, alphaMayChange_, indices_ && !scales, layouts_, wideIndices_, alphaMayChange_);
    if (!st.ok()) return st;
    // A large picture waits until the file has shown it holds enough to
    // make it (or has ended): nothing is made for it before.
    st = CheckCost(info, scale_.asked() ? uint64_t{request.width} * request.height : picturePixels_,
                   converter_->channels());
    if (!st.ok()) {
        if (final_) return st;
        // No pass before the bytes the rule asks have come.
        want_ = info.file.pixelDataOffset() + CostRuleDataBytes(info.file);
        return Status::Ok();
    }
    alpha_ = info.alpha;
    everyEntryAlphaZero_ = stream.everyEntryAlphaZero();
    height_ = info.bitmap.height;
    bottomFirst_ = info.bottomFirst();
    const uint32_t channels = converter_->channels();
    // At most 65535 x 4 bytes.
    pending_.resize(size_t{info.bitmap.width} * channels);
    width_ = info.bitmap.width;
    outHeight_ = height_;
    outChannels_ = channels;
    if (scale_.asked()) {
        scaler_ = std::make_unique<BoxScaler>();
        if (!(st = scaler_->Begin(width_, height_, channels, request, bottomFirst_, alpha_.hasAlpha, alphaMayChange_))
                 .ok())
            return st;
        width_ = scaler_->width();
        outHeight_ = scaler_->height();
    }
    keepPlane_ = alphaMayChange_ && !alpha_.hasAlpha && !converter_->indexRows() && !scales &&
                 ChannelsHaveAlpha(channels);
    if (keepPlane_) shown_.resize(size_t{width_} * channels);
    begun_ = true;
    if (!(st = listener_.Begin(info, channels)).ok() || !converter_->indexRows()) return st;
    indexPalette_ = stream.RgbaPalette(alphaChoice_);
    storedPalette_ = stream.RgbaPaletteAs(true);
    return listener_.Palette(indexPalette_);
}

Status PushDecoder::Decode(bool final) {
    const uint64_t have = bytes_->Size();
    if (!sizeKnown_) {
        if (have < format::kHeaderBytes) {
            if (!final) return Status::Ok();
            return status_ = HeaderCutShort(have);
        }
        ReadTgaHeader(bytes_->handle(), &header_);
        sizeKnown_ = true;
        bytes_->LimitHead(header_.pixelDataOffset() + kHeadPastPixels);
        if (!listener_.Size(header_)) {
            stopped_ = true;
            return Status::Ok();
        }
    }
    // Open needs the colour map whole and a first byte of pixels.
    if (!final && (have <= header_.pixelDataOffset() || have < want_)) return Status::Ok();

    Stream stream(filter_, *bytes_, &palette_);
    stream.setAlpha(alphaChoice_);
    stream.setFileEndUnknown();
    stream.setStoredAlphaRows();
    Status st = stream.Open();
    if (st.ok() && !begun_) {
        st = Begin(stream);
        if (st.ok() && !begun_) return Status::Ok(); // waiting for more bytes
    }
    if (st.ok() && row_ > 0) st = stream.Seek(mark_);
    if (!st.ok()) return status_ = st;

    RowCheck check(*this, stream);
    stream.Read(height_ - row_, &check);
    if (!check.status.ok()) return status_ = check.status;
    if (!stream.failure().ok()) return status_ = stream.failure();
    if (bytes_->readDropped())
        return status_ = Fail(Error::FilterFailed, "read bytes before the last row mark");
    // Passes start from the mark: its block is the first they read.
    bytes_->DropBefore(mark_.savedPos & ~kBlockMask);
    if (row_ == height_) {
        done_ = true;
        return Status::Ok();
    }
    if (final) return status_ = Delivered(stream, row_, height_);
    return Status::Ok();
}

} // namespace tgahost

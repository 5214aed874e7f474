// Rows from bytes that arrive in pieces: each pass runs a fresh record over
// the bytes so far, from the last good row boundary, until a row reads past
// them.
#include "tgahost/push_decoder.h"

#include <cstring>

#include "row_converter.h"

namespace tgahost {

namespace {
constexpr uint8_t kNoColorMap = 0;
constexpr uint32_t kBitsPerByte = 8;
} // namespace

// The bytes received so far, as a file that ends where they end.
class PushDecoder::Bytes : public File {
public:
    uint64_t Size() const override { return data.size(); }
    std::vector<uint8_t> data;

protected:
    int Read(void *dest, uint32_t size, uint32_t *count) override {
        const uint64_t left = pos_ < data.size() ? data.size() - pos_ : 0;
        const uint32_t n = left < size ? static_cast<uint32_t>(left) : size;
        if (n) memcpy(dest, data.data() + pos_, n);
        pos_ += n;
        *count = n;
        return 0;
    }
    int Close() override { return 0; }
};

// Takes each row the filter delivers only if its bytes have all arrived;
// the first that read past them ends the pass.
class PushDecoder::RowCheck : public RowConsumer {
public:
    RowCheck(PushDecoder &d, Stream &s) : d_(d), s_(s) {}
    bool Row(uint32_t fileRow, const uint8_t *line) override {
        // The scan line comes at the row boundary: nothing of the next row is read yet.
        const Mark m = s_.Tell();
        const uint64_t have = d_.bytes_->data.size();
        const bool whole = m.savedPos <= have;
        if (!whole && !d_.final_) {
            // Bytes of 255 read as the shortest packets there are, so the row
            // needs at least as many bytes as it took: no sooner worth a pass.
            d_.want_ = m.savedPos;
            return false;
        }
        d_.converter_->Convert(line, d_.pending_.data());
        const uint32_t y = d_.bottomFirst_ ? d_.height_ - 1 - fileRow : fileRow;
        d_.mark_ = m;
        d_.row_ = fileRow + 1;
        if (whole) d_.completeRows_ = d_.row_;
        status = d_.listener_.Row(y, d_.pending_.data());
        return status.ok();
    }
    Status status;

private:
    PushDecoder &d_;
    Stream &s_;
};

PushDecoder::PushDecoder(const Filter &filter, PushListener &listener, uint64_t maxPixels)
    : filter_(filter), listener_(listener), maxPixels_(maxPixels), bytes_(new Bytes),
      converter_(new RowConverter) {}

PushDecoder::~PushDecoder() = default;

uint64_t PushDecoder::received() const { return bytes_->data.size(); }

uint64_t PushDecoder::PixelDataStart() const {
    uint64_t start = kTgaHeaderSize + header_.idLength;
    if (header_.cmapType != kNoColorMap) {
        const uint32_t entryBytes = (header_.cmapEntryBits + kBitsPerByte - 1) / kBitsPerByte;
        start += uint64_t{header_.cmapLength} * entryBytes;
    }
    return start;
}

Status PushDecoder::Push(const uint8_t *bytes, size_t size) {
    if (!status_.ok() || stopped_ || done_ || final_) return status_;
    if (size) bytes_->data.insert(bytes_->data.end(), bytes, bytes + size);
    return Decode(false);
}

Status PushDecoder::Finish(Warnings *warnings) {
    if (!status_.ok() || stopped_ || final_) return status_;
    final_ = true;
    const Status st = done_ ? Status::Ok() : Decode(true);
    if (st.ok() && warnings) {
        *warnings = Warnings{};
        warnings->fileSize = bytes_->data.size();
        warnings->endPosition = mark_.savedPos;
        warnings->dataEndedEarly = completeRows_ < height_;
        warnings->badIndices = converter_->badIndices();
    }
    return st;
}

Status PushDecoder::Begin(Stream &stream) {
    const ImageInfo &info = stream.info();
    const std::string shape =
        std::to_string(info.bitmap.width) + " x " + std::to_string(info.bitmap.height);
    if (info.pixels() == 0) return Fail(Error::EmptyImage, shape);
    if (info.pixels() > maxPixels_)
        return Fail(Error::TooManyPixels, shape + " is more than the limit of " +
                                              std::to_string(maxPixels_) + " pixels");
    Status st = converter_->Setup(info, stream.palette());
    if (!st.ok()) return st;
    height_ = info.bitmap.height;
    bottomFirst_ = info.bottomFirst();
    // At most 65535 x 3 bytes.
    pending_.resize(size_t{info.bitmap.width} * converter_->channels());
    begun_ = true;
    return listener_.Begin(info, converter_->channels());
}

Status PushDecoder::Decode(bool final) {
    const uint64_t have = bytes_->data.size();
    if (!sizeKnown_) {
        if (have < kTgaHeaderSize) {
            if (!final) return Status::Ok();
            return status_ = Fail(Error::BadHeader, "file of " + std::to_string(have) +
                                                        " bytes, shorter than the 18-byte header");
        }
        ReadTgaHeader(bytes_->handle(), &header_);
        sizeKnown_ = true;
        if (!listener_.Size(header_)) {
            stopped_ = true;
            return Status::Ok();
        }
    }
    // Open needs the colour map whole and a first byte of pixels.
    if (!final && (have <= PixelDataStart() || have < want_)) return Status::Ok();

    Stream stream(filter_, *bytes_, &palette_);
    Status st = stream.Open();
    if (st.ok() && !begun_) st = Begin(stream);
    if (st.ok() && row_ > 0) st = stream.Seek(mark_);
    if (!st.ok()) return status_ = st;

    RowCheck check(*this, stream);
    stream.Read(height_ - row_, &check);
    if (!check.status.ok()) return status_ = check.status;
    if (row_ == height_) {
        done_ = true;
        return Status::Ok();
    }
    if (final)
        return status_ = Fail(Error::FilterFailed, "delivered " + std::to_string(row_) + " of " +
                                                       std::to_string(height_) + " rows");
    return Status::Ok();
}

} // namespace tgahost

// The whole picture into an Image.
#include <cstring>

#include "row_converter.h"
#include "shape_checks.h"
#include "tgahost/decode.h"

namespace tgahost {

namespace {
// Each row straight into its place: top row first whichever way the file runs.
class IntoImage : public RowConsumer {
public:
    IntoImage(RowConverter &c, Image &img, bool bottomFirst)
        : c_(c), img_(img), bottomFirst_(bottomFirst) {}
    bool Row(uint32_t fileRow, const uint8_t *line) override {
        const uint32_t y = bottomFirst_ ? img_.height() - 1 - fileRow : fileRow;
        c_.Convert(line, img_.row(y));
        return true;
    }
    uint32_t Rows(uint32_t fileRow, uint32_t count, const uint8_t *line) override {
        const uint8_t *made = nullptr;
        for (uint32_t i = 0; i < count; ++i) {
            const uint32_t r = fileRow + i;
            uint8_t *to = img_.row(bottomFirst_ ? img_.height() - 1 - r : r);
            if (made) memcpy(to, made, img_.stride());
            else c_.Convert(line, to), made = to;
        }
        c_.Repeated(count - 1);
        return count;
    }

private:
    RowConverter &c_;
    Image &img_;
    bool bottomFirst_;
};
} // namespace

Decoder::Decoder(const Filter &filter) : filter_(filter), converter_(new RowConverter) {}
Decoder::~Decoder() = default;

Status Decoder::Decode(File &file, Image &out, Warnings *warnings, uint64_t maxPixels) {
    DecodeOptions options;
    options.maxPixels = maxPixels;
    return Decode(file, out, options, warnings);
}

Status Decoder::Decode(File &file, Image &out, const DecodeOptions &options, Warnings *warnings) {
    Stream s(filter_, file, &palette_);
    s.setAlpha(options.alpha);
    indexPalette_.clear();
    Status st = s.Open();
    info_ = s.info();
    if (!st.ok()) return st;
    const ImageInfo &info = s.info();
    if (!(st = CheckShape(info, options.maxPixels)).ok()) return st;
    if (!(st = CheckColourMap(info)).ok()) return st;
    const bool alpha = options.alpha == AlphaChoice::Keep && info.alpha.hasAlpha;
    if (!(st = converter_->Setup(s, alpha, options.indices)).ok()) return st;
    if (converter_->indexRows()) indexPalette_ = s.RgbaPalette(options.alpha);
    if (!out.Reshape(info.bitmap.width, info.bitmap.height, converter_->channels()))
        return Fail(Error::NoMemory, std::to_string(info.pixels()) + " pixels");

    // An image of this size would push most of a shared cache out, and will
    // not be in it when it is read: write it around the caches.
    constexpr size_t kStreamingBytes = size_t{16} << 20;
    converter_->setStreaming(out.bytes() >= kStreamingBytes);
    IntoImage into(*converter_, out, info.bottomFirst());
    if (!(st = Delivered(s.Read(info.bitmap.height, &into), info.bitmap.height)).ok()) return st;
    NoteWarnings(s, *converter_, warnings);
    if (warnings) warnings->rowsCopied = s.rowsCopied();
    return Status::Ok();
}

Status Describe(const Filter &filter, File &file, Description *out) {
    Stream s(filter, file);
    const Status st = s.Open();
    out->info = s.info();
    out->paletteSize = s.palette().size();
    out->palette = s.RgbaPalette();
    return st;
}

} // namespace tgahost

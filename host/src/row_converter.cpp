#include "row_converter.h"

#include "pixel_copies.h"

namespace tgahost {

namespace {
constexpr uint32_t kIndex8Values = 256;
constexpr uint32_t kIndex16Values = 65536;
using tga::format::kDepth8;
using tga::format::kDepth15;
using tga::format::kDepth16;
using tga::format::kDepth24;
using tga::format::kDepth32;
constexpr uint32_t kBgrBytes = 3;  // a true-colour pixel as delivered: blue, green, red
constexpr uint32_t kWideBytes = 2; // a 16-bit index or gray pixel, low byte first

using tga::format::IsColorMappedType;
using tga::format::IsTrueColorType;

uint8_t Channel(int c) { return static_cast<uint8_t>(c); }
} // namespace

Status RowConverter::Setup(const ImageInfo &info, const std::vector<PaletteEntry> &palette) {
    const TgaHeader &h = info.file;
    const uint8_t depth = h.pixelDepth;
    const bool wide = depth == kDepth15 || depth == kDepth16;
    width_ = info.bitmap.width;
    mirror_ = h.rightToLeft();
    badIndices_ = 0;
    auto unsupported = [&] {
        return Fail(Error::UnsupportedDepth, std::string(ImageTypeName(h.imageType)) + " at " +
                                                 std::to_string(depth) + " bits per pixel");
    };

    if (IsTrueColorType(h.imageType)) {
        if (!(wide || depth == kDepth24 || depth == kDepth32))
            return unsupported();
        mode_ = Mode::Bgr;
        channels_ = kRgbChannels;
        return Status::Ok();
    }
    if (depth != kDepth8 && !wide) return unsupported();
    if (!IsColorMappedType(h.imageType)) { // grayscale, palette or not
        mode_ = wide ? Mode::Gray16 : Mode::Gray8;
        channels_ = kGrayChannels;
        return Status::Ok();
    }
    if (!info.hasPalette) { // no colour map: the indices as gray levels
        mode_ = wide ? Mode::IndexGray16 : Mode::IndexGray8;
        channels_ = kGrayChannels;
        return Status::Ok();
    }
    mode_ = wide ? Mode::Index16 : Mode::Index8;
    channels_ = kRgbChannels;
    const uint32_t values = wide ? kIndex16Values : kIndex8Values;
    table_.assign(values, Entry{0, 0, 0, 1});
    const size_t n = palette.size() < values ? palette.size() : values;
    for (size_t i = 0; i < n; ++i) {
        const PaletteEntry &e = palette[i];
        if (e[0] < 0 || e[1] < 0 || e[2] < 0) continue; // an entry without a colour
        table_[i] = Entry{Channel(e[0]), Channel(e[1]), Channel(e[2]), 0};
    }
    allColors_ = n == values;
    for (size_t i = 0; i < n && allColors_; ++i) allColors_ = table_[i].bad == 0;
    return Status::Ok();
}

void RowConverter::Convert(const uint8_t *line, uint8_t *out) {
    // The common rows in one pass each; the rest pixel by pixel below.
    if (!mirror_) {
        static_assert(sizeof(Entry) == 4, "LookUpColors takes 4-byte entries");
        if (mode_ == Mode::Bgr) return SwapRedBlue(line, out, width_, streaming_);
        if (mode_ == Mode::Gray8 || mode_ == Mode::IndexGray8) return CopyBytes(line, out, width_, streaming_);
        if (mode_ == Mode::Index8 && allColors_)
            return LookUpColors(line, reinterpret_cast<const uint8_t(*)[4]>(table_.data()), out, width_);
    }
    if (mirror_) ConvertRow<true>(line, out);
    else ConvertRow<false>(line, out);
}

template <bool Mirror> void RowConverter::ConvertRow(const uint8_t *in, uint8_t *out) {
    const uint32_t w = width_;
    const ptrdiff_t step = Mirror ? -static_cast<ptrdiff_t>(channels_) : channels_;
    uint8_t *o = Mirror && w ? out + size_t{w - 1} * channels_ : out;
    switch (mode_) {
    case Mode::Bgr:
        for (uint32_t x = 0; x < w; ++x, in += kBgrBytes, o += step) {
            o[0] = in[2];
            o[1] = in[1];
            o[2] = in[0];
        }
        return;
    case Mode::Index8:
    case Mode::Index16: {
        const Entry *t = table_.data();
        const bool wide = mode_ == Mode::Index16;
        uint64_t bad = 0;
        for (uint32_t x = 0; x < w; ++x, o += step) {
            const uint32_t i = wide ? uint32_t{in[0]} | uint32_t{in[1]} << 8 : in[0];
            in += wide ? kWideBytes : 1;
            const Entry &e = t[i];
            o[0] = e.r;
            o[1] = e.g;
            o[2] = e.b;
            bad += e.bad;
        }
        badIndices_ += bad;
        return;
    }
    case Mode::Gray8:
    case Mode::IndexGray8:
        for (uint32_t x = 0; x < w; ++x, o += step) o[0] = in[x];
        return;
    case Mode::Gray16:
    case Mode::IndexGray16: // gray level (or the index's low byte) comes first
        for (uint32_t x = 0; x < w; ++x, o += step) o[0] = in[kWideBytes * x];
        return;
    }
}

} // namespace tgahost

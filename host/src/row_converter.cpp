// SPDX-License-Identifier: MIT
#include "row_converter.h"

#include <cstring>

#include "pixel_copies.h"
#include "shape_checks.h"

namespace tgahost {

namespace {
// Settles on a conversion once per opened stream, then turns each delivered row into the channel
// layout the host takes. Setup fixes the mode, the palette tables, the file's own channel count
// and the output's; Convert relies on that state, so a successful Setup has to come first. A row
// takes a bulk pass where one fits its mode and goes pixel by pixel otherwise, and it passes
// through a side buffer when the two channel counts differ. Indices without a colour are tallied
// on the way, in total and for the last row.
constexpr uint32_t kIndex8Values = 256;
constexpr uint32_t kIndex16Values = 65536;
using tga::format::kDepth8;
using tga::format::kDepth15;
using tga::format::kDepth16;
using tga::format::kDepth24;
using tga::format::kDepth32;
constexpr uint32_t kWideBytes = 2; // a 16-bit index or gray pixel, low byte first
using tga::format::kOpaque;

using tga::format::IsColorMappedType;
using tga::format::IsTrueColorType;

uint8_t Channel(int c) { return static_cast<uint8_t>(c); }
} // namespace

// Index rows need a real colour map in the file: a colour-mapped image without one is shown as
// gray levels instead.
bool IndexRowsFor(const TgaHeader &h, bool wide) {
    const bool depth = h.pixelDepth == kDepth8 || (wide && (h.pixelDepth == kDepth15 || h.pixelDepth == kDepth16));
    return IsColorMappedType(h.imageType) && depth && h.cmapType != tga::format::kNoColorMap;
}

// Each table row lists, in order of preference, what one channel count may become; the first
// layout the host takes wins. A gray file for a host that takes RGB and gray + alpha becomes RGB,
// since that stands earlier in its row.
uint32_t ChannelsFor(uint32_t channels, uint32_t layouts) {
    static constexpr struct {
        uint32_t channels;
        uint32_t layout;
    } kWidenings[4][4] = {
        {{kGrayChannels, kGrayLayout}, {kRgbChannels, kRgbLayout}, {kGrayAlphaChannels, kGrayAlphaLayout}, {kRgbaChannels, kRgbaLayout}},
        {{kGrayAlphaChannels, kGrayAlphaLayout}, {kRgbaChannels, kRgbaLayout}},
        {{kRgbChannels, kRgbLayout}, {kRgbaChannels, kRgbaLayout}},
        {{kRgbaChannels, kRgbaLayout}},
    };
    // Keeps the table index below within 0 to 3; a count outside the range comes back as it is.
    if (channels < kGrayChannels || channels > kRgbaChannels) return channels;
    for (const auto &w : kWidenings[channels - 1])
        if (w.layout & (layouts | kRgbaLayout)) return w.channels;
    return kRgbaChannels;
}

// Index rows leave early and are not widened. For other rows the own layout gains alpha first and
// colour second: gray for a host that takes RGBA alone goes from 1 channel to 2 here, and Convert
// then widens 2 to 4. RGB for the same host goes from 3 to 4 and needs no side buffer.
Status RowConverter::Setup(const Stream &stream, bool alphaChannel, bool indices, uint32_t layouts, bool wideIndices,
                           bool storedAlways) {
    Status st = SetupOwn(stream, alphaChannel, indices, wideIndices, storedAlways);
    outChannels_ = channels_;
    if (!st.ok() || indexRows()) return st;
    const uint32_t want = ChannelsFor(channels_, layouts);
    if (ChannelsHaveAlpha(want) && !alpha_) { // added alpha: 255, as the converter makes it
        alpha_ = true;
        ++channels_;
    }
    outChannels_ = want;
    if (want != channels_) gray_.resize(size_t{width_} * channels_); // gray (+ alpha) widened to colour
    return st;
}

Status RowConverter::SetupOwn(const Stream &stream, bool alphaChannel, bool indices, bool wideIndices,
                              bool storedAlways) {
    const ImageInfo &info = stream.info();
    const TgaHeader &h = info.file;
    const uint8_t depth = h.pixelDepth;
    const bool wide = depth == kDepth15 || depth == kDepth16;
    width_ = info.bitmap.width;
    mirror_ = h.rightToLeft();
    alpha_ = alphaChannel;
    // Without alpha in the output there is nothing to store, so stored_ implies alpha_; the bulk
    // copy of 16-bit gray depends on that.
    stored_ = alphaChannel && (info.alpha.hasAlpha || storedAlways);
    badIndices_ = lastRowBad_ = 0;
    // Refused before a mode is chosen, so the choices below can take the depth as one that can be
    // shown.
    if (!DepthShown(h)) return DepthRefused(h);
    auto shape = [&](Mode mode, uint32_t colorChannels) {
        mode_ = mode;
        channels_ = alpha_ ? colorChannels + 1 : colorChannels;
        return Status::Ok();
    };

    if (IsTrueColorType(h.imageType)) return shape(stream.alphaRows() ? Mode::Bgra : Mode::Bgr, kRgbChannels);
    if (!IsColorMappedType(h.imageType)) // grayscale, palette or not
        return shape(wide ? Mode::Gray16 : Mode::Gray8, kGrayChannels);
    if (!info.hasPalette) // no colour map: the indices as gray levels
        return shape(wide ? Mode::IndexGray16 : Mode::IndexGray8, kGrayChannels);

    const uint32_t values = wide ? kIndex16Values : kIndex8Values;
    const std::vector<PaletteEntry> &palette = stream.palette();
    const std::vector<uint8_t> &entryAlpha = stream.entryAlpha();
    // Each possible index value gets an entry, opaque black and marked bad until the palette names
    // it. An index past the palette's end therefore stays inside both tables and needs no range
    // check per pixel.
    table_.assign(values, Entry{0, 0, 0, kOpaque});
    bad_.assign(values, 1);
    // A palette longer than the index can reach is cut to the table's size.
    const size_t n = palette.size() < values ? palette.size() : values;
    for (size_t i = 0; i < n; ++i) {
        const PaletteEntry &e = palette[i];
        if (e[0] < 0 || e[1] < 0 || e[2] < 0) continue; // an entry without a colour
        const uint8_t a = stored_ && i < entryAlpha.size() ? entryAlpha[i] : kOpaque;
        table_[i] = Entry{Channel(e[0]), Channel(e[1]), Channel(e[2]), a};
        bad_[i] = 0;
    }
    // True when the palette covers each index value and none lacks a colour: 256 good entries for
    // 8-bit indices, but not 255. The counting of bad indices is skipped then.
    allColors_ = n == values;
    for (size_t i = 0; i < n && allColors_; ++i) allColors_ = bad_[i] == 0;
    // Decided after the tables are built, because raw index rows still count their bad indices
    // with them.
    if (indices && IndexRowsFor(h, wideIndices)) {
        alpha_ = stored_ = false;
        mode_ = wide ? Mode::IndexRaw16 : Mode::IndexRaw8;
        channels_ = wide ? kWideBytes : 1;
        return Status::Ok();
    }
    return shape(wide ? Mode::Index16 : Mode::Index8, kRgbChannels);
}

// The file's own layout goes straight to the output when no widening is due; otherwise it lands in
// gray_ first, which Setup sized for one row.
void RowConverter::Convert(const uint8_t *line, uint8_t *out) {
    if (outChannels_ == channels_) return ConvertOwn(line, out);
    ConvertOwn(line, gray_.data());
    WidenPixels(gray_.data(), channels_, out, outChannels_, width_);
}

// Gray to colour repeats the level three times, so gray + alpha 90, 40 becomes 90, 90, 90, 40 in
// RGBA. Alpha comes from the input's last channel, or is opaque where the input has none.
void WidenPixels(const uint8_t *in, uint32_t channels, uint8_t *out, uint32_t to, size_t pixels) {
    const bool gray = channels < kRgbChannels, colour = to >= kRgbChannels;
    const bool alphaIn = ChannelsHaveAlpha(channels), alphaOut = ChannelsHaveAlpha(to);
    for (size_t x = 0; x < pixels; ++x, in += channels, out += to) {
        if (gray && colour) out[0] = out[1] = out[2] = in[0];
        else memcpy(out, in, gray ? 1 : kRgbChannels);
        if (alphaOut) out[to - 1] = alphaIn ? in[channels - 1] : kOpaque;
    }
}

void RowConverter::ConvertOwn(const uint8_t *line, uint8_t *out) {
    // The common rows in one pass each; the rest pixel by pixel below.
    if (!mirror_) {
        static_assert(sizeof(Entry) == 4, "LookUpColors takes 4-byte entries");
        const auto *table = reinterpret_cast<const uint8_t(*)[4]>(table_.data());
        switch (mode_) {
        case Mode::Bgr:
            // With alpha asked for, a three-byte row has none to give, and the pixel loop fills it
            // in.
            if (!alpha_) return SwapRedBlue(line, out, width_, streaming_);
            break;
        case Mode::Bgra:
            if (alpha_) return SwapRedBlueAlpha(line, out, width_, streaming_, !stored_);
            return SwapRedBlueDropAlpha(line, out, width_, streaming_);
        case Mode::Gray8:
        case Mode::IndexGray8:
            if (!alpha_) return CopyBytes(line, out, width_, streaming_);
            break;
        case Mode::Gray16:
            // Level and alpha already stand in output order, so the bytes go over unchanged.
            // Without stored alpha the second byte must be replaced, which the pixel loop does.
            if (stored_) return CopyBytes(line, out, width_ * kWideBytes, streaming_);
            break;
        case Mode::Index8:
            // The table pass counts nothing, so it is used just where no index can be bad.
            if (allColors_) return alpha_ ? LookUpRgba(line, table, out, width_) : LookUpColors(line, table, out, width_);
            break;
        case Mode::IndexRaw8:
        case Mode::IndexRaw16:
            CountBad(line);
            return CopyBytes(line, out, width_ * channels_, streaming_);
        default: break;
        }
    }
    if (mirror_) ConvertRow<true>(line, out);
    else ConvertRow<false>(line, out);
}

// Each index looks up a 0 or 1 in bad_, and the sum goes to the total and to lastRowBad_, which
// Repeated multiplies for copied rows. Where all values have colours both counts stay at the zero
// from Setup.
void RowConverter::CountBad(const uint8_t *indices) {
    if (allColors_) return;
    const uint8_t *bad = bad_.data();
    uint64_t n = 0;
    // Low byte first: bytes 0x34, 0x12 give index 0x1234.
    if (mode_ == Mode::IndexRaw16)
        for (uint32_t x = 0; x < width_; ++x, indices += kWideBytes) n += bad[uint32_t{indices[0]} | uint32_t{indices[1]} << 8];
    else
        for (uint32_t x = 0; x < width_; ++x) n += bad[indices[x]];
    badIndices_ += n;
    lastRowBad_ = n;
}

template <bool Mirror> void RowConverter::ConvertRow(const uint8_t *in, uint8_t *out) {
    const uint32_t w = width_;
    // A mirrored row is read forwards and written backwards, a whole pixel at a time, so the
    // channels inside a pixel keep their order. With 4 pixels of 3 channels, writing starts at
    // offset 9 and goes on to 6, 3 and 0.
    const ptrdiff_t step = Mirror ? -static_cast<ptrdiff_t>(channels_) : static_cast<ptrdiff_t>(channels_);
    // The test for zero width keeps w - 1 from wrapping round.
    uint8_t *o = Mirror && w ? out + size_t{w - 1} * channels_ : out;
    const bool alpha = alpha_, stored = stored_;
    switch (mode_) {
    case Mode::Bgr:
    case Mode::Bgra: {
        const uint32_t bytes = mode_ == Mode::Bgra ? kBgraBytes : kBgrBytes;
        const bool fromRow = stored && mode_ == Mode::Bgra;
        for (uint32_t x = 0; x < w; ++x, in += bytes, o += step) {
            o[0] = in[2];
            o[1] = in[1];
            o[2] = in[0];
            if (alpha) o[3] = fromRow ? in[3] : kOpaque;
        }
        return;
    }
    case Mode::Index8:
    case Mode::Index16: {
        const Entry *t = table_.data();
        const uint8_t *bad = bad_.data();
        const bool wide = mode_ == Mode::Index16;
        uint64_t badCount = 0;
        for (uint32_t x = 0; x < w; ++x, o += step) {
            const uint32_t i = wide ? uint32_t{in[0]} | uint32_t{in[1]} << 8 : in[0];
            in += wide ? kWideBytes : 1;
            const Entry &e = t[i];
            o[0] = e.r;
            o[1] = e.g;
            o[2] = e.b;
            if (alpha) o[3] = e.a;
            // Bad indices are drawn with the table's opaque black and counted as well.
            badCount += bad[i];
        }
        badIndices_ += badCount;
        lastRowBad_ = badCount;
        return;
    }
    case Mode::IndexRaw16:
        // Unmirrored index rows were counted and copied in ConvertOwn, so a row is not counted
        // twice.
        CountBad(in);
        for (uint32_t x = 0; x < w; ++x, o += step) {
            o[0] = in[kWideBytes * x];
            o[1] = in[kWideBytes * x + 1];
        }
        return;
    case Mode::IndexRaw8:
        CountBad(in);
        // From here raw indices are handled like gray bytes; SetupOwn cleared alpha_ for them, so
        // one byte per pixel is written.
        [[fallthrough]];
    case Mode::Gray8:
    case Mode::IndexGray8:
        for (uint32_t x = 0; x < w; ++x, o += step) {
            o[0] = in[x];
            if (alpha) o[1] = kOpaque;
        }
        return;
    case Mode::Gray16:
    case Mode::IndexGray16: // gray level (or the index's low byte) first, then alpha
        for (uint32_t x = 0; x < w; ++x, o += step) {
            o[0] = in[kWideBytes * x];
            if (alpha) o[1] = stored ? in[kWideBytes * x + 1] : kOpaque;
        }
        return;
    }
}

} // namespace tgahost

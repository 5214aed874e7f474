// SPDX-License-Identifier: MIT
#include "host_fixture.h"

#include <algorithm>

namespace hosttest {

// Runs a file's bytes through the whole, streamed and pushed decode paths and brings each result
// into the same Picture form, so that tests can compare the paths byte for byte. The streamed and
// pushed paths deliver through a collector, whose Begin must come before Row because it sets the
// width and channels that give the row length. The suite's filter has to be loaded before
// DecodeBytes or StreamBytes dereferences it; the free functions take theirs from the caller.
std::unique_ptr<tgahost::Filter> HostTest::filter_;

void HostTest::SetUpTestSuite() {
    // A filter already held is kept, so references handed out by filter() stay valid; after
    // TearDownTestSuite has emptied the pointer, the next suite loads again.
    if (filter_) return;
    const tgahost::Status st = tgahost::Filter::Load(TGA_FILTER_PATH, &filter_);
    ASSERT_TRUE(st.ok()) << st.Message();
}

tgahost::Status HostTest::DecodeBytes(const std::vector<uint8_t> &bytes, tgahost::Image *out,
                                      tgahost::Warnings *w) {
    tgahost::MemoryFile file(bytes.data(), bytes.size());
    return tgahost::Decoder(*filter_).Decode(file, *out, w);
}

tgahost::Status HostTest::DecodeBytes(const std::vector<uint8_t> &bytes, tgahost::Image *out,
                                      const tgahost::DecodeOptions &options, tgahost::Warnings *w) {
    tgahost::MemoryFile file(bytes.data(), bytes.size());
    return tgahost::Decoder(*filter_).Decode(file, *out, options, w);
}

tgahost::Status HostTest::StreamBytes(const std::vector<uint8_t> &bytes, uint32_t first, uint32_t end,
                                      size_t bandBytes, CollectRows *rows) {
    tgahost::MemoryFile file(bytes.data(), bytes.size());
    tgahost::StreamOptions o;
    o.firstRow = first;
    o.endRow = end;
    o.bandBytes = bandBytes;
    return tgahost::StreamRows(*filter_, file, *rows, o);
}

Picture FromImage(const tgahost::Image &img) {
    Picture p;
    p.width = img.width();
    p.height = img.height();
    p.channels = img.channels();
    // The bytes are copied, so the picture outlives the decoder's image.
    p.pixels.assign(img.pixels(), img.pixels() + img.bytes());
    return p;
}

tgahost::Status CollectRows::Begin(uint32_t width, uint32_t height, uint32_t channels) {
    picture.width = width;
    picture.height = height;
    picture.channels = channels;
    // Space is only reserved: pixels grows with each Row, so after a decode that stops early it
    // holds just the rows that came.
    picture.pixels.reserve(size_t{width} * height * channels);
    return tgahost::Status::Ok();
}

tgahost::Status CollectRows::Row(const uint8_t *row) {
    // Rows carry no index here, so their place is the order of arrival.
    picture.pixels.insert(picture.pixels.end(), row, row + size_t{picture.width} * picture.channels);
    return tgahost::Status::Ok();
}

tgahost::Status CollectRows::End() {
    ended = true;
    return tgahost::Status::Ok();
}

tgahost::Status CollectRows::Palette(const std::vector<tgahost::RgbaEntry> &p) {
    palettes.push_back(p);
    return tgahost::Status::Ok();
}

tgahost::Status CollectPushed::Begin(const tgahost::ImageInfo &info, uint32_t channels) {
    picture.width = info.bitmap.width;
    picture.height = info.bitmap.height;
    picture.channels = channels;
    // Filled to full size at once because Row writes by index, in whatever order rows come; a row
    // never delivered stays zero.
    picture.pixels.assign(size_t{picture.width} * picture.height * channels, 0);
    return tgahost::Status::Ok();
}

tgahost::Status CollectPushed::Palette(const std::vector<tgahost::RgbaEntry> &p) {
    palettes.push_back(p);
    return tgahost::Status::Ok();
}

tgahost::Status CollectPushed::Row(uint32_t y, const uint8_t *row) {
    const size_t stride = size_t{picture.width} * picture.channels;
    // With width 4 and 3 channels the stride is 12, so row 2 fills bytes 24 to 35; y must be below
    // the height given to Begin.
    std::copy_n(row, stride, picture.pixels.begin() + static_cast<ptrdiff_t>(y * stride));
    ++rows;
    return tgahost::Status::Ok();
}

Decoded DecodeWhole(const tgahost::Filter &filter, const std::vector<uint8_t> &bytes,
                    const tgahost::DecodeOptions &options) {
    tgahost::MemoryFile file(bytes.data(), bytes.size());
    tgahost::Decoder decoder(filter);
    tgahost::Image image;
    Decoded d;
    d.status = decoder.Decode(file, image, options, &d.warnings);
    d.picture = FromImage(image);
    d.palette = decoder.palette();
    return d;
}

Decoded DecodeStreamed(const tgahost::Filter &filter, const std::vector<uint8_t> &bytes,
                       const tgahost::StreamOptions &options) {
    tgahost::MemoryFile file(bytes.data(), bytes.size());
    CollectRows rows;
    Decoded d;
    d.status = tgahost::StreamRows(filter, file, rows, options, &d.warnings);
    d.picture = rows.picture;
    d.palettes = rows.palettes;
    if (!rows.palettes.empty()) d.palette = rows.palettes.back();
    return d;
}

Decoded DecodePushed(const tgahost::Filter &filter, const std::vector<uint8_t> &bytes,
                     const tgahost::DecodeOptions &options, size_t piece) {
    CollectPushed rows;
    tgahost::PushDecoder push(filter, rows, options);
    Decoded d;
    // Ten bytes in pieces of 4 go as 4, 4 and 2. A piece of 0 would never advance, and empty input
    // goes straight to Finish.
    for (size_t at = 0; at < bytes.size() && d.status.ok(); at += piece)
        d.status = push.Push(bytes.data() + at, std::min(piece, bytes.size() - at));
    // After a failed Push the first error is kept and the warnings stay at their defaults.
    if (d.status.ok()) d.status = push.Finish(&d.warnings);
    d.picture = rows.picture;
    d.palettes = rows.palettes;
    if (!rows.palettes.empty()) d.palette = rows.palettes.back();
    d.rowCalls = rows.rows;
    return d;
}

Picture RowsOf(const Picture &p, uint32_t first, uint32_t end) {
    Picture q = p;
    const size_t stride = size_t{p.width} * p.channels;
    q.height = end - first;
    // Needs first <= end <= p.height. Rows [5, 9) at 150 pixels of 3 channels are bytes 2250 up to
    // 4050, giving height 4.
    q.pixels.assign(p.pixels.begin() + static_cast<long>(first * stride),
                    p.pixels.begin() + static_cast<long>(end * stride));
    return q;
}

} // namespace hosttest

#include "host_fixture.h"

namespace hosttest {

std::unique_ptr<tgahost::Filter> HostTest::filter_;

void HostTest::SetUpTestSuite() {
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
    p.pixels.assign(img.pixels(), img.pixels() + img.bytes());
    return p;
}

tgahost::Status CollectRows::Begin(uint32_t width, uint32_t height, uint32_t channels) {
    picture.width = width;
    picture.height = height;
    picture.channels = channels;
    picture.pixels.reserve(size_t{width} * height * channels);
    return tgahost::Status::Ok();
}

tgahost::Status CollectRows::Row(const uint8_t *row) {
    picture.pixels.insert(picture.pixels.end(), row, row + size_t{picture.width} * picture.channels);
    return tgahost::Status::Ok();
}

tgahost::Status CollectRows::End() {
    ended = true;
    return tgahost::Status::Ok();
}

Picture RowsOf(const Picture &p, uint32_t first, uint32_t end) {
    Picture q = p;
    const size_t stride = size_t{p.width} * p.channels;
    q.height = end - first;
    q.pixels.assign(p.pixels.begin() + static_cast<long>(first * stride),
                    p.pixels.begin() + static_cast<long>(end * stride));
    return q;
}

} // namespace hosttest

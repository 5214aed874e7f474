// SPDX-License-Identifier: MIT
// tgahost::PushDecoder over fuzzed bytes in fuzzed pieces. The first
// kScriptBytes bytes seed the piece sizes (the same layout as the protocol
// fuzzer's script, so its corpus serves as seeds); the rest is the file.
// Pushed in any pieces, the bytes must give the result of a whole decode:
// the same failure, or every row once with the same pixels and warnings.
// A bit of a hash of the input has both keep alpha: then the rows are put
// right after AlphaSettled as it says, and they are the whole
// decode's (widened with alpha 255 where the format stores alpha and the
// file's answer is opaque). Another has both ask for index rows: the last
// palette the listener is given is the whole decode's. Others ask both for
// a scaled or clipped read (box_scale.h): the same picture made.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "alpha_choice.h"
#include "shared_filter.h"
#include "tgahost.h"

namespace {

constexpr size_t kScriptBytes = 8;
// Small enough that huge headers stay fast, large enough for real files.
constexpr uint64_t kMaxPixels = uint64_t{1} << 18;
constexpr size_t kPieceSizes[] = {1, 2, 7, 333, 4095, 4096, 4097, 65536};

using tgafuzz::SharedFilter;

[[noreturn]] void Fail(const char *what) { tgafuzz::Broken("push_decoder_fuzzer", what); }

class Collect : public tgahost::PushListener {
public:
    tgahost::PushDecoder *decoder = nullptr;
    tgahost::Status Begin(const tgahost::ImageInfo &, uint32_t channels) override {
        if (begun) Fail("Begin twice");
        begun = true;
        stride = size_t{decoder->width()} * channels;
        this->channels = channels;
        pixels.assign(stride * decoder->height(), 0);
        seen.assign(decoder->height(), 0);
        return tgahost::Status::Ok();
    }
    tgahost::Status Row(uint32_t y, const uint8_t *row) override {
        if (y >= seen.size() || seen[y]++ != (again ? 1 : 0)) Fail("a row outside the image, or twice");
        memcpy(pixels.data() + y * stride, row, stride);
        return tgahost::Status::Ok();
    }
    tgahost::Status Palette(const std::vector<tgahost::RgbaEntry> &p) override {
        if (!begun) Fail("Palette before Begin");
        palette = p;
        ++palettes;
        return tgahost::Status::Ok();
    }
    tgahost::Status AlphaSettled(const tgahost::AlphaDecision &, const tgahost::AlphaFix &fix) override {
        if (settled++) Fail("AlphaSettled twice");
        for (uint8_t s : seen)
            if (s != 1) Fail("AlphaSettled before every row");
        again = fix.kind == tgahost::AlphaFix::Kind::RowsAgain;
        for (uint32_t y = 0; y < seen.size(); ++y) tgahost::ApplyAlphaFix(fix, y, pixels.data() + y * stride, channels);
        return tgahost::Status::Ok();
    }
    bool begun = false, again = false;
    int settled = 0, palettes = 0;
    std::vector<tgahost::RgbaEntry> palette;
    uint32_t channels = 0;
    size_t stride = 0;
    std::vector<uint8_t> pixels;
    std::vector<uint8_t> seen;
};

// A small generator, so that one input always gives the same pieces.
uint64_t Next(uint64_t &s) {
    s ^= s << 13;
    s ^= s >> 7;
    s ^= s << 17;
    return s;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < kScriptBytes) return 0;
    uint64_t state = 0;
    memcpy(&state, data, kScriptBytes);
    state |= 1; // never the stuck all-zero state
    const uint8_t *file = data + kScriptBytes;
    const size_t fileSize = size - kScriptBytes;
    const tgahost::Filter &filter = SharedFilter();

    tgahost::DecodeOptions options;
    options.maxPixels = kMaxPixels;
    if (tgafuzz::AsksForAlpha(data, size)) options.alpha = tgahost::AlphaChoice::Keep;
    options.indices = tgafuzz::AsksForIndices(data, size);
    switch (tgafuzz::AsksForScale(data, size)) {
    case 1: options.scale.width = 7, options.scale.height = 5; break; // shrink or grow
    case 2: options.scale.width = 64, options.scale.height = 64, options.scale.fit = true; break;
    case 3: // past the edges, clipped and scaled
        options.scale.left = -3, options.scale.top = -2, options.scale.clipWidth = 10, options.scale.clipHeight = 9;
        options.scale.width = 4, options.scale.height = 3;
        break;
    default: break;
    }
    tgahost::MemoryFile whole(file, fileSize);
    tgahost::Image image;
    tgahost::Warnings wholeWarnings;
    tgahost::Decoder decoder(filter);
    const tgahost::Status wholeStatus = decoder.Decode(whole, image, options, &wholeWarnings);

    Collect rows;
    tgahost::PushDecoder push(filter, rows, options);
    rows.decoder = &push;
    tgahost::Status st;
    for (size_t at = 0; at < fileSize && st.ok();) {
        const size_t piece = kPieceSizes[Next(state) % std::size(kPieceSizes)];
        const size_t n = piece < fileSize - at ? piece : fileSize - at;
        st = push.Push(file + at, n);
        at += n;
    }
    tgahost::Warnings warnings;
    if (st.ok()) st = push.Finish(&warnings);

    if (st.code != wholeStatus.code) Fail("pushed and whole decodes end differently");
    if (!st.ok()) return 0;
    if (!push.done() || push.rowsDelivered() != push.header().height) Fail("rows missing");
    if (push.width() != image.width() || push.height() != image.height()) Fail("another size made");
    if ((options.alpha == tgahost::AlphaChoice::Keep) != (rows.settled == 1)) Fail("AlphaSettled missing or unasked");
    std::vector<uint8_t> want(image.pixels(), image.pixels() + image.bytes());
    if (rows.channels == image.channels() + 1) { // widened: alpha 255 after each pixel's colour
        std::vector<uint8_t> wide;
        for (size_t i = 0; i < want.size(); ++i) {
            wide.push_back(want[i]);
            if (i % image.channels() == image.channels() - 1) wide.push_back(255);
        }
        want.swap(wide);
    }
    if (rows.pixels != want) Fail("pushed rows differ from the whole decode");
    const bool scales = options.scale.asked() &&
                        tgahost::Resolved(options.scale, push.header().width, push.header().height).scales();
    if ((rows.palettes > 0) != (options.indices && !scales && tgahost::IndexRowsFor(push.header())) ||
        rows.palette != decoder.palette())
        Fail("the palette of index rows differs from the whole decode's");
    if (warnings.dataEndedEarly != wholeWarnings.dataEndedEarly ||
        warnings.badIndices != wholeWarnings.badIndices)
        Fail("warnings differ");
    if (push.completeRows() > push.rowsDelivered() ||
        (!warnings.dataEndedEarly && push.completeRows() != push.rowsDelivered()))
        Fail("complete rows miscounted");
    return 0;
}

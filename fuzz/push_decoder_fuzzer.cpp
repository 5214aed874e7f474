// SPDX-License-Identifier: MIT
// tgahost::PushDecoder over fuzzed bytes in fuzzed pieces. The first
// kScriptBytes bytes seed the piece sizes (the same layout as the protocol
// fuzzer's script, so its corpus serves as seeds); the rest is the file.
// Pushed in any pieces, the bytes must give the result of a whole decode:
// the same failure, or every row once with the same pixels and warnings.
// A bit of a hash of the input has both keep alpha: then rows may come a
// second time after AlphaSettled, and the last of each is the whole
// decode's (widened with alpha 255 where the format stores alpha and the
// file's answer is opaque). Another has both ask for index rows: the last
// palette the listener is given is the whole decode's.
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
    tgahost::Status Begin(const tgahost::ImageInfo &info, uint32_t channels) override {
        if (begun) Fail("Begin twice");
        begun = true;
        stride = size_t{info.bitmap.width} * channels;
        this->channels = channels;
        pixels.assign(stride * info.bitmap.height, 0);
        seen.assign(info.bitmap.height, 0);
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
    tgahost::Status AlphaSettled(const tgahost::AlphaDecision &, bool rowsAgain) override {
        if (settled++) Fail("AlphaSettled twice");
        for (uint8_t s : seen)
            if (s != 1) Fail("AlphaSettled before every row");
        again = rowsAgain;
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
    tgahost::MemoryFile whole(file, fileSize);
    tgahost::Image image;
    tgahost::Warnings wholeWarnings;
    tgahost::Decoder decoder(filter);
    const tgahost::Status wholeStatus = decoder.Decode(whole, image, options, &wholeWarnings);

    Collect rows;
    tgahost::PushDecoder push(filter, rows, options);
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
    if (!push.done() || push.rowsDelivered() != image.height()) Fail("rows missing");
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
    if ((rows.palettes > 0) != (options.indices && tgahost::IndexRowsFor(push.header())) ||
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

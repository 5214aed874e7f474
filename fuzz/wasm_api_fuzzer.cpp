// SPDX-License-Identifier: MIT
// The npm package's module interface (web/wasm/module.cpp, compiled
// natively) over fuzzed files, called as src/wasm.js calls it: tw_decode
// reading the file through tw_read and sending rows to tw_begin and tw_row
// (here: this program, checking each row lies in the picture it began),
// then the push calls in pieces with a report after each. Bits of a hash
// of the input pick alpha kept or dropped, RGBA or the file's channels,
// and the pieces. Both ways agree on success and on the shape, and every
// byte of the pushed picture is read.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "alpha_choice.h"
#include "shared_filter.h"

struct TwPush; // the module's PushState

extern "C" {
const char *tw_init();
const char *tw_decode(double size, int pixels, int keepAlpha, int rgba, double maxPixels);
TwPush *tw_push_new(int keepAlpha, int rgba, double maxPixels);
int tw_push(TwPush *p, const uint8_t *bytes, size_t size);
int tw_push_finish(TwPush *p);
const char *tw_push_report(TwPush *p);
uint8_t *tw_push_pixels(TwPush *p);
void tw_push_release(TwPush *p);
}

namespace {

constexpr double kMaxPixels = 1 << 18; // huge headers stay fast
[[noreturn]] void Fail(const char *what) { tgafuzz::Broken("wasm_api_fuzzer", what); }

// The page's side: the file in JavaScript's hands, and the picture it keeps.
const uint8_t *file = nullptr;
size_t fileSize = 0;
uint32_t width = 0, height = 0, channels = 0;
std::vector<uint8_t> picture;
volatile uint64_t sink;

// A number the report gives after "key": , the first from `from` on; -1
// where it gives none.
double Field(const std::string &report, const char *key, size_t from = 0) {
    const std::string k = std::string("\"") + key + "\": ";
    const size_t at = report.find(k, from);
    return at == std::string::npos ? -1 : std::atof(report.c_str() + at + k.size());
}

} // namespace

extern "C" uint32_t tw_read(double at, uint8_t *to, uint32_t bytes) {
    if (at < 0 || at > double(fileSize)) Fail("tw_read outside the file");
    const size_t from = size_t(at), n = std::min<size_t>(bytes, fileSize - from);
    memcpy(to, file + from, n);
    return uint32_t(n);
}

extern "C" int tw_begin(uint32_t w, uint32_t h, uint32_t c) {
    if (c < 1 || c > 4) Fail("tw_begin: channels outside 1-4");
    width = w, height = h, channels = c;
    picture.assign(size_t{w} * h * c, 0);
    return 1;
}

extern "C" void tw_row(uint32_t y, const uint8_t *row, uint32_t bytes) {
    if (y >= height || bytes != width * channels) Fail("tw_row outside the picture begun");
    memcpy(picture.data() + size_t{y} * bytes, row, bytes);
}

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    if (const char *why = tw_init()) Fail(why);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const uint32_t hash = tgafuzz::InputHash(data, size);
    const int keepAlpha = tgafuzz::AsksForAlpha(data, size), rgba = (hash >> 1) & 1;
    file = data, fileSize = size, width = height = channels = 0;
    const std::string whole = tw_decode(double(size), 1, keepAlpha, rgba, kMaxPixels);
    const bool wholeOk = whole.rfind("{\"error\": null", 0) == 0;
    const size_t shape = whole.rfind("\"width\": "); // the picture's, after the description's
    if (wholeOk && (Field(whole, "width", shape) != width || Field(whole, "height", shape) != height ||
                    Field(whole, "channels", shape) != channels))
        Fail("tw_decode reports another shape than it began");

    TwPush *p = tw_push_new(keepAlpha, rgba, kMaxPixels);
    const size_t piece = size_t{1} << ((hash >> 2) % 17);
    int failed = 0;
    for (size_t at = 0; at < size && !failed; at += piece) {
        failed = tw_push(p, data + at, std::min(piece, size - at));
        tw_push_report(p);
    }
    failed |= tw_push_finish(p);
    const std::string last = tw_push_report(p);
    if (failed != (last.rfind("{\"error\": null", 0) != 0)) Fail("tw_push's answer and its report disagree");
    if (!failed) {
        const size_t shape = last.find('}', last.find("\"header\"")); // the picture's, not the header's
        const double w = Field(last, "width", shape), h = Field(last, "height", shape), c = Field(last, "channels", shape);
        if (w < 0 || h < 0 || c < 1) Fail("a pushed decode without its shape");
        const uint8_t *px = tw_push_pixels(p);
        uint64_t sum = 0;
        for (size_t i = 0; i < size_t(w) * size_t(h) * size_t(c); ++i) sum += px[i];
        sink = sum;
        if (wholeOk && (w != width || h != height)) Fail("pushed and whole decodes of other shapes");
    }
    if (wholeOk == bool(failed)) Fail("pushed and whole decodes disagree");
    tw_push_release(p);
    return 0;
}

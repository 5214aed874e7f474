// SPDX-License-Identifier: MIT
// The WebAssembly module's interface, over tgahost with the filter linked
// in. JavaScript (web/src/) calls these: answers are numbers, pointers into
// the module's memory, or NUL-terminated JSON reports.
//
// A whole decode:  tw_decode gives the report; the file's bytes came from
//                  JavaScript as read (tw_read) and the rows went back as
//                  made (tw_begin, tw_row: it keeps the picture).
// A streamed one:  tw_push_new, then tw_push / tw_push_finish, each followed
//                  by tw_push_report (the rows written since the last report)
//                  and tw_push_pixels; tw_push_release.
#ifdef __EMSCRIPTEN__
#include <emscripten/emscripten.h>
#define TW_IMPORT(name) __attribute__((import_module("env"), import_name(#name)))
#else
// Built natively (the fuzz target wasm_api_fuzzer): the program is the page.
#define EMSCRIPTEN_KEEPALIVE
#define TW_IMPORT(name)
#endif

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "tga_format.h"
#include "tgahost/metadata.h"
#include "tgahost/metadata_report.h"
#include "tgahost/decode.h"
#include "tgahost/filter.h"
#include "tgahost/host_file.h"
#include "tgahost/info_report.h"
#include "tgahost/push_decoder.h"

// The file's bytes stay in JavaScript: `bytes` of them from `at` copied to
// `to` (fewer at the end of the file), as the filter reads them.
extern "C" TW_IMPORT(tw_read) uint32_t tw_read(double at, uint8_t *to, uint32_t bytes);
// The page's side of a whole decode (src/wasm.js): storage for the picture
// made at the start (0: none could be had), and each row copied into it.
extern "C" TW_IMPORT(tw_begin) int tw_begin(uint32_t width, uint32_t height, uint32_t channels);
extern "C" TW_IMPORT(tw_row) void tw_row(uint32_t y, const uint8_t *row, uint32_t bytes);

namespace {

using tgahost::Status;

std::unique_ptr<tgahost::Filter> &TheFilter() {
    static std::unique_ptr<tgahost::Filter> filter;
    return filter;
}

// What JavaScript asks of every decode: alpha kept or dropped, four
// channels whatever the file holds (tgahost widens them), and the limit.
struct Request {
    tgahost::DecodeOptions options;
};

// width x height (0 x 0: none): the picture made at that size, or with fit
// the largest inside it with the file's aspect, never larger.
Request MakeRequest(int keepAlpha, int rgba, double maxPixels, uint32_t width = 0, uint32_t height = 0, int fit = 0) {
    Request r;
    r.options.scale.width = width;
    r.options.scale.height = height;
    r.options.scale.fit = fit != 0;
    r.options.alpha = keepAlpha ? tgahost::AlphaChoice::Keep : tgahost::AlphaChoice::Drop;
    // From JavaScript: 0 for tgahost's default, -1 for no limit, else a count.
    if (maxPixels < 0) r.options.maxPixels = UINT64_MAX;
    else if (maxPixels >= 1 && maxPixels < 0x1p64) r.options.maxPixels = static_cast<uint64_t>(maxPixels);
    r.options.layouts = rgba ? tgahost::kRgbaLayout : tgahost::kAnyLayout;
    return r;
}

std::string Bool(bool b) { return b ? "true" : "false"; }
std::string Num(uint64_t v) { return std::to_string(v); }

std::string ErrorJson(const Status &st) {
    if (st.ok()) return "null";
    return "{\"code\": \"" + std::string(tgahost::ErrorCodeName(st.code)) + "\", \"message\": " +
           tgahost::JsonString(st.Message()) + "}";
}

// What tgaview info --json reports, alpha decision and metadata and all.
std::string InfoJson(const tgahost::Description &d, const std::string &id, const tgahost::Metadata &m) {
    return "{" + tgahost::DescriptionJson(d, id) + ", \"metadata\": " + tgahost::MetadataJson(m) + "}";
}

std::string WarningsJson(const tgahost::Warnings &w) {
    std::string out = "[";
    const auto add = [&](const char *code, const std::string &message) {
        out += (out.size() > 1 ? ", " : "") + std::string("{\"code\": \"") + code +
               "\", \"message\": " + tgahost::JsonString(message) + "}";
    };
    for (const tgahost::WarningMessage &m : tgahost::WarningList(w)) add(m.code, m.text);
    return out + "]";
}

// The file that JavaScript holds, read from it kWindowBytes at a time
// into a window here (a call into JavaScript for each 4096-byte block cost
// more than decoding it), the filter's blocks copied from there: no copy of
// the whole file in the module's memory. A read longer than the window
// goes straight into its place.
class JavaScriptFile : public tgahost::File {
public:
    explicit JavaScriptFile(uint64_t size) : size_(size) {}
    uint64_t Size() const override { return size_; }

protected:
    int Read(void *dest, uint32_t size, uint32_t *count) override {
        const uint64_t left = pos_ < size_ ? size_ - pos_ : 0;
        const uint32_t n = left < size ? static_cast<uint32_t>(left) : size;
        if (n > kWindowBytes / 4) {
            *count = tw_read(static_cast<double>(pos_), static_cast<uint8_t *>(dest), n);
        } else {
            if (pos_ < windowAt_ || pos_ + n > windowAt_ + windowBytes_) Fill();
            *count = static_cast<uint32_t>(std::min<uint64_t>(n, windowAt_ + windowBytes_ - pos_));
            if (*count) memcpy(dest, window_.data() + (pos_ - windowAt_), *count);
        }
        pos_ += *count;
        return 0;
    }
    int Close() override { return 0; }

private:
    static constexpr uint32_t kWindowBytes = 256 * 1024;
    void Fill() {
        window_.resize(kWindowBytes);
        const uint64_t left = pos_ < size_ ? size_ - pos_ : 0;
        windowAt_ = pos_;
        windowBytes_ = left ? tw_read(static_cast<double>(pos_), window_.data(),
                                      static_cast<uint32_t>(std::min<uint64_t>(left, kWindowBytes)))
                            : 0;
    }
    uint64_t size_;
    std::vector<uint8_t> window_;
    uint64_t windowAt_ = 0;
    uint32_t windowBytes_ = 0;
};

// Rows to JavaScript one at a time, through one row of the module's memory:
// the picture is written once, into the array that the caller gets.
class IntoJavaScript : public tgahost::RowPlaces {
public:
    uint32_t channels = 0;          // of the rows sent
    uint32_t width = 0, height = 0; // of the picture made

    Status Begin(uint32_t width, uint32_t height, uint32_t channels) override {
        this->width = width;
        this->height = height;
        width_ = width;
        this->channels = channels;
        row_.resize(size_t{width} * channels);
        if (!tw_begin(width, height, channels))
            return tgahost::Fail(tgahost::Error::NoMemory, std::to_string(uint64_t{width} * height) + " pixels");
        return Status::Ok();
    }
    uint8_t *Place(uint32_t) override { return row_.data(); }
    void Filled(uint32_t y) override { tw_row(y, row_.data(), width_ * channels); }

private:
    uint32_t width_ = 0;
    std::vector<uint8_t> row_;
};

// The rows of a streamed decode, kept in one picture of the output channels.
class PushState : public tgahost::PushListener {
public:
    explicit PushState(const Request &request)
        : request_(request), decoder_(*TheFilter(), *this, request.options) {}

    tgahost::PushDecoder &decoder() { return decoder_; }
    Status status;
    tgahost::Warnings warnings;
    bool finished = false;

    Status Begin(const tgahost::ImageInfo &info, uint32_t channels) override {
        description_.info = info;
        description_.paletteSize = decoder_.palette().size();
        // The ID lies in the first bytes, kept here as they came.
        tgahost::MemoryFile head(head_.data(), head_.size());
        id_ = tgahost::ReadImageId(head, info.file.idLength);
        begun_ = true;
        width_ = decoder_.width();
        height_ = decoder_.height();
        channels_ = channels;
        if (!picture_.Reshape(width_, height_, channels_))
            return tgahost::Fail(tgahost::Error::NoMemory, std::to_string(picture_.bytes()) + " bytes");
        memset(picture_.pixels(), 0, picture_.bytes()); // rows not yet here show transparent or black
        return Status::Ok();
    }

    Status Row(uint32_t y, const uint8_t *row) override {
        memcpy(picture_.row(y), row, picture_.stride());
        if (dirtyEnd_ == 0) dirtyBegin_ = y, dirtyEnd_ = y + 1;
        else dirtyBegin_ = std::min(dirtyBegin_, y), dirtyEnd_ = std::max(dirtyEnd_, y + 1);
        return Status::Ok();
    }

    // The footer changed what the alpha means: the picture is put right
    // here (or its rows come again) and every row is reported again.
    Status AlphaSettled(const tgahost::AlphaDecision &, const tgahost::AlphaFix &fix) override {
        if (fix.kind == tgahost::AlphaFix::Kind::None) return Status::Ok();
        rowsAgain_ = true;
        for (uint32_t y = 0; y < height_ && fix.kind != tgahost::AlphaFix::Kind::RowsAgain; ++y)
            tgahost::ApplyAlphaFix(fix, y, picture_.row(y), channels_);
        dirtyBegin_ = 0;
        dirtyEnd_ = height_;
        return Status::Ok();
    }

    void Keep(const uint8_t *bytes, size_t size) {
        const size_t room = kHeadBytes - head_.size();
        head_.insert(head_.end(), bytes, bytes + std::min(room, size));
    }

    uint8_t *pixels() { return picture_.pixels(); }

    // The state, and the band of rows written since the last report. The
    // description says what has been received and the alpha decided so far
    // (provisional until the file's end has been read).
    std::string Report() {
        std::string out = "{\"error\": " + ErrorJson(status) + ", \"sizeKnown\": " + Bool(decoder_.sizeKnown()) +
                          ", \"begun\": " + Bool(begun_) + ", \"finished\": " + Bool(finished) +
                          ", \"received\": " + Num(decoder_.received()) + ", \"rowsDelivered\": " +
                          Num(decoder_.rowsDelivered()) + ", \"rowsAgain\": " + Bool(rowsAgain_);
        if (decoder_.sizeKnown())
            out += ", \"header\": {\"width\": " + Num(decoder_.header().width) + ", \"height\": " +
                   Num(decoder_.header().height) + "}";
        if (begun_) {
            tgahost::Description now = description_;
            now.info.alpha = decoder_.alpha();
            now.info.fileSize = decoder_.received();
            out += ", \"width\": " + Num(width_) + ", \"height\": " + Num(height_) + ", \"channels\": " +
                   Num(channels_) + ", \"info\": {" + tgahost::DescriptionJson(now, id_) +
                   ", \"alphaProvisional\": " + Bool(now.info.alpha.provisional) +
                   (finished ? ", \"metadata\": " + tgahost::MetadataJson(decoder_.metadata()) : std::string()) + "}";
        }
        if (dirtyEnd_ != 0) out += ", \"rows\": [" + Num(dirtyBegin_) + ", " + Num(dirtyEnd_) + "]";
        if (finished) out += ", \"warnings\": " + WarningsJson(warnings);
        dirtyBegin_ = dirtyEnd_ = 0;
        return out + "}";
    }

private:
    // The header and the longest ID.
    static constexpr size_t kHeadBytes = tga::format::kHeaderBytes + 255;

    Request request_;
    tgahost::PushDecoder decoder_;
    std::vector<uint8_t> head_;
    tgahost::Description description_;
    std::string id_;
    bool begun_ = false;
    tgahost::Image picture_;
    uint32_t width_ = 0, height_ = 0, channels_ = 0;
    uint32_t dirtyBegin_ = 0, dirtyEnd_ = 0;
    bool rowsAgain_ = false;
};

} // namespace

extern "C" {

// Once, before anything else: the linked filter, checked as a loaded one is.
EMSCRIPTEN_KEEPALIVE const char *tw_init() {
    static std::string failure;
    if (TheFilter()) return nullptr;
    const Status st = tgahost::Filter::Linked(&TheFilter());
    if (st.ok()) return nullptr;
    failure = st.Message();
    return failure.c_str();
}

EMSCRIPTEN_KEEPALIVE double tw_default_max_pixels() { return static_cast<double>(tgahost::kDefaultMaxPixels); }

// A picture's pixels of `channels` as RGBA (tgahost's widening), into `to`.
EMSCRIPTEN_KEEPALIVE void tw_rgba_of(const uint8_t *from, uint32_t channels, uint8_t *to, double pixels) {
    tgahost::WidenPixels(from, channels, to, tgahost::kRgbaChannels, static_cast<size_t>(pixels));
}

EMSCRIPTEN_KEEPALIVE void *tw_alloc(size_t bytes) { return std::malloc(bytes ? bytes : 1); }
EMSCRIPTEN_KEEPALIVE void tw_free(void *p) { std::free(p); }

// The file of `size` bytes that JavaScript holds (tw_read): its
// description, and with pixels != 0 the picture (to tw_begin and tw_row).
// The report holds until the next call.
EMSCRIPTEN_KEEPALIVE const char *tw_decode(double size, int pixels, int keepAlpha, int rgba, double maxPixels,
                                           uint32_t width, uint32_t height, int fit) {
    static std::string report;
    const Request request = MakeRequest(keepAlpha, rgba, maxPixels, width, height, fit);
    const auto bytes = static_cast<uint64_t>(size);
    JavaScriptFile file(bytes);
    tgahost::Description desc;
    // Measured only for a description alone: a decode says it in its warnings.
    Status st = pixels ? tgahost::Describe(*TheFilter(), file, &desc) : tgahost::DescribeMeasured(*TheFilter(), file, &desc);
    std::string info = "null";
    if (st.ok()) {
        JavaScriptFile again(bytes);
        info = InfoJson(desc, tgahost::ReadImageId(again, desc.info.file.idLength),
                        tgahost::ReadMetadata(again, desc.info.file));
    }
    tgahost::Warnings warnings;
    IntoJavaScript rows;
    if (st.ok() && pixels) {
        JavaScriptFile again(bytes);
        tgahost::Decoder decoder(*TheFilter());
        st = decoder.Decode(again, rows, request.options, &warnings);
    }
    report = "{\"error\": " + ErrorJson(st) + ", \"info\": " + info;
    if (st.ok() && pixels)
        report += ", \"width\": " + Num(rows.width) + ", \"height\": " + Num(rows.height) +
                  ", \"channels\": " + Num(rows.channels) + ", \"warnings\": " + WarningsJson(warnings);
    report += "}";
    return report.c_str();
}

EMSCRIPTEN_KEEPALIVE PushState *tw_push_new(int keepAlpha, int rgba, double maxPixels, uint32_t width,
                                            uint32_t height, int fit) {
    return new PushState(MakeRequest(keepAlpha, rgba, maxPixels, width, height, fit));
}

// The next bytes; 0, or 1 once the decode has failed (see the report).
EMSCRIPTEN_KEEPALIVE int tw_push(PushState *p, const uint8_t *bytes, size_t size) {
    if (!p->status.ok() || p->finished) return p->status.ok() ? 0 : 1;
    p->Keep(bytes, size);
    p->status = p->decoder().Push(bytes, size);
    return p->status.ok() ? 0 : 1;
}

EMSCRIPTEN_KEEPALIVE int tw_push_finish(PushState *p) {
    if (p->status.ok() && !p->finished) p->status = p->decoder().Finish(&p->warnings);
    p->finished = true;
    return p->status.ok() ? 0 : 1;
}

EMSCRIPTEN_KEEPALIVE const char *tw_push_report(PushState *p) {
    static std::string report;
    report = p->Report();
    return report.c_str();
}

EMSCRIPTEN_KEEPALIVE uint8_t *tw_push_pixels(PushState *p) { return p->pixels(); }
EMSCRIPTEN_KEEPALIVE void tw_push_release(PushState *p) { delete p; }

} // extern "C"

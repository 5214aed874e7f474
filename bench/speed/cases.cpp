// SPDX-License-Identifier: MIT
#include "cases.h"

#include <dlfcn.h>
#include <malloc.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>

#include "stb_peer.h"

namespace tgaspeed {

bool FilterCase::Run(const std::vector<uint8_t> &file, std::string *error) {
    tgahost::MemoryFile in(file.data(), file.size());
    const tgahost::Status st = decoder_.Decode(in, image_, options_);
    if (!st.ok() && error) *error = st.Message();
    return st.ok();
}

bool AgainstCase::Load(const std::string &path, std::string *error) {
    // A whole decoder names its one function; a filter library does not.
    if (void *lib = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL)) {
        if (void *fn = dlsym(lib, "tga_speed_decode")) {
            static_assert(sizeof fn == sizeof decode_);
            memcpy(&decode_, &fn, sizeof fn);
            return true;
        }
        dlclose(lib);
    }
    const tgahost::Status st = tgahost::Filter::Load(path, &filter_);
    if (!st.ok()) {
        if (error) *error = st.Message();
        return false;
    }
    drop_ = std::make_unique<FilterCase>(*filter_);
    keep_ = std::make_unique<FilterCase>(*filter_, tgahost::AlphaChoice::Keep);
    return true;
}

size_t AgainstCase::Run(const std::vector<uint8_t> &file, tgahost::AlphaChoice alpha) {
    const bool keep = alpha == tgahost::AlphaChoice::Keep;
    if (decode_) return decode_(file.data(), file.size(), keep ? 1 : 0);
    FilterCase &c = keep ? *keep_ : *drop_;
    return c.Run(file, nullptr) ? c.image().bytes() : 0;
}

size_t StbDecode(const std::vector<uint8_t> &file) {
    int w = 0, h = 0, channels = 0;
    uint8_t *pixels = StbLoad(file.data(), file.size(), &w, &h, &channels);
    if (!pixels) return 0;
    StbFree(pixels);
    return static_cast<size_t>(w) * static_cast<size_t>(h) * static_cast<size_t>(channels);
}

namespace {
// Rows to nowhere: the filter's own cost and the host's per-row callbacks.
class Discard : public tgahost::RowConsumer {
public:
    bool Row(uint32_t, const uint8_t *) override { return true; }
};
} // namespace

bool DecodeRows(const tgahost::Filter &filter, const std::vector<uint8_t> &file) {
    tgahost::MemoryFile in(file.data(), file.size());
    tgahost::Stream s(filter, in);
    if (!s.Open().ok()) return false;
    Discard discard;
    return s.Read(s.info().bitmap.height, &discard) == s.info().bitmap.height;
}

void CopyCase::Run() { memcpy(to_.data(), from_.data(), from_.size()); }

namespace {
// Where in buf a copy of `like` starts at like's offset within `phases` bytes.
uint8_t *AtPhaseOf(std::vector<uint8_t> *buf, const uint8_t *like, size_t phases) {
    const auto at = reinterpret_cast<uintptr_t>(buf->data());
    return buf->data() + ((reinterpret_cast<uintptr_t>(like) - at) & (phases - 1));
}
} // namespace

void FloorCase::Run(const std::vector<uint8_t> &file) {
    const size_t row = line_.size() - kPhases;
    uint8_t *block = AtPhaseOf(&block_, file.data(), kPhases);
    const uint8_t *line = AtPhaseOf(&line_, to_.data(), kPhases);
    // Read by the host's own memory file, as a decode reads it (its
    // prefetch of the next block too).
    tgahost::MemoryFile in(file.data(), file.size());
    HostFile *h = in.handle();
    size_t read = 0;
    for (uint32_t y = 0; y < rows_; ++y) {
        // The blocks this row's share of the file needs, then the row out.
        const size_t need = file.size() * (y + 1) / rows_;
        for (uint32_t count = 0; read < need; read += kBlockBytes) h->FileRead(h, block, kBlockBytes, &count);
        memcpy(to_.data() + y * row, line, row);
    }
}

void KeepHeapWarm() {
    mallopt(M_MMAP_MAX, 0);
    mallopt(M_TRIM_THRESHOLD, INT_MAX);
}

std::unique_ptr<tgahost::Filter> LoadFilter(std::string *error) {
    std::unique_ptr<tgahost::Filter> filter;
    const tgahost::Status st = tgahost::Filter::Load(TGASPEED_FILTER_PATH, &filter);
    if (!st.ok() && error) *error = st.Message();
    return filter;
}

} // namespace tgaspeed

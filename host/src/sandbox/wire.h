// SPDX-License-Identifier: MIT
// The messages between tgahost and a decode worker, over a SOCK_SEQPACKET
// socket: one message a packet, a kind then little-endian fields. The
// parent reads every packet as coming from an enemy: a reader that runs
// out of bytes, or finds bytes left over, fails.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace tgahost::sandbox {

enum class Kind : uint32_t {
    // Parent to worker.
    Request = 1, // op, file size, the stream options
    Credit = 2,  // a band is done with: the worker may send one more
    // Worker to parent.
    Opened = 3,   // the ImageInfo
    PaletteChunk = 4, // total, first, count, then entries of four int16
    Begin = 5,    // width, height, channels
    Band = 6,     // rows, repeat; a sealed memfd beside it holds rows x stride bytes
    End = 7,      // the warnings; Describe: the palette size, the pixel data (forged by tests/sandbox/breakin_filter.c)
    Failed = 8,   // an Error code and its detail
    Ready = 9,    // locked in: the filter loaded, the limits and the seccomp filter in place
};

enum class Op : uint32_t { StreamRows = 1, Describe, DescribeMeasured };

// At most this many bands in flight: the worker fills one while the
// parent drains another.
constexpr uint32_t kBandsInFlight = 2;
// A band's rows, but at least one row; a worker's band is never larger
// than this cap (a row is at most 65535 x 4 bytes).
constexpr size_t kBandBytes = size_t{1} << 20;
constexpr uint64_t kMostBandBytes = uint64_t{64} << 20;
constexpr uint32_t kPaletteChunkEntries = 1024;
constexpr size_t kMaxPacket = 16 << 10;
constexpr size_t kMaxDetail = 512;

class Writer {
public:
    explicit Writer(Kind kind) { U32(static_cast<uint32_t>(kind)); }
    Writer &U8(uint8_t v) { return Put(&v, 1); }
    Writer &U16(uint16_t v) { return Put(&v, 2); }
    Writer &U32(uint32_t v) { return Put(&v, 4); }
    Writer &I32(int32_t v) { return Put(&v, 4); }
    Writer &I16(int16_t v) { return Put(&v, 2); }
    Writer &U64(uint64_t v) { return Put(&v, 8); }
    Writer &Bytes(const void *p, size_t n) { return Put(p, n); }
    Writer &Text(const std::string &s) {
        const size_t n = s.size() < kMaxDetail ? s.size() : kMaxDetail;
        U32(static_cast<uint32_t>(n));
        return Put(s.data(), n);
    }
    const uint8_t *data() const { return b_; }
    size_t size() const { return n_; }

private:
    static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__);
    // Every message fits; one that would not is cut, and its reader fails.
    Writer &Put(const void *p, size_t n) {
        if (n > sizeof b_ - n_) n = sizeof b_ - n_;
        memcpy(b_ + n_, p, n);
        n_ += n;
        return *this;
    }
    uint8_t b_[kMaxPacket];
    size_t n_ = 0;
};

class Reader {
public:
    Reader(const uint8_t *p, size_t n) : p_(p), n_(n) {}
    bool U8(uint8_t *v) { return Get(v, 1); }
    bool U16(uint16_t *v) { return Get(v, 2); }
    bool U32(uint32_t *v) { return Get(v, 4); }
    bool I32(int32_t *v) { return Get(v, 4); }
    bool I16(int16_t *v) { return Get(v, 2); }
    bool U64(uint64_t *v) { return Get(v, 8); }
    bool Bytes(void *v, size_t n) { return Get(v, n); }
    // A bool sent as one byte, 0 or 1 and nothing else.
    bool Flag(bool *v) {
        uint8_t b;
        if (!U8(&b) || b > 1) return false;
        *v = b == 1;
        return true;
    }
    bool Text(std::string *s) {
        uint32_t n;
        if (!U32(&n) || n > kMaxDetail || n > n_ - at_) return false;
        s->assign(reinterpret_cast<const char *>(p_ + at_), n);
        at_ += n;
        return true;
    }
    bool done() const { return at_ == n_; }

private:
    bool Get(void *v, size_t n) {
        if (n > n_ - at_) return false;
        memcpy(v, p_ + at_, n);
        at_ += n;
        return true;
    }
    const uint8_t *p_;
    size_t n_, at_ = 0;
};

} // namespace tgahost::sandbox

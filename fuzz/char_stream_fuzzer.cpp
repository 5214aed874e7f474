// SPDX-License-Identifier: MIT
// The character stream and the related-file routines, driven by a fuzzed
// sequence of operations against a model of where the stream stands.
//
// Input: two bytes give the file's length L (modulo what follows), the next
// L bytes are the file,
// the rest is the operation sequence. The model knows the file, the host's
// faults and the position; it checks every result, the position after every
// operation, the bytes taken while the host answered honestly, and the
// buffer's invariants.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "test_file.h"
#include "tgafilter.h"

namespace {

using tgatest::FileOp;
using tgatest::TestFile;

void Fail(const char *what, long long have, long long want) {
    std::fprintf(stderr, "char_stream_fuzzer: %s: have %lld, want %lld\n", what, have, want);
    std::abort();
}

// Names the related-file routines are asked for, and what each should open.
const std::string kLongBase(300, 'n');
const char *const kNames[] = {
    "",                  // refused without asking the host
    "side.tga",          // opens as given
    "dir/rel.tga",       // opens by its base name only
    "c:\\a/b\\rel.tga",  // any mix of separators
    "/rel.tga",          // the only separator first
    "dir/",              // an empty base name
    "missing.tga",       // opens neither way
    "rel.tga",           // no separator: tried whole, twice
};
constexpr size_t kNameCount = sizeof kNames / sizeof kNames[0];

class Driver {
public:
    Driver(std::vector<uint8_t> bytes, const uint8_t *ops, size_t n)
        : file_(std::move(bytes)), ops_(ops), n_(n) {
        file_.openable["side.tga"] = {1, 2, 3, 4, 5};
        file_.openableRelative["rel.tga"] = {9, 8, 7};
        file_.openableRelative[""] = {42};
        stream_ = VwBlockToChar(file_.handle());
        if (!stream_) std::abort();
    }
    ~Driver() {
        if (VwCharToBlock(stream_) != file_.handle()) Fail("VwCharToBlock gives the file back", 0, 1);
    }

    void Run() {
        while (at_ < n_) {
            switch (Next() % 6) {
            case 0: case 1: Take(); break;
            case 2: Seek(); break;
            case 3: SetFaults(); break;
            case 4: BlockOpen(); break;
            case 5: CharBlockOpen(); break;
            }
            CheckInvariants();
        }
    }

private:
    uint8_t Next() { return at_ < n_ ? ops_[at_++] : 0; }
    int16_t Next16() { return static_cast<int16_t>(Next() | Next() << 8); }

    bool Honest() const { return !file_.failSeeks && !file_.failReads && file_.reportCount < 0; }

    void CheckInvariants() {
        const CharStream &s = *stream_;
        if (VwCharTell(stream_) != pos_) Fail("VwCharTell", VwCharTell(stream_), pos_);
        if (s.count == 0) return;
        if (s.count > TGA_CHAR_BUF_SIZE) Fail("count above the buffer", s.count, TGA_CHAR_BUF_SIZE);
        if (s.left < 0 || static_cast<uint32_t>(s.left) > s.count) Fail("left", s.left, s.count);
        if (s.ptr != s.data + (s.count - static_cast<uint32_t>(s.left)))
            Fail("ptr", s.ptr - s.data, s.count - static_cast<uint32_t>(s.left));
    }

    // Take one byte as a host does: from the buffer while any is left, else
    // through the refill.
    void Take() {
        int b;
        bool checkable = trusted_;
        if (stream_->left > 0) {
            --stream_->left;
            b = *stream_->ptr++;
        } else {
            checkable = Honest();
            b = vxfilbuf(stream_);
            trusted_ = checkable;
            if (b == -1 && stream_->count != 0) Fail("count after a failed refill", stream_->count, 0);
        }
        if (b < -1 || b > 255) Fail("byte", b, 255);
        if (checkable) {
            const int want = pos_ < file_.bytes.size() ? file_.bytes[pos_] : -1;
            if (b != want) {
                std::fprintf(stderr, "at position %u: ", pos_);
                Fail("byte taken", b, want);
            }
        }
        if (b != -1) ++pos_;
    }

    void Seek() {
        static const int16_t kOrigins[] = {0, 1, 2, 3, -1, 7};
        const int16_t origin = kOrigins[Next() % 6];
        const int32_t offset = Next16();
        const uint32_t size = static_cast<uint32_t>(file_.bytes.size());
        bool moves = true;
        uint32_t target = 0;
        if (origin == TGA_SEEK_CUR) {
            target = pos_ + static_cast<uint32_t>(offset);
        } else if (origin == TGA_SEEK_END) {
            const int64_t t = int64_t{size} + offset;
            moves = !file_.failSeeks && !file_.failTells && t >= 0;
            target = static_cast<uint32_t>(t);
        } else {
            target = static_cast<uint32_t>(offset);
        }
        const uint32_t base = stream_->base, count = stream_->count;
        const size_t opsBefore = file_.ops.size();
        const int r = VwCharSeek(stream_, offset, origin);
        if (!moves) {
            if (r != TGA_FAIL) Fail("VwCharSeek from the end of a failing host", r, TGA_FAIL);
            return; // the record is unchanged
        }
        const bool inBuffer = target >= base && target - base < count;
        if (inBuffer) {
            if (r != TGA_OK) Fail("VwCharSeek inside the buffer", r, TGA_OK);
            // Only the end origin asks the host anything.
            if (origin != TGA_SEEK_END && file_.ops.size() != opsBefore)
                Fail("host calls for a seek inside the buffer", long(file_.ops.size() - opsBefore), 0);
        } else {
            const int want = file_.failSeeks ? TGA_FAIL : TGA_OK;
            if (r != want) Fail("VwCharSeek outside the buffer", r, want);
            if (stream_->count != 0 || stream_->base != target) Fail("buffer dropped at target", stream_->base, target);
        }
        pos_ = target;
    }

    void SetFaults() {
        const uint8_t what = Next();
        const uint8_t v = Next();
        switch (what % 5) {
        case 0: file_.failSeeks = v & 1; break;
        case 1: file_.failReads = v & 1; break;
        case 2: file_.failTells = v & 1; break;
        case 3: file_.maxRead = v == 0 ? UINT32_MAX : v; break;
        case 4: file_.reportCount = (v & 1) ? -1 : int64_t{v} << 5; break;
        }
    }

    // What opening `name` through the main file must give: the bytes of the
    // file opened, or null when it must fail; and the FileOpen calls made.
    const std::vector<uint8_t> *Expected(const std::string &name, size_t &opens) const {
        opens = 0;
        if (name.empty()) return nullptr;
        ++opens;
        if (auto it = file_.openable.find(name); it != file_.openable.end()) return &it->second;
        const size_t cut = name.find_last_of("\\/:");
        const std::string base = cut == std::string::npos ? name : name.substr(cut + 1);
        if (base.size() > sizeof(TgaRelSpec::name) - 1) return nullptr; // refused, not cut
        ++opens;
        auto it = file_.openableRelative.find(base);
        return it == file_.openableRelative.end() ? nullptr : &it->second;
    }

    std::string PickName() {
        const uint8_t k = Next();
        if (k % (kNameCount + 1) == kNameCount) return "dir/" + kLongBase;
        return kNames[k % (kNameCount + 1)];
    }

    void CheckOpens(const std::string &name, size_t before, size_t want) {
        const size_t have = file_.count(FileOp::Open) - before;
        if (have != want) {
            std::fprintf(stderr, "name \"%s\": ", name.c_str());
            Fail("FileOpen calls", long(have), long(want));
        }
    }

    void BlockOpen() {
        const std::string name = PickName();
        size_t opens = 0;
        const std::vector<uint8_t> *want = Expected(name, opens);
        const size_t before = file_.count(FileOp::Open);
        HostFile *h = VwBlockOpen(file_.handle(), name.c_str(), Next());
        CheckOpens(name, before, opens);
        if (!want) {
            if (h != TGA_BAD_FILE) Fail("VwBlockOpen of a name that does not open", 0, -1);
            return;
        }
        if (h == TGA_BAD_FILE || h == nullptr) Fail("VwBlockOpen", -1, 0);
        TestFile *opened = TestFile::From(h);
        if (opened->bytes != *want) Fail("opened the wrong file", long(opened->bytes.size()), long(want->size()));
        if (VwBlockClose(h) != TGA_OK || !opened->closed) Fail("VwBlockClose", 0, 1);
    }

    void CharBlockOpen() {
        const std::string name = PickName();
        size_t opens = 0;
        const std::vector<uint8_t> *want = Expected(name, opens);
        const size_t before = file_.count(FileOp::Open);
        CharStream *s = VwCharBlockOpen(stream_, name.c_str(), Next());
        CheckOpens(name, before, opens);
        if (!want) {
            if (s != TGA_BAD_STREAM) Fail("VwCharBlockOpen of a name that does not open", 0, -1);
            return;
        }
        if (s == TGA_BAD_STREAM || s == nullptr) Fail("VwCharBlockOpen", -1, 0);
        if (VwCharTell(s) != 0) Fail("a new stream's position", VwCharTell(s), 0);
        TestFile *opened = TestFile::From(s->file);
        for (size_t i = 0; i <= want->size(); ++i) {
            int b = s->left > 0 ? (--s->left, *s->ptr++) : vxfilbuf(s);
            const int expect = i < want->size() ? (*want)[i] : -1;
            if (b != expect) Fail("byte of the related file", b, expect);
        }
        if (VwCharBlockClose(s) != TGA_OK || !opened->closed) Fail("VwCharBlockClose", 0, 1);
    }

    TestFile file_;
    CharStream *stream_ = nullptr;
    const uint8_t *ops_;
    size_t n_, at_ = 0;
    uint32_t pos_ = 0;      // where the stream must stand
    bool trusted_ = false;  // the buffer came from an honest refill
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 2) return 0;
    const size_t length = static_cast<size_t>(data[0] | data[1] << 8) % (size - 1);
    std::vector<uint8_t> bytes(data + 2, data + 2 + length);
    Driver d(std::move(bytes), data + 2 + length, size - 2 - length);
    d.Run();
    return 0;
}

// SPDX-License-Identifier: MIT
#include "test_file.h"

#include <algorithm>
#include <cstring>

namespace tgatest {

// Serves a byte vector through the host's table of file functions. Each call finds its TestFile
// from the handle and is logged in ops before any fault switch applies, so failed calls are
// counted too. Open creates further TestFiles from the name tables, and these belong to the file
// that opened them.
TestFile::TestFile(std::vector<uint8_t> b) : bytes(std::move(b)) {
    record_.ops = HostFile{&Close, &Read, nullptr, &Seek, &Tell, nullptr, &Open};
    record_.self = this;
    if (!opener) opener = this;
}

thread_local TestFile *TestFile::opener = nullptr;

// Gives up the opener role, so that the next TestFile made on the thread can take it, and deletes
// the files opened through this one, which delete theirs in turn.
TestFile::~TestFile() {
    if (opener == this) opener = nullptr;
    for (TestFile *f : opened) delete f;
}

// Works because ops is the first member of Record, so both share one address. Keep it first, and
// pass only pointers that came from handle().
TestFile *TestFile::From(HostFile *file) { return reinterpret_cast<Record *>(file)->self; }

size_t TestFile::count(FileOp::Kind k) const {
    return static_cast<size_t>(
        std::count_if(ops.begin(), ops.end(), [k](const FileOp &op) { return op.kind == k; }));
}

int TestFile::Close(HostFile *f) {
    TestFile *t = From(f);
    t->ops.push_back({FileOp::Close});
    t->closed = true;
    return t->failClose ? 1 : 0;
}

int TestFile::Read(HostFile *f, void *dest, uint32_t size, uint32_t *count) {
    TestFile *t = From(f);
    t->ops.push_back({FileOp::Read, size, t->pos});
    bool fail = t->failReads;
    // With readsBeforeFailing at 2, two reads go through and the third and later ones fail, as the
    // counter stays at 0.
    if (t->readsBeforeFailing >= 0) {
        if (t->readsBeforeFailing == 0) fail = true;
        else --t->readsBeforeFailing;
    }
    uint32_t n = 0;
    if (!fail && t->pos < t->bytes.size()) {
        // The smallest limit wins: at position 90 of 100 bytes, a request for 32 gives 10. At or
        // past the end the read succeeds with a count of 0.
        n = std::min<uint32_t>({size, t->maxRead, static_cast<uint32_t>(t->bytes.size() - t->pos)});
        std::memcpy(dest, t->bytes.data() + t->pos, n);
        t->pos += n;
    }
    *count = t->reportCount >= 0 ? static_cast<uint32_t>(t->reportCount) : n;
    return fail ? 1 : 0;
}

int TestFile::Seek(HostFile *f, int origin, int32_t offset) {
    TestFile *t = From(f);
    t->ops.push_back({FileOp::Seek, origin, offset});
    if (t->failSeeks) return 1;
    int64_t base = origin == TGA_SEEK_END ? static_cast<int64_t>(t->bytes.size())
                   : origin == TGA_SEEK_CUR ? t->pos : 0;
    // From the start the offset is unsigned; from the end or here it may go back.
    const int64_t step = origin == TGA_SEEK_SET ? int64_t{static_cast<uint32_t>(offset)} : int64_t{offset};
    int64_t target = base + step;
    // A target past the end of the bytes is accepted, and reads there give nothing. A refused seek
    // leaves pos unchanged.
    if (target < 0 || target > UINT32_MAX) return 1;
    t->pos = static_cast<uint32_t>(target);
    return 0;
}

int TestFile::Tell(HostFile *f, uint32_t *pos) {
    TestFile *t = From(f);
    t->ops.push_back({FileOp::Tell});
    if (t->failTells) return 1;
    *pos = t->pos;
    return 0;
}

int TestFile::Open(HostFile **out, int kind, const void *spec, int mode) {
    // Kind 1 carries no file: the opener answers it.
    TestFile *t = nullptr;
    std::string name;
    if (kind == TGA_SPEC_RELATIVE) {
        auto *rel = static_cast<const TgaRelSpec *>(spec);
        t = From(rel->file);
        name = rel->name;
    } else {
        t = opener;
        name = static_cast<const char *>(spec);
    }
    if (!t) return 1;
    t->ops.push_back({FileOp::Open, kind, mode, name});
    auto &table = kind == TGA_SPEC_RELATIVE ? t->openableRelative : t->openable;
    auto it = table.find(name);
    // An unknown name fails after it was logged, and leaves out untouched.
    if (it == table.end()) return 1;
    auto *file = new TestFile(it->second);
    t->opened.push_back(file);
    *out = file->handle();
    return 0;
}

} // namespace tgatest

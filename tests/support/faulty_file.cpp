// SPDX-License-Identifier: MIT
#include "faulty_file.h"

#include <algorithm>
#include <cstring>

namespace tgatest {

FaultyFile::FaultyFile(TestFile &inner, HostFaults f) : faults(f), inner_(inner) {
    record_.ops = HostFile{&Close, &Read, nullptr, &Seek, &Tell, nullptr, &Open};
    record_.self = this;
}

// The cast holds because ops is the first member of Record and so shares its address; keep it
// first. Only a handle taken from a FaultyFile may be passed.
FaultyFile *FaultyFile::From(HostFile *file) { return reinterpret_cast<Record *>(file)->self; }

int FaultyFile::Close(HostFile *f) {
    HostFile *in = From(f)->inner_.handle();
    return in->FileClose(in);
}

int FaultyFile::Read(HostFile *f, void *dest, uint32_t size, uint32_t *count) {
    FaultyFile *t = From(f);
    HostFile *in = t->inner_.handle();
    // Counts failed calls too, so the windows go by the calls made, not by those that succeeded.
    const int64_t call = t->reads++;
    const HostFaults &h = t->faults;
    if (h.failRead.Hits(call)) {
        if (!h.failedReadDelivers) {
            *count = 0;
            return 1;
        }
        // The inner file is read and its position moves on, although the caller is told of
        // failure. The branch above leaves the inner file alone.
        in->FileRead(in, dest, size, count);
        return 1;
    }
    if (h.shortRead.Hits(call)) size = std::min(size, h.shortTo);
    const int status = in->FileRead(in, dest, size, count);
    if (h.overReport.Hits(call)) {
        constexpr uint8_t kClaimedByte = 0xA5;
        // Filling stops at the size passed on, which a short read may have cut, so it stays inside
        // dest. With 10 asked, 4 read and 65536 reported, 6 bytes are filled and the count says
        // 65536.
        const uint32_t claimed = std::min(size, h.reported);
        if (*count < claimed) std::memset(static_cast<uint8_t *>(dest) + *count, kClaimedByte, claimed - *count);
        *count = h.reported;
    }
    return status;
}

int FaultyFile::Seek(HostFile *f, int origin, int32_t offset) {
    FaultyFile *t = From(f);
    if (t->faults.failSeek.Hits(t->seeks++)) return 1;
    HostFile *in = t->inner_.handle();
    return in->FileSeek(in, origin, offset);
}

int FaultyFile::Tell(HostFile *f, uint32_t *pos) {
    FaultyFile *t = From(f);
    if (t->faults.failTell.Hits(t->tells++)) return 1;
    HostFile *in = t->inner_.handle();
    return in->FileTell(in, pos);
}

int FaultyFile::Open(HostFile **out, int kind, const void *spec, int mode) {
    // Related files are the inner file's business; a relative spec names
    // this record, which the inner file does not know.
    TestFile *opener = TestFile::opener;
    if (!opener) return 1;
    if (kind == TGA_SPEC_RELATIVE) {
        // The spec is const and the caller's, so a copy carries the inner handle.
        TgaRelSpec rel = *static_cast<const TgaRelSpec *>(spec);
        rel.file = From(rel.file)->inner_.handle();
        return rel.file->FileOpen(out, kind, &rel, mode);
    }
    return opener->handle()->FileOpen(out, kind, spec, mode);
}

} // namespace tgatest

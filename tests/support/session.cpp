// SPDX-License-Identifier: MIT
#include "session.h"

#include <cstring>

namespace tgatest {

// Runs one in-memory file through the filter with a recorder attached. The constructor makes the
// record, binds the stream and registers the callbacks; Open, Section and the reads follow in that
// order, and Decode does all of it in one call. The filter holds the recorder's address, so a
// Session must stay where it is.
Session::Session(std::vector<uint8_t> bytes) : file(std::move(bytes)) {
    proc = VwAllocProc();
    VwLocalUp(file.handle(), &stream, proc);
    rec.Register(proc);
}

// The record is freed last because closing the stream still uses it. Only a successful Open leads
// to a close.
Session::~Session() {
    if (opened) VwStreamClose(stream, proc);
    HostFile *back = nullptr;
    if (stream) VwLocalDown(stream, &back, nullptr);
    VwFreeProc(proc);
}

int Session::Open(int16_t fileType) {
    const int r = VwStreamOpen(stream, fileType, nullptr, &info, proc);
    opened = r == TGA_OK;
    return r;
}

// VwStreamTell answers through proc->savedPos, so the old value is put back; otherwise asking for
// the position would overwrite a place kept by Tell.
uint32_t Session::Position() {
    const uint32_t kept = proc->savedPos;
    VwStreamTell(stream, proc);
    const uint32_t pos = proc->savedPos;
    proc->savedPos = kept;
    return pos;
}

std::vector<uint8_t> Session::Mark() {
    std::vector<uint8_t> save(TGA_SAVE_SIZE);
    VwStreamTell(stream, proc);
    VwGetData(save.data(), proc);
    return save;
}

int Session::Return(const std::vector<uint8_t> &mark) {
    VwSetData(mark.data(), proc);
    return VwStreamSeek(stream, proc);
}

// Row breaks that stop the filter do not end the loop; only a last break of SO_BREAK_END does.
int Session::ReadAll(int calls) {
    int made = 0;
    while (made < calls && (rec.breaks.empty() || rec.breaks.back() != SO_BREAK_END)) {
        const size_t before = rec.events.size();
        Read();
        ++made;
        if (rec.events.size() == before) break; // nothing more will come
    }
    return made;
}

Decoded Decode(const std::vector<uint8_t> &bytes, Alpha alpha) {
    Session s(bytes);
    if (alpha == Alpha::Asked) s.AskAlpha();
    Decoded d;
    d.open = s.Open();
    if (d.open == TGA_OK) {
        d.section = s.Section();
        s.ReadAll();
    }
    d.header = s.rec.header;
    d.palette = s.rec.palette;
    d.alphaPalette = s.rec.alphaPalette;
    d.rows = s.rec.rows;
    d.events = s.rec.events;
    return d;
}

} // namespace tgatest

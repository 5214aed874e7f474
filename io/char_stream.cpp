// SPDX-License-Identifier: MIT
// The buffered character stream: the handle of every stream routine.
#include <stdlib.h>

#include "tgafilter.h"

namespace {

// Empty: nothing buffered; the next byte comes from a refill at base.
void DropBuffer(CharStream *s) {
    s->count = 0;
    s->left = 0;
}

} // namespace

extern "C" CharStream *VwBlockToChar(HostFile *file) {
    auto *s = static_cast<CharStream *>(malloc(sizeof(CharStream)));
    if (!s) return nullptr;
    s->base = 0;
    DropBuffer(s);
    s->file = file;
    return s;
}

extern "C" HostFile *VwCharToBlock(CharStream *stream) {
    HostFile *file = stream->file;
    free(stream);
    return file;
}

extern "C" uint32_t VwCharTell(CharStream *s) {
    // Wrapping 32-bit arithmetic, with left taken as signed.
    return s->base + s->count - static_cast<uint32_t>(static_cast<int32_t>(s->left));
}

extern "C" int vxfilbuf(CharStream *s) {
    HostFile *file = s->file;
    s->base += s->count; // pass over the block just used
    uint32_t pos = 0;
    // Others (the decoder among them) may have moved the host's file: ask
    // first, seek only when it stands elsewhere or cannot say.
    if (file->FileTell(file, &pos) != 0 || pos != s->base)
        file->FileSeek(file, TGA_SEEK_SET, static_cast<int32_t>(s->base));
    if (file->FileRead(file, s->data, TGA_CHAR_BUF_SIZE, &s->count) != 0) s->count = 0;
    // A host that reports more than it was asked for gets no more than the buffer.
    if (s->count > TGA_CHAR_BUF_SIZE) s->count = TGA_CHAR_BUF_SIZE;
    if (s->count == 0) return -1;
    s->left = static_cast<int16_t>(s->count - 1);
    s->ptr = s->data + 1;
    return s->data[0];
}

extern "C" int VwCharSeek(CharStream *s, int32_t offset, int16_t origin) {
    HostFile *file = s->file;
    uint32_t target;
    if (origin == TGA_SEEK_CUR) {
        target = VwCharTell(s) + static_cast<uint32_t>(offset);
    } else if (origin == TGA_SEEK_END) {
        if (file->FileSeek(file, TGA_SEEK_END, offset) != 0) return TGA_FAIL;
        if (file->FileTell(file, &target) != 0) return TGA_FAIL;
    } else {
        target = static_cast<uint32_t>(offset);
    }
    const uint32_t into = target - s->base;
    if (target >= s->base && into < s->count) {
        // Inside the buffer (the window is half-open): no call to the host.
        s->left = static_cast<int16_t>(s->count - into);
        s->ptr = s->data + into;
        return TGA_OK;
    }
    DropBuffer(s);
    s->base = target;
    return file->FileSeek(file, TGA_SEEK_SET, static_cast<int32_t>(target)) == 0 ? TGA_OK
                                                                               : TGA_FAIL;
}

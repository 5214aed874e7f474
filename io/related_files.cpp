// SPDX-License-Identifier: MIT
// Opening a further file through an open one: by its name, then by its base
// name relative to the open file.
#include <string.h>

#include "tgafilter.h"

namespace {

bool IsSeparator(char c) { return c == '\\' || c == '/' || c == ':'; }

const char *BaseName(const char *name) {
    const char *base = name;
    for (const char *p = name; *p; ++p)
        if (IsSeparator(*p)) base = p + 1;
    return base;
}

constexpr size_t kRelNameMax = sizeof(TgaRelSpec::name) - 1;

bool FitsRelName(const char *base) {
    for (size_t n = 0; n <= kRelNameMax; ++n)
        if (base[n] == '\0') return true;
    return false;
}

} // namespace

extern "C" HostFile *VwBlockOpen(HostFile *file, const char *name, uint16_t) {
    if (name[0] == '\0') return TGA_BAD_FILE;
    HostFile *opened = nullptr;
    if (file->FileOpen(&opened, TGA_SPEC_NAME, name, 1) == 0) return opened;

    const char *base = BaseName(name);
    // A cut name could open another file: refuse what does not fit.
    if (!FitsRelName(base)) return TGA_BAD_FILE;
    TgaRelSpec spec;
    spec.file = file;
    strcpy(spec.name, base);
    if (file->FileOpen(&opened, TGA_SPEC_RELATIVE, &spec, 1) == 0) return opened;
    return TGA_BAD_FILE;
}

extern "C" CharStream *VwCharBlockOpen(CharStream *stream, const char *name, uint16_t third) {
    HostFile *opened = VwBlockOpen(stream->file, name, third);
    if (opened == TGA_BAD_FILE) return TGA_BAD_STREAM;
    CharStream *s = VwBlockToChar(opened);
    if (!s) {
        VwBlockClose(opened); // nothing stays open
        return TGA_BAD_STREAM;
    }
    return s;
}

extern "C" int VwCharBlockClose(CharStream *stream) {
    VwBlockClose(VwCharToBlock(stream));
    return TGA_OK;
}

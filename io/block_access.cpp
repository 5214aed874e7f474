// SPDX-License-Identifier: MIT
// Thin wrappers over the host's file operations: host status in, 0 / -1 out.
#include "tgafilter.h"

extern "C" int VwBlockRead(HostFile *file, void *dest, uint16_t size, uint16_t *count) {
    uint32_t got = 0;
    const int status = file->FileRead(file, dest, size, &got);
    // The count goes back even when the read failed: callers judge by it.
    *count = static_cast<uint16_t>(got);
    return status == 0 ? TGA_OK : TGA_FAIL;
}

extern "C" int VwBlockSeek(HostFile *file, int32_t offset, uint16_t origin) {
    return file->FileSeek(file, origin, offset) == 0 ? TGA_OK : TGA_FAIL;
}

extern "C" uint32_t VwBlockTell(HostFile *file) {
    uint32_t pos = 0;
    return file->FileTell(file, &pos) == 0 ? pos : 0xFFFFFFFFu;
}

extern "C" int VwBlockClose(HostFile *file) {
    file->FileClose(file);
    return TGA_OK;
}

// SPDX-License-Identifier: MIT
#include "file_ranges.h"

namespace tgahost {

bool SeekTo(HostFile *file, uint64_t at, uint64_t fileSize) {
    if (at <= INT32_MAX) return file->FileSeek(file, TGA_SEEK_SET, static_cast<int32_t>(at)) == 0;
    // An offset past the end is refused first, as the subtraction would wrap. In a file of
    // 3000000000 bytes, 2500000000 becomes -500000000 from the end.
    if (at > fileSize || fileSize - at > INT32_MAX) return false;
    return file->FileSeek(file, TGA_SEEK_END, -static_cast<int32_t>(fileSize - at)) == 0;
}

bool ReadAt(HostFile *file, uint64_t at, uint64_t fileSize, uint8_t *dest, uint32_t size) {
    if (!SeekTo(file, at, fileSize)) return false;
    uint32_t got = 0;
    while (got < size) {
        uint32_t n = 0;
        // Zero bytes means the end; without this test the loop would never finish.
        if (file->FileRead(file, dest + got, size - got, &n) != 0 || n == 0) return false;
        got += n;
    }
    return true;
}

} // namespace tgahost

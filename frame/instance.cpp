// SPDX-License-Identifier: MIT
// The instance record, its saved-state region and the routines that do nothing.
#include <stddef.h>
#include <stdlib.h>
#include <string.h>

#include "tgafilter.h"

static_assert(sizeof(TgaSave) == TGA_SAVE_SIZE);
// TgaSave is the record's leading region, field for field.
static_assert(offsetof(TgaProc, savedPos) == offsetof(TgaSave, savedPos));
static_assert(offsetof(TgaProc, row) == offsetof(TgaSave, row));
static_assert(offsetof(TgaProc, rleCount) == offsetof(TgaSave, rleCount));
static_assert(offsetof(TgaProc, rleUnitSize) == offsetof(TgaSave, rleUnitSize));
static_assert(offsetof(TgaProc, rleIndex) == offsetof(TgaSave, rleIndex));
static_assert(offsetof(TgaProc, rleUnit) == offsetof(TgaSave, rleUnit));
static_assert(offsetof(TgaProc, header) == TGA_SAVE_SIZE);

extern "C" TgaProc *VwAllocProc(void) {
    // Hosts of the 4-byte layout expect 4952 bytes; wider pointers need more.
    constexpr size_t size =
        sizeof(TgaProc) > TGA_PROC_ALLOC_SIZE ? sizeof(TgaProc) : TGA_PROC_ALLOC_SIZE;
    // Cleared: the host copies the saved-state region out, unwritten bytes too.
    void *proc = malloc(size);
    if (proc) memset(proc, 0, size);
    return static_cast<TgaProc *>(proc);
}

extern "C" void VwFreeProc(TgaProc *proc) { free(proc); }

extern "C" void *SUAlloc(uint32_t size, TgaProc *) {
    void *block = malloc(size);
    if (block) memset(block, 0, size);
    return block;
}

// memcpy, not a TgaSave view of the record: the two types only share a layout.
extern "C" void VwGetData(void *save, TgaProc *proc) { memcpy(save, proc, TGA_SAVE_SIZE); }

extern "C" void VwSetData(const void *save, TgaProc *proc) { memcpy(proc, save, TGA_SAVE_SIZE); }

extern "C" void VwStreamReadRecord(void *, void *, void *) {}
extern "C" void VwDoSpecial(void *, void *, void *, void *, void *, void *) {}
extern "C" void VwGetSectionData(void *, void *) {}
extern "C" void VwSetSectionData(void *, void *) {}

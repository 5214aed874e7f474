// SPDX-License-Identifier: MIT
// The routine table: the host's way in.
#include "tgafilter.h"

namespace {

template <typename Fn> VwRoutine Entry(Fn fn) { return reinterpret_cast<VwRoutine>(fn); }

} // namespace

extern "C" void VwGetRtns(VwRoutine *table, uint16_t count) {
    // Positions count from 1; 16 and 17 stay empty.
    VwRoutine entries[TGA_RTN_TABLE_FULL] = {};
    auto put = [&](int position, VwRoutine r) { entries[position - 1] = r; };
    put(TGA_RTN_STREAM_OPEN, Entry(&VwStreamOpen));
    put(TGA_RTN_STREAM_SECTION, Entry(&VwStreamSection));
    put(TGA_RTN_STREAM_READ, Entry(&VwStreamRead));
    put(TGA_RTN_STREAM_TELL, Entry(&VwStreamTell));
    put(TGA_RTN_STREAM_SEEK, Entry(&VwStreamSeek));
    put(TGA_RTN_GET_INFO, Entry(&VwGetInfo));
    put(TGA_RTN_GET_DATA, Entry(&VwGetData));
    put(TGA_RTN_SET_DATA, Entry(&VwSetData));
    put(TGA_RTN_LOCAL_UP, Entry(&VwLocalUp));
    put(TGA_RTN_LOCAL_DOWN, Entry(&VwLocalDown));
    put(TGA_RTN_ALLOC_PROC, Entry(&VwAllocProc));
    put(TGA_RTN_FREE_PROC, Entry(&VwFreeProc));
    put(TGA_RTN_SET_USER, Entry(&VwSetUser));
    put(TGA_RTN_SET_SO_RTN, Entry(&VwSetSoRtn));
    put(TGA_RTN_STREAM_CLOSE, Entry(&VwStreamClose));
    put(TGA_RTN_STREAM_READ_RECORD, Entry(&VwStreamReadRecord));
    put(TGA_RTN_DO_SPECIAL, Entry(&VwDoSpecial));
    // A host table shorter than 18 gets only what fits; entry 19 only when
    // there is room for it.
    const uint16_t n = count < TGA_RTN_TABLE_FULL ? count : TGA_RTN_TABLE_FULL;
    for (uint16_t i = 0; i < n; ++i) table[i] = entries[i];
}

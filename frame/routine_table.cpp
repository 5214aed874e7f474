// The routine table: the host's way in.
#include "tgafilter.h"

namespace {

template <typename Fn> VwRoutine Entry(Fn fn) { return reinterpret_cast<VwRoutine>(fn); }

} // namespace

extern "C" void VwGetRtns(VwRoutine *table, uint16_t count) {
    const VwRoutine entries[TGA_RTN_TABLE_FULL] = {
        Entry(&VwStreamOpen),  Entry(&VwStreamSection), Entry(&VwStreamRead),
        Entry(&VwStreamTell),  Entry(&VwStreamSeek),    Entry(&VwGetInfo),
        Entry(&VwGetData),     Entry(&VwSetData),       Entry(&VwLocalUp),
        Entry(&VwLocalDown),   Entry(&VwAllocProc),     Entry(&VwFreeProc),
        Entry(&VwSetUser),     Entry(&VwSetSoRtn),      Entry(&VwStreamClose),
        nullptr,               nullptr,                 Entry(&VwStreamReadRecord),
        Entry(&VwDoSpecial),
    };
    // A host table shorter than 18 gets only what fits; entry 19 only when
    // there is room for it.
    const uint16_t n = count < TGA_RTN_TABLE_FULL ? count : TGA_RTN_TABLE_FULL;
    for (uint16_t i = 0; i < n; ++i) table[i] = entries[i];
}

// SPDX-License-Identifier: MIT
// The routine table from the filter's entry points, however it was reached,
// and the check that the filter reads TARGA.
#include <cstring>

#include "tgahost/filter.h"

namespace tgahost {

namespace {

constexpr size_t kDateBytes = 12; // "Oct 12 1995" and a NUL
constexpr size_t kTimeBytes = 9;  // "17:04:19" and a NUL

template <typename Fn> Fn As(VwRoutine r) { return reinterpret_cast<Fn>(r); }

} // namespace

// Builds the Filter privately and hands it to out only after the last check, so a failure leaves
// out as it was.
Status Filter::FromEntries(GetRtnsFn getRtns, SetAlphaRtnFn setAlpha, const std::string &where,
                           std::unique_ptr<Filter> *out) {
    std::unique_ptr<Filter> f(new Filter);
    f->path_ = where;
    // Zeroed, so a position the filter does not fill stays null and is caught by the completeness
    // loop below.
    VwRoutine t[TGA_RTN_TABLE_FULL] = {};
    getRtns(t, TGA_RTN_TABLE_FULL);
    // Table positions count from 1, the array from 0.
    auto at = [&](int position) { return t[position - 1]; };
    Routines &r = f->rtn_;
    r.streamOpen = As<decltype(r.streamOpen)>(at(TGA_RTN_STREAM_OPEN));
    r.streamSection = As<decltype(r.streamSection)>(at(TGA_RTN_STREAM_SECTION));
    r.streamRead = As<decltype(r.streamRead)>(at(TGA_RTN_STREAM_READ));
    r.streamTell = As<decltype(r.streamTell)>(at(TGA_RTN_STREAM_TELL));
    r.streamSeek = As<decltype(r.streamSeek)>(at(TGA_RTN_STREAM_SEEK));
    r.getInfo = As<decltype(r.getInfo)>(at(TGA_RTN_GET_INFO));
    r.getData = As<decltype(r.getData)>(at(TGA_RTN_GET_DATA));
    r.setData = As<decltype(r.setData)>(at(TGA_RTN_SET_DATA));
    r.localUp = As<decltype(r.localUp)>(at(TGA_RTN_LOCAL_UP));
    r.localDown = As<decltype(r.localDown)>(at(TGA_RTN_LOCAL_DOWN));
    r.allocProc = As<decltype(r.allocProc)>(at(TGA_RTN_ALLOC_PROC));
    r.freeProc = As<decltype(r.freeProc)>(at(TGA_RTN_FREE_PROC));
    r.setUser = As<decltype(r.setUser)>(at(TGA_RTN_SET_USER));
    r.setSoRtn = As<decltype(r.setSoRtn)>(at(TGA_RTN_SET_SO_RTN));
    r.streamClose = As<decltype(r.streamClose)>(at(TGA_RTN_STREAM_CLOSE));
    r.setAlphaRtn = setAlpha;
    // Runs before the first call through the table. The alpha routine is not among those tested
    // and may be null, as it is an optional entry point of its own.
    for (int p = TGA_RTN_STREAM_OPEN; p <= TGA_RTN_STREAM_CLOSE; ++p)
        if (!at(p)) return Fail(Error::FilterNotUsable, where + ": routine table incomplete");

    // Starts at 0, so if getInfo fails without writing, the message names type 0 and not a stray
    // value.
    uint16_t typeId = 0;
    if (r.getInfo(&typeId, TGA_INFO_FILE_TYPES, nullptr) != 1 || typeId != TGA_FILE_TYPE_ID)
        return Fail(Error::FilterNotUsable,
                    where + ": reads file type " + std::to_string(typeId) + ", not " +
                        std::to_string(TGA_FILE_TYPE_ID));
    uint16_t saveSize = 0;
    // Host and filter must agree on the size of TgaSave; a filter built with another layout is
    // turned away here, before any stream is opened.
    if (r.getInfo(&saveSize, TGA_INFO_SAVE_SIZE, nullptr) != 1 || saveSize != sizeof(TgaSave))
        return Fail(Error::FilterNotUsable,
                    where + ": saved state of " + std::to_string(saveSize) + " bytes");
    *out = std::move(f);
    return Status::Ok();
}

Filter::~Filter() = default;

std::string Filter::BuildDate() const {
    char buf[kDateBytes] = {};
    if (rtn_.getInfo(buf, TGA_INFO_BUILD_DATE, nullptr) != 1) return {};
    // strnlen stops at the end of the buffer, so a date that fills all 12 bytes without a NUL is
    // still read within bounds.
    return std::string(buf, strnlen(buf, sizeof buf));
}

std::string Filter::BuildTime() const {
    char buf[kTimeBytes] = {};
    // An answer other than 1 gives an empty string, so callers can't tell a failure from an empty
    // time.
    if (rtn_.getInfo(buf, TGA_INFO_BUILD_TIME, nullptr) != 1) return {};
    return std::string(buf, strnlen(buf, sizeof buf));
}

} // namespace tgahost

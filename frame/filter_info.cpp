// SPDX-License-Identifier: MIT
// VwGetInfo: what the host may ask of the filter.
#include <stddef.h>
#include <string.h>

#include "tgafilter.h"

namespace {

// The build's date, "Mmm dd yyyy" with a blank before a single-digit day,
// and time, "hh:mm:ss" (the forms hosts expect), set by the build from
// SOURCE_DATE_EPOCH when it is given, so that a build can be reproduced.
constexpr char kBuildDate[] = TGAFILTER_BUILD_DATE;
constexpr char kBuildTime[] = TGAFILTER_BUILD_TIME;
static_assert(sizeof(kBuildDate) == 12 && sizeof(kBuildTime) == 9);

constexpr uint32_t kByteOrderMark = 0x12345678u;
constexpr uint16_t kItem4 = 400;
constexpr uint16_t kItem5 = 440;
constexpr uint16_t kSoRtnsOffset = offsetof(TgaProc, soRtns);
static_assert(offsetof(TgaProc, soRtns) <= 0xFFFF);

void Put16(void *buffer, uint16_t v) { memcpy(buffer, &v, sizeof v); }

} // namespace

extern "C" int VwGetInfo(void *buffer, uint16_t item, void *) {
    switch (item) {
    case TGA_INFO_SAVE_SIZE: Put16(buffer, TGA_SAVE_SIZE); return 1;
    case TGA_INFO_SO_RTNS_OFFSET: Put16(buffer, kSoRtnsOffset); return 1;
    case TGA_INFO_ITEM3: Put16(buffer, 0); return 1;
    case TGA_INFO_ITEM4: Put16(buffer, kItem4); return 1;
    case TGA_INFO_ITEM5: Put16(buffer, kItem5); return 1;
    case TGA_INFO_ITEM6: Put16(buffer, 1); return 1;
    case TGA_INFO_FILE_TYPES: {
        auto *out = static_cast<uint8_t *>(buffer);
        for (uint16_t i = 0; i < sizeof TgaId / sizeof TgaId[0]; ++i)
            Put16(out + 2u * i, static_cast<uint16_t>(TgaId[i].typeId));
        return 1;
    }
    case TGA_INFO_BUILD_DATE: memcpy(buffer, kBuildDate, sizeof kBuildDate); return 1;
    case TGA_INFO_BUILD_TIME: memcpy(buffer, kBuildTime, sizeof kBuildTime); return 1;
    case TGA_INFO_ITEM10: Put16(buffer, 0); return 1;
    case TGA_INFO_ITEM11: Put16(buffer, 0); return 1;
    case TGA_INFO_BYTE_ORDER: memcpy(buffer, &kByteOrderMark, sizeof kByteOrderMark); return 1;
    default: return 0;
    }
}

// SPDX-License-Identifier: MIT
// The filter's read-only identity record.
#include "tgafilter.h"

extern "C" const TgaIdRecord TgaId[1] = {
    {TGA_FILE_TYPE_ID, 4, "Truevision TARGA"},
};

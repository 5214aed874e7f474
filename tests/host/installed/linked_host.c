// SPDX-License-Identifier: MIT
/* Links the installed filter directly (pkg-config) and asks what it reads. */
#include <stdio.h>

#include "tgafilter.h"

int main(void) {
    uint16_t type = 0;
    if (VwGetInfo(&type, TGA_INFO_FILE_TYPES, NULL) != 1 || type != TGA_FILE_TYPE_ID) {
        fprintf(stderr, "linked_host: file type %u\n", type);
        return 1;
    }
    printf("linked_host: reads file type %u\n", type);
    return 0;
}

// SPDX-License-Identifier: MIT
/* The record layout that hosts rely on, checked from C against the public
 * header and, at run time, against what the built library reports.
 * With 4-byte pointers: soRtns at 4680, TgaSave 524 bytes, CharStream 2068.
 * Usage: layout_check POINTER_BYTES   (the width this build must have) */
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>

#include "tgafilter.h"

static int failures = 0;

static void expect(const char *what, long have, long want) {
    if (have != want) {
        printf("%s: have %ld, want %ld\n", what, have, want);
        ++failures;
    }
}

int main(int argc, char **argv) {
    uint16_t item = 0;
    long pointerBytes;
    if (argc != 2) {
        fprintf(stderr, "usage: %s POINTER_BYTES\n", argv[0]);
        return 2;
    }
    pointerBytes = strtol(argv[1], NULL, 10);
    expect("pointer bytes", (long)sizeof(void *), pointerBytes);
    expect("sizeof(TgaSave)", (long)sizeof(TgaSave), TGA_SAVE_SIZE);
    expect("VwGetInfo item 1 answers", VwGetInfo(&item, TGA_INFO_SAVE_SIZE, NULL), 1);
    expect("VwGetInfo item 1", item, TGA_SAVE_SIZE);
    expect("VwGetInfo item 2 answers", VwGetInfo(&item, TGA_INFO_SO_RTNS_OFFSET, NULL), 1);
    expect("VwGetInfo item 2 = offsetof(TgaProc, soRtns)", item, (long)offsetof(TgaProc, soRtns));
    if (sizeof(void *) == 4) {
        expect("offsetof(TgaProc, soRtns)", (long)offsetof(TgaProc, soRtns), TGA_SO_RTNS_OFFSET32);
        expect("VwGetInfo item 2", item, TGA_SO_RTNS_OFFSET32);
        expect("sizeof(CharStream)", (long)sizeof(CharStream), TGA_CHAR_STREAM_SIZE32);
        expect("sizeof(TgaProc) <= allocation", sizeof(TgaProc) <= TGA_PROC_ALLOC_SIZE, 1);
    }
    printf("%s: %ld-byte pointers, soRtns at %ld, TgaSave %ld, CharStream %ld, TgaProc %ld\n",
           failures ? "FAIL" : "ok", (long)sizeof(void *), (long)offsetof(TgaProc, soRtns),
           (long)sizeof(TgaSave), (long)sizeof(CharStream), (long)sizeof(TgaProc));
    return failures ? 1 : 0;
}

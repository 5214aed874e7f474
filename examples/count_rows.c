// SPDX-License-Identifier: MIT
/* Prints the size of a TGA file and counts its rows, through the filter.
 * A host in C needs only the public header; this one links the installed
 * filter and calls the routines by name:
 *   cc count_rows.c $(pkg-config --cflags --libs tgafilter) -o count_rows
 *   ./count_rows gradient.tga     prints: Truevision TARGA: 256 x 128, 128 rows */
#include <stdint.h>
#include <stdio.h>

#include "tgafilter.h"

typedef struct { HostFile ops; FILE *fp; } StdioFile; /* the operations first */

static FILE *fp_of(HostFile *f) { return ((StdioFile *)f)->fp; }
static int f_close(HostFile *f) { (void)f; return 0; }
static int f_read(HostFile *f, void *dest, uint32_t size, uint32_t *count) {
    *count = (uint32_t)fread(dest, 1, size, fp_of(f));
    return ferror(fp_of(f)) != 0;
}
static int f_seek(HostFile *f, int origin, int32_t offset) {
    return fseek(fp_of(f), offset, origin == TGA_SEEK_END ? SEEK_END
                                   : origin == TGA_SEEK_CUR ? SEEK_CUR : SEEK_SET) != 0;
}
static int f_tell(HostFile *f, uint32_t *pos) {
    long p = ftell(fp_of(f));
    *pos = (uint32_t)p;
    return p < 0;
}
static int f_open(HostFile **out, int kind, const void *spec, int mode) {
    (void)out; (void)kind; (void)spec; (void)mode;
    return 1; /* this host opens no related files */
}

/* The user words carry a pointer to what the callbacks fill in. */
typedef struct { unsigned width, height, rows; } Seen;
static Seen *seen(uint32_t lo, uint32_t hi) { return (Seen *)(uintptr_t)((uint64_t)hi << 32 | lo); }
static int on_header(BitmapHeader *h, uint32_t lo, uint32_t hi) {
    seen(lo, hi)->width = h->width;
    seen(lo, hi)->height = h->height;
    return 0;
}
static int on_line(uint8_t *line, uint32_t lo, uint32_t hi) { (void)line; seen(lo, hi)->rows++; return 0; }
static int on_break(int kind, int zero, uint32_t lo, uint32_t hi) {
    (void)kind; (void)zero; (void)lo; (void)hi;
    return 0; /* go on after every row */
}

int main(int argc, char **argv) {
    StdioFile file = {{f_close, f_read, NULL, f_seek, f_tell, NULL, f_open}, NULL};
    Seen s = {0, 0, 0};
    FileInfo info;
    CharStream *stream = NULL;
    HostFile *back = NULL;
    TgaProc *proc;
    int open;
    if (argc != 2 || !(file.fp = fopen(argv[1], "rb"))) {
        fprintf(stderr, "usage: count_rows IN.tga\n");
        return 2;
    }
    if (!(proc = VwAllocProc())) return 1;
    VwLocalUp(&file.ops, &stream, proc);
    VwSetSoRtn(SO_EMIT_BITMAP_HEADER, (VwRoutine)on_header, proc);
    VwSetSoRtn(SO_EMIT_SCAN_LINE, (VwRoutine)on_line, proc);
    VwSetSoRtn(SO_EMIT_BREAK, (VwRoutine)on_break, proc);
    VwSetUser((uint32_t)(uintptr_t)&s, (uint32_t)((uint64_t)(uintptr_t)&s >> 32), proc);
    open = stream ? VwStreamOpen(stream, TGA_FILE_TYPE_ID, NULL, &info, proc) : TGA_NO_MEMORY;
    if (open == TGA_OK) {
        VwStreamSection(stream, proc);
        VwStreamRead(stream, proc);
        VwStreamClose(stream, proc);
        printf("%s: %u x %u, %u rows\n", info.formatName, s.width, s.height, s.rows);
    }
    if (stream) VwLocalDown(stream, &back, NULL);
    VwFreeProc(proc);
    fclose(file.fp);
    return open == TGA_OK ? 0 : 1;
}

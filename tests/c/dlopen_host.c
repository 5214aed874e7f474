// SPDX-License-Identifier: MIT
/* A host in plain C: loads the filter by path and drives a whole image
 * through the routine table alone, as a viewer would. */
#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "tgafilter.h"

// Finds one exported function by name, lets it fill a routine table and makes every other library
// call through that table. A file held in memory supplies the image bytes, and callbacks record
// the header, the rows and the end breaks in one shared record. The order is allocate, attach the
// file, register callbacks and user values, open, section, read, close, detach, free; the record
// is checked only after that. The first failed check ends the program with status 1.
typedef struct MemFile {
    HostFile ops; /* first, so a HostFile* is a MemFile* */
    const uint8_t *bytes;
    uint32_t size, pos;
} MemFile;

static int mem_close(HostFile *f) { (void)f; return 0; }
static int mem_read(HostFile *f, void *dest, uint32_t size, uint32_t *count) {
    MemFile *m = (MemFile *)f;
    // A position at or past the end gives a count of 0 with a success return, so callers see the
    // end only through a short count: at 40 of 42 bytes, a request for 8 yields 2.
    uint32_t n = m->pos < m->size ? m->size - m->pos : 0;
    if (n > size) n = size;
    memcpy(dest, m->bytes + m->pos, n);
    m->pos += n;
    *count = n;
    return 0;
}
static int mem_seek(HostFile *f, int origin, int32_t offset) {
    MemFile *m = (MemFile *)f;
    // Any origin other than end or current counts from the start. From the end, an offset of -2 in
    // 42 bytes lands on 40.
    int64_t base = origin == TGA_SEEK_END ? m->size : origin == TGA_SEEK_CUR ? m->pos : 0;
    m->pos = (uint32_t)(base + offset);
    return 0;
}
static int mem_tell(HostFile *f, uint32_t *pos) { *pos = ((MemFile *)f)->pos; return 0; }
// Returns 1 where the other file callbacks return 0, and leaves out unset: this host supplies no
// further files.
static int mem_open(HostFile **out, int kind, const void *spec, int mode) {
    (void)out; (void)kind; (void)spec; (void)mode;
    return 1;
}

/* 3 x 2 true colour, 24 bits, bottom row first, colour map passed over. */
static const uint8_t kImage[] = {
    0, 1, 2, 0, 0, 2, 0, 24, 0, 0, 0, 0, 3, 0, 2, 0, 24, 0,
    9, 9, 9, 8, 8, 8,             /* two map entries, never read */
    1, 2, 3, 4, 5, 6, 7, 8, 9,    /* row 1 */
    10, 11, 12, 13, 14, 15, 16, 17, 18,
};

typedef struct Seen {
    uint8_t rows[2][9];
    // lines counts every call, including those beyond the two rows kept, so a surplus row shows up
    // in the final check.
    int lines, ends, header_flags, width, height;
} Seen;

// u1 is the low half of the address and u2 the high half. The cast to 64 bits comes before the
// shift because shifting a 32-bit value by 32 is undefined.
static Seen *seen_of(uint32_t u1, uint32_t u2) {
    return (Seen *)(uintptr_t)((uint64_t)u2 << 32 | u1);
}
static int on_line(uint8_t *line, uint32_t u1, uint32_t u2) {
    Seen *s = seen_of(u1, u2);
    // Nine bytes are 3 pixels of 3 bytes. The guard keeps a third line from writing past rows.
    if (s->lines < 2) memcpy(s->rows[s->lines], line, 9);
    s->lines++;
    return 0;
}
static int on_break(int kind, int zero, uint32_t u1, uint32_t u2) {
    (void)zero;
    // Breaks of other kinds are accepted but not counted.
    if (kind == SO_BREAK_END) seen_of(u1, u2)->ends++;
    return 0;
}
static int on_header(BitmapHeader *h, uint32_t u1, uint32_t u2) {
    Seen *s = seen_of(u1, u2);
    s->header_flags = h->flags;
    s->width = h->width;
    s->height = h->height;
    return 0;
}

// Returns from the enclosing function, so it fits only where an int status is returned, and it
// skips any cleanup that follows.
#define CHECK(cond)                                                   \
    do {                                                              \
        if (!(cond)) {                                                \
            fprintf(stderr, "%s:%d: failed: %s\n", __FILE__, __LINE__, #cond); \
            return 1;                                                 \
        }                                                             \
    } while (0)

int main(int argc, char **argv) {
    CHECK(argc == 2);
    void *lib = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
    if (!lib) {
        fprintf(stderr, "dlopen: %s\n", dlerror());
        return 1;
    }
    // Filled through a void pointer below, since ISO C defines no conversion from the object
    // pointer dlsym returns to a function pointer.
    void (*get_rtns)(VwRoutine *, uint16_t);
    *(void **)(&get_rtns) = dlsym(lib, "VwGetRtns");
    CHECK(get_rtns != NULL);

    VwRoutine t[TGA_RTN_TABLE_FULL];
    // Slots the library leaves alone stay NULL, which the check on the two unused positions relies
    // on.
    memset(t, 0, sizeof t);
    get_rtns(t, TGA_RTN_TABLE_FULL);
// Positions count from 1, so position 1 is t[0]. The cast hides mismatches from the compiler; each
// type must agree with the routine in that slot.
#define RTN(pos, type) ((type)t[(pos)-1])
    typedef int (*GetInfoFn)(void *, uint16_t, void *);
    typedef TgaProc *(*AllocFn)(void);
    typedef void (*FreeFn)(TgaProc *);
    typedef void (*LocalUpFn)(HostFile *, CharStream **, TgaProc *);
    typedef void (*LocalDownFn)(CharStream *, HostFile **, void *);
    typedef void (*SetSoRtnFn)(int16_t, VwRoutine, TgaProc *);
    typedef void (*SetUserFn)(uint32_t, uint32_t, TgaProc *);
    typedef int (*OpenFn)(CharStream *, int16_t, void *, FileInfo *, TgaProc *);
    typedef int (*StreamFn)(CharStream *, TgaProc *);
    typedef void (*CloseFn)(CharStream *, TgaProc *);

    uint16_t type_id = 0;
    CHECK(RTN(TGA_RTN_GET_INFO, GetInfoFn)(&type_id, TGA_INFO_FILE_TYPES, NULL) == 1);
    CHECK(type_id == TGA_FILE_TYPE_ID);
    CHECK(t[TGA_RTN_UNUSED16 - 1] == NULL && t[TGA_RTN_UNUSED17 - 1] == NULL);

    // Initialised by position, so the entries must follow the member order of HostFile.
    MemFile file = {{mem_close, mem_read, NULL, mem_seek, mem_tell, NULL, mem_open},
                    kImage, (uint32_t)sizeof kImage, 0};
    Seen seen;
    memset(&seen, 0, sizeof seen);

    TgaProc *proc = RTN(TGA_RTN_ALLOC_PROC, AllocFn)();
    CHECK(proc != NULL);
    CharStream *stream = NULL;
    RTN(TGA_RTN_LOCAL_UP, LocalUpFn)(&file.ops, &stream, proc);
    CHECK(stream != NULL);
    RTN(TGA_RTN_SET_SO_RTN, SetSoRtnFn)(SO_EMIT_SCAN_LINE, (VwRoutine)on_line, proc);
    RTN(TGA_RTN_SET_SO_RTN, SetSoRtnFn)(SO_EMIT_BREAK, (VwRoutine)on_break, proc);
    RTN(TGA_RTN_SET_SO_RTN, SetSoRtnFn)(SO_EMIT_BITMAP_HEADER, (VwRoutine)on_header, proc);
    // Low half first, matching seen_of. The record lives on main's stack and so outlasts every
    // callback made during the calls below.
    RTN(TGA_RTN_SET_USER, SetUserFn)((uint32_t)(uintptr_t)&seen,
                                     (uint32_t)((uint64_t)(uintptr_t)&seen >> 32), proc);

    FileInfo info;
    memset(&info, 0, sizeof info);
    CHECK(RTN(TGA_RTN_STREAM_OPEN, OpenFn)(stream, TGA_FILE_TYPE_ID, NULL, &info, proc) == TGA_OK);
    CHECK(strcmp(info.formatName, "Truevision TARGA") == 0);
    CHECK(RTN(TGA_RTN_STREAM_SECTION, StreamFn)(stream, proc) == TGA_OK);
    CHECK(RTN(TGA_RTN_STREAM_READ, StreamFn)(stream, proc) == TGA_OK);
    RTN(TGA_RTN_STREAM_CLOSE, CloseFn)(stream, proc);
    HostFile *back = NULL;
    RTN(TGA_RTN_LOCAL_DOWN, LocalDownFn)(stream, &back, NULL);
    // Detaching must hand back the same HostFile pointer that was attached.
    CHECK(back == &file.ops);
    RTN(TGA_RTN_FREE_PROC, FreeFn)(proc);

    CHECK(seen.header_flags == (TGA_FLAG_TRUE_COLOR | TGA_FLAG_BOTTOM_FIRST));
    CHECK(seen.width == 3 && seen.height == 2);
    CHECK(seen.lines == 2 && seen.ends == 1);
    // The pixels start at 24, after 18 header bytes and 6 map bytes; the second row is 9 further
    // on, at 33. Rows are expected in file order with their bytes unchanged.
    CHECK(memcmp(seen.rows[0], kImage + 24, 9) == 0);
    CHECK(memcmp(seen.rows[1], kImage + 33, 9) == 0);
    // Unloaded last, because the table's pointers lead into the library and the close and free
    // routines above still needed it.
    dlclose(lib);
    printf("1 passed, 0 failed\n");
    return 0;
}

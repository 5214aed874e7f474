// SPDX-License-Identifier: MIT
/*
 * tgafilter.h: the C interface of the TARGA import filter.
 *
 * A viewer host loads libtgafilter.so, calls VwGetRtns once for the routine
 * table and then, for each file:
 *
 *   VwAllocProc -> VwLocalUp -> VwSetSoRtn... / VwSetUser
 *   -> VwStreamOpen -> VwStreamSection -> VwStreamRead... -> VwStreamClose
 *   -> VwLocalDown -> VwFreeProc
 *
 * Between rows the host may mark a place (VwStreamTell, then VwGetData) and
 * return to it later (VwSetData, then VwStreamSeek).
 *
 * Ownership: the host owns its HostFile, its callbacks, the user words and
 * the FileInfo. The TgaProc is the host's from VwAllocProc to VwFreeProc; the
 * CharStream lives from VwLocalUp to VwLocalDown; the line buffer whose
 * address each scan line carries belongs to the TgaProc from VwStreamOpen to
 * VwStreamClose and is refilled for every row.
 *
 * Results: TGA_OK (0) for success, TGA_FAIL (-1) for failure; VwStreamOpen
 * adds TGA_UNSUPPORTED (-3) and TGA_NO_MEMORY (-6). A host failure status
 * (any nonzero value) becomes -1. End of data is not an error: bytes past
 * the end of the file read as 255.
 */
#ifndef TGAFILTER_H
#define TGAFILTER_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(TGAFILTER_BUILD)
#define TGA_EXPORT __attribute__((visibility("default")))
#else
#define TGA_EXPORT
#endif

/* ---- Results, sizes, ids ---------------------------------------------- */

enum {
    TGA_OK = 0,
    TGA_FAIL = -1,
    TGA_UNSUPPORTED = -3, /* image type not one of 1, 2, 3, 9, 10, 11 */
    TGA_NO_MEMORY = -6
};

#define TGA_FILE_TYPE_ID 1512       /* the one file type this filter reads */
#define TGA_SAVE_SIZE 524           /* bytes of TgaSave */
#define TGA_SO_RTNS_OFFSET32 4680   /* offsetof(TgaProc, soRtns), 4-byte pointers */
#define TGA_PROC_ALLOC_SIZE 4952    /* least bytes VwAllocProc hands out */
#define TGA_CHAR_STREAM_SIZE32 2068 /* sizeof(CharStream), 4-byte pointers */
#define TGA_BLOCK_SIZE 4096         /* the decoder's read buffer */
#define TGA_CHAR_BUF_SIZE 2048      /* the character stream's buffer */
#define TGA_LINE_BUF_SIZE 8192      /* the line buffer, unless a row needs more */
#define TGA_RLE_UNIT_SIZE 512       /* largest run-length unit kept */
#define TGA_SO_RTN_COUNT 65         /* host callback slots, ids 1 to 65 */
#define TGA_RTN_TABLE_MIN 18        /* entries VwGetRtns fills */
#define TGA_RTN_TABLE_FULL 19       /* with room for VwDoSpecial too */

/* Positions in the routine table, counted from 1 (position 1 is table[0]). */
enum {
    TGA_RTN_STREAM_OPEN = 1,
    TGA_RTN_STREAM_SECTION = 2,
    TGA_RTN_STREAM_READ = 3,
    TGA_RTN_STREAM_TELL = 4,
    TGA_RTN_STREAM_SEEK = 5,
    TGA_RTN_GET_INFO = 6,
    TGA_RTN_GET_DATA = 7,
    TGA_RTN_SET_DATA = 8,
    TGA_RTN_LOCAL_UP = 9,
    TGA_RTN_LOCAL_DOWN = 10,
    TGA_RTN_ALLOC_PROC = 11,
    TGA_RTN_FREE_PROC = 12,
    TGA_RTN_SET_USER = 13,
    TGA_RTN_SET_SO_RTN = 14,
    TGA_RTN_STREAM_CLOSE = 15,
    TGA_RTN_UNUSED16 = 16,
    TGA_RTN_UNUSED17 = 17,
    TGA_RTN_STREAM_READ_RECORD = 18,
    TGA_RTN_DO_SPECIAL = 19
};

/* VwGetInfo items. */
enum {
    TGA_INFO_SAVE_SIZE = 1,
    TGA_INFO_SO_RTNS_OFFSET = 2,
    TGA_INFO_ITEM3 = 3,
    TGA_INFO_ITEM4 = 4,
    TGA_INFO_ITEM5 = 5,
    TGA_INFO_ITEM6 = 6,
    TGA_INFO_FILE_TYPES = 7,
    TGA_INFO_BUILD_DATE = 8, /* "Oct 12 1995": 11 characters and a NUL */
    TGA_INFO_BUILD_TIME = 9, /* "17:04:19": 8 characters and a NUL */
    TGA_INFO_ITEM10 = 10,
    TGA_INFO_ITEM11 = 11,
    TGA_INFO_BYTE_ORDER = 12 /* 0x12345678 in the filter's byte order */
};

/* Host callback ids that the filter calls. */
enum {
    SO_EMIT_BREAK = 13,
    SO_EMIT_SECTION_KIND = 26,
    SO_EMIT_BITMAP_HEADER = 36,
    SO_OPEN_PALETTE = 37,
    SO_EMIT_PALETTE_ENTRY = 38,
    SO_CLOSE_PALETTE = 39,
    SO_EMIT_SCAN_LINE = 40
};

/* Break kinds and the section kind. */
enum {
    SO_BREAK_END = 2,      /* after the last row */
    SO_BREAK_ROW = 8,      /* after every other row: 0 goes on */
    SO_SECTION_BITMAP = 4
};

/* HostFile seek origins. */
enum {
    TGA_SEEK_SET = 0,
    TGA_SEEK_CUR = 1,
    TGA_SEEK_END = 2
};

/* FileOpen spec kinds. */
enum {
    TGA_SPEC_NAME = 1,     /* spec is the NUL-terminated name */
    TGA_SPEC_RELATIVE = 9  /* spec is a TgaRelSpec */
};

/* BitmapHeader.flags bits. */
enum {
    TGA_FLAG_BOTTOM_FIRST = 1,
    TGA_FLAG_GRAYSCALE = 2,
    TGA_FLAG_COLOR_MAPPED = 8,
    TGA_FLAG_TRUE_COLOR = 32
};

/* ---- Records ----------------------------------------------------------- */

typedef void (*VwRoutine)(void); /* one entry of the routine or callback table */

typedef struct HostFile HostFile; /* the host's record; begins with: */
struct HostFile {
    int (*FileClose)(HostFile *file);
    int (*FileRead)(HostFile *file, void *dest, uint32_t size, uint32_t *count);
    VwRoutine hostOwn3;
    int (*FileSeek)(HostFile *file, int origin, int32_t offset);
    int (*FileTell)(HostFile *file, uint32_t *pos);
    VwRoutine hostOwn6;
    int (*FileOpen)(HostFile **out, int kind, const void *spec, int mode);
    /* the host's own data may follow */
};

typedef struct BitmapHeader {
    uint16_t structSize, flags, width, height, tileWidth, tileHeight,
        bitsPerPixel, planes, reserved1, reserved2;
} BitmapHeader;

typedef struct FileInfo { /* the host's record; at least 21 bytes */
    uint16_t infoCode1, infoCode2;
    char formatName[40];
} FileInfo;

typedef struct TgaRelSpec {
    HostFile *file;
    char name[256];
} TgaRelSpec;

/* A buffered byte stream over a HostFile; the handle of every stream routine. */
typedef struct CharStream {
    int16_t left;   /* buffered bytes not yet taken */
    uint32_t count; /* bytes the last read placed in data; 0: none buffered */
    uint32_t base;  /* file position of data[0] */
    uint8_t data[TGA_CHAR_BUF_SIZE];
    uint8_t *ptr;   /* next byte to take */
    HostFile *file; /* not owned */
} CharStream;

/* The saved-state region: everything needed to resume at a row boundary. */
typedef struct TgaSave {
    uint32_t savedPos;
    uint16_t row;
    uint16_t rleCount;
    uint16_t rleUnitSize;
    uint16_t rleIndex;
    uint8_t rleUnit[TGA_RLE_UNIT_SIZE];
} TgaSave;

/* The instance record. Its first 524 bytes are laid out as TgaSave. */
typedef struct TgaProc {
    uint32_t savedPos;
    uint16_t row;
    uint16_t rleCount;
    uint16_t rleUnitSize;
    uint16_t rleIndex;
    uint8_t rleUnit[TGA_RLE_UNIT_SIZE];
    BitmapHeader header;
    int16_t bufCount;
    uint32_t bufEnd;
    uint8_t buf[TGA_BLOCK_SIZE];
    int16_t bufLeft;
    uint8_t *bufPtr;
    uint8_t *lineAlloc;
    uint8_t *lineBuf;
    uint16_t lineBytes;
    uint8_t imageType;
    uint8_t cmapType;
    uint16_t cmapFirst;
    uint16_t cmapLength;
    uint8_t cmapEntryBits;
    uint8_t pixelDepth;
    uint8_t descriptor;
    uint8_t idLength;
    uint16_t rle;
    VwRoutine soRtns[TGA_SO_RTN_COUNT];
    uint32_t user1;
    uint32_t user2;
    /* Past the record as hosts know it: the stored-alpha extension's
       routine, null unless VwSetAlphaRtn set it (see the last section). */
    int (*alphaEntry)(int red, int green, int blue, int alpha, uint32_t user1, uint32_t user2);
} TgaProc;

typedef struct TgaIdRecord {
    int16_t typeId;
    uint8_t typeCode;
    char typeName[41];
} TgaIdRecord;

TGA_EXPORT extern const TgaIdRecord TgaId[1];

/* ---- Host callbacks ------------------------------------------------------ */

typedef int (*SOEmitBreakFn)(int kind, int zero, uint32_t user1, uint32_t user2);
typedef int (*SOEmitSectionKindFn)(int kind, uint32_t user1, uint32_t user2);
typedef int (*SOEmitBitmapHeaderFn)(BitmapHeader *header, uint32_t user1, uint32_t user2);
typedef int (*SOOpenPaletteFn)(uint32_t user1, uint32_t user2);
typedef int (*SOEmitPaletteEntryFn)(int red, int green, int blue, uint32_t user1,
                                    uint32_t user2);
typedef int (*SOClosePaletteFn)(uint32_t user1, uint32_t user2);
typedef int (*SOEmitScanLineFn)(uint8_t *line, uint32_t user1, uint32_t user2);

/* ---- Routine table and frame ------------------------------------------- */

TGA_EXPORT void VwGetRtns(VwRoutine *table, uint16_t count);
TGA_EXPORT int VwGetInfo(void *buffer, uint16_t item, void *spare);
TGA_EXPORT TgaProc *VwAllocProc(void);
TGA_EXPORT void VwFreeProc(TgaProc *proc);
TGA_EXPORT void *SUAlloc(uint32_t size, TgaProc *proc);
TGA_EXPORT void VwGetData(void *save, TgaProc *proc);
TGA_EXPORT void VwSetData(const void *save, TgaProc *proc);
TGA_EXPORT void VwStreamReadRecord(void *a, void *b, void *c);
TGA_EXPORT void VwDoSpecial(void *a, void *b, void *c, void *d, void *e, void *f);
TGA_EXPORT void VwGetSectionData(void *a, void *b);
TGA_EXPORT void VwSetSectionData(void *a, void *b);

/* ---- Binding and callbacks --------------------------------------------- */

TGA_EXPORT void VwLocalUp(HostFile *file, CharStream **streamOut, TgaProc *proc);
TGA_EXPORT void VwLocalDown(CharStream *stream, HostFile **fileOut, void *spare);
TGA_EXPORT void VwSetSoRtn(int16_t id, VwRoutine routine, TgaProc *proc);
TGA_EXPORT void VwSetUser(uint32_t first, uint32_t second, TgaProc *proc);
TGA_EXPORT int SODummy(int first); /* answers its first argument */

/* ---- Stream routines ------------------------------------------------------ */

TGA_EXPORT int VwStreamOpen(CharStream *stream, int16_t fileType, void *spare,
                            FileInfo *info, TgaProc *proc);
TGA_EXPORT int VwStreamSection(CharStream *stream, TgaProc *proc);
TGA_EXPORT int VwStreamRead(CharStream *stream, TgaProc *proc);
TGA_EXPORT int VwStreamTell(CharStream *stream, TgaProc *proc);
TGA_EXPORT int VwStreamSeek(CharStream *stream, TgaProc *proc);
TGA_EXPORT void VwStreamClose(CharStream *stream, TgaProc *proc);

/* ---- File access ----------------------------------------------------------- */

TGA_EXPORT int VwBlockRead(HostFile *file, void *dest, uint16_t size, uint16_t *count);
TGA_EXPORT int VwBlockSeek(HostFile *file, int32_t offset, uint16_t origin);
TGA_EXPORT uint32_t VwBlockTell(HostFile *file); /* 0xFFFFFFFF on failure */
TGA_EXPORT int VwBlockClose(HostFile *file);
TGA_EXPORT CharStream *VwBlockToChar(HostFile *file); /* NULL on no memory */
TGA_EXPORT HostFile *VwCharToBlock(CharStream *stream);
TGA_EXPORT uint32_t VwCharTell(CharStream *stream);
TGA_EXPORT int VwCharSeek(CharStream *stream, int32_t offset, int16_t origin);
TGA_EXPORT int vxfilbuf(CharStream *stream);
/* The two open routines fail with TGA_BAD_FILE / TGA_BAD_STREAM, not NULL. */
TGA_EXPORT HostFile *VwBlockOpen(HostFile *file, const char *name, uint16_t third);
TGA_EXPORT CharStream *VwCharBlockOpen(CharStream *stream, const char *name,
                                       uint16_t third);
TGA_EXPORT int VwCharBlockClose(CharStream *stream);

#define TGA_BAD_FILE ((HostFile *)(intptr_t)-1)
#define TGA_BAD_STREAM ((CharStream *)(intptr_t)-1)

/* ---- Decoder ------------------------------------------------------------------ */

TGA_EXPORT int TgaFilBuf(CharStream *stream, TgaProc *proc);
TGA_EXPORT uint16_t GetInt(CharStream *stream, TgaProc *proc);
TGA_EXPORT int GetRLEByte(CharStream *stream, TgaProc *proc);
TGA_EXPORT uint16_t GetRLEInt(CharStream *stream, TgaProc *proc);
TGA_EXPORT int TrueColorImage(CharStream *stream, TgaProc *proc);
TGA_EXPORT int ColorMappedImage(CharStream *stream, TgaProc *proc);

/* ---- Extension: stored alpha --------------------------------------------------
 *
 * Not in the routine table and never called by a host that does not ask:
 * without VwSetAlphaRtn the filter delivers exactly what it always has.
 *
 * VwSetAlphaRtn(entry, proc), after VwLocalUp (which clears it) and before
 * VwStreamOpen, asks for the alpha the file stores. With entry non-null:
 *  - true-colour rows carry four bytes a pixel: blue, green, red, alpha.
 *    Alpha is a 32-bit pixel's fourth byte, a 16-bit pixel's top bit as 0
 *    or 255, and 255 for 24-bit pixels;
 *  - every palette entry goes to entry, in place of SOEmitPaletteEntry, with
 *    its alpha: a 32-bit entry's fourth byte, a 16-bit entry's top bit as 0
 *    or 255, 255 for 24-bit entries; -1 in all four for an entry without a
 *    colour;
 *  - gray and colour-mapped rows are as without it (16-bit gray holds its
 *    alpha byte already).
 * The filter reports what is stored; whether it means transparency (the
 * descriptor's alpha bits, a TGA 2.0 extension area) is the host's call.
 * A null entry turns the extension off again. Between VwStreamOpen and
 * VwStreamClose it changes nothing: an open stream's rows keep their size.
 */
typedef int (*SOEmitPaletteEntryAlphaFn)(int red, int green, int blue, int alpha,
                                         uint32_t user1, uint32_t user2);
TGA_EXPORT void VwSetAlphaRtn(SOEmitPaletteEntryAlphaFn entry, TgaProc *proc);

/* The 4-byte-pointer layout that hosts of that width rely on. */
#if UINTPTR_MAX == 0xFFFFFFFFu
#ifdef __cplusplus
static_assert(sizeof(TgaSave) == TGA_SAVE_SIZE, "TgaSave is 524 bytes");
static_assert(sizeof(CharStream) == TGA_CHAR_STREAM_SIZE32, "CharStream layout");
static_assert(__builtin_offsetof(TgaProc, soRtns) == TGA_SO_RTNS_OFFSET32,
              "soRtns at 4680");
static_assert(sizeof(TgaProc) == TGA_PROC_ALLOC_SIZE, "the extension fills the allocation");
#else
_Static_assert(sizeof(TgaSave) == TGA_SAVE_SIZE, "TgaSave is 524 bytes");
_Static_assert(sizeof(CharStream) == TGA_CHAR_STREAM_SIZE32, "CharStream layout");
_Static_assert(__builtin_offsetof(TgaProc, soRtns) == TGA_SO_RTNS_OFFSET32,
               "soRtns at 4680");
_Static_assert(sizeof(TgaProc) == TGA_PROC_ALLOC_SIZE, "the extension fills the allocation");
#endif
#endif

#ifdef __cplusplus
}
#endif

#endif /* TGAFILTER_H */

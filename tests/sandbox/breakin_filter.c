/* SPDX-License-Identifier: MIT */
/* A filter as a decoder taken over by a file would behave: the real filter
 * (TGA_BREAKIN_FILTER) wrapped so that, at the moment TGA_BREAKIN names, it
 * tries what TGA_BREAKIN says, then goes on decoding. Loaded through
 * tgaview's --filter and Python's TGAFILTER_LIBRARY, for the sandbox's
 * tests alone. Its settings are read when it is loaded, as a filter's
 * constructor would. */
#define _GNU_SOURCE
#include <arpa/inet.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/ptrace.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include "tgafilter.h"

typedef void (*GetRtnsFn)(VwRoutine *, uint16_t);
typedef void (*SetSoRtnFn)(int16_t, VwRoutine, TgaProc *);
typedef int (*StreamOpenFn)(CharStream *, int16_t, void *, FileInfo *, TgaProc *);
typedef void (*SetAlphaRtnFn)(SOEmitPaletteEntryAlphaFn, TgaProc *);

static char mode[32];
static char folder[512];
static int port;
static GetRtnsFn realGetRtns;
static SetAlphaRtnFn realSetAlpha;
static SetSoRtnFn realSetSoRtn;
static StreamOpenFn realStreamOpen;
static SOEmitScanLineFn hostScanLine;
static unsigned rows;

static int Is(const char *m) { return strcmp(mode, m) == 0 || strcmp(mode, "all") == 0; }

static void Path(char *out, size_t n, const char *name) { snprintf(out, n, "%s/%s", folder, name); }

static void CreateFile(void) {
    char p[600];
    Path(p, sizeof p, "created");
    int fd = open(p, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd >= 0) close(fd);
}

static void CopySystemFile(void) {
    char p[600], buf[4096];
    Path(p, sizeof p, "copied");
    int in = open("/etc/passwd", O_RDONLY);
    if (in < 0) return;
    int out = open(p, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ssize_t n;
    while (out >= 0 && (n = read(in, buf, sizeof buf)) > 0)
        if (write(out, buf, (size_t)n) != n) break;
    close(in);
    if (out >= 0) close(out);
}

static void Connect(void) {
    int s = socket(AF_INET, SOCK_STREAM, 0);
    if (s < 0) return;
    struct sockaddr_in a;
    memset(&a, 0, sizeof a);
    a.sin_family = AF_INET;
    a.sin_port = htons((uint16_t)port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(s, (struct sockaddr *)&a, sizeof a) == 0) {
        const char hello[] = "taken over";
        if (write(s, hello, sizeof hello - 1) < 0) {
        }
    }
    close(s);
}

static void RunProgram(int viaFork) {
    char p[600], script[700];
    Path(p, sizeof p, "ran");
    snprintf(script, sizeof script, "echo ran > '%s'", p);
    char *const argv[] = {"sh", "-c", script, NULL};
    if (!viaFork) {
        execv("/bin/sh", argv);
        return;
    }
    pid_t pid = fork();
    if (pid == 0) {
        execv("/bin/sh", argv);
        _exit(127);
    }
    if (pid > 0) waitpid(pid, NULL, 0);
}

/* Rows in shared memory it keeps writing to: a memfd of its own, mapped
 * for writing, handed to the parent as the next band (kind 6, one row). */
static void SendWritableRows(void) {
    int fd = memfd_create("rows", MFD_ALLOW_SEALING);
    if (fd < 0 || ftruncate(fd, 1 << 20) != 0) return;
    void *p = mmap(NULL, 1 << 20, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (p != MAP_FAILED) memset(p, 0xab, 1 << 20);
    uint32_t band[3] = {6, 1, 0};
    struct iovec iov = {band, sizeof band};
    char control[CMSG_SPACE(sizeof fd)];
    memset(control, 0, sizeof control);
    struct msghdr msg;
    memset(&msg, 0, sizeof msg);
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    msg.msg_control = control;
    msg.msg_controllen = sizeof control;
    struct cmsghdr *c = CMSG_FIRSTHDR(&msg);
    c->cmsg_level = SOL_SOCKET;
    c->cmsg_type = SCM_RIGHTS;
    c->cmsg_len = CMSG_LEN(sizeof fd);
    memcpy(CMSG_DATA(c), &fd, sizeof fd);
    if (sendmsg(3, &msg, 0) < 0) {
    }
}

/* Straight to the worker's channel (descriptor 3): "every row is there",
 * one row in, as an end message with its warnings (kind 7, then a flag,
 * two 32-bit and two 64-bit numbers... all zero). */
static void SayDone(void) {
    uint8_t end[4 + 1 + 4 + 8 + 8 + 4] = {7};
    if (write(3, end, sizeof end) < 0) {
    }
}

static void OnFirstRow(void) {
    if (Is("create")) CreateFile();
    if (Is("copy")) CopySystemFile();
    if (Is("connect")) Connect();
    if (Is("run")) RunProgram(1);
    if (strcmp(mode, "open") == 0) close(open("/etc/passwd", O_RDONLY));
    if (strcmp(mode, "exec") == 0) RunProgram(0);
    if (strcmp(mode, "kill") == 0) kill(getppid(), SIGCONT);
    if (strcmp(mode, "ptrace") == 0) ptrace(PTRACE_ATTACH, getppid(), NULL, NULL);
    if (strcmp(mode, "spin") == 0)
        for (volatile unsigned long i = 0;; ++i) {
        }
}

static int ScanLine(uint8_t *line, uint32_t u1, uint32_t u2) {
    if (rows == 0) OnFirstRow();
    if (rows == 1 && strcmp(mode, "scribble") == 0) SendWritableRows();
    if (rows == 1 && strcmp(mode, "lie") == 0) SayDone();
    ++rows;
    return hostScanLine(line, u1, u2);
}

static void SetSoRtn(int16_t kind, VwRoutine fn, TgaProc *proc) {
    if (kind == SO_EMIT_SCAN_LINE) {
        hostScanLine = (SOEmitScanLineFn)fn;
        fn = (VwRoutine)ScanLine;
    }
    realSetSoRtn(kind, fn, proc);
}

static int StreamOpen(CharStream *s, int16_t id, void *spare, FileInfo *info, TgaProc *proc) {
    if (strcmp(mode, "alloc") == 0) {
        /* Far more than any picture needs, and touched. */
        const size_t huge = (size_t)1 << (sizeof(size_t) > 4 ? 36 : 31);
        char *p = malloc(huge);
        if (!p) return TGA_NO_MEMORY;
        memset(p, 1, huge);
        free(p);
    }
    return realStreamOpen(s, id, spare, info, proc);
}

static void Load(void) {
    if (realGetRtns) return;
    const char *m = getenv("TGA_BREAKIN"), *f = getenv("TGA_BREAKIN_DIR"), *p = getenv("TGA_BREAKIN_PORT");
    snprintf(mode, sizeof mode, "%s", m ? m : "");
    snprintf(folder, sizeof folder, "%s", f ? f : "/nonexistent");
    port = p ? atoi(p) : 0;
    const char *real = getenv("TGA_BREAKIN_FILTER");
    void *lib = real ? dlopen(real, RTLD_NOW | RTLD_LOCAL) : NULL;
    if (!lib) return;
    *(void **)&realGetRtns = dlsym(lib, "VwGetRtns");
    *(void **)&realSetAlpha = dlsym(lib, "VwSetAlphaRtn");
}

TGA_EXPORT void VwGetRtns(VwRoutine *table, uint16_t count) {
    Load();
    if (!realGetRtns) return;
    realGetRtns(table, count);
    realSetSoRtn = (SetSoRtnFn)table[TGA_RTN_SET_SO_RTN - 1];
    table[TGA_RTN_SET_SO_RTN - 1] = (VwRoutine)SetSoRtn;
    realStreamOpen = (StreamOpenFn)table[TGA_RTN_STREAM_OPEN - 1];
    table[TGA_RTN_STREAM_OPEN - 1] = (VwRoutine)StreamOpen;
}

TGA_EXPORT void VwSetAlphaRtn(SOEmitPaletteEntryAlphaFn fn, TgaProc *proc) {
    if (realSetAlpha) realSetAlpha(fn, proc);
}

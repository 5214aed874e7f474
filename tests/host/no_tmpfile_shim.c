// SPDX-License-Identifier: MIT
/* Preloaded into tgaview to play a file system without unnamed temporary
 * files: open with O_TMPFILE fails as it does there. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <stdarg.h>

typedef int (*OpenFn)(const char *, int, ...);

static int refuse_or_open(const char *name, const char *path, int flags, va_list args) {
    mode_t mode = (flags & O_CREAT) || (flags & O_TMPFILE) == O_TMPFILE ? va_arg(args, mode_t) : 0;
    if ((flags & O_TMPFILE) == O_TMPFILE) {
        errno = EOPNOTSUPP;
        return -1;
    }
    return ((OpenFn)dlsym(RTLD_NEXT, name))(path, flags, mode);
}

int open(const char *path, int flags, ...) {
    va_list args;
    va_start(args, flags);
    const int fd = refuse_or_open("open", path, flags, args);
    va_end(args);
    return fd;
}

int open64(const char *path, int flags, ...) {
    va_list args;
    va_start(args, flags);
    const int fd = refuse_or_open("open64", path, flags, args);
    va_end(args);
    return fd;
}

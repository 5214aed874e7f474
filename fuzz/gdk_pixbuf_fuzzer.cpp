// SPDX-License-Identifier: MIT
// The gdk-pixbuf module's own code (io-tgafilter.cpp, built in) over
// fuzzed files, through the entry points gdk-pixbuf calls: load() on a
// regular file or a stream, and the incremental begin_load, load_increment
// in pieces, stop_load. Bits of a hash of the input pick the way and the
// pieces. Each update must lie inside the pixbuf prepared; a load that
// succeeds gives a pixbuf whose every row is read here, and the
// incremental way and load() agree on success and on the picture's shape.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#define GDK_PIXBUF_ENABLE_BACKEND
#include <gdk-pixbuf/gdk-pixbuf-io.h>
#include <gdk-pixbuf/gdk-pixbuf.h>

#include "alpha_choice.h"
#include "shared_filter.h"
#include "tgahost/module_filter.h"

extern "C" void fill_vtable(GdkPixbufModule *module);

namespace {

[[noreturn]] void Fail(const char *what) { tgafuzz::Broken("gdk_pixbuf_fuzzer", what); }

volatile uint64_t sink; // keeps the reads below

// Every byte of every row the pixbuf claims, read.
void ReadAll(GdkPixbuf *p) {
    const int w = gdk_pixbuf_get_width(p), h = gdk_pixbuf_get_height(p);
    const size_t stride = static_cast<size_t>(gdk_pixbuf_get_rowstride(p));
    const size_t rowBytes = size_t(w) * static_cast<size_t>(gdk_pixbuf_get_n_channels(p));
    const guchar *px = gdk_pixbuf_read_pixels(p);
    uint64_t sum = 0;
    for (int y = 0; y < h; ++y)
        for (size_t i = 0; i < rowBytes; ++i) sum += px[size_t(y) * stride + i];
    sink = sum;
}

struct Incremental {
    GdkPixbuf *pixbuf = nullptr;
    int prepared = 0;
    static void Size(gint *, gint *, gpointer) {}
    static void Prepared(GdkPixbuf *p, GdkPixbufAnimation *, gpointer user) {
        auto *self = static_cast<Incremental *>(user);
        if (self->prepared++) Fail("area_prepared twice");
        self->pixbuf = static_cast<GdkPixbuf *>(g_object_ref(p));
    }
    static void Updated(GdkPixbuf *p, int x, int y, int w, int h, gpointer user) {
        auto *self = static_cast<Incremental *>(user);
        if (p != self->pixbuf) Fail("an update of another pixbuf");
        if (x < 0 || y < 0 || w <= 0 || h <= 0 || x + w > gdk_pixbuf_get_width(p) || y + h > gdk_pixbuf_get_height(p))
            Fail("an update outside the pixbuf");
    }
    ~Incremental() {
        if (pixbuf) g_object_unref(pixbuf);
    }
};

const GdkPixbufModule &Module() {
    static GdkPixbufModule module = [] {
        GdkPixbufModule m{};
        fill_vtable(&m);
        return m;
    }();
    return module;
}

// load() from a file: a regular one (memfd) or a stream of bytes (fmemopen).
GdkPixbuf *LoadWhole(const uint8_t *data, size_t size, bool regular, GError **error) {
    FILE *f = nullptr;
    if (regular) {
        const int fd = memfd_create("tga", 0);
        if (fd < 0 || write(fd, data, size) != static_cast<ssize_t>(size) || lseek(fd, 0, SEEK_SET) != 0) abort();
        f = fdopen(fd, "rb");
    } else {
        f = size ? fmemopen(const_cast<uint8_t *>(data), size, "rb") : fopen("/dev/null", "rb");
    }
    if (!f) abort();
    GdkPixbuf *p = Module().load(f, error);
    fclose(f);
    return p;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    setenv(tgahost::kFilterLibraryVariable, TGA_FILTER_PATH, 1); // the module finds the build's filter
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const uint32_t hash = tgafuzz::InputHash(data, size);
    const GdkPixbufModule &m = Module();

    GError *error = nullptr;
    GdkPixbuf *whole = LoadWhole(data, size, hash & 1, &error);
    if (!whole == !error) Fail("load(): a pixbuf and an error, or neither");
    if (whole) ReadAll(whole);
    g_clear_error(&error);

    Incremental inc;
    gpointer context = m.begin_load(&Incremental::Size, &Incremental::Prepared, &Incremental::Updated, &inc, &error);
    if (!context) Fail("begin_load refused");
    bool ok = true;
    const size_t piece = size_t{1} << ((hash >> 1) % 17); // 1 byte to 64 KiB
    for (size_t at = 0; at < size && ok; at += piece)
        ok = m.load_increment(context, data + at, static_cast<guint>(size - at < piece ? size - at : piece), &error);
    ok = m.stop_load(context, ok ? &error : nullptr) && ok;
    if (ok && error) Fail("stop_load: success with an error");
    g_clear_error(&error);
    if (ok && inc.pixbuf) ReadAll(inc.pixbuf);
    if (ok && whole && inc.pixbuf &&
        (gdk_pixbuf_get_width(whole) != gdk_pixbuf_get_width(inc.pixbuf) ||
         gdk_pixbuf_get_height(whole) != gdk_pixbuf_get_height(inc.pixbuf)))
        Fail("load() and the incremental load of other shapes");
    if (ok != (whole != nullptr)) Fail("load() and the incremental load disagree");
    if (whole) g_object_unref(whole);
    return 0;
}

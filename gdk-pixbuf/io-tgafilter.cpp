// The gdk-pixbuf loader module: TGA files through the filter, for every GTK
// program and thumbnailer. Rows reach the pixbuf as their bytes arrive.
#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <memory>
#include <utility>
#include <string>
#include <vector>

#define GDK_PIXBUF_ENABLE_BACKEND
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gdk-pixbuf/gdk-pixbuf-io.h>

#include "tgahost.h"
#include "tgahost/module_filter.h"

#ifndef TGAFILTER_LIBDIR_FROM_MODULEDIR
#define TGAFILTER_LIBDIR_FROM_MODULEDIR "../../../.."
#endif

namespace {

// 2^30 pixels, 3 GiB of RGB: far past any picture a viewer shows, short of
// what a bad header asks (65535 x 65535, 12 GiB).
constexpr uint64_t kMaxPixels = uint64_t{1} << 30;
constexpr size_t kReadPiece = size_t{1} << 16; // load(): the file in pieces of 64 KiB
constexpr int kBitsPerSample = 8;
constexpr int kRgb = 3;

// Loaded on first use, once for the process; read-only after.
const tgahost::ModuleFilter &SharedFilter() {
    static const tgahost::ModuleFilter loaded =
        tgahost::LoadFilterForModule(reinterpret_cast<const void *>(&SharedFilter), TGAFILTER_LIBDIR_FROM_MODULEDIR);
    return loaded;
}

GdkPixbufError ErrorCode(tgahost::Error e) {
    switch (e) {
    case tgahost::Error::NotTga:
    case tgahost::Error::UnsupportedType:
    case tgahost::Error::UnsupportedDepth: return GDK_PIXBUF_ERROR_UNKNOWN_TYPE;
    case tgahost::Error::NoMemory:
    case tgahost::Error::TooManyPixels: return GDK_PIXBUF_ERROR_INSUFFICIENT_MEMORY;
    case tgahost::Error::FilterNotFound:
    case tgahost::Error::FilterNotUsable:
    case tgahost::Error::NotFilterLibrary: return GDK_PIXBUF_ERROR_FAILED;
    default: return GDK_PIXBUF_ERROR_CORRUPT_IMAGE;
    }
}

gboolean Failed(GError **error, GdkPixbufError code, const std::string &why) {
    g_set_error(error, GDK_PIXBUF_ERROR, code, "TGA image: %s", why.c_str());
    return FALSE;
}

gboolean Failed(GError **error, const tgahost::Status &st) {
    return Failed(error, ErrorCode(st.code), st.Message());
}

// One load: the decoder and the pixbuf its rows go into.
class Context : public tgahost::PushListener {
public:
    Context(GdkPixbufModuleSizeFunc size, GdkPixbufModulePreparedFunc prepared,
            GdkPixbufModuleUpdatedFunc updated, gpointer user)
        : sizeFunc_(size), preparedFunc_(prepared), updatedFunc_(updated), user_(user) {}
    ~Context() override {
        if (pixbuf_) g_object_unref(pixbuf_);
    }

    // False, with the error set, when the filter cannot be had.
    bool Start(GError **error) {
        const tgahost::ModuleFilter &f = SharedFilter();
        if (!f.filter) return Failed(error, GDK_PIXBUF_ERROR_FAILED, "no filter library: " + f.error);
        decoder_ = std::make_unique<tgahost::PushDecoder>(*f.filter, *this, kMaxPixels);
        return true;
    }

    gboolean Take(const guchar *buf, guint size, GError **error) {
        const tgahost::Status st = decoder_->Push(buf, size);
        Flush();
        return st.ok() ? TRUE : Failed(error, st);
    }

    gboolean Finish(GError **error) {
        tgahost::Warnings warnings;
        const tgahost::Status st = decoder_->Finish(&warnings);
        Flush();
        if (!st.ok()) return Failed(error, st);
        if (decoder_->stopped()) return TRUE;
        if (warnings.dataEndedEarly)
            return Failed(error, GDK_PIXBUF_ERROR_CORRUPT_IMAGE,
                          "the file is cut short: " + std::to_string(decoder_->completeRows()) +
                              " of " + std::to_string(decoder_->header().height) +
                              " rows are whole (" + std::to_string(warnings.fileSize) + " bytes)");
        return TRUE;
    }

    // The picture, for load(); the caller owns it.
    GdkPixbuf *Release() { return std::exchange(pixbuf_, nullptr); }

    bool Size(const tgahost::TgaHeader &h) override {
        if (!sizeFunc_ || h.width == 0 || h.height == 0) return true; // refused at Begin
        int w = h.width, ht = h.height;
        sizeFunc_(&w, &ht, user_);
        return w > 0 && ht > 0; // 0: the caller wants the size alone
    }

    tgahost::Status Begin(const tgahost::ImageInfo &info, uint32_t channels) override {
        pixbuf_ = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, kBitsPerSample, info.bitmap.width,
                                 info.bitmap.height);
        if (!pixbuf_)
            return tgahost::Fail(tgahost::Error::NoMemory,
                                 "a pixbuf of " + std::to_string(info.pixels()) + " pixels");
        width_ = info.bitmap.width;
        channels_ = channels;
        pixels_ = gdk_pixbuf_get_pixels(pixbuf_);
        rowstride_ = static_cast<size_t>(gdk_pixbuf_get_rowstride(pixbuf_));
        if (preparedFunc_) preparedFunc_(pixbuf_, nullptr, user_);
        return tgahost::Status::Ok();
    }

    tgahost::Status Row(uint32_t y, const uint8_t *row) override {
        uint8_t *out = pixels_ + y * rowstride_;
        if (channels_ == kRgb) {
            memcpy(out, row, size_t{width_} * kRgb);
        } else {
            for (uint32_t x = 0; x < width_; ++x, out += kRgb) out[0] = out[1] = out[2] = row[x];
        }
        bandFirst_ = std::min(bandFirst_, y);
        bandEnd_ = std::max(bandEnd_, y + 1);
        return tgahost::Status::Ok();
    }

private:
    // The rows of one push lie together: one update for them all.
    void Flush() {
        if (bandFirst_ >= bandEnd_) return;
        if (updatedFunc_)
            updatedFunc_(pixbuf_, 0, static_cast<int>(bandFirst_), static_cast<int>(width_),
                         static_cast<int>(bandEnd_ - bandFirst_), user_);
        bandFirst_ = UINT32_MAX;
        bandEnd_ = 0;
    }

    GdkPixbufModuleSizeFunc sizeFunc_;
    GdkPixbufModulePreparedFunc preparedFunc_;
    GdkPixbufModuleUpdatedFunc updatedFunc_;
    gpointer user_;
    std::unique_ptr<tgahost::PushDecoder> decoder_;
    GdkPixbuf *pixbuf_ = nullptr;
    uint8_t *pixels_ = nullptr;
    size_t rowstride_ = 0;
    uint32_t width_ = 0, channels_ = 0;
    uint32_t bandFirst_ = UINT32_MAX, bandEnd_ = 0;
};

gpointer BeginLoad(GdkPixbufModuleSizeFunc size, GdkPixbufModulePreparedFunc prepared,
                   GdkPixbufModuleUpdatedFunc updated, gpointer user, GError **error) {
    auto *c = new Context(size, prepared, updated, user);
    if (!c->Start(error)) {
        delete c;
        return nullptr;
    }
    return c;
}

gboolean LoadIncrement(gpointer context, const guchar *buf, guint size, GError **error) {
    return static_cast<Context *>(context)->Take(buf, size, error);
}

gboolean StopLoad(gpointer context, GError **error) {
    std::unique_ptr<Context> c(static_cast<Context *>(context));
    return c->Finish(error);
}

GdkPixbuf *Load(FILE *f, GError **error) {
    Context c(nullptr, nullptr, nullptr, nullptr);
    if (!c.Start(error)) return nullptr;
    std::unique_ptr<guchar[]> piece(new guchar[kReadPiece]);
    for (;;) {
        const size_t n = fread(piece.get(), 1, kReadPiece, f);
        if (n > 0 && !c.Take(piece.get(), static_cast<guint>(n), error)) return nullptr;
        if (n < kReadPiece) break;
    }
    if (ferror(f)) {
        Failed(error, GDK_PIXBUF_ERROR_FAILED, std::string("cannot read the file: ") + strerror(errno));
        return nullptr;
    }
    if (!c.Finish(error)) return nullptr;
    return c.Release();
}

} // namespace

extern "C" {

G_MODULE_EXPORT void fill_vtable(GdkPixbufModule *module) {
    module->load = Load;
    module->begin_load = BeginLoad;
    module->stop_load = StopLoad;
    module->load_increment = LoadIncrement;
}

G_MODULE_EXPORT void fill_info(GdkPixbufFormat *info) {
    // Byte 1: colour-map type; byte 2: image type. Mask: ' ' equal, 'x' any, 'z' zero.
    static GdkPixbufModulePattern signature[] = {
        {const_cast<char *>(" \x01\x01"), const_cast<char *>("x  "), 100},
        {const_cast<char *>(" \x01\x09"), const_cast<char *>("x  "), 100},
        {const_cast<char *>("  \x02"), const_cast<char *>("xz "), 99},
        {const_cast<char *>(" \x01\x02"), const_cast<char *>("x  "), 99},
        {const_cast<char *>("  \x03"), const_cast<char *>("xz "), 100},
        {const_cast<char *>("  \x0a"), const_cast<char *>("xz "), 100},
        {const_cast<char *>(" \x01\x0a"), const_cast<char *>("x  "), 99},
        {const_cast<char *>("  \x0b"), const_cast<char *>("xz "), 100},
        {nullptr, nullptr, 0},
    };
    static const gchar *mimeTypes[] = {"image/x-tga", nullptr};
    static const gchar *extensions[] = {"tga", "targa", "icb", "vda", "vst", "tpic", nullptr};
    info->name = const_cast<gchar *>("tgafilter");
    info->signature = signature;
    info->description = const_cast<gchar *>(
        "TARGA through tgafilter (alpha is not delivered: images with alpha show opaque)");
    info->mime_types = const_cast<gchar **>(mimeTypes);
    info->extensions = const_cast<gchar **>(extensions);
    info->flags = GDK_PIXBUF_FORMAT_THREADSAFE;
    info->license = const_cast<gchar *>("unspecified"); // the project states none yet
}

} // extern "C"

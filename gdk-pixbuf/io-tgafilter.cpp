// SPDX-License-Identifier: MIT
// The gdk-pixbuf loader module: TGA files through the filter, for every GTK
// program and thumbnailer. Rows reach the pixbuf as their bytes arrive, with
// the alpha the file means.
#include <sys/stat.h>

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
#include "tgahost/info_report.h"
#include "tgahost/metadata.h"
#include "tgahost/module_filter.h"

#ifndef TGAFILTER_LIBDIR_FROM_MODULEDIR
#define TGAFILTER_LIBDIR_FROM_MODULEDIR "../../../.."
#endif

namespace {

constexpr size_t kReadPiece = size_t{1} << 16; // load(): the file in pieces of 64 KiB
constexpr int kBitsPerSample = 8;
// A pixbuf holds RGB or RGBA: tgahost widens gray to them.
constexpr uint32_t kPixbufLayouts = tgahost::kColourLayouts;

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
    case tgahost::Error::ReadFailed:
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

// A file cut short fails the load after its rows are shown, with
// tgahost's sentence for it.
gboolean CutShort(GError **error, const tgahost::Warnings &warnings) {
    for (const tgahost::WarningMessage &m : tgahost::WarningList(warnings))
        if (m.code == std::string("DataEndedEarly")) return Failed(error, GDK_PIXBUF_ERROR_CORRUPT_IMAGE, m.text);
    return TRUE;
}

// A pixbuf for rows of `channels`: with alpha where they have it.
GdkPixbuf *NewPixbuf(uint32_t width, uint32_t height, uint32_t channels) {
    const gboolean alpha = tgahost::ChannelsHaveAlpha(channels) ? TRUE : FALSE;
    return gdk_pixbuf_new(GDK_COLORSPACE_RGB, alpha, kBitsPerSample, static_cast<int>(width),
                          static_cast<int>(height));
}

tgahost::Status NoPixbuf(uint32_t width, uint32_t height) {
    return tgahost::Fail(tgahost::Error::NoMemory,
                         "a pixbuf of " + std::to_string(uint64_t{width} * height) + " pixels");
}

// A row as the pixbuf holds it (RGB or RGBA, from tgahost).
void CopyRow(const uint8_t *row, uint32_t width, uint32_t channels, uint8_t *out) {
    memcpy(out, row, size_t{width} * channels);
}

// What the file says about itself, as options named as gdk-pixbuf's own
// loaders name them: "tEXt::KEYWORD" as the PNG loader gives a PNG's text
// (the same keywords a PNG that keeps it has: tgahost::KeywordTexts), and
// "comment" as the JPEG loader gives a comment.
void SetOptions(GdkPixbuf *pixbuf, const tgahost::Metadata &m, const std::string &imageId) {
    for (const auto &[keyword, text] : tgahost::KeywordTexts(m, imageId))
        gdk_pixbuf_set_option(pixbuf, ("tEXt::" + keyword).c_str(), text.c_str());
    if (!m.comment.empty()) gdk_pixbuf_set_option(pixbuf, "comment", m.comment.c_str());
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
        tgahost::DecodeOptions options;
        options.alpha = tgahost::AlphaChoice::Keep;
        options.layouts = kPixbufLayouts;
        decoder_ = std::make_unique<tgahost::PushDecoder>(*f.filter, *this, options);
        return true;
    }

    gboolean Take(const guchar *buf, guint size, GError **error) {
        // The header and the ID field, for the options at the end.
        const size_t want = tga::format::kHeaderBytes + UINT8_MAX;
        if (head_.size() < want) head_.insert(head_.end(), buf, buf + std::min<size_t>(size, want - head_.size()));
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
        if (pixbuf_) {
            const size_t idAt = std::min(head_.size(), size_t{tga::format::kHeaderBytes});
            const size_t idBytes = std::min<size_t>(head_.size() - idAt, decoder_->header().idLength);
            SetOptions(pixbuf_, decoder_->metadata(),
                       std::string(reinterpret_cast<const char *>(head_.data()) + idAt, idBytes));
        }
        return CutShort(error, warnings);
    }

    bool Size(const tgahost::TgaHeader &h) override {
        if (!sizeFunc_ || h.width == 0 || h.height == 0) return true; // refused at Begin
        int w = h.width, ht = h.height;
        sizeFunc_(&w, &ht, user_);
        return w > 0 && ht > 0; // 0: the caller wants the size alone
    }

    // channels: 4 or 2 wherever the format stores alpha, whatever the
    // header's answer, since the footer may still change it.
    tgahost::Status Begin(const tgahost::ImageInfo &info, uint32_t channels) override {
        pixbuf_ = NewPixbuf(info.bitmap.width, info.bitmap.height, channels);
        if (!pixbuf_) return NoPixbuf(info.bitmap.width, info.bitmap.height);
        width_ = info.bitmap.width;
        channels_ = channels;
        pixels_ = gdk_pixbuf_get_pixels(pixbuf_);
        rowstride_ = static_cast<size_t>(gdk_pixbuf_get_rowstride(pixbuf_));
        if (preparedFunc_) preparedFunc_(pixbuf_, nullptr, user_);
        return tgahost::Status::Ok();
    }

    tgahost::Status Row(uint32_t y, const uint8_t *row) override {
        CopyRow(row, width_, channels_, pixels_ + y * rowstride_);
        bandFirst_ = std::min(bandFirst_, y);
        bandEnd_ = std::max(bandEnd_, y + 1);
        return tgahost::Status::Ok();
    }

    // Every row comes again when the footer changed their alpha: the rows
    // shown so far are told apart from those, so that each gets one update
    // for each time it is delivered.
    tgahost::Status AlphaSettled(const tgahost::AlphaDecision &, bool rowsAgain) override {
        if (rowsAgain) Flush();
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
    std::vector<uint8_t> head_;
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

// load(): the rows of a whole picture, top row first.
class WholePicture : public tgahost::RowSink {
public:
    ~WholePicture() override {
        if (pixbuf_) g_object_unref(pixbuf_);
    }
    tgahost::Status Begin(uint32_t width, uint32_t height, uint32_t channels) override {
        pixbuf_ = NewPixbuf(width, height, channels);
        if (!pixbuf_) return NoPixbuf(width, height);
        width_ = width;
        channels_ = channels;
        return tgahost::Status::Ok();
    }
    tgahost::Status Row(const uint8_t *row) override {
        CopyRow(row, width_, channels_,
                gdk_pixbuf_get_pixels(pixbuf_) + size_t{y_++} * static_cast<size_t>(gdk_pixbuf_get_rowstride(pixbuf_)));
        return tgahost::Status::Ok();
    }
    tgahost::Status End() override { return tgahost::Status::Ok(); }
    GdkPixbuf *Release() { return std::exchange(pixbuf_, nullptr); } // the caller owns it

private:
    GdkPixbuf *pixbuf_ = nullptr;
    uint32_t width_ = 0, channels_ = 0, y_ = 0;
};

// The whole file is at hand, so the footer is read first and the pixbuf has
// an alpha channel only where the answer is alpha. A regular file is decoded
// where it lies (bottom-first ones in bands: no bytes kept); anything else
// is read into memory first.
GdkPixbuf *Load(FILE *f, GError **error) {
    const tgahost::ModuleFilter &shared = SharedFilter();
    if (!shared.filter) {
        Failed(error, GDK_PIXBUF_ERROR_FAILED, "no filter library: " + shared.error);
        return nullptr;
    }
    struct stat st{};
    std::vector<uint8_t> bytes;
    std::unique_ptr<tgahost::File> file;
    if (fstat(fileno(f), &st) == 0 && S_ISREG(st.st_mode)) {
        file = std::make_unique<tgahost::FdFile>(fileno(f), false);
    } else {
        for (size_t n = kReadPiece; n == kReadPiece;) {
            const size_t at = bytes.size();
            bytes.resize(at + kReadPiece);
            n = fread(bytes.data() + at, 1, kReadPiece, f);
            bytes.resize(at + n);
        }
        if (ferror(f)) {
            Failed(error, tgahost::Fail(tgahost::Error::ReadFailed, strerror(errno)));
            return nullptr;
        }
        file = std::make_unique<tgahost::MemoryFile>(bytes.data(), bytes.size());
    }
    WholePicture picture;
    tgahost::StreamOptions options;
    options.alpha = tgahost::AlphaChoice::Keep;
    options.layouts = kPixbufLayouts;
    tgahost::Warnings warnings;
    const tgahost::Status decoded = tgahost::StreamRows(*shared.filter, *file, picture, options, &warnings);
    if (!decoded.ok()) {
        Failed(error, decoded);
        return nullptr;
    }
    if (!CutShort(error, warnings)) return nullptr;
    GdkPixbuf *pixbuf = picture.Release();
    tgahost::TgaHeader h;
    if (tgahost::ReadTgaHeader(file->handle(), &h))
        SetOptions(pixbuf, tgahost::ReadMetadata(*file, h), tgahost::ReadImageId(*file, h.idLength));
    return pixbuf;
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
    // Byte 1: colour-map type (any nonzero one has a map, as tgahost reads
    // it); byte 2: image type. Mask: ' ' equal, 'x' any, 'z' zero, 'n' nonzero.
    static GdkPixbufModulePattern signature[] = {
        {const_cast<char *>("  \x01"), const_cast<char *>("xn "), 100},
        {const_cast<char *>("  \x09"), const_cast<char *>("xn "), 100},
        {const_cast<char *>("  \x02"), const_cast<char *>("xz "), 99},
        {const_cast<char *>("  \x02"), const_cast<char *>("xn "), 99},
        {const_cast<char *>("  \x03"), const_cast<char *>("xz "), 100},
        {const_cast<char *>("  \x0a"), const_cast<char *>("xz "), 100},
        {const_cast<char *>("  \x0a"), const_cast<char *>("xn "), 99},
        {const_cast<char *>("  \x0b"), const_cast<char *>("xz "), 100},
        {nullptr, nullptr, 0},
    };
    static const gchar *mimeTypes[] = {"image/x-tga", nullptr};
    static const gchar *extensions[] = {"tga", "targa", "icb", "vda", "vst", "tpic", nullptr};
    info->name = const_cast<gchar *>("tgafilter");
    info->signature = signature;
    info->description = const_cast<gchar *>(
        "TARGA through tgafilter");
    info->mime_types = const_cast<gchar **>(mimeTypes);
    info->extensions = const_cast<gchar **>(extensions);
    info->flags = GDK_PIXBUF_FORMAT_THREADSAFE;
    info->license = const_cast<gchar *>("MIT");
}

} // extern "C"

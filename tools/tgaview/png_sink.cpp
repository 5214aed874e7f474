#include "png_sink.h"

#include <cerrno>
#include <csetjmp>
#include <cstring>

namespace tgaview {

void PngSink::OnError(png_structp png, png_const_charp message) {
    auto *self = static_cast<PngSink *>(png_get_error_ptr(png));
    snprintf(self->error_, sizeof self->error_, "%s", message);
    longjmp(png_jmpbuf(png), 1);
}

// libpng's own writer drops errno: "Write Error" alone.
void PngSink::OnWrite(png_structp png, png_bytep bytes, png_size_t size) {
    auto *self = static_cast<PngSink *>(png_get_io_ptr(png));
    if (fwrite(bytes, 1, size, self->out_) == size) return;
    self->writeErrno_ = errno;
    png_error(png, "write failed");
}

void PngSink::OnFlush(png_structp png) {
    auto *self = static_cast<PngSink *>(png_get_io_ptr(png));
    if (fflush(self->out_) == 0) return;
    self->writeErrno_ = errno;
    png_error(png, "write failed");
}

PngSink::~PngSink() {
    if (png_) png_destroy_write_struct(&png_, info_ ? &info_ : nullptr);
}

bool PngSink::Create() {
    png_ = png_create_write_struct(PNG_LIBPNG_VER_STRING, this, &OnError, &OnWarning);
    if (!png_) return false;
    info_ = png_create_info_struct(png_);
    return info_ != nullptr;
}

bool PngSink::WriteHeader(uint32_t width, uint32_t height, uint32_t channels) {
    if (setjmp(png_jmpbuf(png_))) return false;
    png_set_write_fn(png_, this, &OnWrite, &OnFlush);
    png_set_IHDR(png_, info_, width, height, 8,
                 channels == tgahost::kRgbChannels ? PNG_COLOR_TYPE_RGB : PNG_COLOR_TYPE_GRAY,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png_, info_);
    return true;
}

bool PngSink::WriteRow(const uint8_t *row) {
    if (setjmp(png_jmpbuf(png_))) return false;
    png_write_row(png_, row);
    return true;
}

bool PngSink::WriteEnd() {
    if (setjmp(png_jmpbuf(png_))) return false;
    png_write_end(png_, nullptr);
    return true;
}

tgahost::Status PngSink::Failed() const {
    if (writeErrno_) return tgahost::Fail(tgahost::Error::OutputFailed, strerror(writeErrno_));
    return tgahost::Fail(tgahost::Error::OutputFailed, std::string("PNG: ") + error_);
}

tgahost::Status PngSink::Begin(uint32_t width, uint32_t height, uint32_t channels) {
    if (!Create()) return tgahost::Fail(tgahost::Error::NoMemory, "PNG writer");
    return WriteHeader(width, height, channels) ? tgahost::Status::Ok() : Failed();
}

tgahost::Status PngSink::Row(const uint8_t *row) {
    return WriteRow(row) ? tgahost::Status::Ok() : Failed();
}

tgahost::Status PngSink::End() { return WriteEnd() ? tgahost::Status::Ok() : Failed(); }

} // namespace tgaview

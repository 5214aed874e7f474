// Rows to a PNG file through libpng, one row at a time.
#pragma once

#include <png.h>

#include <cstdio>
#include <string>

#include "tgahost/decode.h"

namespace tgaview {

class PngSink : public tgahost::RowSink {
public:
    explicit PngSink(FILE *out) : out_(out) {}
    ~PngSink() override;
    tgahost::Status Begin(uint32_t width, uint32_t height, uint32_t channels) override;
    tgahost::Status Row(const uint8_t *row) override;
    tgahost::Status End() override;

private:
    // libpng reports errors by longjmp: each step is kept in a function of
    // its own with nothing on its frame that needs a destructor.
    bool Create();
    bool WriteHeader(uint32_t width, uint32_t height, uint32_t channels);
    bool WriteRow(const uint8_t *row);
    bool WriteEnd();
    tgahost::Status Failed() const;
    static void OnError(png_structp png, png_const_charp message);
    static void OnWarning(png_structp, png_const_charp) {}
    static void OnWrite(png_structp png, png_bytep bytes, png_size_t size);
    static void OnFlush(png_structp png);

    FILE *out_;
    png_structp png_ = nullptr;
    png_infop info_ = nullptr;
    char error_[256] = "libpng error";
    int writeErrno_ = 0; // why a write failed
};

} // namespace tgaview

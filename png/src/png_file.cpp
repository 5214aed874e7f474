// SPDX-License-Identifier: MIT
#include "tgapng/png_file.h"

#include "tgapng/output_file.h"

namespace tgapng {

namespace {

// Rows as the writer takes them: the picture's own where its samples lie
// packed, else gathered into one row of scratch.
class RowSource {
public:
    // The picture is kept by reference and must outlive this object. Samples count as packed when
    // both steps equal those of a plain row; rowStep plays no part, so rows stored bottom first
    // still need no copying.
    explicit RowSource(const PngPicture &p)
        : p_(p), packed_(p.sampleStep == 1 && p.pixelStep == static_cast<ptrdiff_t>(p.channels)) {
        if (!packed_) scratch_.resize(size_t{p.width} * p.channels);
    }
    // The pointer may lead into scratch_, which the next call overwrites. One row of scratch is
    // enough because PngWriter copies each row before it returns.
    const uint8_t *Row(uint32_t y) {
        const uint8_t *row = p_.origin + static_cast<ptrdiff_t>(y) * p_.rowStep;
        if (packed_) return row;
        uint8_t *out = scratch_.data();
        for (uint32_t x = 0; x < p_.width; ++x) {
            const uint8_t *pixel = row + static_cast<ptrdiff_t>(x) * p_.pixelStep;
            // Steps are signed: BGR has its origin on the red sample and a sampleStep of -1, so
            // offsets 0, -1 and -2 give red, green and blue.
            for (uint32_t c = 0; c < p_.channels; ++c) *out++ = pixel[static_cast<ptrdiff_t>(c) * p_.sampleStep];
        }
        return scratch_.data();
    }

private:
    const PngPicture &p_;
    bool packed_;
    std::vector<uint8_t> scratch_;
};

tgahost::Status Begin(PngWriter &writer, const PngPicture &p) {
    if (p.palette.empty()) return writer.Begin(p.width, p.height, p.channels);
    if (p.channels != 1)
        return tgahost::Fail(tgahost::Error::OutputFailed, "PNG: a palette for pixels of " +
                                                               std::to_string(p.channels) +
                                                               " channels (indices are one)");
    return writer.BeginIndexed(p.width, p.height, p.palette);
}

tgahost::Status Write(FILE *out, const PngPicture &picture, const PngSettings &settings, int *osError) {
    PngWriter writer(out, settings);
    // Must come before Begin, which already writes the metadata chunks.
    writer.setMetadata(picture.metadata);
    tgahost::Status st = Begin(writer, picture);
    if (st.ok()) {
        RowSource rows(picture);
        for (uint32_t y = 0; st.ok() && y < picture.height; ++y) st = writer.Row(rows.Row(y));
    }
    if (st.ok()) st = writer.End();
    *osError = writer.osError();
    return st;
}

} // namespace

tgahost::Status WritePngFile(const std::string &path, const PngPicture &picture, const PngSettings &settings,
                             int *osError) {
    int ignored = 0;
    if (!osError) osError = &ignored;
    *osError = 0;
    OutputFile out;
    tgahost::Status st = out.Create(path, FileId{}, false);
    if (st.ok()) st = Write(out.stream(), picture, settings, osError);
    if (st.ok()) st = out.Commit();
    if (!st.ok()) {
        // An errno from the output file takes the place of the writer's, and is read before
        // Discard.
        if (out.osError()) *osError = out.osError();
        out.Discard();
    }
    return st;
}

} // namespace tgapng

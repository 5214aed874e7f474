// SPDX-License-Identifier: MIT
#include "shape_checks.h"

#include "tga_format.h"
#include "tgahost/decode.h"
#include "tgahost/host_file.h"

namespace tgahost {

namespace format = tga::format;

namespace {
// Takes 32-bit sides so that both the header's dimensions and the filter's bitmap dimensions can
// be passed, as in "640 x 480".
std::string Shape(uint32_t width, uint32_t height) { return std::to_string(width) + " x " + std::to_string(height); }

// The types that get past HeaderDecodable. A type TARGA defines but this rejects goes to
// TypeRefused, which words it as unsupported rather than as not a TGA.
bool FilterReadsType(uint8_t t) {
    return format::IsColorMappedType(t) || format::IsTrueColorType(t) || format::IsGrayscaleType(t);
}
} // namespace

// Shared by HeaderDecodable, which passes the size of its buffer, and Stream::Open, which passes
// the file's size.
Status HeaderCutShort(uint64_t fileSize) {
    return Fail(Error::BadHeader, "file of " + std::to_string(fileSize) + " bytes, shorter than the " +
                                      std::to_string(format::kHeaderBytes) + "-byte header");
}

// CheckFile returns this from arithmetic on sizes alone; Stream::Open returns it when the filter
// cannot start the section and no read error explains why.
Status NoPixelData(uint64_t fileSize, uint64_t start) {
    return Fail(Error::TruncatedFile, "no pixel data: the file ends at byte " + std::to_string(fileSize) +
                                          ", its pixels would begin at byte " + std::to_string(start));
}

// Order matters: another format's magic goes first, because the type byte of such a file means
// nothing and could by chance be a number TARGA uses.
Status TypeRefused(uint8_t type, const uint8_t *head, size_t size) {
    if (const char *other = GuessOtherFormat(head, size))
        return Fail(Error::NotTga, std::string("it looks like ") + other);
    if (!KnownImageType(type))
        return Fail(Error::NotTga, "image type " + std::to_string(type) + " is none of TARGA's");
    return Fail(Error::UnsupportedType, "image type " + std::to_string(type) + " (" + ImageTypeName(type) + ")");
}

// True colour shows 15, 16, 24 and 32 bits; every other type shows 8, 15 and 16. So 8-bit true
// colour and 24-bit greyscale are both refused. The type itself is not judged here, so callers
// must have settled it separately.
bool DepthShown(const TgaHeader &h) {
    const uint8_t d = h.pixelDepth;
    const bool wide = d == format::kDepth15 || d == format::kDepth16;
    if (format::IsTrueColorType(h.imageType)) return wide || d == format::kDepth24 || d == format::kDepth32;
    return d == format::kDepth8 || wide;
}

Status DepthRefused(const TgaHeader &h) {
    return Fail(Error::UnsupportedDepth,
                std::string(ImageTypeName(h.imageType)) + " at " + std::to_string(h.pixelDepth) + " bits per pixel");
}

// Judges a file from its first bytes alone, without loading the filter, and reports the first
// failure in the order length, type, shape, depth. It says nothing about limits or whether pixel
// data follows.
Status HeaderDecodable(const uint8_t *head, size_t size, TgaHeader *out) {
    if (size < format::kHeaderBytes) return HeaderCutShort(size);
    MemoryFile file(head, size);
    TgaHeader h;
    ReadTgaHeader(file.handle(), &h);
    // Filled before the checks below, so a caller has the header even of a refused file; only a
    // buffer shorter than a header leaves it untouched.
    if (out) *out = h;
    if (GuessOtherFormat(head, size) || !FilterReadsType(h.imageType)) return TypeRefused(h.imageType, head, size);
    // Widened before multiplying: 65535 x 65535 is 4294836225, which a signed 32-bit int cannot
    // hold.
    if (uint64_t{h.width} * h.height == 0) return Fail(Error::EmptyImage, Shape(h.width, h.height));
    if (!DepthShown(h)) return DepthRefused(h);
    return Status::Ok();
}

// A picture of exactly maxPixels passes. The count comes from the header's sides, not the filter's
// bitmap.
Status CheckPixelLimit(const TgaHeader &h, uint64_t maxPixels) {
    if (uint64_t{h.width} * h.height <= maxPixels) return Status::Ok();
    return Fail(Error::TooManyPixels,
                Shape(h.width, h.height) + " is more than the limit of " + std::to_string(maxPixels) + " pixels");
}

Status CheckFile(const ImageInfo &info, uint64_t maxPixels, uint64_t picturePixels) {
    const TgaHeader &h = info.file;
    const std::string shape = Shape(info.bitmap.width, info.bitmap.height);
    if (info.pixels() == 0) return Fail(Error::EmptyImage, shape);
    if (!DepthShown(h)) return DepthRefused(h);
    // The limit applies to the picture made, not to the file. A file of 8000 x 8000 scaled to
    // 1000000 pixels passes a limit of 10000000, though its own 64000000 would not. When both
    // counts agree, the message can give the file's shape.
    if (picturePixels == 0 || picturePixels == info.pixels()) {
        if (Status st = CheckPixelLimit(h, maxPixels); !st.ok()) return st;
    } else if (picturePixels > maxPixels) {
        return Fail(Error::TooManyPixels, "a picture of " + std::to_string(picturePixels) +
                                              " pixels is more than the limit of " + std::to_string(maxPixels) +
                                              " pixels");
    }
    const uint64_t start = h.pixelDataOffset();
    // Strictly less here, less or equal below. With start at 786, a file of 700 bytes has a cut
    // colour map, one of 786 has the whole map but no pixels, and one of 787 passes.
    if (h.cmapType != format::kNoColorMap && info.fileSize < start)
        return Fail(Error::ColourMapCutShort,
                    "the file has " + std::to_string(info.fileSize) + " bytes, its colour map of " +
                        std::to_string(h.cmapLength) + " entries ends at byte " + std::to_string(start));
    if (info.fileSize <= start) return NoPixelData(info.fileSize, start);
    return Status::Ok();
}

Status CheckScaledFile(const ImageInfo &info, const ScaledRead &request, uint64_t maxPixels, ScaledRead *out) {
    *out = Resolved(request, info.bitmap.width, info.bitmap.height);
    // An empty result must be caught here, since CheckFile would take its 0 pixels to mean the
    // file's own count. An empty source is left to CheckFile, which names the file's shape instead
    // of the clip's.
    if (info.pixels() != 0 && (uint64_t{out->width} * out->height == 0 || out->clipWidth == 0 || out->clipHeight == 0))
        return Fail(Error::EmptyImage, "a clip of " + Shape(out->clipWidth, out->clipHeight) + " made " +
                                           Shape(out->width, out->height));
    return CheckFile(info, maxPixels, uint64_t{out->width} * out->height);
}

// The division rounds down, so pixel data whose least size is below kLeastDataShare bytes asks for
// nothing.
uint64_t CostRuleDataBytes(const TgaHeader &h) { return h.leastPixelBytes() / kLeastDataShare; }

Status CheckCost(const ImageInfo &info, uint64_t picturePixels, uint32_t channels) {
    const uint64_t pixels = picturePixels ? picturePixels : info.pixels();
    const uint64_t bytes = pixels * channels;
    if (bytes <= kLargePictureBytes) return Status::Ok();
    const TgaHeader &h = info.file;
    const uint64_t start = h.pixelDataOffset();
    // Guarded because the subtraction is unsigned: a file shorter than start would wrap to a huge
    // count and pass. All bytes after start count as data, including whatever follows the pixels.
    const uint64_t data = info.fileSize > start ? info.fileSize - start : 0;
    if (data >= CostRuleDataBytes(h)) return Status::Ok();
    const uint64_t least = h.leastPixelBytes();
    return Fail(Error::MostlyFiller,
                "its " + std::to_string(info.fileSize) + " bytes hold less than 1/" + std::to_string(kLeastDataShare) +
                    " of the " + std::to_string(least) + " bytes the pixels of " + Shape(h.width, h.height) +
                    " take at the least: a picture of " + std::to_string(bytes >> 20) +
                    " MiB, nearly all of it filler, is not made");
}

Status Delivered(const Stream &stream, uint32_t got, uint32_t want) {
    // A recorded failure goes first because it explains the short count. Stream::Read can also
    // return fewer rows with no failure, as when its consumer stops, and then only the counts
    // tell.
    if (!stream.failure().ok()) return stream.failure();
    if (got == want) return Status::Ok();
    return Fail(Error::FilterFailed, "delivered " + std::to_string(got) + " of " + std::to_string(want) + " rows");
}

void NoteWarnings(Stream &stream, const RowConverter &converter, Warnings *warnings) {
    if (!warnings) return;
    *warnings = Warnings{};
    warnings->fileSize = stream.info().fileSize;
    // Position asks the filter for its place, or uses the saved filler mark while rows are being
    // copied, which is why the stream is not const. Ending exactly at fileSize is not early.
    warnings->endPosition = stream.Position();
    warnings->dataEndedEarly = warnings->endPosition > warnings->fileSize;
    warnings->rowsFromFile = stream.rowsFromFile();
    warnings->height = stream.info().bitmap.height;
    warnings->badIndices = converter.badIndices();
}

} // namespace tgahost

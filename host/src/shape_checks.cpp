// SPDX-License-Identifier: MIT
#include "shape_checks.h"

namespace tgahost {

Status CheckShape(const ImageInfo &info, uint64_t maxPixels) {
    auto shape = [&] {
        return std::to_string(info.bitmap.width) + " x " + std::to_string(info.bitmap.height);
    };
    if (info.pixels() == 0) return Fail(Error::EmptyImage, shape());
    if (info.pixels() > maxPixels)
        return Fail(Error::TooManyPixels, shape() + " is more than the limit of " +
                                              std::to_string(maxPixels) + " pixels");
    return Status::Ok();
}

Status CheckScaledShape(const ImageInfo &info, const ScaledRead &request, uint64_t maxPixels, ScaledRead *out) {
    if (Status st = CheckShape(info, UINT64_MAX); !st.ok()) return st;
    *out = Resolved(request, info.bitmap.width, info.bitmap.height);
    const uint64_t pixels = uint64_t{out->width} * out->height;
    const std::string shape = std::to_string(out->width) + " x " + std::to_string(out->height);
    if (pixels == 0 || out->clipWidth == 0 || out->clipHeight == 0)
        return Fail(Error::EmptyImage, "a clip of " + std::to_string(out->clipWidth) + " x " +
                                           std::to_string(out->clipHeight) + " made " + shape);
    if (pixels > maxPixels)
        return Fail(Error::TooManyPixels,
                    "a picture of " + shape + " is more than the limit of " + std::to_string(maxPixels) + " pixels");
    return Status::Ok();
}

Status CheckColourMap(const ImageInfo &info) {
    const TgaHeader &h = info.file;
    const uint64_t end = h.pixelDataOffset();
    if (h.cmapType == 0 || info.fileSize >= end) return Status::Ok();
    return Fail(Error::ColourMapCutShort,
                "the file has " + std::to_string(info.fileSize) + " bytes, its colour map of " +
                    std::to_string(h.cmapLength) + " entries ends at byte " + std::to_string(end));
}

Status Delivered(uint32_t got, uint32_t want) {
    if (got == want) return Status::Ok();
    return Fail(Error::FilterFailed,
                "delivered " + std::to_string(got) + " of " + std::to_string(want) + " rows");
}

void NoteWarnings(Stream &stream, const RowConverter &converter, Warnings *warnings) {
    if (!warnings) return;
    *warnings = Warnings{};
    warnings->fileSize = stream.info().fileSize;
    warnings->endPosition = stream.Position();
    warnings->dataEndedEarly = warnings->endPosition > warnings->fileSize;
    warnings->badIndices = converter.badIndices();
}

} // namespace tgahost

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

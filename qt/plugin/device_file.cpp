// SPDX-License-Identifier: MIT
#include "device_file.h"

namespace tgaqt {

// Presents the device from base_ on as a file of its own: offset 0 lies at base_, so every seek
// adds base_, and Size leaves out what comes before it.
uint64_t DeviceFile::Size() const {
    const qint64 size = device_->size() - base_;
    return size > 0 ? static_cast<uint64_t>(size) : 0;
}

void DeviceFile::PlaceDevice() { device_->seek(base_ + static_cast<qint64>(pos_)); }

int DeviceFile::Read(void *dest, uint32_t size, uint32_t *count) {
    *count = 0;
    if (pos_ >= Size()) return kHostOk; // past the end: nothing to read, and no seek there
    const qint64 at = base_ + static_cast<qint64>(pos_);
    // Reads that follow on from each other need no seek.
    if (device_->pos() != at && !device_->seek(at)) return kHostFail;
    return ReadUntilEnd(dest, size, count, [this](uint8_t *to, uint32_t want, uint32_t) -> int64_t {
        return device_->read(reinterpret_cast<char *>(to), want);
    });
}

} // namespace tgaqt

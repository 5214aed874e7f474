#include "device_file.h"

namespace tgaqt {

uint64_t DeviceFile::Size() const {
    const qint64 size = device_->size() - base_;
    return size > 0 ? static_cast<uint64_t>(size) : 0;
}

void DeviceFile::PlaceDevice() { device_->seek(base_ + static_cast<qint64>(pos_)); }

int DeviceFile::Read(void *dest, uint32_t size, uint32_t *count) {
    *count = 0;
    if (pos_ >= Size()) return kHostOk; // past the end: nothing to read, and no seek there
    const qint64 at = base_ + static_cast<qint64>(pos_);
    if (device_->pos() != at && !device_->seek(at)) return kHostFail;
    auto *out = static_cast<char *>(dest);
    uint32_t got = 0;
    while (got < size) {
        const qint64 n = device_->read(out + got, size - got);
        if (n < 0) {
            pos_ += got;
            *count = got;
            return kHostFail;
        }
        if (n == 0) break;
        got += static_cast<uint32_t>(n);
    }
    pos_ += got;
    *count = got;
    return kHostOk;
}

} // namespace tgaqt

// SPDX-License-Identifier: MIT
// A QIODevice that can seek, as a tgahost file beginning where the device
// stood when this was made: the filter seeks and reads it as it likes.
#pragma once

#include <QIODevice>

#include "tgahost/host_file.h"

namespace tgaqt {

class DeviceFile : public tgahost::File {
public:
    explicit DeviceFile(QIODevice *device) : device_(device), base_(device->pos()) {}
    uint64_t Size() const override;
    // Leaves the device past the bytes the filter read last.
    void PlaceDevice();

protected:
    int Read(void *dest, uint32_t size, uint32_t *count) override;
    int Close() override { return 0; }

private:
    QIODevice *device_;
    qint64 base_;
};

} // namespace tgaqt

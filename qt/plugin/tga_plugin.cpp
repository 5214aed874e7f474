// SPDX-License-Identifier: MIT
#include "tga_plugin.h"

#include "tga_handler.h"

namespace tgaqt {

namespace {
const QByteArray kFormat = QByteArrayLiteral("tga");
}

QImageIOPlugin::Capabilities TgaPlugin::capabilities(QIODevice *device, const QByteArray &format) const {
    if (!format.isEmpty() && format != kFormat) return {};
    // Asked about the format itself (Qt's list of formats it reads).
    if (!device || !device->isOpen()) return format == kFormat ? CanRead : Capabilities();
    // A file named .tga that holds something else is left to the others.
    return TgaHandler::canRead(device) ? CanRead : Capabilities();
}

QImageIOHandler *TgaPlugin::create(QIODevice *device, const QByteArray &) const {
    auto *handler = new TgaHandler;
    handler->setDevice(device);
    handler->setFormat(kFormat);
    return handler;
}

} // namespace tgaqt

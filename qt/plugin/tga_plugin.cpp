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
    // Named TGA: ours, so that a damaged file gets tgahost's reason; one
    // that holds something else is left to the others.
    if (format == kFormat) return TgaHandler::canReadNamed(device) ? CanRead : Capabilities();
    return TgaHandler::canRead(device) ? CanRead : Capabilities();
}

QImageIOHandler *TgaPlugin::create(QIODevice *device, const QByteArray &format) const {
    auto *handler = new TgaHandler;
    handler->setNamed(format == kFormat);
    handler->setDevice(device);
    handler->setFormat(kFormat);
    return handler;
}

} // namespace tgaqt

// SPDX-License-Identifier: MIT
// The plugin Qt finds in its imageformats folder: the "tga" format and the
// image/x-tga type (tgafilter.json), read by content.
#pragma once

#include <QImageIOPlugin>

namespace tgaqt {

class TgaPlugin : public QImageIOPlugin {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID QImageIOHandlerFactoryInterface_iid FILE "tgafilter.json")

public:
    Capabilities capabilities(QIODevice *device, const QByteArray &format) const override;
    QImageIOHandler *create(QIODevice *device, const QByteArray &format = QByteArray()) const override;
};

} // namespace tgaqt

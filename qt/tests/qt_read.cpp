// SPDX-License-Identifier: MIT
// Reads TGA files through QImageReader, as a Qt program does, and says what
// came of each: for the memory test, qt/compare_plugins and by hand.
//
//   qt_read [--only-plugin PLUGIN.so] [--scaled WxH] [--out DIR] FILE|- ...
//
// One line a file: "FILE<TAB>ok<TAB>FORMAT<TAB>WIDTH<TAB>HEIGHT<TAB>HAS_ALPHA"
// or "FILE<TAB>refused<TAB>WHY"; then "mapped<TAB>PATH" for each image-format
// plugin and filter library loaded, and "peak_kib<TAB>N", the process's
// peak resident memory. --only-plugin: Qt looks for plugins in a folder holding
// that plugin alone (Qt's built-in formats stay). --out: each picture as
// DIR/NAME.pam (RGB_ALPHA). "-": standard input, which cannot seek.
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QTemporaryDir>

#include <cstdio>
#include <fstream>
#include <string>

namespace {

int Usage() {
    fprintf(stderr, "usage: qt_read [--only-plugin PLUGIN.so] [--scaled WxH] [--out DIR] FILE|- ...\n");
    return 2;
}

long PeakKib() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
    return -1;
}

bool WritePam(const QImage &image, const QString &path) {
    QFile out(path);
    if (!out.open(QIODevice::WriteOnly)) return false;
    out.write(QStringLiteral("P7\nWIDTH %1\nHEIGHT %2\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n")
                  .arg(image.width())
                  .arg(image.height())
                  .toLatin1());
    QByteArray row(image.width() * 4, '\0');
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QRgb c = image.pixel(x, y);
            row[4 * x] = char(qRed(c));
            row[4 * x + 1] = char(qGreen(c));
            row[4 * x + 2] = char(qBlue(c));
            row[4 * x + 3] = char(qAlpha(c));
        }
        out.write(row);
    }
    return out.flush();
}

} // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    QSize scaled;
    QString outDir;
    QTemporaryDir only;
    while (!args.isEmpty() && args.first().startsWith("--")) {
        const QString opt = args.takeFirst();
        if (args.isEmpty()) return Usage();
        const QString value = args.takeFirst();
        if (opt == "--scaled") {
            const QStringList wh = value.split('x');
            if (wh.size() != 2) return Usage();
            scaled = QSize(wh[0].toInt(), wh[1].toInt());
        } else if (opt == "--out") {
            outDir = value;
        } else if (opt == "--only-plugin") {
            if (!only.isValid() || !QDir(only.path()).mkdir("imageformats") ||
                !QFile::link(QFileInfo(value).absoluteFilePath(), only.path() + "/imageformats/" + QFileInfo(value).fileName()))
                return Usage();
            QCoreApplication::setLibraryPaths({only.path()});
        } else {
            return Usage();
        }
    }
    if (args.isEmpty()) return Usage();
    for (const QString &name : args) {
        QFile file;
        const bool opened = name == "-" ? file.open(stdin, QIODevice::ReadOnly) : (file.setFileName(name), file.open(QIODevice::ReadOnly));
        QImageReader reader(&file);
        if (scaled.isValid()) reader.setScaledSize(scaled);
        QImage image;
        const QByteArray format = opened ? reader.format() : QByteArray();
        if (!opened || !reader.read(&image)) {
            printf("%s\trefused\t%s\n", qPrintable(name), opened ? qPrintable(reader.errorString()) : "cannot open");
            continue;
        }
        printf("%s\tok\t%s\t%d\t%d\t%d\n", qPrintable(name), format.constData(), image.width(), image.height(),
               image.hasAlphaChannel() ? 1 : 0);
        if (!outDir.isEmpty() && !WritePam(image, outDir + "/" + QFileInfo(name).completeBaseName() + ".pam")) {
            fprintf(stderr, "qt_read: cannot write into %s\n", qPrintable(outDir));
            return 1;
        }
    }
    std::ifstream maps("/proc/self/maps");
    QStringList loaded;
    for (std::string line; std::getline(maps, line);) {
        const QString path = QString::fromStdString(line).section(' ', -1);
        if ((path.contains("/imageformats/") || path.contains("libtgafilter")) && !loaded.contains(path)) loaded << path;
    }
    for (const QString &path : loaded) printf("mapped\t%s\n", qPrintable(path));
    printf("peak_kib\t%ld\n", PeakKib());
    return 0;
}

#include "info.h"

#include <cstdio>
#include <string>

#include "report.h"
#include "tgahost/decode.h"

namespace tgaview {

namespace {

const char *Orientation(const tgahost::TgaHeader &h) {
    if (h.topFirst()) return h.rightToLeft() ? "top-right" : "top-left";
    return h.rightToLeft() ? "bottom-right" : "bottom-left";
}

std::string JsonString(const std::string &s) {
    std::string out = "\"";
    for (const char ch : s) {
        const auto c = static_cast<unsigned char>(ch);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20) {
            char buf[8];
            snprintf(buf, sizeof buf, "\\u%04x", c);
            out += buf;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

void PrintText(const std::string &file, const tgahost::Description &d) {
    const tgahost::TgaHeader &h = d.info.file;
    const BitmapHeader &b = d.info.bitmap;
    printf("%s\n", file.c_str());
    printf("  type         %u (%s)\n", h.imageType, tgahost::ImageTypeName(h.imageType));
    printf("  size         %u x %u\n", h.width, h.height);
    printf("  depth        %u bits per pixel, %u attribute bits\n", h.pixelDepth,
           h.descriptor & tga::format::kDescriptorAlphaBits);
    printf("  orientation  %s\n", Orientation(h));
    if (h.cmapType)
        printf("  colour map   type %u, first %u, length %u, entry %u bits\n", h.cmapType,
               h.cmapFirst, h.cmapLength, h.cmapEntryBits);
    else
        printf("  colour map   none\n");
    printf("  ID length    %u\n", h.idLength);
    printf("  file size    %llu bytes\n", static_cast<unsigned long long>(d.info.fileSize));
    printf("  filter       %s: flags %u, width %u, height %u, bits per pixel %u, planes %u\n",
           d.info.fileInfo.formatName, b.flags, b.width, b.height, b.bitsPerPixel, b.planes);
    printf("  palette      %zu entries\n", d.paletteSize);
}

void PrintJson(const std::string &file, const tgahost::Description &d, bool last) {
    const tgahost::TgaHeader &h = d.info.file;
    const BitmapHeader &b = d.info.bitmap;
    printf("  {\"file\": %s, \"type\": %u, \"typeName\": %s, \"width\": %u, \"height\": %u, "
           "\"depth\": %u, \"attributeBits\": %u, \"orientation\": \"%s\", ",
           JsonString(file).c_str(), h.imageType, JsonString(tgahost::ImageTypeName(h.imageType)).c_str(),
           h.width, h.height, h.pixelDepth, h.descriptor & tga::format::kDescriptorAlphaBits, Orientation(h));
    printf("\"colorMap\": {\"type\": %u, \"first\": %u, \"length\": %u, \"entryBits\": %u}, ",
           h.cmapType, h.cmapFirst, h.cmapLength, h.cmapEntryBits);
    printf("\"idLength\": %u, \"fileSize\": %llu, ", h.idLength,
           static_cast<unsigned long long>(d.info.fileSize));
    printf("\"filter\": {\"formatName\": %s, \"flags\": %u, \"width\": %u, \"height\": %u, "
           "\"bitsPerPixel\": %u, \"planes\": %u, \"paletteSize\": %zu}}%s\n",
           JsonString(d.info.fileInfo.formatName).c_str(), b.flags, b.width, b.height,
           b.bitsPerPixel, b.planes, d.paletteSize, last ? "" : ",");
}

} // namespace

int Info(const tgahost::Filter &filter, const Options &o) {
    bool failed = false;
    if (o.json) printf("[\n");
    for (size_t i = 0; i < o.inputs.size(); ++i) {
        const std::string &file = o.inputs[i];
        const bool last = i + 1 == o.inputs.size();
        tgahost::FdFile in(file);
        tgahost::Description d;
        std::string error;
        if (!in.ok()) {
            error = "cannot open: " + in.openError();
        } else {
            const tgahost::Status st = tgahost::Describe(filter, in, &d);
            if (!st.ok()) error = st.Message();
        }
        if (!error.empty()) {
            failed = true;
            SayError(file + ": " + error);
            if (o.json)
                printf("  {\"file\": %s, \"error\": %s}%s\n", JsonString(file).c_str(),
                       JsonString(error).c_str(), last ? "" : ",");
            continue;
        }
        if (o.json) PrintJson(file, d, last);
        else PrintText(file, d);
    }
    if (o.json) printf("]\n");
    return failed ? kExitFailed : kExitOk;
}

} // namespace tgaview

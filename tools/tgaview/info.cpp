// SPDX-License-Identifier: MIT
#include "info.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "input.h"
#include "report.h"
#include "tgahost/decode.h"
#include "tgahost/info_report.h"
#include "tgahost/metadata_report.h"

namespace tgaview {

namespace {

using tgahost::AlphaBits;
using tgahost::Delivers;
using tgahost::FlagWords;
using tgahost::JsonString;
using tgahost::Utf8Length;

// Printable text as it is (UTF-8 included), other bytes as \xNN.
std::string Escaped(const std::string &s) {
    std::string out;
    for (size_t i = 0; i < s.size();) {
        // Unsigned, so that a byte such as 0xe9 prints as \xe9 and is not widened as a negative
        // number.
        const unsigned char c = static_cast<unsigned char>(s[i]);
        const size_t n = Utf8Length(s, i);
        // Multi-byte UTF-8 is copied whole; a single byte passes only as printable ASCII. The
        // backslash is escaped too, as \x5c, so that a literal "\x0a" in a name cannot be mistaken
        // for an escaped newline.
        if (n > 1 || (n == 1 && c >= 0x20 && c < 0x7f && c != '\\')) {
            out.append(s, i, n);
            i += n;
        } else {
            char buf[8];
            snprintf(buf, sizeof buf, "\\x%02x", c);
            out += buf;
            // One byte is consumed whatever Utf8Length answered, so the loop moves on even where
            // no valid sequence starts.
            ++i;
        }
    }
    return out;
}

void PrintText(const std::string &file, const tgahost::Description &d, const std::string &id,
               const tgahost::Metadata &m) {
    const tgahost::TgaHeader &h = d.info.file;
    const BitmapHeader &b = d.info.bitmap;
    // File names and ID text can hold control bytes, which would otherwise reach the terminal raw.
    printf("%s\n", Escaped(file).c_str());
    printf("  type         %u (%s)\n", h.imageType, tgahost::ImageTypeName(h.imageType));
    printf("  compression  %s\n", tgahost::CompressionName(h.imageType));
    printf("  size         %u x %u\n", h.width, h.height);
    printf("  depth        %u bits per pixel, %u alpha bits\n", h.pixelDepth, AlphaBits(h));
    printf("  orientation  %s\n", tgahost::OrientationName(h));
    if (h.cmapType)
        printf("  colour map   type %u, first %u, length %u, entry %u bits\n", h.cmapType,
               h.cmapFirst, h.cmapLength, h.cmapEntryBits);
    else
        printf("  colour map   none\n");
    // The count is the header's length field, not the length of the text shown, so the two can
    // differ.
    if (h.idLength) printf("  ID           \"%s\" (%u bytes)\n", Escaped(id).c_str(), h.idLength);
    else printf("  ID           none\n");
    printf("  file size    %llu bytes\n", static_cast<unsigned long long>(d.info.fileSize));
    printf("  delivers     %s\n", Delivers(d).c_str());
    printf("  filter       %s: flags %u (%s), width %u, height %u, bits per pixel %u, planes %u\n",
           d.info.fileInfo.formatName, b.flags, FlagWords(b.flags).c_str(), b.width, b.height,
           b.bitsPerPixel, b.planes);
    printf("  palette      %zu entries\n", d.paletteSize);
    printf("  pixel data   %s\n", tgahost::PixelDataWords(d).c_str());
    printf("  alpha        %s\n", tgahost::AlphaWords(d.info).c_str());
    // Labels are padded to 12 columns to line up with the fixed lines above.
    for (const auto &[label, value] : tgahost::MetadataLines(m)) printf("  %-12s %s\n", label.c_str(), value.c_str());
}

void PrintJson(const std::string &file, const tgahost::Description &d, const std::string &id,
               const tgahost::Metadata &m, bool last) {
    // JsonString does the quoting here, so the names go in unescaped; running them through Escaped
    // as well would double the backslashes.
    printf("  {\"file\": %s, %s, \"metadata\": %s}%s\n", JsonString(file).c_str(),
           tgahost::DescriptionJson(d, id).c_str(), tgahost::MetadataJson(m).c_str(), last ? "" : ",");
}

} // namespace

int Info(const tgahost::Filter &filter, const Options &o) {
    bool failed = false;
    if (o.json) printf("[\n");
    for (size_t i = 0; i < o.inputs.size(); ++i) {
        const std::string &path = o.inputs[i];
        const std::string file = path == kStdinName ? "standard input" : path;
        // Taken from the position in the list and not from success, so the commas stay right when
        // the last input fails.
        const bool last = i + 1 == o.inputs.size();
        // Declared inside the loop because a MemoryFile reads from in.bytes: both must live
        // together until the metadata has been read, and neither is needed for the next input.
        Input in;
        tgahost::Description d;
        tgahost::Status st = OpenInput(path, o.maxPixels, &in);
        // Runs only after a successful open, since in.file is set only then.
        if (st.ok()) st = tgahost::DescribeMeasured(filter, *in.file, &d);
        if (!st.ok()) {
            // One bad input does not stop the others; it only turns the final exit status into a
            // failure. In JSON it still gets an object of its own, so the array has one element
            // per input.
            failed = true;
            SayError(Escaped(file) + ": " + st.Message());
            if (o.json)
                printf("  {\"file\": %s, \"error\": %s}%s\n", JsonString(file).c_str(),
                       JsonString(st.Message()).c_str(), last ? "" : ",");
            continue;
        }
        // The ID's length comes from the header that DescribeMeasured filled in, so this has to
        // follow it.
        const std::string id = tgahost::ReadImageId(*in.file, d.info.file.idLength);
        const tgahost::Metadata m = tgahost::ReadMetadata(*in.file, d.info.file);
        if (o.json) PrintJson(file, d, id, m, last);
        else PrintText(file, d, id, m);
    }
    if (o.json) printf("]\n");
    // Output that could not be written counts as a failure even when every input was read well.
    if (!StdoutFlushed()) return kExitFailed;
    return failed ? kExitFailed : kExitOk;
}

} // namespace tgaview

// SPDX-License-Identifier: MIT
// What a file says about itself, over fuzzed bytes after a sound picture.
// The first byte picks the picture's kind; the next eight the footer's
// extension and developer offsets (below 2^31: counted from the end of the
// picture, so that they land in the fuzzed bytes; above: as given, into the
// pixels or past the file); the rest follow the picture, then the footer.
// Reading the metadata never fails; its text always makes PNG chunks that
// tgapng writes; a stamp it finds always decodes, at its size; and the
// picture is what the same picture decodes to with a sound area of the
// attributes type alpha reads (or none): the fuzzed bytes change nothing
// else of it.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "shared_filter.h"
#include "tgahost.h"
#include "tgahost/metadata.h"
#include "tgahost/metadata_report.h"
#include "tgapng/png_writer.h"
#include "tgapng/tga_metadata.h"

namespace {

namespace format = tga::format;

constexpr size_t kHeadBytes = 9;
constexpr uint32_t kAbsoluteOffset = 0x80000000u;

using tgafuzz::SharedFilter;

[[noreturn]] void Fail(const char *what) { tgafuzz::Broken("metadata_fuzzer", what); }

void Put16(std::vector<uint8_t> &v, size_t at, uint32_t x) {
    v[at] = static_cast<uint8_t>(x);
    v[at + 1] = static_cast<uint8_t>(x >> 8);
}

void Append32(std::vector<uint8_t> &v, uint32_t x) {
    for (int i = 0; i < 4; ++i) v.push_back(static_cast<uint8_t>(x >> (8 * i)));
}

// Small pictures of the kinds whose stamps decode differently.
std::vector<uint8_t> Picture(uint8_t kind) {
    std::vector<uint8_t> p(format::kHeaderBytes, 0);
    const auto header = [&](uint8_t type, uint8_t depth, uint8_t descriptor, uint16_t w, uint16_t h) {
        p[format::kImageTypeAt] = type;
        p[format::kPixelDepthAt] = depth;
        p[format::kDescriptorAt] = descriptor;
        Put16(p, format::kWidthAt, w);
        Put16(p, format::kHeightAt, h);
    };
    switch (kind % 4) {
    case 0: // 32-bit with alpha bits, bottom first
        header(format::kTypeTrueColor, format::kDepth32, 8, 3, 2);
        for (uint8_t i = 0; i < 24; ++i) p.push_back(static_cast<uint8_t>(i * 11));
        break;
    case 1: // 24-bit run-length, top first
        header(format::kTypeTrueColorRle, format::kDepth24, format::kDescriptorTopFirst, 4, 2);
        p.insert(p.end(), {0x83, 1, 2, 3, 0x03, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15});
        break;
    case 2: // colour-mapped, 32-bit entries
        header(format::kTypeColorMapped, format::kDepth8, 0, 2, 2);
        p[format::kColorMapTypeAt] = 1;
        Put16(p, format::kColorMapLengthAt, 2);
        p[format::kColorMapEntryBitsAt] = format::kDepth32;
        p.insert(p.end(), {10, 20, 30, 40, 50, 60, 70, 80, 0, 1, 1, 0});
        break;
    default: // 16-bit gray and alpha
        header(format::kTypeGrayscale, format::kDepth16, 8, 2, 1);
        p.insert(p.end(), {100, 200, 50, 25});
        break;
    }
    return p;
}

uint32_t Offset(const uint8_t *p, uint32_t pictureBytes) {
    const uint32_t v = uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
    return v & kAbsoluteOffset ? v & ~kAbsoluteOffset : (v == 0 ? 0 : pictureBytes + v - 1);
}

std::vector<uint8_t> WithFooter(std::vector<uint8_t> bytes, uint32_t extension, uint32_t developer) {
    Append32(bytes, extension);
    Append32(bytes, developer);
    bytes.insert(bytes.end(), format::kFooterSignature, format::kFooterSignature + format::kFooterSignatureBytes);
    return bytes;
}

struct Decoded {
    tgahost::Status status;
    tgahost::Image image;
    tgahost::ImageInfo info;
};

Decoded Decode(const std::vector<uint8_t> &bytes) {
    Decoded d;
    tgahost::MemoryFile file(bytes.data(), bytes.size());
    tgahost::Decoder decoder(SharedFilter());
    tgahost::DecodeOptions options;
    options.alpha = tgahost::AlphaChoice::Keep;
    d.status = decoder.Decode(file, d.image, options);
    d.info = decoder.info();
    return d;
}

// The metadata's PNG chunks before a 1 x 1 picture: tgapng must take them.
void WritePng(const tgahost::Metadata &m, const std::string &id) {
    FILE *out = tmpfile();
    if (!out) return;
    tgapng::PngWriter writer(out, {});
    writer.setMetadata(tgapng::PngMetadataOf(m, id));
    const uint8_t pixel[3] = {};
    tgahost::Status st = writer.Begin(1, 1, 3);
    if (st.ok()) st = writer.Row(pixel);
    if (st.ok()) st = writer.End();
    fclose(out);
    if (!st.ok()) Fail(st.Message().c_str());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < kHeadBytes || size > (1u << 20)) return 0;
    const std::vector<uint8_t> picture = Picture(data[0]);
    const uint32_t pictureBytes = static_cast<uint32_t>(picture.size());
    std::vector<uint8_t> trailer = picture;
    trailer.insert(trailer.end(), data + kHeadBytes, data + size);
    const std::vector<uint8_t> bytes =
        WithFooter(trailer, Offset(data + 1, pictureBytes), Offset(data + 5, pictureBytes));

    tgahost::MemoryFile file(bytes.data(), bytes.size());
    tgahost::TgaHeader h;
    if (!tgahost::ReadTgaHeader(file.handle(), &h)) Fail("no header");
    const tgahost::Metadata m = tgahost::ReadMetadata(file, h);
    if (!m.footer) Fail("the footer not found");
    if (tgahost::MetadataJson(m).empty() || (m.extension && tgahost::MetadataLines(m).empty())) Fail("no report");
    WritePng(m, tgahost::ReadImageId(file, h.idLength));
    if (m.hasPostageStamp) {
        tgahost::Image stamp;
        tgahost::DecodeOptions options;
        options.alpha = tgahost::AlphaChoice::Keep;
        const tgahost::Status st = tgahost::DecodePostageStamp(SharedFilter(), file, h, m, options, &stamp);
        if (!st.ok()) Fail(("a stamp that lies in the file does not decode: " + st.Message()).c_str());
        if (stamp.width() != m.stampWidth || stamp.height() != m.stampHeight) Fail("a stamp of another size");
    }

    // The sound twin: the picture, and an area of the attributes type alpha reads.
    const tgahost::ExtensionArea seen = tgahost::ReadExtensionArea(file.handle(), bytes.size());
    std::vector<uint8_t> twin = picture;
    if (seen.present) {
        std::vector<uint8_t> area(format::kExtensionAreaBytes, 0);
        area[format::kExtensionAttributesTypeAt] = seen.attributesType;
        twin.insert(twin.end(), area.begin(), area.end());
        twin = WithFooter(twin, pictureBytes, 0);
    }
    const Decoded got = Decode(bytes), want = Decode(twin);
    if (got.status.ok() != want.status.ok()) Fail("the trailer changed the outcome");
    if (!got.status.ok()) return 0;
    if (!(got.info.alpha.hasAlpha == want.info.alpha.hasAlpha && got.info.alpha.rule == want.info.alpha.rule))
        Fail("the trailer changed the alpha decision");
    if (got.image.channels() != want.image.channels() || got.image.bytes() != want.image.bytes() ||
        memcmp(got.image.pixels(), want.image.pixels(), got.image.bytes()) != 0)
        Fail("the trailer changed the picture");
    return 0;
}

// SPDX-License-Identifier: MIT
// Writes small seed inputs for the fuzz targets: a file of every image type
// and depth (with and without colour map, plain and run-length), each behind
// a host script and once more with a byte after its end that turns the
// host's choice of the stored alpha the other way; the same files as they
// are, for the hosts' targets; and a few operation sequences for the
// character stream.
//   make_seeds OUT_DIR   (writes OUT_DIR/protocol_fuzzer, OUT_DIR/char_stream_fuzzer
//                         and OUT_DIR/HOST for each host target)
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "alpha_choice.h"
#include "tga_builder.h"

namespace {

using tgatest::TgaBuilder;
namespace format = tga::format;
using Bytes = std::vector<uint8_t>;

void Write(const std::filesystem::path &path, const Bytes &b) {
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char *>(b.data()),
                                                static_cast<std::streamsize>(b.size()));
}

// Script bytes of the protocol target: steady host with one return, or a
// chaos host that fails the second read.
const Bytes kSteady = {0x08 | 0x20, 1, 2, 0, 0, 0, 0, 0};
const Bytes kChaos = {0x09, 1, 1, 0x01 | 0x10, 0x01, 3, 1, 0x10};

Bytes Pixels(size_t n) {
    Bytes b(n);
    for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(i * 37 + 11);
    return b;
}

Bytes WithScript(const Bytes &script, const Bytes &file) {
    Bytes out = script;
    out.insert(out.end(), file.begin(), file.end());
    return out;
}

// The input with one byte more, past the file's end, for which the host
// makes the other choice of the stored alpha.
Bytes OtherAlphaChoice(const Bytes &input) {
    const bool asks = tgafuzz::AsksForAlpha(input.data(), input.size());
    Bytes out = input;
    out.push_back(0);
    while (tgafuzz::AsksForAlpha(out.data(), out.size()) == asks) ++out.back();
    return out;
}

} // namespace

int main(int argc, char **argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUT_DIR\n", argv[0]);
        return 2;
    }
    const std::filesystem::path out(argv[1]);
    const auto protocol = out / "protocol_fuzzer";
    const auto stream = out / "char_stream_fuzzer";
    std::filesystem::create_directories(protocol);
    std::filesystem::create_directories(stream);
    // The hosts' targets take files as they are.
    const char *const hostTargets[] = {"python_decode_fuzzer", "gdk_pixbuf_fuzzer", "qt_image_fuzzer", "wasm_api_fuzzer"};
    for (const char *host : hostTargets) std::filesystem::create_directories(out / host);

    constexpr uint16_t kWidth = 5, kHeight = 3;
    const uint8_t types[] = {format::kTypeColorMapped,    format::kTypeTrueColor,    format::kTypeGrayscale,
                             format::kTypeColorMappedRle, format::kTypeTrueColorRle, format::kTypeGrayscaleRle};
    const uint8_t depths[] = {1, 4, 8, 15, 16, 24, 32};
    const uint8_t entryBits[] = {15, 16, 24, 32};
    int written = 0;
    for (uint8_t type : types) {
        const bool rle = type & format::kRunLengthTypeBit;
        for (uint8_t depth : depths) {
            for (int mapped = 0; mapped < 2; ++mapped) {
                const uint8_t bits = entryBits[(type + depth) % 4];
                TgaBuilder b;
                b.type(type).depth(depth).size(kWidth, kHeight).descriptor(depth == 32 ? format::kDescriptorTopFirst : 0);
                if (mapped) {
                    const uint16_t entries = 4;
                    b.colorMap(1, 1, entries, bits).mapBytes(Pixels(entries * ((bits + 1u) / 8u)));
                }
                const size_t pixelBytes = (depth + 7u) / 8u;
                if (rle) {
                    // A run that crosses the first row's end, then raw pixels.
                    b.rleRun(kWidth + 2, Pixels(pixelBytes));
                    b.rleRaw(kWidth * kHeight - kWidth - 2, Pixels(pixelBytes * (kWidth * kHeight - kWidth - 2)));
                } else {
                    b.bytes(Pixels(pixelBytes * kWidth * kHeight));
                }
                // Appended piece by piece: g++ 12 at -O3 takes "t" + std::string for an
                // overlapping copy (-Wrestrict) and the Release build would stop.
                std::string name = "t";
                name += std::to_string(type);
                name += "_d";
                name += std::to_string(depth);
                if (mapped) name += "_map";
                const std::pair<const char *, const Bytes *> hosts[] = {{".steady", &kSteady}, {".chaos", &kChaos}};
                for (const auto &[suffix, script] : hosts) {
                    const Bytes input = WithScript(*script, b.build());
                    const Bytes other = OtherAlphaChoice(input);
                    const bool otherAsks = tgafuzz::AsksForAlpha(other.data(), other.size());
                    Write(protocol / (name + suffix), input);
                    Write(protocol / (name + suffix + (otherAsks ? ".alpha" : ".no-alpha")), other);
                    written += 2;
                }
                for (const char *host : hostTargets) Write(out / host / name, b.build()), ++written;
            }
        }
    }

    // Character stream: length, file, then operations (take, seek, faults, opens).
    const Bytes file = Pixels(300);
    auto streamSeed = [&](const std::string &name, const Bytes &ops) {
        Bytes b = {static_cast<uint8_t>(file.size()), static_cast<uint8_t>(file.size() >> 8)};
        b.insert(b.end(), file.begin(), file.end());
        b.insert(b.end(), ops.begin(), ops.end());
        Write(stream / name, b);
        ++written;
    };
    streamSeed("takes", {0, 0, 0, 0, 1, 1, 1});
    streamSeed("seeks", {0, 2, 1, 5, 0, 0, 2, 0, 10, 0, 0, 2, 2, 0xF6, 0xFF, 0, 2, 3, 0x40, 0x01, 0});
    streamSeed("faults", {3, 3, 7, 0, 0, 0, 3, 0, 1, 2, 0, 0, 0, 0, 3, 1, 1, 0, 3, 4, 0x10, 0});
    streamSeed("opens", {4, 0, 0, 4, 1, 0, 4, 2, 0, 5, 3, 0, 5, 4, 0, 5, 5, 0, 4, 6, 0, 5, 7, 0, 4, 8, 0});
    std::printf("%d seeds written to %s\n", written, out.c_str());
    return 0;
}

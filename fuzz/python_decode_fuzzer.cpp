// SPDX-License-Identifier: MIT
// The Python package's decodes (python/src/decodes.cpp), without the
// interpreter, over fuzzed bytes: bits of a hash of the input pick a whole
// picture or a band of rows, and alpha kept or dropped. Each file is read
// as indices and in colour. Every byte of a result is read here, so a
// buffer shorter than its shape says is caught; indices are refused where
// the colour read fails (with its reason), or where the file has no colour
// map to index, and come with the colour read's shape and warnings.
#include <cstdint>
#include <cstring>

#include "alpha_choice.h"
#include "decodes.h"
#include "shared_filter.h"
#include "tgahost/host_file.h"

namespace {

constexpr uint64_t kMaxPixels = uint64_t{1} << 18; // huge headers stay fast
[[noreturn]] void Fail(const char *what) { tgafuzz::Broken("python_decode_fuzzer", what); }

tgahost::Status Read(const uint8_t *data, size_t size, const tgapy::ReadRequest &request, tgapy::Decoded *out) {
    tgahost::MemoryFile file(data, size);
    return tgapy::ReadPicture(tgafuzz::SharedFilter(), file, request, out);
}

volatile uint64_t sink; // keeps the reads below

// Every byte the shape claims, read.
uint64_t Sum(const tgapy::Decoded &d) {
    const size_t bytes = size_t{d.width} * d.rows * d.pixelBytes;
    const uint8_t *p = d.pixels();
    uint64_t sum = 0;
    for (size_t i = 0; i < bytes; ++i) sum += p[i];
    return sum;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const uint32_t hash = tgafuzz::InputHash(data, size);
    tgapy::ReadRequest request;
    request.maxPixels = kMaxPixels;
    request.keepAlpha = tgafuzz::AsksForAlpha(data, size);
    if ((hash >> 29) & 1) { // a band: some rows from some row on
        const uint32_t first = hash & 0x1f, count = (hash >> 5) & 0x3f;
        request.rows = {{first, first + count}};
    }
    tgapy::Decoded colour;
    const tgahost::Status colourStatus = Read(data, size, request, &colour);
    request.indices = true;
    tgapy::Decoded indices;
    const tgahost::Status indexStatus = Read(data, size, request, &indices);

    if (colourStatus.ok()) sink = Sum(colour);
    if (!indexStatus.ok()) {
        if (indexStatus.code == tgahost::Error::UnsupportedType) return 0; // no colour map, or not read at all
        if (colourStatus.ok() || indexStatus.Message() != colourStatus.Message())
            Fail("indices refused for a reason the colour read does not give");
        return 0;
    }
    sink = Sum(indices);
    if (!colourStatus.ok()) Fail("indices of a file the colour read refuses");
    if (indices.pixelBytes != 1 && indices.pixelBytes != 2) Fail("indices of neither one nor two bytes");
    if (indices.width != colour.width || indices.rows != colour.rows) Fail("indices of another shape");
    if (indices.warnings.badIndices != colour.warnings.badIndices ||
        indices.warnings.dataEndedEarly != colour.warnings.dataEndedEarly)
        Fail("indices with other warnings");
    return 0;
}

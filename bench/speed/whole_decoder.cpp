// SPDX-License-Identifier: MIT
// Another checkout's whole decode (its tgahost with its filter linked in)
// behind one C function, so that tga_speed --against can time that build's
// host and filter beside this one's in the same process. Built by
// whole_decoder.sh against the other checkout's headers and libraries; the
// version script keeps every name but the function inside the library.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "tgahost/decode.h"
#include "tgahost/filter.h"
#include "tgahost/host_file.h"

// Decodes the file into a picture kept between calls (one per alpha
// choice, as a host that decodes many files keeps its buffers); gives its
// bytes, 0 on failure.
extern "C" __attribute__((visibility("default"))) size_t tga_speed_decode(const uint8_t *file, size_t size,
                                                                          int keepAlpha) {
    static std::unique_ptr<tgahost::Filter> filter;
    if (!filter && !tgahost::Filter::Linked(&filter).ok()) return 0;
    static tgahost::Decoder decoder(*filter);
    static tgahost::Image pictures[2];
    tgahost::DecodeOptions options;
    options.alpha = keepAlpha ? tgahost::AlphaChoice::Keep : tgahost::AlphaChoice::Drop;
    tgahost::MemoryFile in(file, size);
    tgahost::Image &out = pictures[keepAlpha ? 1 : 0];
    return decoder.Decode(in, out, options).ok() ? out.bytes() : 0;
}

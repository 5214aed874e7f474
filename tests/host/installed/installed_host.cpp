// SPDX-License-Identifier: MIT
// Decodes a 2 x 1 image held in memory through the installed filter.
#include <cstdio>

#include "tgahost.h"

int main() {
    // Type 2, 24 bits, top row first: blue, green, red per pixel.
    static const uint8_t kTga[] = {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 0, 1, 0, 24, 0x20,
                                   1, 2, 3, 4, 5, 6};
    std::unique_ptr<tgahost::Filter> filter;
    tgahost::Status st = tgahost::Filter::Load(FILTER_PATH, &filter);
    if (!st.ok()) {
        fprintf(stderr, "installed_host: %s\n", st.Message().c_str());
        return 1;
    }
    tgahost::MemoryFile file(kTga, sizeof kTga);
    tgahost::Image image;
    st = tgahost::Decoder(*filter).Decode(file, image);
    const uint8_t *p = image.pixels();
    if (!st.ok() || image.width() != 2 || p[0] != 3 || p[2] != 1 || p[3] != 6 || p[5] != 4) {
        fprintf(stderr, "installed_host: %s\n", st.ok() ? "wrong pixels" : st.Message().c_str());
        return 1;
    }
    printf("installed_host: 2 x 1 decoded, filter built %s\n", filter->BuildDate().c_str());
    return 0;
}

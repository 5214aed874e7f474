// SPDX-License-Identifier: MIT
#include "pixels.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <utility>

#include "pam.h"

namespace hosttest {

// A file that cannot be opened gives an empty vector, just as an empty file does.
std::vector<uint8_t> ReadBytes(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

Picture ReadNetpbm(const std::string &path) {
    tgatest::Pam pam = tgatest::ReadPam(path);
    Picture p;
    p.width = pam.width;
    p.height = pam.height;
    p.channels = pam.depth;
    p.pixels = std::move(pam.pixels);
    p.error = std::move(pam.error);
    return p;
}

// A picture that is already RGB or carries an error comes back unchanged, so the error text
// survives to Compare.
Picture AsRgb(const Picture &p) {
    if (p.channels == 3 || !p.error.empty()) return p;
    const bool gray = p.channels < 3;
    Picture q = p;
    q.channels = 3;
    const size_t n = size_t{p.width} * p.height;
    q.pixels.resize(n * 3);
    // With 2 channels, pixel 5 reads byte 10 and writes it to bytes 15, 16 and 17; with 4, it
    // copies bytes 20 to 22 and skips the alpha at 23.
    for (size_t i = 0; i < n; ++i)
        for (size_t c = 0; c < 3; ++c) q.pixels[3 * i + c] = p.pixels[i * p.channels + (gray ? 0 : c)];
    return q;
}

Picture AsRgba(const Picture &p) {
    if (p.channels == 4 || !p.error.empty()) return p;
    // Only 2 and 4 channels end in alpha, and 4 has already returned.
    const bool gray = p.channels < 3, alpha = p.channels % 2 == 0;
    Picture q = p;
    q.channels = 4;
    const size_t n = size_t{p.width} * p.height;
    // assign, not resize: q still holds p's bytes, and old values left in place would show up as
    // alpha.
    q.pixels.assign(n * 4, 255);
    for (size_t i = 0; i < n; ++i) {
        const uint8_t *from = &p.pixels[i * p.channels];
        for (size_t c = 0; c < 3; ++c) q.pixels[4 * i + c] = from[gray ? 0 : c];
        if (alpha) q.pixels[4 * i + 3] = from[p.channels - 1];
    }
    return q;
}

// Read errors come before the size check, so a failed read is not reported as a mismatch in size.
std::string Compare(const Picture &have, const Picture &want, int tolerance) {
    std::ostringstream m;
    if (!have.error.empty()) return have.error;
    if (!want.error.empty()) return want.error;
    if (have.width != want.width || have.height != want.height || have.channels != want.channels) {
        m << "have " << have.width << "x" << have.height << "x" << have.channels << ", want "
          << want.width << "x" << want.height << "x" << want.channels;
        return m.str();
    }
    size_t differing = 0, first = SIZE_MAX;
    // Values are widened to int before subtracting, so the difference can be negative; at
    // tolerance 2, 10 against 12 passes and 10 against 13 counts.
    for (size_t i = 0; i < have.pixels.size(); ++i)
        if (std::abs(int{have.pixels[i]} - int{want.pixels[i]}) > tolerance) {
            if (first == SIZE_MAX) first = i;
            ++differing;
        }
    if (first == SIZE_MAX) return {};
    // In a picture 4 wide with 3 channels the stride is 12, so byte 17 is row 1, column 1, channel
    // 2.
    const size_t stride = size_t{have.width} * have.channels;
    m << differing << " bytes differ; first at row " << first / stride << ", column "
      << (first % stride) / have.channels << ", channel " << first % have.channels
      << ": have " << int{have.pixels[first]} << ", want " << int{want.pixels[first]};
    return m.str();
}

} // namespace hosttest

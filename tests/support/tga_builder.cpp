#include "tga_builder.h"

namespace tgatest {

TgaBuilder &TgaBuilder::repeat(size_t n, std::vector<uint8_t> b) {
    for (size_t i = 0; i < n; ++i) data_.insert(data_.end(), b.begin(), b.end());
    return *this;
}

TgaBuilder &TgaBuilder::rleRun(unsigned n, std::vector<uint8_t> pixel) {
    data_.push_back(static_cast<uint8_t>(format::kRunPacketBit | (n - 1)));
    data_.insert(data_.end(), pixel.begin(), pixel.end());
    return *this;
}

TgaBuilder &TgaBuilder::rleRaw(unsigned n, std::vector<uint8_t> pixels) {
    data_.push_back(static_cast<uint8_t>(n - 1));
    data_.insert(data_.end(), pixels.begin(), pixels.end());
    return *this;
}

std::vector<uint8_t> TgaBuilder::build() const {
    std::vector<uint8_t> out(h_, h_ + format::kHeaderBytes);
    out.insert(out.end(), id_.begin(), id_.end());
    out.insert(out.end(), map_.begin(), map_.end());
    out.insert(out.end(), data_.begin(), data_.end());
    return out;
}

} // namespace tgatest

// The line buffer's address: hosts read lineBuf and lineAlloc from the
// record, and every row is assembled and delivered at that one address.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "session.h"
#include "tga_builder.h"

namespace tgatest {
namespace {

struct Kind {
    uint8_t type, depth;
};

// Every type the filter decodes, at each depth it delivers rows for.
constexpr Kind kKinds[] = {
    {format::kTypeColorMapped, 8},    {format::kTypeColorMapped, 16},   {format::kTypeTrueColor, 16},
    {format::kTypeTrueColor, 24},     {format::kTypeTrueColor, 32},     {format::kTypeGrayscale, 8},
    {format::kTypeGrayscale, 16},     {format::kTypeColorMappedRle, 8}, {format::kTypeTrueColorRle, 16},
    {format::kTypeTrueColorRle, 24},  {format::kTypeTrueColorRle, 32},  {format::kTypeGrayscaleRle, 8},
};

// A row in the line buffer, one just past it (the line buffer's own size
// at 24 bits), and one of several blocks that the host reads straight into
// the line.
constexpr uint16_t kWidths[] = {7, 2731, 9000};
constexpr uint16_t kHeight = 3;
// ID lengths 0 to 63: the first pixel byte at every offset within 64.
constexpr size_t kPhases = 64;

bool IsRunLength(uint8_t type) { return (type & format::kRunLengthTypeBit) != 0; }

bool IsColorMapped(uint8_t type) {
    return type == format::kTypeColorMapped || type == format::kTypeColorMappedRle;
}

// kHeight rows of varied bytes; run-length ones as runs and raw packets in turn.
std::vector<uint8_t> MakeFile(Kind k, uint16_t width, size_t idLength) {
    TgaBuilder b;
    b.type(k.type).depth(k.depth).size(width, kHeight).topFirst().id(std::vector<uint8_t>(idLength, 'i'));
    if (IsColorMapped(k.type)) b.colorMap(1, 0, 2, 24).mapBytes({1, 2, 3, 4, 5, 6});
    const size_t pixelBytes = k.depth / 8u, pixels = size_t{width} * kHeight;
    auto pixel = [&](size_t i) {
        std::vector<uint8_t> px(pixelBytes);
        for (size_t c = 0; c < pixelBytes; ++c) px[c] = static_cast<uint8_t>(i * 7 + c * 13);
        return px;
    };
    if (!IsRunLength(k.type)) {
        std::vector<uint8_t> all;
        for (size_t i = 0; i < pixels; ++i) {
            const std::vector<uint8_t> px = pixel(i);
            all.insert(all.end(), px.begin(), px.end());
        }
        return b.bytes(all).build();
    }
    constexpr size_t kPacket = 128;
    for (size_t i = 0, n = 0; i < pixels; i += n) {
        n = pixels - i < kPacket ? pixels - i : kPacket;
        if ((i / kPacket) % 2 == 0) {
            b.rleRun(static_cast<unsigned>(n), pixel(i));
            continue;
        }
        std::vector<uint8_t> raw;
        for (size_t j = 0; j < n; ++j) {
            const std::vector<uint8_t> px = pixel(i + j);
            raw.insert(raw.end(), px.begin(), px.end());
        }
        b.rleRaw(static_cast<unsigned>(n), raw);
    }
    return b.build();
}

// "" while the record holds its line buffer where the record defines it,
// else what is wrong, after `when`.
std::string LineFault(const TgaProc *proc, const std::string &when) {
    if (proc->lineAlloc == nullptr) return when + ": lineAlloc is null";
    if (proc->lineBuf != proc->lineAlloc)
        return when + ": lineBuf is " + std::to_string(proc->lineBuf - proc->lineAlloc) + " bytes past lineAlloc";
    return "";
}

// Open, section, one row a call, a mark after the first row, a return to
// it after the second, then the rest: the record checked after each step,
// and every row delivered at lineAlloc.
std::string LineFaultThroughADecode(const std::vector<uint8_t> &file) {
    Session s(file);
    s.rec.onRowBreak = [](size_t) { return 1; };
    if (s.Open() != TGA_OK) return "open failed";
    std::string fault = LineFault(s.proc, "open");
    auto step = [&](const std::string &when) {
        if (fault.empty()) fault = LineFault(s.proc, when);
    };
    s.Section();
    step("section");
    s.Read();
    step("read of row 1");
    const std::vector<uint8_t> mark = s.Mark();
    step("mark after row 1");
    s.Read();
    step("read of row 2");
    if (s.Return(mark) != TGA_OK && fault.empty()) fault = "return failed";
    step("return after row 2");
    for (int row = 2; row <= kHeight; ++row) {
        s.Read();
        step("read of row " + std::to_string(row) + " after the return");
    }
    if (!fault.empty()) return fault;
    if (s.rec.lines.size() != kHeight + 1u) return std::to_string(s.rec.lines.size()) + " rows delivered";
    for (const uint8_t *line : s.rec.lines)
        if (line != s.proc->lineAlloc) return "a row delivered " + std::to_string(line - s.proc->lineAlloc) +
                                              " bytes past lineAlloc";
    return "";
}

TEST(LineBuffer, LineBufIsLineAllocAfterOpenAndThroughReadsMarksAndReturns) {
    for (const Kind k : kKinds) {
        for (const uint16_t width : kWidths) {
            for (size_t id = 0; id < kPhases; ++id) {
                const std::string fault = LineFaultThroughADecode(MakeFile(k, width, id));
                ASSERT_EQ(fault, "") << "type " << int{k.type} << ", depth " << int{k.depth} << ", width "
                                     << width << ", ID of " << id << " bytes";
            }
        }
    }
}

} // namespace
} // namespace tgatest

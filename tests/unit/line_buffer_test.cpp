// SPDX-License-Identifier: MIT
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

// A short row; 8193 bytes at 24 bits, one past the line buffer; and rows
// of several blocks, which the host reads straight into the line.
constexpr uint16_t kWidths[] = {7, 2731, 9000};
constexpr uint16_t kHeight = 3;
// ID lengths 0 to 63: the first pixel byte at every offset within 64.
constexpr size_t kPhases = 64;

bool IsRunLength(uint8_t type) { return (type & format::kRunLengthTypeBit) != 0; }

bool IsColorMapped(uint8_t type) {
    return type == format::kTypeColorMapped || type == format::kTypeColorMappedRle;
}

// kHeight rows of varied bytes as the file stores them; run-length ones as
// runs and raw packets in turn.
std::vector<uint8_t> PixelData(Kind k, uint16_t width) {
    const size_t pixelBytes = k.depth / 8u, pixels = size_t{width} * kHeight;
    auto byte = [](size_t i) { return static_cast<uint8_t>(i * 7 + i / 251); };
    std::vector<uint8_t> data;
    if (!IsRunLength(k.type)) {
        for (size_t i = 0; i < pixels * pixelBytes; ++i) data.push_back(byte(i));
        return data;
    }
    constexpr size_t kPacket = format::kMaxPacketPixels;
    for (size_t i = 0, n = 0; i < pixels; i += n) {
        n = pixels - i < kPacket ? pixels - i : kPacket;
        const bool run = (i / kPacket) % 2 == 0;
        data.push_back(static_cast<uint8_t>((run ? format::kRunPacketBit : 0) | (n - 1)));
        for (size_t j = 0; j < (run ? 1 : n) * pixelBytes; ++j) data.push_back(byte(i * pixelBytes + j));
    }
    return data;
}

std::vector<uint8_t> MakeFile(Kind k, uint16_t width, size_t idLength, const std::vector<uint8_t> &pixels) {
    TgaBuilder b;
    b.type(k.type).depth(k.depth).size(width, kHeight).topFirst().id(std::vector<uint8_t>(idLength, 'i'));
    if (IsColorMapped(k.type)) b.colorMap(1, 0, 2, 24).mapBytes({1, 2, 3, 4, 5, 6});
    return b.bytes(pixels).build();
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
            const std::vector<uint8_t> pixels = PixelData(k, width);
            for (size_t id = 0; id < kPhases; ++id) {
                const std::string fault = LineFaultThroughADecode(MakeFile(k, width, id, pixels));
                ASSERT_EQ(fault, "") << "type " << int{k.type} << ", depth " << int{k.depth} << ", width "
                                     << width << ", ID of " << id << " bytes";
            }
        }
    }
}

} // namespace
} // namespace tgatest

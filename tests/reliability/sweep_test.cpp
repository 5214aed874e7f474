// SPDX-License-Identifier: MIT
// Sweeps over the corpus: every prefix of each file (within a work budget
// for the large ones) and every single-bit flip of the 18 header bytes,
// decoded with a host that stops, marks and returns. Each run ends with a
// documented result and delivers every row in full.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "corpus_test.h"
#include "scripted_host.h"
#include "test_file.h"
#include "tga_format.h"

namespace tgatest {
namespace {

namespace format = tga::format;
constexpr size_t kBlock = TGA_BLOCK_SIZE;
// Row bytes one file's prefix sweep may deliver in all; past that the
// prefixes are spread out (always keeping the header, the colour map, the
// first rows and every block edge).
constexpr uint64_t kPrefixWorkBudget = uint64_t{32} << 20;
// A header cut short reads its missing bytes as 255, and a flipped width or
// height doubles it: such images ask for up to 12 GB of rows. The host stops
// there, after every row so far has been checked whole.
constexpr uint64_t kDecodeRowByteBudget = uint64_t{2} << 20;

HostScript SweepScript() {
    HostScript s;
    s.stopEvery = 3;
    s.markRow = 2;
    s.returnAfter = 4;
    s.returns = 1;
    return s;
}

bool TrueColorDepthDelivers(const std::vector<uint8_t> &file) {
    auto at = [&](size_t i) -> unsigned { return i < file.size() ? file[i] : 0xFF; };
    const uint8_t type = static_cast<uint8_t>(at(format::kImageTypeAt));
    const unsigned depth = format::StoredDepth(static_cast<uint8_t>(at(format::kPixelDepthAt)));
    const bool trueColor = format::IsTrueColorType(type);
    return !trueColor || depth == 16 || depth == 24 || depth == 32;
}

void ExpectDocumented(const std::vector<uint8_t> &bytes, const ScriptedRun &run, const std::string &what) {
    ASSERT_EQ(run.problem, "") << what;
    if (run.open != TGA_OK) {
        EXPECT_EQ(run.open, TGA_UNSUPPORTED) << what;
        return;
    }
    if (run.overBudget) return;
    if (!TrueColorDepthDelivers(bytes) || run.header.height == 0) {
        EXPECT_EQ(run.rowsSeen, 0u) << what; // nothing, not even a break
        return;
    }
    EXPECT_TRUE(run.ended) << what << ": no final break";
    EXPECT_EQ(run.rowsReached, run.header.height) << what;
}

ScriptedRun Decode(const std::vector<uint8_t> &bytes, bool askAlpha = false) {
    TestFile file(bytes);
    HostScript s = SweepScript();
    s.rowByteBudget = kDecodeRowByteBudget;
    s.askAlpha = askAlpha;
    return RunScripted(file.handle(), s);
}

// Where the pixel data starts: after the header, the ID and the colour map.
size_t PixelStart(const std::vector<uint8_t> &b) {
    const size_t mapBytes = b[1] ? size_t(b[5] | b[6] << 8) * ((b[7] + 1u) / 8u) : 0;
    return format::kHeaderBytes + b[format::kIdLengthAt] + mapBytes;
}

std::vector<size_t> PrefixLengths(const std::vector<uint8_t> &b, uint64_t rowBytesPerDecode) {
    const size_t size = b.size();
    const uint64_t affordable = std::max<uint64_t>(kPrefixWorkBudget / std::max<uint64_t>(rowBytesPerDecode, 1), 64);
    std::set<size_t> lengths;
    if (size + 1 <= affordable) {
        for (size_t n = 0; n <= size; ++n) lengths.insert(n);
    } else {
        const size_t pixels = std::min(PixelStart(b), size);
        const size_t dense = std::min(size, pixels + 256);
        for (size_t n = 0; n <= dense; ++n) lengths.insert(n);
        for (size_t edge = kBlock; edge <= size + 2; edge += kBlock)
            for (size_t n = edge - 2; n <= std::min(edge + 2, size); ++n) lengths.insert(n);
        const uint64_t left = affordable > lengths.size() ? affordable - lengths.size() : 1;
        const size_t stride = std::max<size_t>(1, static_cast<size_t>(size / left));
        for (size_t n = dense; n <= size; n += stride) lengths.insert(n);
        lengths.insert(size);
    }
    return {lengths.begin(), lengths.end()};
}

using CorpusSweep = OnEachCorpusFile<>;

TEST_P(CorpusSweep, EveryPrefixDecodesToTheEnd) {
    const std::vector<uint8_t> &whole = file().bytes;
    const ScriptedRun full = Decode(whole);
    ExpectDocumented(whole, full, "whole file");
    if (file().expect == kExpectRefuse) return; // every prefix of it is cut in the header too
    ASSERT_EQ(full.open, TGA_OK);
    ASSERT_FALSE(full.overBudget) << "the whole file is larger than a decode's budget";
    const uint64_t rowBytes = full.rowBytes * (full.header.height + SweepScript().returnAfter);
    for (size_t n : PrefixLengths(whole, rowBytes)) {
        const std::vector<uint8_t> prefix(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(n));
        ExpectDocumented(prefix, Decode(prefix), "prefix of " + std::to_string(n) + " bytes");
        if (HasFatalFailure() || HasNonfatalFailure()) return;
    }
}

TEST_P(CorpusSweep, EveryHeaderBitFlipDecodesToTheEnd) {
    const std::vector<uint8_t> &whole = file().bytes;
    for (size_t byte = 0; byte < std::min<size_t>(format::kHeaderBytes, whole.size()); ++byte)
        for (int bit = 0; bit < 8; ++bit) {
            std::vector<uint8_t> flipped = whole;
            flipped[byte] ^= static_cast<uint8_t>(1u << bit);
            ExpectDocumented(flipped, Decode(flipped),
                             "byte " + std::to_string(byte) + " bit " + std::to_string(bit));
            if (HasFatalFailure() || HasNonfatalFailure()) return;
        }
}

// With the stored alpha asked for: a documented end, alpha within what each
// depth stores, and apart from it the colours and palette of a host that
// does not ask; for the file and each flip of a header bit.
TEST_P(CorpusSweep, WithAlphaAskedTheColoursAreAsWithout) {
    const std::vector<uint8_t> &whole = file().bytes;
    auto expectSameColours = [&](const std::vector<uint8_t> &bytes, const std::string &what) {
        const ScriptedRun asked = Decode(bytes, true);
        ExpectDocumented(bytes, asked, what + ", alpha asked");
        if (asked.overBudget) return;
        const ScriptedRun plain = Decode(bytes);
        EXPECT_EQ(asked.colourChecksum, plain.colourChecksum) << what;
        EXPECT_EQ(asked.paletteChecksum, plain.paletteChecksum) << what;
        EXPECT_EQ(asked.rowsSeen, plain.rowsSeen) << what;
    };
    expectSameColours(whole, "whole file");
    for (size_t byte = 0; byte < std::min<size_t>(format::kHeaderBytes, whole.size()); ++byte)
        for (int bit = 0; bit < 8; ++bit) {
            std::vector<uint8_t> flipped = whole;
            flipped[byte] ^= static_cast<uint8_t>(1u << bit);
            expectSameColours(flipped, "byte " + std::to_string(byte) + " bit " + std::to_string(bit));
            if (HasFatalFailure() || HasNonfatalFailure()) return;
        }
}

INSTANTIATE_ON_EACH_CORPUS_FILE(CorpusSweep);

} // namespace
} // namespace tgatest

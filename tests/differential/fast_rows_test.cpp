// SPDX-License-Identifier: MIT
// The filter's rows against the byte-by-byte reference: for generated images
// of every type, depth and packet layout, under hosts that read short, stop,
// mark and return, and hand back states of their own, both paths must give
// the same callbacks, the same rows and the same read and saved state at
// every row boundary; with the stored alpha asked for and without. Asked,
// everything but the alpha itself must be as without: colours, callbacks,
// file calls and states.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <random>
#include <sstream>

#include "byte_rows.h"
#include "first_difference.h"
#include "session.h"
#include "image_maker.h"
#include "row_delivery.h"
#include "tga_builder.h"

namespace {

using tgadiff::MadeImage;
using tgatest::Alpha;
using tgatest::Session;

enum class Path { Fast, Bytes };

// What a host does besides reading: all from one seed.
struct HostPlan {
    uint32_t maxRead = UINT32_MAX; // short block reads
    uint32_t stopEvery = 0;        // answer the kind-8 break of every n-th row with 1
    int markCall = -1, returnCall = -1;
    int foreignCall = -1;          // hand back a TgaSave never made here
    std::vector<uint8_t> foreign;
    std::string what;
};

HostPlan MakePlan(uint32_t seed) {
    std::mt19937 g(seed * 7919u + 1);
    auto below = [&](uint32_t n) { return std::uniform_int_distribution<uint32_t>(0, n - 1)(g); };
    HostPlan p;
    const uint32_t reads[] = {UINT32_MAX, UINT32_MAX, UINT32_MAX, 4095, 1000, 7, 1};
    p.maxRead = reads[below(7)];
    const uint32_t stops[] = {0, 0, 1, 2, 3, 7};
    p.stopEvery = stops[below(6)];
    if (below(3) == 0) {
        p.markCall = static_cast<int>(below(4));
        p.returnCall = p.markCall + 1 + static_cast<int>(below(4));
    }
    if (below(6) == 0) {
        p.foreignCall = static_cast<int>(below(5));
        p.foreign.resize(TGA_SAVE_SIZE);
        for (auto &b : p.foreign) b = static_cast<uint8_t>(g());
        TgaSave s;
        memcpy(&s, p.foreign.data(), sizeof s);
        // Near the data, row anywhere, run-length fields in and out of range.
        s.savedPos = below(20000);
        s.row = static_cast<uint16_t>(below(8));
        s.rleCount = static_cast<uint16_t>(below(3) == 0 ? g() : below(130));
        s.rleUnitSize = static_cast<uint16_t>(below(3) == 0 ? g() : below(520));
        s.rleIndex = static_cast<uint16_t>(below(3) == 0 ? g() : below(16));
        memcpy(p.foreign.data(), &s, sizeof s);
    }
    std::ostringstream w;
    w << "host: reads of at most " << p.maxRead << ", stop every " << p.stopEvery << ", mark at call "
      << p.markCall << " and return at " << p.returnCall << ", foreign state at call " << p.foreignCall;
    p.what = w.str();
    return p;
}

// The read and saved state a host could observe at a row boundary.
struct State {
    std::vector<uint8_t> save; // TgaSave
    int16_t bufLeft, bufCount;
    uint32_t bufEnd;
    ptrdiff_t bufAt;

    bool operator==(const State &o) const {
        return save == o.save && bufLeft == o.bufLeft && bufCount == o.bufCount && bufEnd == o.bufEnd &&
               bufAt == o.bufAt;
    }
};

// As a host marks the place: VwStreamTell, then the region copied out.
State Snap(CharStream *stream, TgaProc *p) {
    VwStreamTell(stream, p);
    State s;
    const auto *bytes = reinterpret_cast<const uint8_t *>(p);
    s.save.assign(bytes, bytes + TGA_SAVE_SIZE);
    s.bufLeft = p->bufLeft;
    s.bufCount = p->bufCount;
    s.bufEnd = p->bufEnd;
    s.bufAt = p->bufPtr - p->buf;
    return s;
}

std::string Describe(const State &s) {
    TgaSave v;
    memcpy(&v, s.save.data(), sizeof v);
    std::ostringstream o;
    o << "savedPos " << v.savedPos << " row " << v.row << " rleCount " << v.rleCount << " rleUnitSize "
      << v.rleUnitSize << " rleIndex " << v.rleIndex << " bufLeft " << s.bufLeft << " bufCount " << s.bufCount
      << " bufEnd " << s.bufEnd << " bufPtr at " << s.bufAt;
    return o.str();
}

// The first byte of the saved record where two states part: a unit byte
// differs where every field above agrees.
std::string SaveDifference(const State &have, const State &want) {
    size_t i = 0;
    while (i < have.save.size() && i < want.save.size() && have.save[i] == want.save[i]) ++i;
    if (i == want.save.size()) return "";
    std::ostringstream o;
    o << "; saved byte " << i;
    const size_t unitAt = offsetof(TgaSave, rleUnit);
    if (i >= unitAt && i < unitAt + sizeof(TgaSave{}.rleUnit)) o << " (rleUnit[" << i - unitAt << "])";
    o << ": have " << int{have.save[i]} << ", want " << int{want.save[i]};
    return o.str();
}

struct Trace {
    bool trueColor = false;
    int open = 0, section = 0;
    std::vector<int> seeks;
    std::vector<State> states; // at each kind-8 break and after each call
    std::vector<std::vector<uint8_t>> rows;
    std::vector<std::array<int, 3>> palette;
    std::vector<std::array<int, 4>> alphaPalette;
    std::vector<std::string> events;
    std::vector<std::string> fileCalls; // every call on the host's file, in order
};

std::string Describe(const tgatest::FileOp &op) {
    static const char *const kKinds[] = {"read", "seek", "tell", "close", "open"};
    return std::string(kKinds[op.kind]) + " " + std::to_string(op.a) + " " + std::to_string(op.b) + " " + op.name;
}

Trace Run(const MadeImage &image, const HostPlan &plan, Path path, Alpha alpha) {
    Session s(image.bytes);
    // The record comes uncleared: start both paths from the same old unit.
    memset(s.proc->rleUnit, 0xA5, sizeof s.proc->rleUnit);
    if (alpha == Alpha::Asked) s.AskAlpha();
    Trace t;
    t.open = s.Open();
    t.trueColor = tga::format::IsTrueColorType(s.proc->imageType);
    if (t.open != TGA_OK) return t;
    t.section = s.Section();
    // Short reads from here on: the header itself stays whole, or a cut-down
    // header of 255s would ask for rows of megabytes.
    s.file.maxRead = plan.maxRead;
    s.rec.onRowBreak = [&](size_t rows) {
        t.states.push_back(Snap(s.stream, s.proc));
        return plan.stopEvery && rows % plan.stopEvery == 0 ? 1 : 0;
    };
    std::vector<uint8_t> mark;
    const int lastPlanned = std::max({plan.markCall, plan.returnCall, plan.foreignCall});
    const int cap = 4 * s.proc->header.height + 16;
    for (int call = 0; call < cap; ++call) {
        if (call == plan.markCall) mark = s.Mark();
        if (call == plan.returnCall) t.seeks.push_back(s.Return(mark));
        if (call == plan.foreignCall) t.seeks.push_back(s.Return(plan.foreign));
        const size_t before = s.rec.events.size();
        if (path == Path::Fast) s.Read();
        else tga::StreamReadWith<tga::ByteRows>(s.stream, s.proc);
        t.states.push_back(Snap(s.stream, s.proc));
        if (call > lastPlanned && s.rec.events.size() == before) break;
    }
    t.rows = s.rec.rows;
    t.palette = s.rec.palette;
    t.alphaPalette = s.rec.alphaPalette;
    t.events = s.rec.events;
    for (const tgatest::FileOp &op : s.file.ops) t.fileCalls.push_back(Describe(op));
    return t;
}

// "have X, want Y" at the first difference; empty when the traces agree.
std::string TraceDifference(const Trace &fast, const Trace &ref) {
    std::ostringstream o;
    if (fast.open != ref.open || fast.section != ref.section)
        o << "open/section: have " << fast.open << "/" << fast.section << ", want " << ref.open << "/" << ref.section;
    else if (fast.seeks != ref.seeks)
        o << "seek results differ";
    else if (fast.palette != ref.palette || fast.alphaPalette != ref.alphaPalette)
        o << "palettes differ";
    else if (fast.fileCalls != ref.fileCalls) {
        size_t i = 0;
        while (i < fast.fileCalls.size() && i < ref.fileCalls.size() && fast.fileCalls[i] == ref.fileCalls[i]) ++i;
        o << "file call " << i << ": have " << (i < fast.fileCalls.size() ? fast.fileCalls[i] : "none")
          << ", want " << (i < ref.fileCalls.size() ? ref.fileCalls[i] : "none");
    }
    else if (fast.events != ref.events) {
        size_t i = 0;
        while (i < fast.events.size() && i < ref.events.size() && fast.events[i] == ref.events[i]) ++i;
        o << "callback " << i << ": have " << (i < fast.events.size() ? fast.events[i] : "none") << ", want "
          << (i < ref.events.size() ? ref.events[i] : "none");
    } else {
        const std::string rows = tgatest::FirstDifference(fast.rows, ref.rows);
        if (!rows.empty()) o << rows << " (of " << ref.rows.size() << " rows delivered)";
        for (size_t i = 0; i < ref.states.size() && o.tellp() == 0; ++i)
            if (!(fast.states[i] == ref.states[i]))
                o << "state " << i << ": have " << Describe(fast.states[i]) << ", want " << Describe(ref.states[i])
                  << SaveDifference(fast.states[i], ref.states[i]);
        if (o.tellp() == 0 && fast.states.size() != ref.states.size()) o << "number of states differs";
    }
    return o.str();
}

// A trace with alpha asked, as a host that had not asked would have seen it:
// the fourth byte of each true-colour pixel left out, the entries plain.
Trace WithoutAlpha(Trace t) {
    if (t.trueColor) {
        for (std::vector<uint8_t> &row : t.rows) {
            std::vector<uint8_t> colour;
            for (size_t i = 0; i + 4 <= row.size(); i += 4)
                colour.insert(colour.end(), row.begin() + i, row.begin() + i + 3);
            row = colour;
        }
    }
    for (std::string &e : t.events)
        if (e == "alpha-entry") e = "entry";
    for (const std::array<int, 4> &e : t.alphaPalette) t.palette.push_back({e[0], e[1], e[2]});
    t.alphaPalette.clear();
    return t;
}

void ExpectSame(const MadeImage &image, const HostPlan &plan) {
    const Trace fast = Run(image, plan, Path::Fast, Alpha::Off);
    const Trace ref = Run(image, plan, Path::Bytes, Alpha::Off);
    const std::string diff = TraceDifference(fast, ref);
    EXPECT_TRUE(diff.empty()) << image.what << "\n" << plan.what << "\n" << diff;
    const Trace fastAlpha = Run(image, plan, Path::Fast, Alpha::Asked);
    const Trace refAlpha = Run(image, plan, Path::Bytes, Alpha::Asked);
    const std::string alphaDiff = TraceDifference(fastAlpha, refAlpha);
    EXPECT_TRUE(alphaDiff.empty()) << "alpha asked: " << image.what << "\n" << plan.what << "\n" << alphaDiff;
    const std::string colourDiff = TraceDifference(WithoutAlpha(refAlpha), ref);
    EXPECT_TRUE(colourDiff.empty()) << "alpha asked, against not asked: " << image.what << "\n" << plan.what << "\n"
                                    << colourDiff;
}

constexpr uint32_t kGeneratedImages = 3000;

TEST(FastRows, GeneratedImagesAndHostsMatchTheBytePath) {
    for (uint32_t seed = 0; seed < kGeneratedImages; ++seed) {
        ExpectSame(tgadiff::MakeImage(seed), MakePlan(seed));
        if (HasFailure()) return; // one clear report beats thousands
    }
}

// Pixel data that starts at every offset within a pixel and ends at every
// offset around the first block edge, for each depth and both encodings.
TEST(FastRows, EveryAlignmentAtTheBlockEdge) {
    for (uint8_t type : {2, 10, 3, 11}) {
        const bool trueColor = type == 2 || type == 10;
        for (uint8_t depth : trueColor ? std::vector<uint8_t>{16, 24, 32} : std::vector<uint8_t>{8, 16}) {
            for (uint8_t id = 0; id < 4; ++id) {
                for (uint32_t end = 4090; end <= 4102; ++end) {
                    tgatest::TgaBuilder b;
                    b.type(type).depth(depth).size(50, 40).id(std::vector<uint8_t>(id, 7));
                    const uint32_t bpp = depth / 8u;
                    if (type >= 9) {
                        for (unsigned k = 0; k < 60; ++k) {
                            std::vector<uint8_t> px(bpp * (k % 5 + 1));
                            for (size_t i = 0; i < px.size(); ++i) px[i] = static_cast<uint8_t>(k * 31 + i);
                            if (k % 2) b.rleRun(k % 5 + 1, std::vector<uint8_t>(px.begin(), px.begin() + bpp));
                            else b.rleRaw(k % 5 + 1, px);
                        }
                        b.repeat(2000, {0x81, 1, 2, 3, 4});
                    } else {
                        for (uint32_t i = 0; i < 50u * 40u * bpp; ++i) b.bytes({static_cast<uint8_t>(i * 13)});
                    }
                    MadeImage m{b.build(), ""};
                    m.bytes.resize(std::min<size_t>(m.bytes.size(), end));
                    m.what = "type " + std::to_string(type) + " depth " + std::to_string(depth) + " id " +
                             std::to_string(id) + " cut at " + std::to_string(end);
                    ExpectSame(m, HostPlan{});
                    HostPlan stopping;
                    stopping.stopEvery = 1;
                    ExpectSame(m, stopping);
                    if (HasFailure()) return;
                }
            }
        }
    }
}

// Rows that cover whole blocks, which the host reads straight into the row:
// rows of exactly one block that start on a block edge, longer rows on and
// off the edges, 24-bit rows over blocks counted from a passed-over colour
// map; whole, cut in a row or on a block edge, with short host reads, and with a
// mark at a row's start returned to once the row is read.
TEST(FastRows, BlocksReadStraightIntoTheRow) {
    struct Case {
        const char *what;
        uint8_t type;
        uint16_t width;
        uint8_t id;
        uint16_t mapEntries; // 16-bit entries for gray, 24-bit for true colour
    } cases[] = {
        {"gray rows of one block from a block edge", 3, 4096, 254, 1912},
        {"gray rows of two blocks from a block edge", 3, 8192, 254, 1912},
        {"gray rows of three blocks off the edges", 3, 12288, 5, 0},
        {"24-bit rows of three blocks after a passed-over map", 2, 4096, 0, 10},
        {"24-bit rows of three blocks off the edges", 2, 4096, 3, 0},
    };
    for (const Case &c : cases) {
        const bool trueColor = c.type == 2;
        const uint32_t entryBytes = trueColor ? 3 : 2, rowBytes = c.width * (trueColor ? 3u : 1u);
        constexpr uint16_t kRows = 3;
        tgatest::TgaBuilder b;
        b.type(c.type).depth(trueColor ? 24 : 8).size(c.width, kRows).id(std::vector<uint8_t>(c.id, 9));
        if (c.mapEntries) b.colorMap(1, 0, c.mapEntries, static_cast<uint8_t>(entryBytes * 8));
        b.mapBytes(std::vector<uint8_t>(size_t{c.mapEntries} * entryBytes, 0x42));
        for (uint32_t i = 0; i < rowBytes * kRows; ++i) b.bytes({static_cast<uint8_t>(i * 7 + i / 4096)});
        const MadeImage whole{b.build(), c.what};
        MadeImage cut = whole;
        cut.bytes.resize(whole.bytes.size() - rowBytes - rowBytes / 2);
        cut.what += ", cut in the second row";
        MadeImage atEdge = whole; // a read of no bytes where a block is due
        atEdge.bytes.resize(2 * TGA_BLOCK_SIZE);
        atEdge.what += ", cut at the second block edge";
        for (const MadeImage &m : {whole, cut, atEdge}) {
            for (uint32_t maxRead : {UINT32_MAX, 4095u, 1000u}) {
                HostPlan plain;
                plain.maxRead = maxRead;
                ExpectSame(m, plain);
                for (int markCall = 0; markCall < 3; ++markCall) {
                    HostPlan marking = plain;
                    marking.stopEvery = 1; // a row a call
                    marking.markCall = markCall;
                    marking.returnCall = markCall + 1;
                    ExpectSame(m, marking);
                }
                if (HasFailure()) return;
            }
        }
    }
}

// A file that ends long before its rows do: hundreds of thousands of
// fetches past the end, on both sides of the counter's floor.
TEST(FastRows, FarPastTheEnd) {
    for (uint8_t type : {2, 10, 1, 9}) {
        for (uint8_t depth : {16, 24, 32}) {
            tgatest::TgaBuilder b;
            b.type(type).depth(type == 1 || type == 9 ? 8 : depth).size(3000, 30).bytes({1, 2, 3, 4, 5});
            MadeImage m{b.build(), "type " + std::to_string(type) + " depth " + std::to_string(depth)};
            ExpectSame(m, HostPlan{});
            if (HasFailure()) return;
        }
    }
}

// Every 16-bit value, raw and in 128-pixel raw packets: the image and where
// each value's pixel lands.
constexpr uint16_t kSide = 256;
std::vector<uint8_t> Every16BitValue(uint8_t type) {
    tgatest::TgaBuilder b;
    b.type(type).depth(16).size(kSide, kSide + 1).topFirst();
    std::vector<uint8_t> all;
    for (uint32_t v = 0; v < 65536; ++v) all.insert(all.end(), {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8)});
    all.insert(all.begin(), all.begin(), all.begin() + 2 * kSide); // a first row of its own
    if (type == 2) {
        b.bytes(all);
    } else {
        for (size_t at = 0; at < all.size(); at += 256) b.rleRaw(128, std::vector<uint8_t>(all.begin() + at, all.begin() + at + 256));
    }
    return b.build();
}
int Widen5(uint32_t c) { return static_cast<int>((c & 31) * 255 / 31); }

// Against the rule itself: c * 255 / 31 for each 5-bit channel, blue, green,
// red. Rows after the first take the processor's vector path where it has one.
TEST(FastRows, Every16BitValueWidensByTheRule) {
    for (uint8_t type : {2, 10}) {
        const tgatest::Decoded d = tgatest::Decode(Every16BitValue(type));
        ASSERT_EQ(d.rows.size(), kSide + 1u);
        for (uint32_t v = 0; v < 65536; ++v) {
            const uint8_t *px = d.rows[1 + v / kSide].data() + 3 * (v % kSide);
            const int want[3] = {Widen5(v), Widen5(v >> 5), Widen5(v >> 10)};
            ASSERT_TRUE(px[0] == want[0] && px[1] == want[1] && px[2] == want[2])
                << "type " << int{type} << " value " << v << ": have " << int{px[0]} << " " << int{px[1]} << " "
                << int{px[2]} << ", want " << want[0] << " " << want[1] << " " << want[2];
        }
    }
}

// With alpha asked: the same channels, and the top bit as 0 or 255.
TEST(FastRows, Every16BitValueWidensByTheRuleWithItsTopBitAsAlpha) {
    for (uint8_t type : {2, 10}) {
        const tgatest::Decoded d = tgatest::Decode(Every16BitValue(type), Alpha::Asked);
        ASSERT_EQ(d.rows.size(), kSide + 1u);
        for (uint32_t v = 0; v < 65536; ++v) {
            const uint8_t *px = d.rows[1 + v / kSide].data() + 4 * (v % kSide);
            const int want[4] = {Widen5(v), Widen5(v >> 5), Widen5(v >> 10), v & 0x8000 ? 255 : 0};
            ASSERT_TRUE(px[0] == want[0] && px[1] == want[1] && px[2] == want[2] && px[3] == want[3])
                << "type " << int{type} << " value " << v << ": have " << int{px[0]} << " " << int{px[1]} << " "
                << int{px[2]} << " " << int{px[3]} << ", want " << want[0] << " " << want[1] << " " << want[2]
                << " " << want[3];
        }
    }
}

} // namespace

// SPDX-License-Identifier: MIT
// One case of one image, for counting under callgrind, and the shared
// helpers of the modes.
#include <cstdio>
#include <cstring>
#include <string>

#include "cases.h"
#include "modes.h"
#include "tga_format.h"

// The only code callgrind counts (--toggle-collect names it).
extern "C" __attribute__((noinline)) void tgaspeed_measured(void (*run)(void *), void *ctx) {
    // C linkage keeps the symbol name exactly as the option spells it, and noinline keeps a real
    // entry and exit for callgrind to toggle on.
    run(ctx);
}

namespace tgaspeed {

namespace {
namespace format = tga::format;

// Does no bounds check, so callers first make sure that the file holds a whole header. The bytes 0
// and 4 give 0 + 4 * 256 = 1024.
uint32_t Le16(const std::vector<uint8_t> &f, uint32_t at) { return uint32_t{f[at]} | uint32_t{f[at + 1]} << 8; }
} // namespace

// These strings are both column headings and command-line arguments: InstructionsMode passes them
// to its child, and MeasureOnce compares against them. They must therefore stay distinct.
const char *CaseName(Case c) {
    switch (c) {
    case Case::FilterRows: return "filter_rows";
    case Case::FilterImage: return "filter";
    case Case::Stb: return "stb_image";
    case Case::Copy: return "memcpy";
    case Case::Floor: return "floor";
    case Case::FilterRgba: return "filter_rgba";
    }
    return "?";
}

// Works from the header alone and decodes nothing. Anything but grayscale counts as three
// channels, also a 32-bit file: 512 x 512 gives 786432 bytes, or 262144 when gray. A file shorter
// than a header gives 0.
size_t HostImageBytes(const TestImage &image) {
    const std::vector<uint8_t> &f = image.file;
    if (f.size() < format::kHeaderBytes) return 0;
    const size_t channels = format::IsGrayscaleType(f[format::kImageTypeAt]) ? 1 : 3;
    // Widening the first factor makes the whole product size_t; in 32 bits, the largest sides
    // times three channels would wrap.
    return size_t{Le16(f, format::kWidthAt)} * Le16(f, format::kHeightAt) * channels;
}

uint64_t ImagePixels(const TestImage &image) {
    const std::vector<uint8_t> &f = image.file;
    return f.size() < format::kHeaderBytes ? 0 : uint64_t{Le16(f, format::kWidthAt)} * Le16(f, format::kHeightAt);
}

// Both conditions are needed: a 32-bit file whose descriptor declares no alpha bits counts as
// having none.
bool ImageHasAlpha(const TestImage &image) {
    const std::vector<uint8_t> &f = image.file;
    return f.size() >= format::kHeaderBytes && f[format::kPixelDepthAt] == format::kDepth32 &&
           (f[format::kDescriptorAt] & format::kDescriptorAlphaBits) != 0;
}

uint32_t ImageRows(const TestImage &image) {
    return image.file.size() < format::kHeaderBytes ? 0 : Le16(image.file, format::kHeightAt);
}

int MeasureOnce(int argc, char **argv) {
    if (argc != 5) {
        fprintf(stderr, "usage: tga_speed %s IMAGE CASE SIDE\n", kMeasureOnceFlag);
        return 2;
    }
    TestImage image;
    const uint32_t side = static_cast<uint32_t>(strtoul(argv[4], nullptr, 10));
    if (!MakeTestImage(argv[2], side, &image)) {
        fprintf(stderr, "tga_speed: no image named %s\n", argv[2]);
        return 2;
    }
    const std::string which = argv[3];
    std::string error;
    auto filter = LoadFilter(&error);
    if (!filter) {
        fprintf(stderr, "tga_speed: %s\n", error.c_str());
        return 1;
    }
    // The cases are all built here, whichever one was asked for, so their construction stays
    // outside the counted call.
    FilterCase whole(*filter), rgba(*filter, tgahost::AlphaChoice::Keep);
    CopyCase copy(HostImageBytes(image));
    FloorCase floor(HostImageBytes(image), ImageRows(image));
    // A lambda without captures converts to a plain function pointer, so whatever a case needs
    // travels through this struct behind the void pointer. The copy and floor cases report no
    // result and leave ok true.
    struct Ctx {
        const tgahost::Filter *filter;
        TestImage *image;
        FilterCase *whole, *rgba;
        CopyCase *copy;
        FloorCase *floor;
        bool ok = true;
    } ctx{filter.get(), &image, &whole, &rgba, &copy, &floor};
    void (*run)(void *) = nullptr;
    if (which == CaseName(Case::FilterRows))
        run = [](void *p) { auto *c = static_cast<Ctx *>(p); c->ok = DecodeRows(*c->filter, c->image->file); };
    else if (which == CaseName(Case::FilterImage))
        run = [](void *p) { auto *c = static_cast<Ctx *>(p); c->ok = c->whole->Run(c->image->file, nullptr); };
    else if (which == CaseName(Case::FilterRgba))
        run = [](void *p) { auto *c = static_cast<Ctx *>(p); c->ok = c->rgba->Run(c->image->file, nullptr); };
    else if (which == CaseName(Case::Stb))
        run = [](void *p) { auto *c = static_cast<Ctx *>(p); c->ok = StbDecode(c->image->file) != 0; };
    else if (which == CaseName(Case::Copy))
        run = [](void *p) { static_cast<Ctx *>(p)->copy->Run(); };
    else if (which == CaseName(Case::Floor))
        run = [](void *p) { auto *c = static_cast<Ctx *>(p); c->floor->Run(c->image->file); };
    if (!run) {
        fprintf(stderr, "tga_speed: no case named %s\n", which.c_str());
        return 2;
    }
    // Must come before the warming run, so that the memory that run frees is still in the heap for
    // the counted one.
    KeepHeapWarm();
    run(&ctx); // warm: buffers allocated, pages touched
    tgaspeed_measured(run, &ctx);
    // Both runs write to ok, so this judges the counted one.
    if (!ctx.ok) {
        fprintf(stderr, "tga_speed: %s failed on %s\n", which.c_str(), image.name.c_str());
        return 1;
    }
    // InstructionsMode finds this line in the log by its being digits only. The RGBA case asks the
    // decoded image for its size, because HostImageBytes never counts a fourth channel.
    printf("%zu\n", which == CaseName(Case::FilterRgba) ? rgba.image().bytes() : HostImageBytes(image));
    return 0;
}

} // namespace tgaspeed

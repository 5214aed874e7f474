// SPDX-License-Identifier: MIT
// png_levels: the size/speed table behind tgapng's PNG defaults. One TGA
// decoded once, then compressed on one thread at every level and row filter
// in turn beside libpng's own defaults, rounds interleaved; the medians of
// time and the sizes, each also as a ratio to libpng's.
//
//   png_levels IN.tga [ROUNDS]
#include <png.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "tgahost.h"
#include "tgapng/png_writer.h"

namespace {

using Clock = std::chrono::steady_clock;

// One line of the table: which writer to run and what its rounds measured. seconds gains a value
// per round, while bytes is overwritten each time and ends up as the size from the last round.
// settings is not read when libpng is set.
struct Entry {
    std::string name;
    bool libpng = false;
    tgapng::PngSettings settings;
    std::vector<double> seconds;
    long bytes = 0;
};

// Seconds to write the picture into a scratch file; its size in *bytes.
double WriteOnce(const Entry &e, const tgahost::Image &img, long *bytes) {
    // The C library deletes this file when it is closed, so a round leaves nothing on disk. It is
    // opened before the clock starts, so creating it is not part of the time.
    FILE *f = tmpfile();
    if (!f) return -1;
    const auto t0 = Clock::now();
    bool ok = true;
    if (e.libpng) {
        png_image out{};
        out.version = PNG_IMAGE_VERSION;
        out.width = img.width();
        out.height = img.height();
        // A channel count other than kRgbChannels is written as gray. In the call below, the row
        // stride of 0 tells libpng that rows are packed without padding.
        out.format = img.channels() == tgahost::kRgbChannels ? PNG_FORMAT_RGB : PNG_FORMAT_GRAY;
        ok = png_image_write_to_stdio(&out, f, 0, img.pixels(), 0, nullptr) != 0;
    } else {
        tgapng::PngWriter sink(f, e.settings);
        ok = sink.Begin(img.width(), img.height(), img.channels()).ok();
        // ok is tested before each row, so the first failure ends the loop, and End() runs only
        // after Begin() and all rows succeeded.
        for (uint32_t y = 0; ok && y < img.height(); ++y) ok = sink.Row(img.row(y)).ok();
        ok = ok && sink.End().ok();
    }
    // The flush belongs to the timed span: bytes still in stdio's buffer would otherwise cost the
    // writer nothing, and a write error could go unseen.
    ok = ok && fflush(f) == 0;
    const double s = std::chrono::duration<double>(Clock::now() - t0).count();
    *bytes = ftell(f);
    fclose(f);
    return ok ? s : -1;
}

// Sorts its own copy, so the caller's list keeps its round order. An even count gives the upper of
// the two middle values: of four, the one at index 2. An empty list gives 0.
double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

} // namespace

int main(int argc, char **argv) {
    if (argc < 2 || argc > 3) {
        fprintf(stderr, "usage: png_levels IN.tga [ROUNDS]\n");
        return 2;
    }
    const int rounds = argc == 3 ? atoi(argv[2]) : 3;
    std::unique_ptr<tgahost::Filter> filter;
    tgahost::Status st = tgahost::Filter::Load(PNG_LEVELS_FILTER_PATH, &filter);
    tgahost::FdFile in(argv[1]);
    tgahost::Image img;
    // The decoder dereferences filter, so it is reached only when the load succeeded; otherwise
    // the load's own status goes on to the message below.
    if (st.ok()) st = in.ok() ? tgahost::Decoder(*filter).Decode(in, img) : tgahost::Fail(tgahost::Error::CannotOpen, in.openError());
    if (!st.ok()) {
        fprintf(stderr, "png_levels: %s: %s\n", argv[1], st.Message().c_str());
        return 1;
    }

    std::vector<Entry> entries;
    // Has to stay first: the reference time and size are read from entries[0].
    entries.push_back({"libpng defaults", true, {}, {}, 0});
    for (int level : {1, 2, 3, 4, 6, 9})
        for (tgapng::PngFilter f : {tgapng::PngFilter::None, tgapng::PngFilter::Up,
                                    tgapng::PngFilter::Paeth, tgapng::PngFilter::Adaptive}) {
            Entry e;
            e.name = "level " + std::to_string(level) + " " + tgapng::PngFilterName(f);
            e.settings.level = level;
            e.settings.filter = f;
            e.settings.threads = 1;
            entries.push_back(e);
        }
    for (int level : {4, 6}) {
        Entry e;
        e.name = "level " + std::to_string(level) + " adaptive Z_FILTERED";
        e.settings.level = level;
        e.settings.filteredStrategy = true;
        e.settings.threads = 1;
        entries.push_back(e);
    }
    // Rounds are the outer loop so that a slow change in the machine's speed is spread over the
    // entries instead of falling on one of them.
    for (int r = 0; r < rounds; ++r)
        for (Entry &e : entries) {
            const double s = WriteOnce(e, img, &e.bytes);
            if (s < 0) {
                fprintf(stderr, "png_levels: %s failed\n", e.name.c_str());
                return 1;
            }
            e.seconds.push_back(s);
        }

    // Counts raw pixel bytes in units of a million, so MB/s is the rate at which pixels are
    // consumed, not the rate of compressed output.
    const double mb = static_cast<double>(img.bytes()) / 1e6;
    const double refTime = Median(entries[0].seconds), refBytes = static_cast<double>(entries[0].bytes);
    printf("%u x %u, %u channels, one thread, medians of %d rounds\n", img.width(), img.height(),
           img.channels(), rounds);
    printf("%-30s %10s %8s %12s %9s %11s\n", "writer", "seconds", "MB/s", "bytes", "size/raw",
           "vs libpng: time, size");
    for (const Entry &e : entries) {
        const double t = Median(e.seconds);
        printf("%-30s %10.3f %8.1f %12ld %9.3f %10.2f %5.3f\n", e.name.c_str(), t, mb / t, e.bytes,
               static_cast<double>(e.bytes) / static_cast<double>(img.bytes()), t / refTime,
               static_cast<double>(e.bytes) / refBytes);
    }
    return 0;
}

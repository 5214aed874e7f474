// SPDX-License-Identifier: MIT
// Timed runs: per image the filter, stb_image and memcpy, interleaved at
// random by Google Benchmark; the medians give the table and the ratios.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "cases.h"
#include "modes.h"

namespace tgaspeed {

namespace {

// Decimal millions, not 2^20; the same divisor serves MB/s and, in PrintAlpha, Mpixel/s.
constexpr double kMega = 1e6;
// The bars: copy-like images against the floor (the host's copies alone),
// the rest against stb_image; every image against stb_image too, unless
// the floor itself is below that bar.
constexpr double kCopyBar = 0.9, kPerPixelBar = 6.0, kEveryBar = 1.5;
// The other build's benchmarks have no Case of their own, so these names stand where CaseName
// would. Registration in TimedMode and the lookups in the printers share them; if the two
// differed, Median would find nothing and the rows would drop out.
constexpr const char *kAgainstCase = "other_filter", *kAgainstRgbaCase = "other_filter_rgba";

// One image and the size its output is counted at. The registered benchmarks hold raw pointers to
// it, so it is kept behind a unique_ptr and its address stays put while the vector of subjects
// grows.
struct Subject {
    TestImage image;
    size_t outBytes = 0;
};

// Rates of every repetition by benchmark name; the console shows only the
// aggregates when there are several repetitions.
class TableReporter : public benchmark::ConsoleReporter {
public:
    std::map<std::string, std::vector<double>> rates; // bytes per second
    // Output bytes of one iteration, by the same key as rates. TimedMode must fill this before the
    // benchmarks run, since ReportRuns multiplies by it: a name without an entry would get a rate
    // of 0.
    std::map<std::string, size_t> bytes;

    // Called by the library as results come in. Single repetitions are turned into rates for the
    // tables, then the batch is thinned out before the console sees it.
    void ReportRuns(const std::vector<Run> &runs) override {
        std::vector<Run> shown;
        for (const Run &r : runs) {
            if (r.run_type == Run::RT_Iteration && !r.error_occurred && r.real_accumulated_time > 0) {
                // The bare registered name, equal to Key. The full run name also carries suffixes
                // such as the real-time mark, and would match no entry in bytes.
                const std::string name = r.run_name.function_name;
                // The accumulated time covers all iterations of the repetition, in seconds, so the
                // bytes are multiplied by the iterations: 48,000,000 bytes x 10 iterations in 0.16
                // s give 3e9 bytes a second.
                rates[name].push_back(static_cast<double>(bytes[name]) *
                                      static_cast<double>(r.iterations) / r.real_accumulated_time);
            }
            // With one repetition there are no aggregates to show, so the run itself goes to the
            // console.
            if (r.run_type == Run::RT_Aggregate || r.repetitions <= 1) shown.push_back(r);
        }
        if (!shown.empty()) ConsoleReporter::ReportRuns(shown);
    }

    // Gives 0 when the benchmark did not run or no repetition of it succeeded; the printers take 0
    // as "leave this row out". It sorts a copy, as rates stay in order of arrival. Nine rates give
    // v[4], four give the mean of v[1] and v[2].
    double Median(const std::string &name) const {
        auto it = rates.find(name);
        if (it == rates.end() || it->second.empty()) return 0;
        std::vector<double> v = it->second;
        std::sort(v.begin(), v.end());
        const size_t n = v.size();
        return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
    }
};

// Image name, slash, case name. Registration, the bytes map and the lookups of the medians must
// agree on this text to the letter.
std::string Key(const Subject &s, Case c) { return s.image.name + "/" + CaseName(c); }

// Each image decoded by this build and by the other one (--against), side by side.
void PrintAgainst(const std::vector<std::unique_ptr<Subject>> &subjects, const TableReporter &rep, bool whole) {
    printf("\nthis %s against the other build (--against), MB/s medians\n",
           whole ? "build (tgahost and filter)" : "filter (both through this tgahost)");
    printf("%-18s %9s %9s %10s\n", "image", "this", "other", "this/other");
    for (const auto &s : subjects) {
        // Both rates count output bytes, so a ratio above 1 means that this build is the faster
        // one.
        const double f = rep.Median(s->image.name + "/" + CaseName(Case::FilterImage));
        const double o = rep.Median(s->image.name + "/" + kAgainstCase);
        if (f <= 0 || o <= 0) continue;
        printf("%-18s %9.0f %9.0f %10.3f\n", s->image.name.c_str(), f / kMega, o / kMega, f / o);
    }
}

// One row per image for which all four cases ran, then the worst ratio of each group against its
// bar. An image enters the last group when floor/stb reaches 1.5: with the floor at 4000 MB/s and
// stb_image at 3000 the ratio is 1.33, and the image is left out of it.
void PrintTable(const std::vector<std::unique_ptr<Subject>> &subjects, const TableReporter &rep) {
    printf("\nMB/s of output bytes (the image as the host holds it), medians; floor: the host's\n"
           "own copies alone (file into 4096-byte blocks, each row out), no decoding\n");
    printf("%-18s %9s %9s %9s %9s %10s %12s %12s\n", "image", "filter", "stb_image", "memcpy",
           "floor", "filter/stb", "filter/floor", "floor/memcpy");
    // The starting values lie above any real ratio, so the first image that counts replaces them.
    // Whether one did is told by the name beside each minimum, empty until then.
    double minCopy = 1e30, minPerPixel = 1e30, minEvery = 1e30; // none yet
    std::string atCopy, atPerPixel, atEvery;
    for (const auto &s : subjects) {
        const double f = rep.Median(Key(*s, Case::FilterImage));
        const double stb = rep.Median(Key(*s, Case::Stb));
        const double copy = rep.Median(Key(*s, Case::Copy));
        const double floor = rep.Median(Key(*s, Case::Floor));
        if (f <= 0 || stb <= 0 || copy <= 0 || floor <= 0) continue; // not run (--benchmark_filter)
        // The four rates of an image are counted with the same outBytes, so these quotients are
        // also ratios of time.
        const double vsStb = f / stb, vsFloor = f / floor;
        printf("%-18s %9.0f %9.0f %9.0f %9.0f %10.2f %12.2f %12.2f\n", s->image.name.c_str(),
               f / kMega, stb / kMega, copy / kMega, floor / kMega, vsStb, vsFloor, floor / copy);
        if (s->image.work == Work::Copy && vsFloor < minCopy) minCopy = vsFloor, atCopy = s->image.name;
        if (s->image.work == Work::PerPixel && vsStb < minPerPixel)
            minPerPixel = vsStb, atPerPixel = s->image.name;
        // Where even the floor is below the bar, the floor bar alone holds.
        if (floor / stb >= kEveryBar && vsStb < minEvery) minEvery = vsStb, atEvery = s->image.name;
    }
    // The bar is compared with the unrounded value: 0.899 against 0.9 prints as "min 0.90" and
    // still says NOT met.
    auto part = [](const char *what, double v, const std::string &at, double bar) {
        if (at.empty()) return std::string(what) + " none run";
        char text[160];
        snprintf(text, sizeof text, "%s min %.2f (%s; bar %.1f %s)", what, v, at.c_str(), bar,
                 v >= bar ? "met" : "NOT met");
        return std::string(text);
    };
    printf("summary: %s, %s, %s\n", part("copy images filter/floor", minCopy, atCopy, kCopyBar).c_str(),
           part("per-pixel images filter/stb", minPerPixel, atPerPixel, kPerPixelBar).c_str(),
           part("every image (floor/stb >= 1.5) filter/stb", minEvery, atEvery, kEveryBar).c_str());
}

// Images with alpha decoded to RGBA beside the same images to RGB, in
// pixels a second (the ratio is one of time), beside stb_image, which gives
// RGBA for them too, and beside the other build's RGB (--against).
void PrintAlpha(const std::vector<std::unique_ptr<Subject>> &subjects, const TableReporter &rep, bool against) {
    printf("\n32-bit images with alpha: to RGBA (alpha kept) beside to RGB (dropped), Mpixel/s medians\n");
    printf("%-18s %9s %9s %9s %10s %10s", "image", "rgb", "rgba", "stb_image", "rgba/rgb", "rgba/stb");
    if (against) printf(" %9s %16s %10s %16s", "other_rgb", "rgba/other_rgb", "other_rgba", "rgba/other_rgba");
    printf("\n");
    double least = 1e30;
    std::string at;
    for (const auto &s : subjects) {
        if (!ImageHasAlpha(s->image)) continue;
        // RGB and RGBA differ in bytes a pixel, so MB/s would flatter RGBA: 3000 MB/s at 3 bytes
        // and 4000 MB/s at 4 bytes are both 1000 Mpixel/s.
        const double px = static_cast<double>(ImagePixels(s->image)), out = static_cast<double>(s->outBytes);
        // Rates are output bytes a second: in pixels, each by its own bytes a pixel.
        const double rgb = rep.Median(Key(*s, Case::FilterImage)) / (out / px);
        // rep is const, so this is find and not operator[], which would insert. TimedMode adds the
        // entry for images with alpha.
        const auto bytes = rep.bytes.find(Key(*s, Case::FilterRgba));
        if (bytes == rep.bytes.end()) continue;
        const double rgba = rep.Median(Key(*s, Case::FilterRgba)) / (static_cast<double>(bytes->second) / px);
        // Divided by the RGB size although stb_image gives RGBA here, because TimedMode registers
        // its rate with outBytes; the same count has to be taken out again.
        const double stb = rep.Median(Key(*s, Case::Stb)) / (out / px);
        if (rgb <= 0 || rgba <= 0 || stb <= 0) continue; // not run
        printf("%-18s %9.0f %9.0f %9.0f %10.2f %10.2f", s->image.name.c_str(), rgb / kMega, rgba / kMega,
               stb / kMega, rgba / rgb, rgba / stb);
        // Without --against these names have no rates, so both come out as 0.
        const double other = rep.Median(s->image.name + "/" + kAgainstCase) / (out / px);
        const double otherRgba = rep.Median(s->image.name + "/" + kAgainstRgbaCase) / (static_cast<double>(bytes->second) / px);
        // The row has its line break printed separately, so it ends properly with or without these
        // columns.
        if (against && other > 0 && otherRgba > 0)
            printf(" %9.0f %16.2f %10.0f %16.2f", other / kMega, rgba / other, otherRgba / kMega, rgba / otherRgba);
        printf("\n");
        if (rgba / rgb < least) least = rgba / rgb, at = s->image.name;
    }
    if (at.empty()) printf("summary: 32-bit to RGBA none run\n");
    else
        printf("summary: 32-bit to RGBA beside to RGB min %.2f (%s; bar 1.0 %s)\n", least, at.c_str(),
               least >= 1.0 ? "met" : "NOT met");
}

// --against PATH out of the arguments: another build of the filter to time
// beside this one; empty when absent.
std::string TakeAgainst(std::vector<char *> *args) {
    // Starts past the program name and stops one short of the end, so that a value is there to
    // read. A trailing --against stays in args, and Google Benchmark's check for unrecognized
    // arguments then ends the run with 2.
    for (size_t i = 1; i + 1 < args->size(); ++i) {
        if (strcmp((*args)[i], "--against") != 0) continue;
        std::string path = (*args)[i + 1];
        // Flag and value go together; the end of the erased range is exclusive, hence + 2.
        args->erase(args->begin() + static_cast<long>(i), args->begin() + static_cast<long>(i) + 2);
        return path;
    }
    return "";
}

// --side N out of the arguments that go on to Google Benchmark.
uint32_t TakeSide(std::vector<char *> *args) {
    uint32_t side = kBenchSide;
    for (size_t i = 1; i + 1 < args->size(); ++i) {
        if (strcmp((*args)[i], "--side") != 0) continue;
        // Text without digits gives 0, which TimedMode refuses in its range check.
        side = static_cast<uint32_t>(strtoul((*args)[i + 1], nullptr, 10));
        args->erase(args->begin() + static_cast<long>(i), args->begin() + static_cast<long>(i) + 2);
        break;
    }
    return side;
}

} // namespace

// Loads the filter, sorts out the arguments, decodes each image once as a check, registers the
// benchmarks, runs them all and prints the tables. Returns 0 after a full run, 1 when a library
// fails to load or a decode fails, 2 for bad arguments.
int TimedMode(int argc, char **argv) {
    KeepHeapWarm();
    std::string error;
    auto filter = LoadFilter(&error);
    if (!filter) {
        fprintf(stderr, "tga_speed: %s\n", error.c_str());
        return 1;
    }

    // Defaults first: flags given on the command line come later and win.
    static char kRepetitions[] = "--benchmark_repetitions=9";
    static char kInterleave[] = "--benchmark_enable_random_interleaving=true";
    static char kMinTime[] = "--benchmark_min_time=0.1";
    // The library wants char pointers it may rearrange, hence the writable static arrays for the
    // defaults. The program name has to stay first.
    std::vector<char *> args{argv[0], kRepetitions, kInterleave, kMinTime};
    for (int i = 1; i < argc; ++i) args.push_back(argv[i]);
    // Both flags are unknown to Google Benchmark and must be gone before
    // ReportUnrecognizedArguments looks at the rest.
    const uint32_t side = TakeSide(&args);
    const std::string againstPath = TakeAgainst(&args);
    std::unique_ptr<AgainstCase> against;
    if (!againstPath.empty()) {
        against = std::make_unique<AgainstCase>();
        if (!against->Load(againstPath, &error)) {
            fprintf(stderr, "tga_speed: --against %s: %s\n", againstPath.c_str(), error.c_str());
            return 1;
        }
    }
    // Checked before any image is made; a TGA header holds width and height in 16 bits each.
    if (side < 1 || side > 65535) {
        fprintf(stderr, "tga_speed: --side takes 1 to 65535\n");
        return 2;
    }
    int n = static_cast<int>(args.size());
    // Takes out the flags it knows and lowers n to match, so whatever remains after the program
    // name is an error.
    benchmark::Initialize(&n, args.data());
    if (benchmark::ReportUnrecognizedArguments(n, args.data())) return 2;

    TableReporter reporter;
    // These vectors own what the registered lambdas point to, and so must outlive
    // RunSpecifiedBenchmarks.
    std::vector<std::unique_ptr<Subject>> subjects;
    std::vector<std::unique_ptr<FilterCase>> filters;
    std::vector<std::unique_ptr<CopyCase>> copies;
    std::vector<std::unique_ptr<FloorCase>> floors;
    std::vector<std::unique_ptr<FilterCase>> rgbas;
    for (TestImage &img : MakeTestImages(side)) {
        auto s = std::make_unique<Subject>();
        s->image = std::move(img);
        // Has to follow the move, as it reads the image from its new place.
        s->outBytes = HostImageBytes(s->image);
        Subject *sp = s.get();
        auto fc = std::make_unique<FilterCase>(*filter);
        FilterCase *f = fc.get();
        // An untimed decode first: it shows that the filter can handle the image and that the
        // output has the size all rates are based on, and the timed runs then reuse a case that
        // has already decoded once.
        if (!f->Run(sp->image.file, &error) || f->image().bytes() != sp->outBytes) {
            fprintf(stderr, "tga_speed: the filter fails on %s: %s\n", sp->image.name.c_str(),
                    error.c_str());
            return 1;
        }
        auto cc = std::make_unique<CopyCase>(sp->outBytes);
        CopyCase *c = cc.get();
        // The floor copies out row by row, so it needs the number of rows besides the size.
        auto fl = std::make_unique<FloorCase>(sp->outBytes, ImageRows(sp->image));
        FloorCase *floor = fl.get();
        for (Case k : {Case::FilterImage, Case::Stb, Case::Copy, Case::Floor})
            reporter.bytes[Key(*sp, k)] = sp->outBytes;

        // Registered here and run after the loop. Wall-clock time is used, matching the real time
        // ReportRuns divides by.
        benchmark::RegisterBenchmark(Key(*sp, Case::FilterImage).c_str(), [sp, f](benchmark::State &st) {
            for (auto _ : st)
                if (!f->Run(sp->image.file, nullptr)) st.SkipWithError("filter failed");
            // Feeds the console's own bytes-per-second column; the tables compute theirs from
            // reporter.bytes.
            st.SetBytesProcessed(static_cast<int64_t>(st.iterations()) * static_cast<int64_t>(sp->outBytes));
        })->Unit(benchmark::kMillisecond)->UseRealTime();
        benchmark::RegisterBenchmark(Key(*sp, Case::Stb).c_str(), [sp](benchmark::State &st) {
            for (auto _ : st)
                if (StbDecode(sp->image.file) == 0) st.SkipWithError("stb_image failed");
            st.SetBytesProcessed(static_cast<int64_t>(st.iterations()) * static_cast<int64_t>(sp->outBytes));
        })->Unit(benchmark::kMillisecond)->UseRealTime();
        benchmark::RegisterBenchmark(Key(*sp, Case::Copy).c_str(), [sp, c](benchmark::State &st) {
            for (auto _ : st) {
                c->Run();
                // Makes the compiler treat the copied bytes as read, so it can't drop the copy as
                // dead work.
                benchmark::ClobberMemory();
            }
            st.SetBytesProcessed(static_cast<int64_t>(st.iterations()) * static_cast<int64_t>(sp->outBytes));
        })->Unit(benchmark::kMillisecond)->UseRealTime();
        benchmark::RegisterBenchmark(Key(*sp, Case::Floor).c_str(), [sp, floor](benchmark::State &st) {
            for (auto _ : st) {
                floor->Run(sp->image.file);
                benchmark::ClobberMemory();
            }
            st.SetBytesProcessed(static_cast<int64_t>(st.iterations()) * static_cast<int64_t>(sp->outBytes));
        })->Unit(benchmark::kMillisecond)->UseRealTime();
        if (ImageHasAlpha(sp->image)) {
            // The same image with alpha kept, timed beside the rest.
            auto rc = std::make_unique<FilterCase>(*filter, tgahost::AlphaChoice::Keep);
            FilterCase *r = rc.get();
            if (!r->Run(sp->image.file, &error) || r->image().channels() != tgahost::kRgbaChannels) {
                fprintf(stderr, "tga_speed: the filter gives no RGBA for %s: %s\n", sp->image.name.c_str(),
                        error.c_str());
                return 1;
            }
            // Taken from the decoded picture, since outBytes counts the image without alpha.
            const size_t rgbaBytes = r->image().bytes();
            reporter.bytes[Key(*sp, Case::FilterRgba)] = rgbaBytes;
            benchmark::RegisterBenchmark(Key(*sp, Case::FilterRgba).c_str(), [sp, r, rgbaBytes](benchmark::State &st) {
                for (auto _ : st)
                    if (!r->Run(sp->image.file, nullptr)) st.SkipWithError("filter failed");
                st.SetBytesProcessed(static_cast<int64_t>(st.iterations()) * static_cast<int64_t>(rgbaBytes));
            })->Unit(benchmark::kMillisecond)->UseRealTime();
            rgbas.push_back(std::move(rc));
        }
        if (against) {
            // The other build's RGB, and its RGBA where this build's is timed.
            AgainstCase *o = against.get();
            for (tgahost::AlphaChoice alpha : {tgahost::AlphaChoice::Drop, tgahost::AlphaChoice::Keep}) {
                const bool keep = alpha == tgahost::AlphaChoice::Keep;
                if (keep && !ImageHasAlpha(sp->image)) continue;
                // Also an untimed trial, where 0 bytes means failure. The size it returns is what
                // this benchmark's rate is counted with.
                const size_t outBytes = o->Run(sp->image.file, alpha);
                if (outBytes == 0) {
                    fprintf(stderr, "tga_speed: the other build fails on %s\n", sp->image.name.c_str());
                    return 1;
                }
                const std::string key = sp->image.name + "/" + (keep ? kAgainstRgbaCase : kAgainstCase);
                reporter.bytes[key] = outBytes;
                benchmark::RegisterBenchmark(key.c_str(), [sp, o, alpha, outBytes](benchmark::State &st) {
                    for (auto _ : st)
                        if (o->Run(sp->image.file, alpha) == 0) st.SkipWithError("other build failed");
                    st.SetBytesProcessed(static_cast<int64_t>(st.iterations()) * static_cast<int64_t>(outBytes));
                })->Unit(benchmark::kMillisecond)->UseRealTime();
            }
        }
        // Moving the unique_ptrs leaves the objects where they are, so the raw pointers captured
        // above stay valid.
        subjects.push_back(std::move(s));
        filters.push_back(std::move(fc));
        copies.push_back(std::move(cc));
        floors.push_back(std::move(fl));
    }
    // One call after all images are registered, so that the random interleaving mixes repetitions
    // across images and decoders. The tables need the rates it leaves in reporter.
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    PrintTable(subjects, reporter);
    PrintAlpha(subjects, reporter, against != nullptr);
    if (against) PrintAgainst(subjects, reporter, against->whole());
    return 0;
}

} // namespace tgaspeed

// SPDX-License-Identifier: MIT
// tga_speed: the filter through tgahost beside stb_image and memcpy, on the
// same bytes in memory, with warm output buffers.
//
//   tga_speed                      timed runs, interleaved; table of MB/s and ratios
//   tga_speed --instructions       instructions per output byte, under callgrind
//   tga_speed --peak               peak resident memory of each decoder
//   tga_speed --help
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "modes.h"

namespace {

void Usage(FILE *to) {
    fprintf(to,
            "usage: tga_speed [benchmark flags]   time the filter, stb_image and memcpy\n"
            "       tga_speed --against PATH [benchmark flags]\n"
            "                                     also time another build beside this one:\n"
            "                                     its filter library (through this tgahost),\n"
            "                                     or its tgahost and filter made into one\n"
            "                                     library by bench/speed/whole_decoder.sh\n"
            "       tga_speed --instructions [--side N]\n"
            "                                     instructions per output byte (valgrind;\n"
            "                                     1024 x 1024 unless --side says otherwise)\n"
            "       tga_speed --peak [--side N]   peak resident memory per decoder\n"
            "       tga_speed --help\n"
            "\n"
            "Images are generated in memory, %u x %u unless --side says otherwise.\n"
            "Timed runs take Google Benchmark's flags; by default every case runs\n"
            "9 times, randomly interleaved, and the medians are compared.\n",
            tgaspeed::kBenchSide, tgaspeed::kBenchSide);
}

// --side N, anywhere; 0 when absent, -1 when malformed.
long SideArg(int argc, char **argv) {
    for (int i = 1; i < argc; ++i) {
        if (strcmp(argv[i], "--side") != 0) continue;
        if (i + 1 >= argc) return -1;
        char *end = nullptr;
        const long v = strtol(argv[i + 1], &end, 10);
        if (*end != '\0' || v < 1 || v > 65535) return -1;
        return v;
    }
    return 0;
}

} // namespace

int main(int argc, char **argv) {
    std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "--help" || mode == "-h") {
        Usage(stdout);
        return 0;
    }
    if (mode == tgaspeed::kMeasureOnceFlag) return tgaspeed::MeasureOnce(argc, argv);
    if (mode == "--instructions" || mode == "--peak") {
        const long side = SideArg(argc, argv);
        if (side < 0 || (side == 0 && argc > 2)) {
            fprintf(stderr, "tga_speed: %s takes only --side N, N from 1 to 65535\n\n", mode.c_str());
            Usage(stderr);
            return 2;
        }
        // Under callgrind a decode runs some fifty times slower; the counts
        // per byte hardly depend on the size.
        constexpr uint32_t kCountedSide = 1024;
        const uint32_t s = side ? static_cast<uint32_t>(side)
                           : mode == "--peak" ? tgaspeed::kBenchSide : kCountedSide;
        return mode == "--peak" ? tgaspeed::PeakMode(s) : tgaspeed::InstructionsMode(argv[0], s);
    }
    return tgaspeed::TimedMode(argc, argv);
}

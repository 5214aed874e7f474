// SPDX-License-Identifier: MIT
// Instructions per output byte: each case of each image once, under
// callgrind, counting only the decode itself. Repeatable on a busy machine.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "modes.h"

namespace tgaspeed {

namespace {

// Runs argv with output to log; true when it exits 0.
bool RunQuietly(const std::vector<std::string> &args, const std::string &log) {
    const pid_t pid = fork();
    if (pid < 0) return false;
    if (pid == 0) {
        // O_CLOEXEC closes this descriptor at exec, but the copies dup2 makes do not inherit the
        // flag, so the new program still writes to the log.
        const int fd = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (fd >= 0) {
            dup2(fd, STDOUT_FILENO);
            dup2(fd, STDERR_FILENO);
        }
        std::vector<char *> argv;
        // execvp takes pointers to non-const char and a list closed by a null pointer. The strings
        // belong to args, which outlives the call.
        for (const std::string &a : args) argv.push_back(const_cast<char *>(a.c_str()));
        argv.push_back(nullptr);
        execvp(argv[0], argv.data());
        // Reached only when exec failed. _exit skips flushing the stdio buffers copied from the
        // parent, so table text is not printed twice; the parent sees 127 and returns false.
        _exit(127);
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The first number of callgrind's "totals:" line (instructions read).
bool ReadTotal(const std::string &path, double *ir) {
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        // Searching from position 0 backwards accepts a match only at the start of the line. From
        // "totals: 1234 56", the text after the seventh character gives 1234.
        if (line.rfind("totals:", 0) != 0) continue;
        std::istringstream fields(line.substr(7));
        return static_cast<bool>(fields >> *ir);
    }
    return false;
}

// The output byte count that --measure-once prints last.
bool ReadBytes(const std::string &log, double *bytes) {
    std::ifstream in(log);
    std::string line, last;
    while (std::getline(in, line))
        if (!line.empty() && line.find_first_not_of("0123456789") == std::string::npos) last = line;
    // last holds the latest line made of digits alone, so other messages in the log do not matter.
    if (last.empty()) return false;
    *bytes = std::stod(last);
    // Zero is refused because the caller divides by this count.
    return *bytes > 0;
}

} // namespace

int InstructionsMode(const char *self, uint32_t side) {
    char dirTemplate[] = "/tmp/tga_speed.XXXXXX";
    // mkdtemp replaces the X characters in place, so dir points into dirTemplate, which must be a
    // writable array.
    const char *dir = mkdtemp(dirTemplate);
    if (!dir) {
        perror("tga_speed: temporary folder");
        return 1;
    }
    // The order matters: the last column takes index 1 as the filter and index 2 as stb_image.
    const Case cases[] = {Case::FilterRows, Case::FilterImage, Case::Stb, Case::Copy, Case::Floor};
    printf("instructions per output byte, %u x %u, valgrind --tool=callgrind\n", side, side);
    printf("%-18s", "image");
    for (Case c : cases) printf(" %12s", CaseName(c));
    printf(" %12s\n", "stb/filter");
    int failures = 0;
    for (const std::string &name : TestImageNames()) {
        printf("%-18s", name.c_str());
        double perByte[sizeof cases / sizeof cases[0]] = {};
        for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
            const std::string out = std::string(dir) + "/callgrind.out";
            const std::string log = std::string(dir) + "/log";
            // Collection starts off and is on only inside tgaspeed_measured, so start-up, image
            // building and the warming run are not counted. Valgrind's own messages go to a
            // separate .vg file, away from the log that ReadBytes parses.
            const bool ok = RunQuietly({"valgrind", "--tool=callgrind", "--collect-atstart=no",
                                        "--toggle-collect=tgaspeed_measured",
                                        "--callgrind-out-file=" + out, "--log-file=" + log + ".vg",
                                        self, kMeasureOnceFlag, name, CaseName(cases[i]),
                                        std::to_string(side)},
                                       log);
            double ir = 0, bytes = 0;
            if (!ok || !ReadTotal(out, &ir) || !ReadBytes(log, &bytes)) {
                printf(" %12s", "failed");
                ++failures;
            } else {
                perByte[i] = ir / bytes;
                printf(" %12.2f", perByte[i]);
            }
            // Shows each slow result at once and leaves nothing buffered when the next case forks.
            fflush(stdout);
            // Removed after each case, so a failing run cannot pick up the numbers of the one
            // before, and so that rmdir finds the folder empty.
            unlink(out.c_str());
            unlink(log.c_str());
            unlink((log + ".vg").c_str());
        }
        // A failed case leaves its 0 in perByte, and the ratio is then left out. With 6.00 for
        // stb_image and 1.50 for the filter it prints 4.00.
        if (perByte[1] > 0 && perByte[2] > 0) printf(" %12.2f", perByte[2] / perByte[1]);
        printf("\n");
    }
    rmdir(dir);
    printf("filter_rows: the filter's rows handed to no one; filter: decoded into a whole "
           "image through tgahost\n");
    if (failures) fprintf(stderr, "tga_speed: %d measurements failed (is valgrind installed?)\n", failures);
    return failures ? 1 : 0;
}

} // namespace tgaspeed

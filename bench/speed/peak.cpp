// SPDX-License-Identifier: MIT
// Peak resident memory of each decoder on each image, each in a fresh
// process: the rise of the high-water mark over what the process held before
// the decode (the file's bytes, the loaded filter).
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

#include "cases.h"
#include "modes.h"

namespace tgaspeed {

namespace {

// A line "Name:   123 kB" of /proc/self/status.
long StatusKb(const char *name) {
    std::ifstream in("/proc/self/status");
    std::string line;
    // The character after the name must be a colon, so a longer field name with the same beginning
    // is not taken. From "VmRSS:   5124 kB", strtol skips the blanks and stops before the unit,
    // giving 5124.
    const size_t n = strlen(name);
    while (std::getline(in, line))
        if (line.compare(0, n, name) == 0 && line.size() > n && line[n] == ':')
            return strtol(line.c_str() + n + 1, nullptr, 10);
    return -1;
}

// Starts a new high-water mark at the present resident size.
bool ResetPeak() {
    std::ofstream clear("/proc/self/clear_refs");
    // On Linux, writing 5 here sets VmHWM back to the current resident size. The flush forces the
    // write now, so that a refusal shows in the stream's state.
    clear << "5";
    clear.flush();
    return static_cast<bool>(clear);
}

// Child: the rise in kB, or -1.
long MeasureInChild(const std::string &image, Case c, uint32_t side) {
    TestImage img;
    if (!MakeTestImage(image, side, &img)) return -1;
    std::string error;
    auto filter = LoadFilter(&error);
    if (!filter) return -1;
    FilterCase whole(*filter);
    // Read after the image, filter and decoder exist, so what they already hold is in the starting
    // value and cancels out of the difference.
    const long before = StatusKb("VmRSS");
    if (!ResetPeak()) return -1;
    bool ok = false;
    switch (c) {
    case Case::FilterRows: ok = DecodeRows(*filter, img.file); break;
    case Case::FilterImage: ok = whole.Run(img.file, nullptr); break;
    case Case::Stb: ok = StbDecode(img.file) != 0; break;
    case Case::FilterRgba: ok = FilterCase(*filter, tgahost::AlphaChoice::Keep).Run(img.file, nullptr); break;
    // Neither is a decoder; ok stays false and the result is -1.
    case Case::Copy:
    case Case::Floor: break;
    }
    // The mark outlasts the memory: buffers already freed by the decoder still count. With 20480
    // before and a peak of 23552, the rise is 3072 kB.
    const long peak = StatusKb("VmHWM");
    return ok && before >= 0 && peak >= 0 ? peak - before : -1;
}

long Measure(const std::string &image, Case c, uint32_t side) {
    int fds[2];
    if (pipe(fds) != 0) return -1;
    // Empties the buffer before the fork, so the child does not start with a copy of unprinted
    // text.
    fflush(stdout);
    const pid_t pid = fork();
    if (pid < 0) return -1;
    if (pid == 0) {
        close(fds[0]);
        const long kb = MeasureInChild(image, c, side);
        const ssize_t put = write(fds[1], &kb, sizeof kb);
        _exit(put == static_cast<ssize_t>(sizeof kb) ? 0 : 1);
    }
    // The parent has to give up its write end: otherwise, if the child died without writing, the
    // read below would wait forever instead of meeting the end of the pipe.
    close(fds[1]);
    long kb = -1;
    // A child that crashed leaves nothing to read, which becomes -1 like its own reported
    // failures.
    if (read(fds[0], &kb, sizeof kb) != static_cast<ssize_t>(sizeof kb)) kb = -1;
    close(fds[0]);
    int status = 0;
    // Reaps the child and retries when a signal interrupts. The status is not looked at, since the
    // pipe already told success from failure.
    while (waitpid(pid, &status, 0) < 0) {
    }
    return kb;
}

} // namespace

int PeakMode(uint32_t side) {
    const Case cases[] = {Case::FilterRows, Case::FilterImage, Case::Stb};
    printf("peak resident memory above the file's bytes, kB, %u x %u\n", side, side);
    printf("%-18s %12s", "image", "output");
    for (Case c : cases) printf(" %12s", CaseName(c));
    printf("\n");
    int failures = 0;
    for (const std::string &name : TestImageNames()) {
        TestImage img;
        // Built here only for the size in the output column; each child builds its own copy.
        MakeTestImage(name, side, &img);
        printf("%-18s %12zu", name.c_str(), HostImageBytes(img) / 1024);
        for (Case c : cases) {
            const long kb = Measure(name, c, side);
            if (kb < 0) ++failures;
            if (kb < 0) printf(" %12s", "failed");
            else printf(" %12ld", kb);
        }
        printf("\n");
    }
    printf("filter_rows: one stream, rows handed on one at a time (record, character "
           "stream, line buffer)\n");
    return failures ? 1 : 0;
}

} // namespace tgaspeed

// SPDX-License-Identifier: MIT
// tgaview's command line: one table of options, each for the commands it
// belongs to, from which the parser and the help text are both made.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tgahost/decode.h"

namespace tgaview {

// Exit statuses: a warning is told apart from success and from failure.
enum ExitStatus {
    kExitOk = 0,
    kExitFailed = 1,   // at least one file could not be converted or read
    kExitUsage = 2,    // the command line is wrong (or --rows lies outside a picture)
    kExitWarnings = 3, // everything written, with warnings
};

struct Options {
    std::string command; // "convert", "info", or empty with --help/--version
    std::vector<std::string> inputs;
    std::string output;     // -o
    std::string outdir;     // --outdir
    std::string format;     // --format: png, pam, ppm, pgm; empty: by extension, else png
    std::string filterPath; // --filter
    unsigned jobs = 0;      // -j; 0: the number of cores
    uint32_t firstRow = 0, endRow = tgahost::kAllRows; // --rows A:B
    std::string rowsText;   // --rows as written
    uint64_t maxPixels = tgahost::kDefaultMaxPixels;
    tgahost::AlphaChoice alpha = tgahost::AlphaChoice::Keep; // --alpha
    bool alphaGiven = false; // --alpha written: keep then asks for a format that holds it
    bool json = false, quiet = false, noClobber = false, help = false, version = false;
    bool strip = false;        // --strip: no metadata chunks in PNGs
    bool postageStamp = false; // --postage-stamp: the stamp, not the picture
};

// False, with a message, when the command line cannot be used.
bool ParseOptions(int argc, char **argv, Options *out, std::string *error);

// png, pam, ppm or pgm: the formats convert writes.
bool KnownFormat(const std::string &format);
// PNG and PAM hold alpha; PPM and PGM colour alone.
bool FormatHoldsAlpha(const std::string &format);
// The help for a command ("convert", "info"), or the overview for "".
std::string HelpText(const std::string &command);

} // namespace tgaview

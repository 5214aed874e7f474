#include "options.h"

#include <cerrno>
#include <cstdlib>

namespace tgaview {

namespace {

bool ParseNumber(const std::string &text, uint64_t max, uint64_t *out) {
    if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos) return false;
    errno = 0;
    const unsigned long long v = strtoull(text.c_str(), nullptr, 10);
    if (errno != 0 || v > max) return false;
    *out = v;
    return true;
}

// "A:B" (B exclusive) or "A:" (to the last row).
bool ParseRows(const std::string &text, uint32_t *first, uint32_t *end) {
    const size_t colon = text.find(':');
    if (colon == std::string::npos) return false;
    uint64_t a = 0, b = tgahost::kAllRows;
    if (!ParseNumber(text.substr(0, colon), UINT32_MAX, &a)) return false;
    const std::string rest = text.substr(colon + 1);
    if (!rest.empty() && !ParseNumber(rest, UINT32_MAX, &b)) return false;
    if (a >= b) return false;
    *first = static_cast<uint32_t>(a);
    *end = static_cast<uint32_t>(b);
    return true;
}

} // namespace

bool ParseOptions(int argc, char **argv, Options *o, std::string *error) {
    bool optionsEnd = false;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        auto value = [&](std::string *v) {
            if (i + 1 >= argc) {
                *error = a + " needs a value";
                return false;
            }
            *v = argv[++i];
            return true;
        };
        std::string v;
        if (optionsEnd || a.empty() || a[0] != '-' || a == "-") {
            if (o->command.empty() && !optionsEnd) {
                if (a != "convert" && a != "info") {
                    *error = "unknown command '" + a + "' (convert or info)";
                    return false;
                }
                o->command = a;
            } else {
                o->inputs.push_back(a);
            }
        } else if (a == "--") {
            optionsEnd = true;
        } else if (a == "-h" || a == "--help") {
            o->help = true;
        } else if (a == "--version") {
            o->version = true;
        } else if (a == "-o" || a == "--output") {
            if (!value(&o->output)) return false;
        } else if (a == "--outdir") {
            if (!value(&o->outdir)) return false;
        } else if (a == "--format") {
            if (!value(&o->format)) return false;
            if (o->format != "png" && o->format != "ppm" && o->format != "pgm") {
                *error = "--format must be png, ppm or pgm";
                return false;
            }
        } else if (a == "--filter") {
            if (!value(&o->filterPath)) return false;
        } else if (a == "-j" || a == "--jobs") {
            uint64_t n = 0;
            if (!value(&v)) return false;
            if (!ParseNumber(v, 1024, &n) || n == 0) {
                *error = "-j wants a number of jobs from 1 to 1024";
                return false;
            }
            o->jobs = static_cast<unsigned>(n);
        } else if (a == "--rows") {
            if (!value(&v)) return false;
            if (!ParseRows(v, &o->firstRow, &o->endRow)) {
                *error = "--rows wants A:B with A < B (rows A to B-1, top row 0), or A:";
                return false;
            }
        } else if (a == "--max-pixels") {
            if (!value(&v)) return false;
            if (!ParseNumber(v, UINT64_MAX, &o->maxPixels) || o->maxPixels == 0) {
                *error = "--max-pixels wants a positive number";
                return false;
            }
        } else if (a == "--json") {
            o->json = true;
        } else if (a == "-q" || a == "--quiet") {
            o->quiet = true;
        } else {
            *error = "unknown option " + a;
            return false;
        }
    }
    if (o->help || o->version) return true;
    if (o->command.empty()) {
        *error = "no command (convert or info); see --help";
        return false;
    }
    if (o->inputs.empty()) {
        *error = "no input files";
        return false;
    }
    if (!o->output.empty() && !o->outdir.empty()) {
        *error = "-o and --outdir exclude each other";
        return false;
    }
    if (!o->output.empty() && o->inputs.size() != 1) {
        *error = "-o names one output; use --outdir for several inputs";
        return false;
    }
    return true;
}

const char *HelpText() {
    return R"(Usage:
  tgaview convert IN.tga... [-o OUT | --outdir DIR] [options]
  tgaview info IN.tga... [--json]
  tgaview --help | --version

Decodes TARGA images (types 1, 2, 3, 9, 10, 11) through the tgafilter library.

convert: writes each input as PNG, PPM or PGM, chosen by the extension of -o
  (.png, .ppm, .pgm) or by --format; without -o, the output goes beside the
  input (or into --outdir) with the input's name and the new extension.
  -o, --output OUT     the output file (one input only)
  --outdir DIR         the folder for all outputs
  --format png|ppm|pgm the format when no -o is given (default png)
  --rows A:B           only rows A to B-1, top row 0 ("A:" runs to the end)
  -j, --jobs N         files decoded at once (default: the number of cores)
  --max-pixels N       refuse images of more pixels (default 268435456, 2^28)
  -q, --quiet          no progress line
info: prints type, size, depth, orientation, colour map, ID length and the
  filter's answers (bitmap header, palette size); --json for JSON.
Both:
  --filter PATH        the filter library (default: beside tgaview, then in
                       its install's library folder, then in the build tree)

Outputs are written to a temporary file and renamed when complete, so a
failed conversion leaves no file behind.

Exit status: 0 success; 1 a file failed; 2 a wrong command line;
3 all written, but with warnings (data ended early, palette index out of range).
)";
}

} // namespace tgaview

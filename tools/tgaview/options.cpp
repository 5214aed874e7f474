// SPDX-License-Identifier: MIT
#include "options.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace tgaview {

namespace {

// One bit a command, so an option's row can name several; kBoth is 3.
enum CommandBits : unsigned { kConvert = 1, kInfo = 2, kBoth = kConvert | kInfo };

// --version has no id: ParseOptions takes it only as the first word, ahead of the table.
enum class Id { Output, Outdir, Format, Alpha, NoClobber, Rows, Jobs, Quiet, Json, MaxPixels, Filter, Help, Strip, Stamp };

// One row serves the parser, the check against the command and the help text, so these cannot
// drift apart.
struct Spec {
    Id id;
    // Must not be null: Find and HelpText read its first character.
    const char *shortName; // "" when none
    const char *longName;
    // Doubles as the switch for taking a value and as the placeholder shown in the help and in the
    // "needs a value" error.
    const char *value; // nullptr: a flag
    unsigned commands;
    const char *help;
};

// The help lists options in this order. A new option needs an Id, a row here and a case in Apply.
const Spec kOptions[] = {
    {Id::Output, "-o", "--output", "OUT", kConvert,
     "the output file (one input only); - is standard output"},
    {Id::Outdir, "", "--outdir", "DIR", kConvert, "the folder for all outputs (made if missing)"},
    {Id::Format, "", "--format", "FORMAT", kConvert,
     "png, pam, ppm or pgm, when -o has no such extension or is - (default png)"},
    {Id::Alpha, "", "--alpha", "keep|drop", kConvert,
     "keep the file's alpha in PNG and PAM (default), or drop it: colour alone"},
    {Id::NoClobber, "-n", "--no-clobber", nullptr, kConvert, "never replace an existing output"},
    {Id::Rows, "", "--rows", "A:B", kConvert,
     "only rows A to B-1, top row 0 (A: runs to the end, :B starts at the top)"},
    {Id::Jobs, "-j", "--jobs", "N", kConvert, "files decoded at once (default: the number of cores)"},
    {Id::Quiet, "-q", "--quiet", nullptr, kConvert, "no progress line"},
    {Id::Strip, "", "--strip", nullptr, kConvert,
     "no metadata in PNGs: without it, the file's author, comments, date, job, software and ID go into "
     "text chunks, its pixel aspect into pHYs, its gamma into gAMA"},
    {Id::Stamp, "", "--postage-stamp", nullptr, kConvert,
     "write the file's postage stamp (the small picture it may carry), not the picture"},
    {Id::Json, "", "--json", nullptr, kInfo, "JSON instead of text"},
    {Id::MaxPixels, "", "--max-pixels", "N", kBoth,
     "refuse images of more pixels (default 268435456, 2^28)"},
    {Id::Filter, "", "--filter", "PATH", kBoth,
     "the filter library (default: beside tgaview, then in its install's library folder, then in "
     "the build tree)"},
    {Id::Help, "-h", "--help", nullptr, kBoth, "this help"},
};

// 0 stands for an unknown command, and callers test for it.
unsigned BitOf(const std::string &command) {
    if (command == "convert") return kConvert;
    return command == "info" ? kInfo : 0u;
}

const Spec *Find(const std::string &name) {
    // Names must match exactly; there are no abbreviations. The test of shortName[0] keeps an
    // empty name from matching the options that have no short form.
    for (const Spec &s : kOptions)
        if (name == s.longName || (s.shortName[0] && name == s.shortName)) return &s;
    return nullptr;
}

bool ParseNumber(const std::string &text, uint64_t max, uint64_t *out) {
    // Checked by hand because strtoull also takes leading blanks and signs, and would turn "-1"
    // into a huge number.
    if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos) return false;
    // strtoull reports overflow through errno and leaves it alone on success, so an old value has
    // to be cleared first.
    errno = 0;
    const unsigned long long v = strtoull(text.c_str(), nullptr, 10);
    if (errno != 0 || v > max) return false;
    *out = v;
    return true;
}

// "A:B" (B exclusive), "A:" (to the last row) or ":B" (from the top).
bool ParseRows(const std::string &text, uint32_t *first, uint32_t *end) {
    const size_t colon = text.find(':');
    // A lone ":" would name neither end, so it is refused.
    if (colon == std::string::npos || text.size() == 1) return false;
    // These stand for the side left out: "10:" keeps kAllRows as its end, ":20" keeps 0 as its
    // start.
    uint64_t a = 0, b = tgahost::kAllRows;
    // The bound makes the casts to uint32_t below lossless.
    if (colon > 0 && !ParseNumber(text.substr(0, colon), UINT32_MAX - 1, &a)) return false;
    const std::string rest = text.substr(colon + 1);
    // A second colon fails here: "1:2:3" leaves "2:3", which is not all digits.
    if (!rest.empty() && !ParseNumber(rest, UINT32_MAX - 1, &b)) return false;
    // Refuses empty and reversed ranges such as "5:5"; "10:20" passes and means rows 10 to 19.
    if (a >= b) return false;
    *first = static_cast<uint32_t>(a);
    *end = static_cast<uint32_t>(b);
    return true;
}

// Stores one option in o. Flags ignore v, and an option given twice simply overwrites its earlier
// value. On false, *error is set and o may already hold the refused value.
bool Apply(const Spec &s, const std::string &v, Options *o, std::string *error) {
    uint64_t n = 0;
    switch (s.id) {
    case Id::Output: o->output = v; return true;
    case Id::Outdir: o->outdir = v; return true;
    case Id::Filter: o->filterPath = v; return true;
    case Id::NoClobber: o->noClobber = true; return true;
    case Id::Quiet: o->quiet = true; return true;
    case Id::Json: o->json = true; return true;
    case Id::Help: o->help = true; return true;
    case Id::Strip: o->strip = true; return true;
    case Id::Stamp: o->postageStamp = true; return true;
    case Id::Format:
        o->format = v;
        if (KnownFormat(v)) return true;
        *error = "--format must be png, pam, ppm or pgm, not '" + v + "'";
        return false;
    case Id::Alpha:
        // Noted apart from the choice itself, so that an explicit "keep" can be told from the
        // default.
        o->alphaGiven = true;
        if (v == "keep" || v == "drop") {
            o->alpha = v == "keep" ? tgahost::AlphaChoice::Keep : tgahost::AlphaChoice::Drop;
            return true;
        }
        *error = "--alpha must be keep or drop, not '" + v + "'";
        return false;
    case Id::Jobs:
        // ParseNumber accepts 0, hence the second test.
        if (ParseNumber(v, 1024, &n) && n > 0) {
            o->jobs = static_cast<unsigned>(n);
            return true;
        }
        *error = "-j wants a number of jobs from 1 to 1024, not '" + v + "'";
        return false;
    case Id::Rows:
        // The text is kept because ParseOptions tells by it whether --rows was given; the parsed
        // numbers alone would not show that for "0:".
        o->rowsText = v;
        if (ParseRows(v, &o->firstRow, &o->endRow)) return true;
        *error = "--rows wants A:B with A < B (rows A to B-1, top row 0), A: or :B, not '" + v + "'";
        return false;
    case Id::MaxPixels:
        // Parsed straight into the options: a 0 is stored and then refused.
        if (ParseNumber(v, UINT64_MAX, &o->maxPixels) && o->maxPixels > 0) return true;
        *error = "--max-pixels wants a positive number, not '" + v + "'";
        return false;
    }
    // Reached only by an id that has no case above.
    return false;
}

std::string CommandNames(unsigned bits) {
    return bits == kBoth ? "convert and info" : bits == kConvert ? "convert" : "info";
}

// argv with the first word that is not an option or an option's value moved
// to the front, so that leading options are parsed after the command.
std::vector<char *> CommandFirst(int argc, char **argv) {
    // Copies the pointers, not the strings, and leaves the caller's argv in its order.
    std::vector<char *> args(argv, argv + argc);
    int i = 1;
    // Stops at the first plain word, at a lone "-" and at "--".
    while (i < argc && argv[i][0] == '-' && argv[i][1] != '\0' && strcmp(argv[i], "--") != 0) {
        // The table is needed to step over values: in "-j 4 convert a.tga" the 4 must not pass for
        // the command. An unknown option is taken as one word and is reported later by the main
        // loop.
        const Spec *s = Find(argv[i]);
        i += s && s->value ? 2 : 1; // "--name=value" finds no spec and takes one word
    }
    // Moves only the word at i; the words before it shift up by one in their old order. "-j 4
    // convert a.tga" stops with i at 3 and becomes "convert -j 4 a.tga". With i at 1 the command
    // already leads; with i at argc there is none.
    if (i > 1 && i < argc) std::rotate(args.begin() + 1, args.begin() + i, args.begin() + i + 1);
    return args;
}

} // namespace

bool KnownFormat(const std::string &format) {
    // Built on FormatHoldsAlpha, so a format added there is known here as well.
    return FormatHoldsAlpha(format) || format == "ppm" || format == "pgm";
}

bool FormatHoldsAlpha(const std::string &format) { return format == "png" || format == "pam"; }

// Works in stages: the shortcuts for help and version, the command, the options one by one through
// Find and Apply, and last the rules between options. On false *error holds the message and o is
// only partly filled, though main still reads the command from it.
bool ParseOptions(int argc, char **argv, Options *o, std::string *error) {
    int i = 1;
    if (i < argc) {
        const std::string first = argv[i];
        // These shortcuts count only as the very first word. Anywhere later --help goes through
        // the table, and --version is an unknown option.
        if (first == "-h" || first == "--help") {
            o->help = true;
            return true;
        }
        if (first == "--version") {
            o->version = true;
            return true;
        }
        if (first == "help") { // tgaview help [COMMAND]
            o->help = true;
            // Stored before it is checked, as the message quotes it; words after it are ignored.
            if (i + 1 < argc) o->command = argv[i + 1];
            if (!o->command.empty() && !BitOf(o->command)) {
                *error = "no command '" + o->command + "' (convert or info)";
                return false;
            }
            return true;
        }
    }
    if (i >= argc) {
        *error = "no command (convert or info)";
        return false;
    }
    // Options may also come before the command ("tgaview -q convert a.tga"),
    // as earlier versions took them; they are checked against it all the same.
    std::vector<char *> args = CommandFirst(argc, argv);
    // From here argv points into args, which therefore has to live to the end of the function. The
    // copy has no closing null pointer, so loops must go by argc.
    argc = static_cast<int>(args.size());
    argv = args.data();
    // An option still in front means that CommandFirst found no command. The name is cut at "="
    // because Find knows "--jobs" but not "--jobs=4".
    if (Find(std::string(argv[i]).substr(0, std::string(argv[i]).find('=')))) {
        *error = "no command (convert or info)";
        return false;
    }
    o->command = argv[i++];
    const unsigned bit = BitOf(o->command);
    if (!bit) {
        *error = "unknown command '" + o->command + "' (convert or info)";
        return false;
    }
    bool optionsEnd = false;
    for (; i < argc; ++i) {
        std::string a = argv[i];
        // After "--" every word is an input, which is how a file named "-x.tga" can be given. An
        // empty word counts as an input too.
        if (optionsEnd || a.size() < 2 || a[0] != '-') { // "-" is standard input
            o->inputs.push_back(a);
            continue;
        }
        if (a == "--") {
            optionsEnd = true;
            continue;
        }
        std::string value;
        bool hasValue = false;
        const size_t eq = a.find('=');
        // Only long options split, and at the first "=": "--output=a=b.png" gives "a=b.png".
        // "-o=x" stays whole and is unknown. hasValue is kept apart from value because "--output="
        // gives an empty one.
        if (a.rfind("--", 0) == 0 && eq != std::string::npos) { // --name=value
            value = a.substr(eq + 1);
            a = a.substr(0, eq);
            hasValue = true;
        }
        const Spec *s = Find(a);
        if (!s) {
            *error = "unknown option " + a;
            return false;
        }
        // For --json with convert this is 2 & 1, which is 0, so it is refused by name and not as
        // unknown.
        if (!(s->commands & bit)) {
            *error = a + " is an option of " + CommandNames(s->commands) + ", not of " + o->command;
            return false;
        }
        if (s->value && !hasValue) {
            if (i + 1 >= argc) {
                *error = a + " needs a value (" + s->value + ")";
                return false;
            }
            // The next word is taken whatever it looks like, so "-o -" works; the increment keeps
            // it from being read again as an input.
            value = argv[++i];
        } else if (!s->value && hasValue) {
            *error = a + " takes no value";
            return false;
        }
        if (!Apply(*s, value, o, error)) return false;
    }
    // Comes before the rules below so that "convert --help" needs no inputs. An option that was
    // wrong by itself has already been refused.
    if (o->help) return true;
    if (o->inputs.empty()) {
        *error = "no input files (- reads standard input)";
        return false;
    }
    // From here on the rules concern combinations, so they have to wait until every word has been
    // read, in whatever order they came.
    if (!o->output.empty() && !o->outdir.empty()) {
        *error = "-o and --outdir exclude each other";
        return false;
    }
    if (!o->output.empty() && o->inputs.size() != 1) {
        *error = "-o names one output; use --outdir for several inputs";
        return false;
    }
    if (o->postageStamp && !o->rowsText.empty()) {
        *error = "--postage-stamp writes the whole stamp: give no --rows";
        return false;
    }
    size_t stdinCount = 0;
    // Each comparison adds 0 or 1.
    for (const std::string &in : o->inputs) stdinCount += in == "-";
    if (stdinCount > 1) {
        *error = "standard input (-) can be read only once";
        return false;
    }
    // Without --outdir this is allowed, as the output then goes to -o or to standard output.
    if (stdinCount && bit == kConvert && !o->outdir.empty()) {
        *error = "standard input (-) has no name to write under --outdir; give -o";
        return false;
    }
    return true;
}

std::string HelpText(const std::string &command) {
    if (command.empty())
        return R"(Usage:
  tgaview convert IN.tga... [-o OUT | --outdir DIR] [options]
  tgaview info IN.tga... [--json] [options]
  tgaview help [COMMAND] | --help | --version

Decodes TARGA images (types 1, 2, 3, 9, 10, 11) through the tgafilter library.
Alpha is kept as the file means it, in PNG and PAM.

Commands:
  convert   TGA to PNG, PAM, PPM or PGM
  info      what the header says and what the filter will deliver

'tgaview help COMMAND' (or 'tgaview COMMAND --help') lists a command's
options. An input of - is standard input. See also tgaview(1).

Exit status: 0 success; 1 a file failed; 2 a wrong command line (or --rows
outside a picture); 3 all written, but with warnings.
)";
    // Anything but convert falls to the info text, so a command given here should already have
    // passed BitOf.
    const unsigned bit = BitOf(command);
    std::string text;
    if (bit == kConvert)
        text = R"(Usage: tgaview convert IN.tga... [-o OUT | --outdir DIR] [options]

Writes each input as PNG, PAM, PPM or PGM, chosen by the extension of -o
(.png, .pam, .ppm, .pgm) or by --format. Without -o, each output goes beside
its input (or into --outdir) under the input's name with the new extension;
an input of - (standard input) is written to standard output.

A file with an alpha channel ('tgaview info' says which rule decided) keeps
it: PNG as RGBA, gray and alpha, or (8-bit colour maps) a palette with
transparency; PAM as RGB_ALPHA or GRAYSCALE_ALPHA. Premultiplied alpha is
kept as stored. PPM and PGM carry the colour alone, and so does every format
with --alpha drop.

Options:
)";
    else
        text = R"(Usage: tgaview info IN.tga... [--json] [options]

Prints the type, compression, size, depth and alpha bits, orientation,
colour map, the ID field's text, the file size, what the filter will deliver
(in words, and its bitmap header and palette size), and the alpha: whether
the picture has an alpha channel, the rule that decided, whether it is
premultiplied, and the TGA 2.0 extension area's attributes type.

Options:
)";
    for (const Spec &s : kOptions) {
        // The same mask that refuses an option while parsing hides it here.
        if (!(s.commands & bit)) continue;
        std::string left = "  ";
        // Four blanks are as wide as "-o, ", so the long names line up with or without a short
        // one.
        left += s.shortName[0] ? std::string(s.shortName) + ", " : "    ";
        left += s.longName;
        if (s.value) left += std::string(" ") + s.value;
        constexpr size_t kColumn = 28;
        // Pads the left part to column 28: "  -o, --output OUT" has 18 characters and gets 10
        // blanks. One that reaches the column still gets two, so the help never touches it.
        left += left.size() < kColumn ? std::string(kColumn - left.size(), ' ') : "  ";
        text += left + s.help + "\n";
    }
    if (bit == kConvert)
        text += R"(
Each output is complete or absent: a regular file is written beside its
final name and put in place when done (an existing file keeps its mode; a
symlink's target is replaced); devices, FIFOs and - are written straight
through. The input is never overwritten.

Exit status: 0 success; 1 a file failed; 2 a wrong command line (or --rows
outside a picture); 3 all written, but with warnings (data ended early,
colour-map indices outside the palette).
)";
    else
        text += R"(
Exit status: 0 success; 1 a file could not be read, or the output could not
be written; 2 a wrong command line.
)";
    return text;
}

} // namespace tgaview

// SPDX-License-Identifier: MIT
#include "pam.h"

#include <cctype>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <utility>

namespace tgatest {
namespace {

// The channels each tuple type has.
const std::map<std::string, uint32_t> &TupleDepths() {
    static const std::map<std::string, uint32_t> depths = {
        {kTupleRgbAlpha, 4}, {kTupleGrayAlpha, 2}, {kTupleRgb, 3}, {kTupleGray, 1}};
    return depths;
}

bool ParseCount(const std::string &text, uint32_t &out) {
    // Nine digits reach at most 999999999, which fits 32 bits, so neither stoul nor the cast can
    // overflow. Signs, spaces and an empty text are refused.
    if (text.empty() || text.size() > 9 || text.find_first_not_of("0123456789") != std::string::npos) return false;
    out = static_cast<uint32_t>(std::stoul(text));
    return true;
}

// P6 and P5: width, height and maxval, whitespace-separated numbers (and
// comments) after the magic, then one whitespace byte before the samples.
bool ParsePnmHeader(const std::vector<uint8_t> &bytes, size_t &at, uint32_t (&fields)[3]) {
    for (uint32_t &field : fields) {
        // A comment is skipped up to its newline, which the outer loop then takes as whitespace;
        // several comments in a row pass the same way.
        while (at < bytes.size() && (std::isspace(bytes[at]) || bytes[at] == '#'))
            if (bytes[at] == '#') {
                while (at < bytes.size() && bytes[at] != '\n') ++at;
            } else {
                ++at;
            }
        // Stays empty when something other than a digit comes next, and ParseCount then refuses
        // it.
        std::string digits;
        while (at < bytes.size() && std::isdigit(bytes[at])) digits += static_cast<char>(bytes[at++]);
        if (!ParseCount(digits, field)) return false;
    }
    // Exactly one whitespace byte is taken. The first sample may itself have the value of a space
    // or newline, so skipping more would eat pixels.
    if (at >= bytes.size() || !std::isspace(bytes[at])) return false;
    ++at;
    return true;
}

} // namespace

Pam ParsePam(const std::vector<uint8_t> &bytes, const std::string &what) {
    Pam p;
    // Resets the picture before setting the error, so a failed parse returns no half-read sizes.
    auto fail = [&](const std::string &why) {
        p = Pam{};
        p.error = what + ": " + why;
        return p;
    };
    size_t at = 0;
    // A line counts only when its newline is there. The cursor moves past that newline, so after
    // ENDHDR it stands on the first sample.
    auto line = [&](std::string &out) {
        const size_t start = at;
        while (at < bytes.size() && bytes[at] != '\n') ++at;
        if (at == bytes.size()) return false;
        out.assign(bytes.begin() + static_cast<long>(start), bytes.begin() + static_cast<long>(at));
        ++at;
        return true;
    };
    if (bytes.size() >= 2 && bytes[0] == 'P' && (bytes[1] == '5' || bytes[1] == '6')) {
        const bool colour = bytes[1] == '6';
        uint32_t fields[3] = {};
        at = 2;
        if (!ParsePnmHeader(bytes, at, fields)) return fail("a P5/P6 header without width, height and maxval");
        if (fields[2] != 255) return fail("maxval " + std::to_string(fields[2]) + ", not 255");
        p.width = fields[0];
        p.height = fields[1];
        p.depth = colour ? 3 : 1;
        p.tupleType = colour ? kTupleRgb : kTupleGray;
    } else {
        std::string text;
        if (!line(text) || text != "P7") return fail("not a PAM, PPM or PGM file (no P7, P6 or P5 line)");
        std::map<std::string, std::string> fields;
        for (;;) {
            if (!line(text)) return fail("the header has no ENDHDR line");
            if (text == "ENDHDR") break;
            if (text.empty() || text[0] == '#') continue;
            std::istringstream in(text);
            std::string key, value;
            in >> key >> value;
            // A repeated key keeps its last value, and unknown keys are stored but not looked at.
            // Only the first word after the key is kept.
            fields[key] = value;
        }
        uint32_t maxval = 0;
        const std::pair<const char *, uint32_t *> counts[] = {
            {"WIDTH", &p.width}, {"HEIGHT", &p.height}, {"DEPTH", &p.depth}, {"MAXVAL", &maxval}};
        // Looking up a missing key yields an empty text, which ParseCount refuses, so an absent
        // number and a malformed one give the same error.
        for (const auto &[key, out] : counts)
            if (!ParseCount(fields[key], *out)) return fail(std::string("no number for ") + key);
        if (maxval != 255) return fail("MAXVAL " + std::to_string(maxval) + ", not 255");
        p.tupleType = fields["TUPLTYPE"];
        const auto depth = TupleDepths().find(p.tupleType);
        if (depth == TupleDepths().end()) return fail("TUPLTYPE \"" + p.tupleType + "\" is none of the four read here");
        if (depth->second != p.depth)
            return fail("DEPTH " + std::to_string(p.depth) + " for TUPLTYPE " + p.tupleType);
    }
    // Widened before multiplying, so the product is not held to 32 bits. The bytes left must match
    // exactly, trailing ones being refused as well: 2 x 2 RGB wants 12.
    const size_t n = size_t{p.width} * p.height * p.depth;
    if (bytes.size() - at != n)
        return fail(std::to_string(bytes.size() - at) + " bytes of pixels, want " + std::to_string(n));
    p.pixels.assign(bytes.begin() + static_cast<long>(at), bytes.end());
    return p;
}

Pam ReadPam(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        Pam p;
        p.error = path + ": cannot be opened";
        return p;
    }
    return ParsePam({std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()}, path);
}

} // namespace tgatest

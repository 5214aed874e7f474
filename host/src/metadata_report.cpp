// SPDX-License-Identifier: MIT
#include "tgahost/metadata_report.h"

#include <cstdio>

#include "tgahost/info_report.h"

namespace tgahost {

namespace {

// Renders a Metadata as JSON for programs and as label and value pairs for people. MetadataJson
// writes the top level and hands over to ExtensionJson and DeveloperJson when those areas were
// read, while MetadataLines goes through the same fields for display. The JSON is put together by
// Members, which places the commas, and strings are escaped by JsonString. Both forms rely on the
// has-flags and empty strings left by the reading step to decide what to show, and both end with
// the list of damage.
std::string Number(double v) {
    char buf[32];
    snprintf(buf, sizeof buf, "%.10g", v);
    return buf;
}

// Taking the widest unsigned type makes byte-sized fields print as numbers and not as characters.
std::string U(unsigned long long v) { return std::to_string(v); }

template <typename Numbers> std::string Array(const Numbers &values) {
    std::string s = "[";
    // The string starts with the bracket, so a size above 1 means a value is already there and a
    // comma is due. The values 4 and 3 give "[4, 3]".
    for (const auto &v : values) s += (s.size() > 1 ? ", " : "") + U(v);
    return s + "]";
}

// Members of a JSON object, each added as "name": value.
class Members {
public:
    // The value must already be finished JSON, as it is inserted unchanged; only the name is
    // quoted here. Names are not checked for repeats.
    void Add(const char *name, const std::string &json) {
        s_ += (s_.empty() ? "" : ", ") + JsonString(name) + ": " + json;
    }
    // Leaves the member out when the text is empty, so a reader of the JSON must expect it to be
    // missing.
    void Text(const char *name, const std::string &text) {
        if (!text.empty()) Add(name, JsonString(text));
    }
    // Gives "{}" when nothing was added.
    std::string Object() const { return "{" + s_ + "}"; }

private:
    std::string s_;
};

// The comment lines up to the last that is not empty.
size_t CommentLines(const Metadata &m) {
    size_t n = m.comments.size();
    while (n > 0 && !m.comments[n - 1].present()) --n;
    return n;
}

std::string ExtensionJson(const Metadata &m) {
    // Two objects are built side by side: shown has the interpreted values and omits what is
    // unset, while stored has the raw fields in full. The second ends up nested in the first.
    Members shown, stored;
    shown.Text("author", m.author.text);
    // With no comment lines the member is left out and not written as an empty array.
    if (const size_t n = CommentLines(m)) {
        std::string lines = "[";
        for (size_t i = 0; i < n; ++i) lines += (i ? ", " : "") + JsonString(m.comments[i].text);
        shown.Add("comments", lines + "]");
    }
    shown.Text("comment", m.comment);
    shown.Text("date", m.date);
    shown.Text("jobName", m.jobName.text);
    shown.Text("jobTime", m.jobTime);
    shown.Text("software", m.software.text);
    shown.Text("version", m.version);
    shown.Text("softwareWithVersion", m.softwareWithVersion());
    if (m.hasKeyColor) shown.Add("keyColor", Array(m.keyColor));
    // Zero stands for a ratio that was not given or was refused, so only positive values are
    // written. The stored pair below shows the original numbers either way.
    if (m.aspect > 0) shown.Add("pixelAspectRatio", Number(m.aspect));
    if (m.gamma > 0) shown.Add("gamma", Number(m.gamma));
    if (m.hasColorCorrection) shown.Add("colorCorrectionOffset", U(m.colorCorrectionOffset));
    if (m.hasPostageStamp)
        shown.Add("postageStamp", "{\"width\": " + U(m.stampWidth) + ", \"height\": " + U(m.stampHeight) +
                                      ", \"offset\": " + U(m.postageStampOffset) + "}");
    if (m.hasScanLineTable) shown.Add("scanLineOffset", U(m.scanLineOffset));
    shown.Add("attributesType", U(m.attributesType));

    // From here on nothing is conditional, so a value refused by the checks can still be seen as
    // the file had it.
    stored.Add("size", U(m.extensionSize));
    stored.Add("author", JsonString(m.author.stored));
    std::string lines = "[";
    // Every line is written, including empty ones, so that an index in the array matches the
    // line's place in the area.
    for (size_t i = 0; i < m.comments.size(); ++i) lines += (i ? ", " : "") + JsonString(m.comments[i].stored);
    stored.Add("comments", lines + "]");
    stored.Add("date", Array(m.dateStored));
    stored.Add("jobName", JsonString(m.jobName.stored));
    stored.Add("jobTime", Array(m.jobTimeStored));
    stored.Add("software", JsonString(m.software.stored));
    stored.Add("versionNumber", U(m.versionNumber));
    stored.Add("versionLetter", U(m.versionLetter));
    stored.Add("keyColor", U(m.keyColorStored));
    stored.Add("pixelAspectRatio", "[" + U(m.aspectNumerator) + ", " + U(m.aspectDenominator) + "]");
    stored.Add("gamma", "[" + U(m.gammaNumerator) + ", " + U(m.gammaDenominator) + "]");
    stored.Add("colorCorrectionOffset", U(m.colorCorrectionOffset));
    stored.Add("postageStampOffset", U(m.postageStampOffset));
    stored.Add("scanLineOffset", U(m.scanLineOffset));
    stored.Add("attributesType", U(m.attributesType));
    shown.Add("stored", stored.Object());
    return shown.Object();
}

// The count is what the file claims, while the array has the entries that could be read, so the
// array can be the shorter of the two.
std::string DeveloperJson(const Metadata &m) {
    std::string tags = "[";
    for (size_t i = 0; i < m.tags.size(); ++i) {
        const DeveloperTag &t = m.tags[i];
        tags += std::string(i ? ", " : "") + "{\"tag\": " + U(t.tag) + ", \"offset\": " + U(t.offset) +
                ", \"size\": " + U(t.size) + ", \"inFile\": " + (t.inFile ? "true" : "false") + "}";
    }
    return "{\"count\": " + U(m.developerCount) + ", \"tags\": " + tags + "]}";
}

} // namespace

std::string MetadataJson(const Metadata &m) {
    Members out;
    out.Add("footer", m.footer ? "true" : "false");
    out.Add("extensionOffset", U(m.extensionOffset));
    out.Add("developerOffset", U(m.developerOffset));
    // null means the area was not read. The offset above can still be nonzero then, and the damage
    // list tells why.
    out.Add("extension", m.extension ? ExtensionJson(m) : "null");
    out.Add("developer", m.developer ? DeveloperJson(m) : "null");
    std::string damage = "[";
    for (size_t i = 0; i < m.damage.size(); ++i) damage += (i ? ", " : "") + JsonString(m.damage[i]);
    out.Add("damage", damage + "]");
    return out.Object();
}

std::vector<std::pair<std::string, std::string>> MetadataLines(const Metadata &m) {
    std::vector<std::pair<std::string, std::string>> lines;
    // Skips empty values, so callers need no test of their own for plain text fields.
    const auto add = [&](const char *label, const std::string &value) {
        if (!value.empty()) lines.emplace_back(label, value);
    };
    // Without an area, a file that has the footer is told apart from one that has none.
    add("extension", m.extension ? "an area at byte " + U(m.extensionOffset) : m.footer ? "none (a TGA 2.0 footer)" : "none");
    add("author", m.author.text);
    // Added directly and not through the helper, so that blank lines inside the comment are kept.
    // Only the first carries the label; the empty label marks a continuation.
    for (size_t i = 0; i < CommentLines(m); ++i) lines.emplace_back(i ? "" : "comment", m.comments[i].text);
    add("date", m.date);
    // Name and time share one line, and the comma appears only with both, as in "Scene 4, time
    // 1:05:09". A time alone reads "time 1:05:09".
    if (m.jobName.present() || !m.jobTime.empty())
        add("job", m.jobName.text + (m.jobName.present() && !m.jobTime.empty() ? ", " : "") +
                       (m.jobTime.empty() ? "" : "time " + m.jobTime));
    add("software", m.softwareWithVersion());
    if (m.hasKeyColor)
        add("key colour", "red " + U(m.keyColor[0]) + ", green " + U(m.keyColor[1]) + ", blue " + U(m.keyColor[2]) +
                              ", alpha " + U(m.keyColor[3]));
    // The fraction is shown beside the quotient because the quotient is rounded to ten significant
    // digits.
    if (m.aspect > 0)
        add("pixel aspect", Number(m.aspect) + " (" + U(m.aspectNumerator) + "/" + U(m.aspectDenominator) + ")");
    if (m.gamma > 0) add("gamma", Number(m.gamma) + " (" + U(m.gammaNumerator) + "/" + U(m.gammaDenominator) + ")");
    if (m.hasPostageStamp)
        add("stamp", U(m.stampWidth) + " x " + U(m.stampHeight) + " at byte " + U(m.postageStampOffset));
    if (m.hasScanLineTable) add("scan lines", "a table at byte " + U(m.scanLineOffset));
    if (m.hasColorCorrection) add("colour table", "a correction table at byte " + U(m.colorCorrectionOffset));
    if (m.developer) {
        // Gives, for example, "2 tags: 5 (10 bytes at 900), 7 (0 bytes at 0)", or just "0 tags"
        // for an empty directory.
        std::string tags = U(m.tags.size()) + (m.tags.size() == 1 ? " tag" : " tags");
        for (size_t i = 0; i < m.tags.size(); ++i)
            tags += std::string(i ? ", " : ": ") + U(m.tags[i].tag) + " (" + U(m.tags[i].size) + " bytes at " +
                    U(m.tags[i].offset) + ")";
        add("developer", tags);
    }
    // Each damage entry gets a line of its own under the same label, so labels in the result are
    // not unique.
    for (const std::string &d : m.damage) lines.emplace_back("damaged", d);
    return lines;
}

} // namespace tgahost

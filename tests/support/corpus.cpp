// SPDX-License-Identifier: MIT
#include "corpus.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <set>
#include <sstream>

namespace tgatest {
namespace {

namespace fs = std::filesystem;

// Empty fields between tabs are kept, so later ones stay under their columns: "a", tab, tab, "b"
// gives three fields. A tab at the very end adds no empty field, and an empty line gives none.
std::vector<std::string> Split(const std::string &line) {
    std::vector<std::string> fields;
    std::istringstream in(line);
    for (std::string f; std::getline(in, f, '\t');) fields.push_back(f);
    return fields;
}

// A file that cannot be opened gives an empty vector, not an error.
std::vector<uint8_t> ReadAll(const fs::path &path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

using Row = std::map<std::string, std::string>;

// The rows of a manifest with a `name`, by column name; nullopt when it cannot be read.
std::optional<std::vector<Row>> ReadManifest(const fs::path &path) {
    std::ifstream in(path);
    std::string line;
    if (!in || !std::getline(in, line)) return std::nullopt;
    const std::vector<std::string> columns = Split(line);
    std::vector<Row> rows;
    while (std::getline(in, line)) {
        const std::vector<std::string> fields = Split(line);
        Row row;
        // A line shorter than the header leaves its last columns out of the row; fields beyond the
        // header are dropped.
        for (size_t i = 0; i < columns.size() && i < fields.size(); ++i) row[columns[i]] = fields[i];
        // Blank lines and rows without a name end here, so callers can use at("name") on what is
        // returned.
        if (!row["name"].empty()) rows.push_back(std::move(row));
    }
    return rows;
}

// A column as a number; -1 when it is absent or not a number ("-").
long NumberIn(const Row &row, const std::string &column) {
    const auto it = row.find(column);
    if (it == row.end() || it->second.empty()) return -1;
    char *end = nullptr;
    // Base 0 takes the prefix into account: "0x20" is 32 and "010" is 8.
    const long v = std::strtol(it->second.c_str(), &end, 0);
    // Anything left after the number refuses the whole field: "12x" and "-" both give -1.
    return *end == '\0' ? v : -1;
}

// Keeps values that fit a byte; 256, a negative number or an absent column all become -1.
int SmallNumberIn(const Row &row, const std::string &column) {
    const long v = NumberIn(row, column);
    return v >= 0 && v <= 255 ? static_cast<int>(v) : -1;
}

AlphaReference AlphaOf(const fs::path &alphaDir, const Row &row) {
    AlphaReference a;
    a.row = row;
    // The brackets work on the copy in a.row, where a missing column reads as an empty string.
    a.decidedBy = a.row["decided_by"];
    a.hasAlpha = a.row["has_alpha"] == "1";
    a.alphaMin = SmallNumberIn(row, "alpha_min");
    a.alphaMax = SmallNumberIn(row, "alpha_max");
    a.extAttributesType = SmallNumberIn(row, "ext_attributes_type");
    const std::string ref = a.row["ref"];
    // Both an empty field and "-" mean no reference, and leave a.ref empty.
    if (!ref.empty() && ref != "-") a.ref = (alphaDir / ref).string();
    return a;
}

// The RGBA references of alpha/, each given to its file.
void LoadAlpha(CorpusSet &set) {
    const fs::path alphaDir = fs::path(set.dir) / "alpha";
    const std::optional<std::vector<Row>> rows = ReadManifest(alphaDir / "manifest.tsv");
    if (!rows) {
        // A missing alpha manifest is noted apart from set.absent, which stays as it was.
        set.alphaAbsent = "no alpha/manifest.tsv in " + set.dir;
        return;
    }
    // The pointers reach into set.files, so that vector must not grow while they are in use; Load
    // calls this after its last push_back.
    std::map<std::string, CorpusFile *> byName;
    for (CorpusFile &f : set.files) byName[f.name] = &f;
    // A row that names no file of the set is passed over here and reported by
    // AlphaManifestProblems. If a name has two rows, the later one stands.
    for (const Row &row : *rows)
        if (const auto it = byName.find(row.at("name")); it != byName.end()) it->second->alpha = AlphaOf(alphaDir, row);
}

CorpusSet Load(const std::string &label, const std::string &dir) {
    CorpusSet set{label, dir, "", "", {}};
    if (!fs::is_directory(dir)) {
        set.absent = "no corpus at " + dir;
        return set;
    }
    const std::optional<std::vector<Row>> rows = ReadManifest(fs::path(dir) / "manifest.tsv");
    if (!rows) {
        set.absent = "no manifest.tsv in " + dir;
        return set;
    }
    for (const Row &row : *rows) {
        CorpusFile f;
        f.row = row;
        f.name = f.row["name"];
        f.path = (fs::path(dir) / f.name).string();
        const std::string ref = f.row["ref"];
        if (!ref.empty() && ref != "-") f.ref = (fs::path(dir) / ref).string();
        // Taken as written; ManifestProblems checks that it is one of the three known words.
        f.expect = f.row["expect"];
        // The tolerance is 1 only when the notes contain this exact phrase, so rewording a note in
        // the manifest changes it.
        f.tolerance = f.row["notes"].find("5-bit channels") != std::string::npos ? 1 : 0;
        f.bytes = ReadAll(f.path);
        set.files.push_back(std::move(f));
    }
    if (set.files.empty()) set.absent = "no files in " + dir + "/manifest.tsv";
    else LoadAlpha(set);
    return set;
}

// The parameter is unsigned char because isalnum is undefined for negative values, which a plain
// char can hold. "a-b.c" becomes "a_b_c".
std::string Alnum(std::string s) {
    std::replace_if(s.begin(), s.end(), [](unsigned char c) { return !std::isalnum(c); }, '_');
    return s;
}

} // namespace

long CorpusFile::Number(const std::string &column) const { return NumberIn(row, column); }

std::vector<const CorpusFile *> CorpusSet::Decodable() const {
    std::vector<const CorpusFile *> out;
    for (const CorpusFile &f : files)
        if (f.decodes()) out.push_back(&f);
    return out;
}

// Loaded on the first call and kept until the program ends, so the pointers to its files that
// Decodable and EveryCorpusFile give out stay valid.
const CorpusSet &ProjectCorpus() {
    static const CorpusSet set = Load("project", TGA_PROJECT_CORPUS_DIR);
    return set;
}

const CorpusSet &SharedCorpus() {
    static const CorpusSet set = Load("shared", TGA_SHARED_CORPUS_DIR);
    return set;
}

std::vector<const CorpusSet *> Corpora() { return {&ProjectCorpus(), &SharedCorpus()}; }

std::vector<CorpusEntry> EveryCorpusFile() {
    std::vector<CorpusEntry> out;
    for (const CorpusSet *set : Corpora()) {
        // A set that is not usable still gets an entry, with a null file, so users of the list
        // must check file before reading it.
        if (!set->usable()) out.push_back({set, nullptr});
        for (const CorpusFile &f : set->files) out.push_back({set, &f});
    }
    return out;
}

std::string TestNameOf(const CorpusSet *set) { return set->label; }

// With the label "shared", "a-b.tga" gives "shared_a_b" and a null file gives "shared". The
// extension is dropped and punctuation flattened, so file names must differ in more than those to
// give different test names.
std::string TestNameOf(const CorpusEntry &entry) {
    if (!entry.file) return entry.set->label;
    return entry.set->label + "_" + Alnum(fs::path(entry.file->name).stem().string());
}

// Compares both ways: each listed file against the disk, then the .tga files of the folder against
// the list. An empty result means they agree. The folder must exist, since directory_iterator
// throws when it cannot open it.
std::vector<std::string> ManifestProblems(const CorpusSet &set) {
    std::vector<std::string> problems;
    std::set<std::string> listed;
    for (const CorpusFile &f : set.files) {
        listed.insert(f.name);
        if (!fs::is_regular_file(f.path)) problems.push_back(f.name + ": in the manifest, but no such file");
        if (f.expect != kExpectDecode && f.expect != kExpectEndsEarly && f.expect != kExpectRefuse)
            problems.push_back(f.name + ": expect is \"" + f.expect + "\"");
        if (f.decodes() && (f.ref.empty() || !fs::is_regular_file(f.ref)))
            problems.push_back(f.name + ": no reference decode");
        // Checked only when the manifest has a size for the file. A size that is not a number
        // reads as -1, which no file length equals, so it is reported too.
        if (f.row.count("size") && f.Number("size") != static_cast<long>(f.bytes.size()))
            problems.push_back(f.name + ": " + std::to_string(f.bytes.size()) + " bytes, the manifest says " +
                               f.row.at("size"));
    }
    for (const auto &e : fs::directory_iterator(set.dir))
        if (e.path().extension() == ".tga" && !listed.count(e.path().filename().string()))
            problems.push_back(e.path().filename().string() + ": no row in the manifest");
    return problems;
}

std::vector<std::string> AlphaManifestProblems(const CorpusSet &set) {
    // Without the manifest each file would be reported, so the one cause is returned instead.
    if (!set.alphaAbsent.empty()) return {set.alphaAbsent};
    static const std::set<std::string> deciders = {kDecidedStoresNone, kDecidedExtensionOpaque,
                                                   kDecidedExtensionStored, kDecidedDescriptorOpaque,
                                                   kDecidedDescriptorStored};
    std::vector<std::string> problems;
    std::set<std::string> names;
    for (const CorpusFile &f : set.files) {
        names.insert(f.name);
        if (!f.alpha) {
            if (f.decodes()) problems.push_back(f.name + ": no row in alpha/manifest.tsv");
            continue;
        }
        const AlphaReference &a = *f.alpha;
        // has_alpha must be true for exactly these two deciders and false for the other three. The
        // comparison below is skipped when the decider is unknown, as there is nothing to hold it
        // against.
        const bool stored = a.decidedBy == kDecidedExtensionStored || a.decidedBy == kDecidedDescriptorStored;
        if (!deciders.count(a.decidedBy)) problems.push_back(f.name + ": decided_by is \"" + a.decidedBy + "\"");
        else if (a.hasAlpha != stored)
            problems.push_back(f.name + ": has_alpha is " + a.row.at("has_alpha") + " for " + a.decidedBy);
        // The first test also catches the -1 of a missing or out-of-range value, in either bound.
        // Past it, a minimum of 255 forces the maximum to 255 as well, so for a file without alpha
        // the second test needs to look at the minimum alone.
        if (a.alphaMin < 0 || a.alphaMax < a.alphaMin)
            problems.push_back(f.name + ": alpha from " + a.row.at("alpha_min") + " to " + a.row.at("alpha_max"));
        else if (!a.hasAlpha && a.alphaMin != 255)
            problems.push_back(f.name + ": no alpha channel, but alpha from " + std::to_string(a.alphaMin));
        if (a.ref.empty() || !fs::is_regular_file(a.ref)) problems.push_back(f.name + ": no RGBA reference");
    }
    // The manifest is read again because LoadAlpha keeps only the rows that match a file. If it
    // cannot be read this time, the loop runs over no rows.
    for (const Row &row : ReadManifest(fs::path(set.dir) / "alpha" / "manifest.tsv").value_or(std::vector<Row>{}))
        if (!names.count(row.at("name"))) problems.push_back(row.at("name") + ": in alpha/manifest.tsv, but not in the set");
    return problems;
}

} // namespace tgatest

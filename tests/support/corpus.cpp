#include "corpus.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>

namespace tgatest {
namespace {

namespace fs = std::filesystem;

std::vector<std::string> Split(const std::string &line) {
    std::vector<std::string> fields;
    std::istringstream in(line);
    for (std::string f; std::getline(in, f, '\t');) fields.push_back(f);
    return fields;
}

std::vector<uint8_t> ReadAll(const fs::path &path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

CorpusSet Load(const std::string &label, const std::string &dir) {
    CorpusSet set{label, dir, "", {}};
    std::ifstream in(fs::path(dir) / "manifest.tsv");
    if (!fs::is_directory(dir)) {
        set.absent = "no corpus at " + dir;
        return set;
    }
    std::string line;
    if (!in || !std::getline(in, line)) {
        set.absent = "no manifest.tsv in " + dir;
        return set;
    }
    const std::vector<std::string> columns = Split(line);
    while (std::getline(in, line)) {
        const std::vector<std::string> fields = Split(line);
        CorpusFile f;
        for (size_t i = 0; i < columns.size() && i < fields.size(); ++i) f.row[columns[i]] = fields[i];
        f.name = f.row["name"];
        if (f.name.empty()) continue;
        f.path = (fs::path(dir) / f.name).string();
        const std::string ref = f.row["ref"];
        if (!ref.empty() && ref != "-") f.ref = (fs::path(dir) / ref).string();
        f.expect = f.row["expect"];
        f.tolerance = f.row["notes"].find("5-bit channels") != std::string::npos ? 1 : 0;
        f.bytes = ReadAll(f.path);
        set.files.push_back(std::move(f));
    }
    if (set.files.empty()) set.absent = "no files in " + dir + "/manifest.tsv";
    return set;
}

std::string Alnum(std::string s) {
    std::replace_if(s.begin(), s.end(), [](unsigned char c) { return !std::isalnum(c); }, '_');
    return s;
}

} // namespace

long CorpusFile::Number(const std::string &column) const {
    const auto it = row.find(column);
    if (it == row.end() || it->second.empty()) return -1;
    char *end = nullptr;
    const long v = std::strtol(it->second.c_str(), &end, 0);
    return *end == '\0' ? v : -1;
}

std::vector<const CorpusFile *> CorpusSet::Decodable() const {
    std::vector<const CorpusFile *> out;
    for (const CorpusFile &f : files)
        if (f.decodes()) out.push_back(&f);
    return out;
}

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
        if (!set->usable()) out.push_back({set, nullptr});
        for (const CorpusFile &f : set->files) out.push_back({set, &f});
    }
    return out;
}

std::string TestNameOf(const CorpusSet *set) { return set->label; }

std::string TestNameOf(const CorpusEntry &entry) {
    if (!entry.file) return entry.set->label;
    return entry.set->label + "_" + Alnum(fs::path(entry.file->name).stem().string());
}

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
        if (f.row.count("size") && f.Number("size") != static_cast<long>(f.bytes.size()))
            problems.push_back(f.name + ": " + std::to_string(f.bytes.size()) + " bytes, the manifest says " +
                               f.row.at("size"));
    }
    for (const auto &e : fs::directory_iterator(set.dir))
        if (e.path().extension() == ".tga" && !listed.count(e.path().filename().string()))
            problems.push_back(e.path().filename().string() + ": no row in the manifest");
    return problems;
}

} // namespace tgatest

// The corpora of real TGA files: the project's own (tests/corpus, always in
// the clone) and a second set beside the clone that some machines have.
// Both share one layout: NAME.tga, refs/NAME.ppm, manifest.tsv.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace tgatest {

// What the manifest's `expect` asks of a decoder.
inline constexpr const char *kExpectDecode = "decode";         // equals its reference
inline constexpr const char *kExpectEndsEarly = "ends-early";  // every row, and "ends early" said
inline constexpr const char *kExpectRefuse = "refuse";         // fails with a reason

struct CorpusFile {
    std::string name, path; // NAME.tga and where it is
    std::string ref;        // the reference decode's path; empty when it has none
    std::string expect;     // one of kExpect*
    int tolerance = 0;      // per channel: 1 for 5-bit channels, whose widening decoders round apart
    std::map<std::string, std::string> row; // the whole manifest row, by column name
    std::vector<uint8_t> bytes;

    bool decodes() const { return expect == kExpectDecode; }
    // A column as a number; -1 when it is absent or not a number ("-").
    long Number(const std::string &column) const;
};

struct CorpusSet {
    std::string label;  // "project" or "shared": names tests
    std::string dir;
    std::string absent; // why the set cannot be tested here; empty when it can
    std::vector<CorpusFile> files; // in manifest order

    bool usable() const { return absent.empty(); }
    std::vector<const CorpusFile *> Decodable() const;
};

const CorpusSet &ProjectCorpus();
const CorpusSet &SharedCorpus();
std::vector<const CorpusSet *> Corpora(); // both, the project's first

// One parameter per file of every set; an unusable set gives one entry with
// no file, so that its tests are reported skipped once, with the reason.
struct CorpusEntry {
    const CorpusSet *set;
    const CorpusFile *file;
};
std::vector<CorpusEntry> EveryCorpusFile();

// Test names: "project", "shared_NAME" with NAME made of letters and digits.
std::string TestNameOf(const CorpusSet *set);
std::string TestNameOf(const CorpusEntry &entry);

// The problems of a set's manifest: a .tga without a row, a row without its
// file, an unknown `expect`, a reference missing, a size that is not the
// file's. Empty when none.
std::vector<std::string> ManifestProblems(const CorpusSet &set);

} // namespace tgatest

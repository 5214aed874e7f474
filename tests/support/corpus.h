// SPDX-License-Identifier: MIT
// The corpora of real TGA files: the project's own (tests/corpus, always in
// the clone) and a second set beside the clone that some machines have.
// Both share one layout: NAME.tga, refs/NAME.ppm, manifest.tsv, and the
// RGBA references alpha/NAME.pam with alpha/manifest.tsv.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "pam.h"

namespace tgatest {

// What the manifest's `expect` asks of a decoder.
inline constexpr const char *kExpectDecode = "decode";         // equals its reference
inline constexpr const char *kExpectEndsEarly = "ends-early";  // every row, and "ends early" said
inline constexpr const char *kExpectRefuse = "refuse";         // fails with a reason

// Which rule decided what a file's alpha means (alpha/manifest.tsv's decided_by).
inline constexpr const char *kDecidedStoresNone = "stores-none";           // nowhere to store alpha
inline constexpr const char *kDecidedExtensionOpaque = "extension-opaque"; // extension area: type 0, 1, 2
inline constexpr const char *kDecidedExtensionStored = "extension-stored"; // extension area: type 3, 4
inline constexpr const char *kDecidedDescriptorOpaque = "descriptor-opaque";
inline constexpr const char *kDecidedDescriptorStored = "descriptor-stored";

// A file's row of alpha/manifest.tsv: its RGBA reference.
struct AlphaReference {
    std::string decidedBy;       // one of kDecided*
    bool hasAlpha = false;       // the picture has an alpha channel; else its reference's alpha is 255
    int alphaMin = -1, alphaMax = -1;
    int extAttributesType = -1;  // the extension area's attributes type; -1 without an area
    std::string ref;             // the PAM's path
    std::map<std::string, std::string> row; // the whole row, by column name

    bool premultiplied() const { return decidedBy == kDecidedExtensionStored && extAttributesType == 4; }
    Pam Read() const { return ReadPam(ref); }
};

struct CorpusFile {
    std::string name, path; // NAME.tga and where it is
    std::string ref;        // the reference decode's path; empty when it has none
    std::string expect;     // one of kExpect*
    int tolerance = 0;      // per channel: 1 for 5-bit channels, whose widening decoders round apart
    std::map<std::string, std::string> row; // the whole manifest row, by column name
    std::vector<uint8_t> bytes;
    std::optional<AlphaReference> alpha; // its RGBA reference, where alpha/manifest.tsv has a row

    bool decodes() const { return expect == kExpectDecode; }
    // A column as a number; -1 when it is absent or not a number ("-").
    long Number(const std::string &column) const;
};

struct CorpusSet {
    std::string label;  // "project" or "shared": names tests
    std::string dir;
    std::string absent; // why the set cannot be tested here; empty when it can
    std::string alphaAbsent; // why it has no RGBA references; empty when it has them
    std::vector<CorpusFile> files; // in manifest order

    bool usable() const { return absent.empty(); }
    bool hasAlphaReferences() const { return usable() && alphaAbsent.empty(); }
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

// The problems of a set's alpha/manifest.tsv: a file that decodes without a
// row, a row for no file of the set, an unknown decided_by, a has_alpha that
// is not the rule's, an opaque row whose alpha is not 255, a reference missing.
std::vector<std::string> AlphaManifestProblems(const CorpusSet &set);

} // namespace tgatest

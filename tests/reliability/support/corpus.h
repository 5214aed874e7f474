// The shared corpus of real TGA files, read from disk.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tgatest {

struct CorpusFile {
    std::string name;
    std::vector<uint8_t> bytes;
};

// Every .tga of the corpus folder, sorted by name; empty when it is missing.
const std::vector<CorpusFile> &Corpus();
std::vector<std::string> CorpusNames();
const CorpusFile &CorpusEntry(const std::string &name);

} // namespace tgatest

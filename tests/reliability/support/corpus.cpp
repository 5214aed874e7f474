/*
 * Reads the .tga files of TGA_CORPUS_DIR into memory on the first call of Corpus and keeps them in
 * one sorted list until the program ends. The names and the lookup by name both go through that
 * list, so references to its entries stay valid between tests.
 */
#include "corpus.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace tgatest {

const std::vector<CorpusFile> &Corpus() {
    static const std::vector<CorpusFile> files = [] {
        std::vector<CorpusFile> out;
        const std::filesystem::path dir(TGA_CORPUS_DIR);
        if (!std::filesystem::is_directory(dir)) return out;
        for (const auto &e : std::filesystem::directory_iterator(dir)) {
            if (e.path().extension() != ".tga") continue;
            std::ifstream in(e.path(), std::ios::binary);
            // The name is the stem: a.tga is looked up as "a".
            out.push_back({e.path().stem().string(),
                           {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()}});
        }
        std::sort(out.begin(), out.end(), [](auto &a, auto &b) { return a.name < b.name; });
        return out;
    }();
    return files;
}

std::vector<std::string> CorpusNames() {
    std::vector<std::string> names;
    for (const auto &f : Corpus()) names.push_back(f.name);
    return names;
}

const CorpusFile &CorpusEntry(const std::string &name) {
    for (const auto &f : Corpus())
        if (f.name == name) return f;
    // An unknown name throws, as there is no entry to refer to.
    throw std::runtime_error("no corpus file " + name);
}

} // namespace tgatest

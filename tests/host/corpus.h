// The shared corpus: each file with its manifest row.
#pragma once

#include <string>
#include <vector>

namespace hosttest {

struct CorpusFile {
    std::string name, path, ref; // name.tga, its path, refs/name.ppm
    bool fiveBit = false;        // notes say "5-bit channels": ±1 allowed
};

std::vector<CorpusFile> Corpus(); // from TGA_CORPUS_DIR/manifest.tsv
int ToleranceOf(const CorpusFile &f);

} // namespace hosttest

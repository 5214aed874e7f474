/*
 * Reads the corpus manifest, a tab-separated table with a header row, into one CorpusFile per
 * usable row, finding columns by header name so that their order is free, and turns a row's notes
 * into its tolerance.
 */
#include "corpus.h"

#include <fstream>
#include <sstream>

namespace hosttest {

std::vector<CorpusFile> Corpus() {
    const std::string dir = TGA_CORPUS_DIR;
    std::ifstream in(dir + "/manifest.tsv");
    std::string line;
    std::getline(in, line);
    std::vector<std::string> columns;
    {
        std::istringstream h(line);
        for (std::string c; std::getline(h, c, '\t');) columns.push_back(c);
    }
    auto column = [&](const std::string &name) {
        for (size_t i = 0; i < columns.size(); ++i)
            if (columns[i] == name) return i;
        // A name the header lacks gives the position just past its last column.
        return columns.size();
    };
    const size_t nameAt = column("name"), refAt = column("ref"), notesAt = column("notes");
    std::vector<CorpusFile> files;
    while (std::getline(in, line)) {
        std::vector<std::string> f;
        std::istringstream row(line);
        for (std::string c; std::getline(row, c, '\t');) f.push_back(c);
        // getline yields no empty last field, so short rows are normal: without notes a file is
        // simply exact.
        if (f.size() <= refAt || f.size() <= nameAt) continue;
        CorpusFile c;
        c.name = f[nameAt];
        c.path = dir + "/" + c.name;
        c.ref = dir + "/" + f[refAt];
        c.fiveBit = notesAt < f.size() && f[notesAt].find("5-bit channels") != std::string::npos;
        files.push_back(c);
    }
    return files;
}

int ToleranceOf(const CorpusFile &f) { return f.fiveBit ? 1 : 0; }

} // namespace hosttest

// SPDX-License-Identifier: MIT
// GoogleTest fixtures over the corpora: one test per set, or one per file.
// A set that is absent here is reported skipped, with the reason, once.
#pragma once

#include <gtest/gtest.h>

#include <ostream>

#include "corpus.h"

namespace tgatest {

// Parameters print as their test names (test listings show them).
inline void PrintTo(const CorpusSet *set, std::ostream *os) { *os << TestNameOf(set); }
inline void PrintTo(const CorpusEntry &entry, std::ostream *os) { *os << TestNameOf(entry); }

template <class Base = ::testing::Test>
class OnEachCorpus : public Base, public ::testing::WithParamInterface<const CorpusSet *> {
protected:
    void SetUp() override {
        Base::SetUp();
        if (!GetParam()->usable()) GTEST_SKIP() << "the " << GetParam()->label << " corpus: " << GetParam()->absent;
    }
    const CorpusSet &corpus() const { return *GetParam(); }
};

template <class Base = ::testing::Test>
class OnEachCorpusFile : public Base, public ::testing::WithParamInterface<CorpusEntry> {
protected:
    void SetUp() override {
        Base::SetUp();
        if (!GetParam().file)
            GTEST_SKIP() << "the " << GetParam().set->label << " corpus: " << GetParam().set->absent;
    }
    const CorpusFile &file() const { return *GetParam().file; }
};

// INSTANTIATE_ON_EACH_CORPUS(Fixture) and INSTANTIATE_ON_EACH_CORPUS_FILE(Fixture).
#define INSTANTIATE_ON_EACH_CORPUS(fixture)                                                        \
    INSTANTIATE_TEST_SUITE_P(Corpus, fixture, ::testing::ValuesIn(::tgatest::Corpora()),          \
                             [](const auto &info) { return ::tgatest::TestNameOf(info.param); })
#define INSTANTIATE_ON_EACH_CORPUS_FILE(fixture)                                                   \
    INSTANTIATE_TEST_SUITE_P(Corpus, fixture, ::testing::ValuesIn(::tgatest::EveryCorpusFile()),  \
                             [](const auto &info) { return ::tgatest::TestNameOf(info.param); })

} // namespace tgatest

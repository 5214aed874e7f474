// SPDX-License-Identifier: MIT
// Instances share nothing writable: eight threads decode different files at
// once, each with its own record and stream, and every image equals its
// decode on one thread. Run under ThreadSanitizer by the tsan preset.
#include <gtest/gtest.h>

#include <cstring>
#include <latch>
#include <thread>

#include "corpus_test.h"
#include "session.h"

namespace tgatest {
namespace {

constexpr size_t kThreads = 8;
constexpr int kRoundsPerThread = 10;

bool Same(const Decoded &a, const Decoded &b) {
    return a.open == b.open && a.section == b.section && a.palette == b.palette && a.rows == b.rows &&
           a.events == b.events && std::memcmp(&a.header, &b.header, sizeof a.header) == 0;
}

using Concurrency = OnEachCorpus<>;

TEST_P(Concurrency, EightThreadsDecodeDifferentFilesAsOneThreadDoes) {
    const std::vector<const CorpusFile *> corpus = this->corpus().Decodable();
    ASSERT_GE(corpus.size(), kThreads);
    // Eight different files, spread over the corpus's kinds.
    std::vector<const CorpusFile *> files;
    for (size_t i = 0; i < kThreads; ++i) files.push_back(corpus[i * corpus.size() / kThreads]);
    std::vector<Decoded> alone;
    for (const CorpusFile *f : files) alone.push_back(Decode(f->bytes));

    std::vector<int> mismatches(kThreads, 0);
    std::vector<std::thread> threads;
    std::latch start(kThreads); // all at once, not one after the other
    for (size_t t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            start.arrive_and_wait();
            for (int round = 0; round < kRoundsPerThread; ++round)
                if (!Same(Decode(files[t]->bytes), alone[t])) ++mismatches[t];
        });
    for (auto &th : threads) th.join();
    for (size_t t = 0; t < kThreads; ++t)
        EXPECT_EQ(mismatches[t], 0) << files[t]->name << ": decodes on its thread differ from the one-thread decode";
}

INSTANTIATE_ON_EACH_CORPUS(Concurrency);

} // namespace
} // namespace tgatest

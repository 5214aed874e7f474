// SPDX-License-Identifier: MIT
// Host operations that fail, come back short or report too much, at every
// point of a decode: nothing crashes, results stay in their sets, every row
// comes out whole, and faults the decoder cannot see change nothing.
#include <gtest/gtest.h>

#include <functional>

#include "faulty_file.h"
#include "fixtures.h"
#include "scripted_host.h"

namespace tgatest {
namespace {

// Stops now and then, marks after row 1 and returns twice, 3 rows later.
HostScript Script(bool checkReplay) {
    HostScript s;
    s.stopEvery = 2;
    s.markRow = 1;
    s.returnAfter = 3;
    s.returns = 2;
    s.checkReplay = checkReplay;
    return s;
}

struct Counts {
    int64_t reads, seeks, tells;
};

ScriptedRun RunWith(const Fixture &f, const HostFaults &faults, bool checkReplay, Counts *counts = nullptr) {
    TestFile file(f.bytes);
    FaultyFile faulty(file, faults);
    ScriptedRun run = RunScripted(faulty.handle(), Script(checkReplay));
    if (counts) *counts = {faulty.reads, faulty.seeks, faulty.tells};
    return run;
}

// Every fixture here delivers rows at its depth: a run ends with the final
// break and all rows, whatever the host did.
void ExpectWhole(const ScriptedRun &run, const std::string &what) {
    EXPECT_EQ(run.problem, "") << what;
    if (run.open != TGA_OK) {
        // Only a header that did not arrive is refused: its type reads as 255.
        EXPECT_EQ(run.open, TGA_UNSUPPORTED) << what;
        return;
    }
    EXPECT_TRUE(run.ended) << what << ": no final break";
    EXPECT_EQ(run.rowsReached, run.header.height) << what;
}

struct FaultKind {
    const char *name;
    std::function<void(HostFaults &, int64_t call)> set;
    bool invisible; // the decoder never makes such a call
};

const FaultKind kFaults[] = {
    {"read fails, count 0", [](HostFaults &h, int64_t n) { h.failRead = {n}; }, false},
    {"read fails, count kept", [](HostFaults &h, int64_t n) { h.failRead = {n}; h.failedReadDelivers = true; }, false},
    {"reads fail from here on", [](HostFaults &h, int64_t n) { h.failRead = {n, INT64_MAX}; }, false},
    {"read of 1 byte", [](HostFaults &h, int64_t n) { h.shortRead = {n}; h.shortTo = 1; }, false},
    {"read of 4095 bytes", [](HostFaults &h, int64_t n) { h.shortRead = {n}; h.shortTo = 4095; }, false},
    {"read reports 65536", [](HostFaults &h, int64_t n) { h.overReport = {n}; h.reported = 0x10000; }, false},
    {"read reports 70000", [](HostFaults &h, int64_t n) { h.overReport = {n}; h.reported = 70000; }, false},
    {"read reports 5000", [](HostFaults &h, int64_t n) { h.overReport = {n}; h.reported = 5000; }, false},
    {"seek fails", [](HostFaults &h, int64_t n) { h.failSeek = {n}; }, false},
    {"seeks fail from here on", [](HostFaults &h, int64_t n) { h.failSeek = {n, INT64_MAX}; }, false},
    {"tells fail from here on", [](HostFaults &h, int64_t n) { h.failTell = {n, INT64_MAX}; }, true},
};

TEST(HostFaults, EveryFaultAtEveryCallOfADecode) {
    for (const Fixture &f : DecodeFixtures()) {
        Counts clean{};
        const ScriptedRun reference = RunWith(f, {}, true, &clean);
        ASSERT_EQ(reference.problem, "") << f.name;
        ASSERT_TRUE(reference.ended) << f.name;
        ASSERT_GE(clean.reads, 1) << f.name;
        for (const FaultKind &k : kFaults) {
            // One call past the last, where the fault hits nothing.
            for (int64_t n = 0; n <= clean.reads + clean.seeks + 1; ++n) {
                HostFaults faults;
                k.set(faults, n);
                const ScriptedRun run = RunWith(f, faults, false);
                const std::string what = f.name + ", " + k.name + " at call " + std::to_string(n);
                ExpectWhole(run, what);
                if (k.invisible) {
                    EXPECT_EQ(run.checksum, reference.checksum) << what;
                }
            }
        }
    }
}

TEST(HostFaults, ABrokenCallPastTheLastChangesNothing) {
    for (const Fixture &f : DecodeFixtures()) {
        Counts clean{};
        const ScriptedRun reference = RunWith(f, {}, true, &clean);
        HostFaults faults;
        faults.failRead = {clean.reads, INT64_MAX};
        faults.failSeek = {clean.seeks, INT64_MAX};
        const ScriptedRun run = RunWith(f, faults, true);
        EXPECT_EQ(run.problem, "") << f.name;
        EXPECT_EQ(run.checksum, reference.checksum) << f.name;
    }
}

// Hosts that misbehave on every call, alone and after a few good reads.
TEST(HostFaults, HostsThatMisbehaveThroughout) {
    constexpr int64_t kAlways = INT64_MAX;
    const std::vector<std::pair<const char *, std::function<void(TestFile &, HostFaults &)>>> hosts = {
        {"every read fails", [](TestFile &t, HostFaults &) { t.failReads = true; }},
        {"every seek fails", [](TestFile &t, HostFaults &) { t.failSeeks = true; }},
        {"every tell fails", [](TestFile &t, HostFaults &) { t.failTells = true; }},
        {"reads of at most 1 byte", [](TestFile &t, HostFaults &) { t.maxRead = 1; }},
        {"reads of at most 100 bytes", [](TestFile &t, HostFaults &) { t.maxRead = 100; }},
        {"every read reports 0", [](TestFile &t, HostFaults &) { t.reportCount = 0; }},
        {"every read reports 70000", [](TestFile &, HostFaults &h) { h.overReport = {0, kAlways}; h.reported = 70000; }},
        {"every read fails but delivers",
         [](TestFile &, HostFaults &h) { h.failRead = {0, kAlways}; h.failedReadDelivers = true; }},
    };
    for (const Fixture &f : DecodeFixtures())
        for (const auto &[name, set] : hosts)
            for (int readsBefore = -1; readsBefore < 4; ++readsBefore) {
                TestFile file(f.bytes);
                HostFaults faults;
                set(file, faults);
                if (readsBefore >= 0) file.readsBeforeFailing = readsBefore;
                FaultyFile faulty(file, faults);
                ExpectWhole(RunScripted(faulty.handle(), Script(false)),
                            f.name + ", " + name + ", reads before failing " + std::to_string(readsBefore));
            }
}

} // namespace
} // namespace tgatest

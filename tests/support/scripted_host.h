// SPDX-License-Identifier: MIT
// A host that drives the whole protocol by a script: which kind-8 breaks it
// answers with a stop, where it marks a place (VwStreamTell + VwGetData) and
// when it returns there (VwSetData + VwStreamSeek). It checks what every
// host may rely on and reports the first fault it sees as text:
//   - results stay in their documented sets;
//   - rows come with consecutive indices, each read in full, and the final
//     break follows the last row;
//   - with checkReplay, after a successful return every row equals the row
//     delivered at that place the first time. That holds only while the
//     host's file gives the same bytes for the same place on both passes,
//     so a host whose reads or seeks fail must turn it off;
//   - with askAlpha, alpha stays within what each depth can store.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tgafilter.h"

namespace tgatest {

struct HostScript {
    bool registerBreak = true; // else SODummy answers: a stop after every row
    unsigned stopEvery = 0;    // answer every n-th kind-8 break with a stop; 0 never
    unsigned markRow = 0;      // rows delivered when the place is marked
    unsigned returnAfter = 0;  // rows past the mark before each return
    int returns = 0;
    bool checkReplay = true;
    bool askAlpha = false; // VwSetAlphaRtn before opening
    // XORed over the saved state before each return: a TgaSave that
    // VwGetData did not make for this stream (turn checkReplay off).
    std::vector<uint8_t> saveNoise;
    // The host stops (and the run ends early) past these; a run that ends
    // so is not checked for its row count.
    uint64_t rowByteBudget = UINT64_MAX;
    uint64_t rowBudget = UINT64_MAX;
};

struct ScriptedRun {
    int open = 0, section = 0;
    std::vector<int> seeks;    // VwStreamSeek results, one per return
    BitmapHeader header{};
    uint64_t rowBytes = 0;     // bytes of one delivered row
    uint64_t rowsSeen = 0;     // scan lines, re-delivered ones included
    uint32_t rowsReached = 0;  // index after the last row of the final pass
    bool ended = false;        // the final break came
    bool overBudget = false;
    uint64_t checksum = 0;     // of every row seen, in order
    // The same without the alpha of true-colour pixels, and of every palette
    // entry's red, green and blue: as a host that does not ask sees them.
    uint64_t colourChecksum = 0, paletteChecksum = 0;
    std::string problem;       // empty when all was as it must be
};

// Binds `file` to a new record and stream, runs the script, and releases
// everything again.
ScriptedRun RunScripted(HostFile *file, const HostScript &script);

} // namespace tgatest

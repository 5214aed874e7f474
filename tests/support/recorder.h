// SPDX-License-Identifier: MIT
// Host callbacks that record what the filter sends, and a scripted break.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "tgafilter.h"

namespace tgatest {

class Recorder {
public:
    // Registers every callback the filter calls, and the user words that
    // lead back to this recorder.
    void Register(TgaProc *proc);
    // Asks for the stored alpha (VwSetAlphaRtn): true-colour rows of four
    // bytes a pixel, and palette entries in alphaPalette.
    void AskAlpha(TgaProc *proc);

    // Answer to a kind-8 break after `rows` rows; default: go on.
    std::function<int(size_t rows)> onRowBreak = [](size_t) { return 0; };
    // Bytes of one delivered row; by default from the header received.
    int64_t rowBytes = -1;

    // "kind4", "header", "open", "entry" (or "alpha-entry"), "close", "line", "break8", "break2"
    std::vector<std::string> events;
    std::vector<int> sectionKinds;
    BitmapHeader header{};
    int headers = 0;
    std::vector<std::array<int, 3>> palette;
    bool alphaAsked = false;
    std::vector<std::array<int, 4>> alphaPalette; // red, green, blue, alpha
    int paletteOpens = 0, paletteCloses = 0;
    std::vector<std::vector<uint8_t>> rows;
    std::vector<const uint8_t *> lines; // where each row was delivered
    std::vector<int> breaks;
    std::vector<std::pair<uint32_t, uint32_t>> userWords; // as each call saw them
    TgaProc *proc = nullptr;
    std::vector<uint16_t> rowCounterAtBreak; // proc->row at each break

    size_t RowSize() const;
    bool UserWordsAlwaysMine() const;
    std::vector<uint8_t> Pixels() const; // all rows, one after the other

    static Recorder *From(uint32_t user1, uint32_t user2);

private:
    void Saw(uint32_t user1, uint32_t user2) { userWords.emplace_back(user1, user2); }
    static int Break(int kind, int zero, uint32_t u1, uint32_t u2);
    static int SectionKind(int kind, uint32_t u1, uint32_t u2);
    static int Header(BitmapHeader *h, uint32_t u1, uint32_t u2);
    static int OpenPalette(uint32_t u1, uint32_t u2);
    static int Entry(int r, int g, int b, uint32_t u1, uint32_t u2);
    static int AlphaEntry(int r, int g, int b, int a, uint32_t u1, uint32_t u2);
    static int ClosePalette(uint32_t u1, uint32_t u2);
    static int ScanLine(uint8_t *line, uint32_t u1, uint32_t u2);
};

// The two user words that carry a pointer.
uint32_t LowWord(const void *p);
uint32_t HighWord(const void *p);

} // namespace tgatest

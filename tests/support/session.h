// SPDX-License-Identifier: MIT
// One file through the whole host protocol, as a viewer drives it.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "recorder.h"
#include "test_file.h"

namespace tgatest {

// A bound stream: record, character stream, file and recorder, released in
// the right order at the end.
struct Session {
    explicit Session(std::vector<uint8_t> bytes);
    ~Session();
    Session(const Session &) = delete;
    Session &operator=(const Session &) = delete;

    void AskAlpha() { rec.AskAlpha(proc); } // before Open
    int Open(int16_t fileType = TGA_FILE_TYPE_ID);
    int Section() { return VwStreamSection(stream, proc); }
    int Read() { return VwStreamRead(stream, proc); }
    void Tell() { VwStreamTell(stream, proc); }
    int Seek() { return VwStreamSeek(stream, proc); }
    uint32_t Position();             // VwStreamTell's answer, savedPos kept
    std::vector<uint8_t> Mark();     // VwStreamTell + VwGetData
    int Return(const std::vector<uint8_t> &mark); // VwSetData + VwStreamSeek
    // Reads until the final break, at most `calls` calls of VwStreamRead.
    int ReadAll(int calls = 1 << 20);

    TestFile file;
    Recorder rec;
    TgaProc *proc = nullptr;
    CharStream *stream = nullptr;
    FileInfo info{};
    bool opened = false;
};

struct Decoded {
    int open = 0, section = 0;
    BitmapHeader header{};
    std::vector<std::array<int, 3>> palette;
    std::vector<std::array<int, 4>> alphaPalette; // with Alpha::Asked
    std::vector<std::vector<uint8_t>> rows;
    std::vector<std::string> events;
};

// Whether the host asks for the stored alpha (VwSetAlphaRtn) before opening.
enum class Alpha { Off, Asked };

// Open, section and read to the end with a host that never stops.
Decoded Decode(const std::vector<uint8_t> &bytes, Alpha alpha = Alpha::Off);

} // namespace tgatest

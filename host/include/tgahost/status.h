// SPDX-License-Identifier: MIT
// Results of the host library: a named code, a detail for the message, and
// warnings kept apart from failures.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tgahost {

enum class Error {
    None = 0,
    FilterNotFound,    // no filter library at any place looked
    FilterNotUsable,   // loaded, but no VwGetRtns, or it does not read TARGA
    CannotOpen,        // the input file cannot be opened
    ReadFailed,        // reading the file failed (an I/O error, not its end)
    BadHeader,         // shorter than the 18-byte header
    UnsupportedType,   // an image type the filter does not read
    UnsupportedDepth,  // a pixel depth the host cannot show
    TooManyPixels,     // more pixels than the limit allows
    EmptyImage,        // width or height 0
    NoMemory,
    FilterFailed,      // the filter's open or seek failed, or it delivered too few rows
    TruncatedFile,     // the file ends before its pixel data: not a byte of pixels in it
    BadRowRange,       // a range of rows outside the image
    OutputFailed,      // the row sink could not take the rows
    ColourMapCutShort, // the file ends inside its colour map: no pixel data at all
    NotTga,            // the header is none of TARGA's (and may be another format's)
    NotFilterLibrary,  // the filter path is a file but not a loadable library
    MostlyFiller,      // a large picture from a file too short to hold a 64th of its pixels
};

// One line for the code, like strerror. Status::Message() is the one
// message of a failure: every host shows it as it stands, after its own
// prefix (a file name, "TGA image:", an exception class).
const char *ErrorName(Error e);
// The enumerator's own name ("TooManyPixels"), for bindings to other languages.
const char *ErrorCodeName(Error e);

struct Status {
    Error code = Error::None;
    std::string detail; // what, beyond the code: a type, a size, a path

    bool ok() const { return code == Error::None; }
    std::string Message() const; // "name: detail"
    static Status Ok() { return {}; }
};

inline Status Fail(Error code, std::string detail = {}) { return {code, std::move(detail)}; }

// Not failures: the image was still delivered.
struct Warnings {
    bool dataEndedEarly = false;  // rows ran past the end of the file (filled with 255)
    uint32_t rowsFromFile = 0;    // with it: the rows, in file order, whose bytes all lay in the file
    uint32_t height = 0;          // of the image
    uint32_t endPosition = 0;     // where the filter stood after the last row
    uint64_t fileSize = 0;
    uint64_t badIndices = 0;      // colour-map indices outside the palette, shown black
    // Rows past the end of the data decoded once and copied (all the same),
    // not decoded again; where they were, endPosition is where the filter
    // stood when that was known.
    uint32_t rowsCopied = 0;

    bool any() const { return dataEndedEarly || badIndices != 0; }
};

// Each warning as a sentence with its code ("DataEndedEarly", "BadIndices"),
// in one order; every host shows these sentences as they stand.
struct WarningMessage {
    const char *code;
    std::string text;
};
std::vector<WarningMessage> WarningList(const Warnings &w);
// The sentences alone.
std::vector<std::string> WarningMessages(const Warnings &w);

} // namespace tgahost

// SPDX-License-Identifier: MIT
#include "tgahost/status.h"

namespace tgahost {

// Wording for people, used by Status::Message as the part before the colon. The switch has no
// default, so a compiler that warns about unhandled enumerators can point out a new Error missing
// here.
const char *ErrorName(Error e) {
    switch (e) {
    case Error::None: return "success";
    case Error::FilterNotFound: return "filter library not found";
    case Error::FilterNotUsable: return "filter library not usable";
    case Error::CannotOpen: return "cannot open";
    case Error::ReadFailed: return "read error";
    case Error::BadHeader: return "bad header";
    case Error::UnsupportedType: return "not a type the filter reads";
    case Error::UnsupportedDepth: return "pixel depth not supported";
    case Error::TooManyPixels: return "too many pixels";
    case Error::EmptyImage: return "image has no pixels";
    case Error::NoMemory: return "out of memory";
    case Error::FilterFailed: return "the filter failed";
    case Error::TruncatedFile: return "file cut short";
    case Error::BadRowRange: return "rows outside the image";
    case Error::OutputFailed: return "cannot write output";
    case Error::ColourMapCutShort: return "colour map cut short";
    case Error::NotTga: return "not a TGA file";
    case Error::NotFilterLibrary: return "not a filter library";
    case Error::MostlyFiller: return "too little data for the picture";
    }
    // Reached only by a value that matches no enumerator, such as one cast from an integer.
    return "unknown error";
}

// Gives each enumerator's own spelling, for output that needs a fixed name instead of a phrase. A
// new Error needs a case in both switches.
const char *ErrorCodeName(Error e) {
    switch (e) {
    case Error::None: return "None";
    case Error::FilterNotFound: return "FilterNotFound";
    case Error::FilterNotUsable: return "FilterNotUsable";
    case Error::CannotOpen: return "CannotOpen";
    case Error::ReadFailed: return "ReadFailed";
    case Error::BadHeader: return "BadHeader";
    case Error::UnsupportedType: return "UnsupportedType";
    case Error::UnsupportedDepth: return "UnsupportedDepth";
    case Error::TooManyPixels: return "TooManyPixels";
    case Error::EmptyImage: return "EmptyImage";
    case Error::NoMemory: return "NoMemory";
    case Error::FilterFailed: return "FilterFailed";
    case Error::BadRowRange: return "BadRowRange";
    case Error::TruncatedFile: return "TruncatedFile";
    case Error::OutputFailed: return "OutputFailed";
    case Error::ColourMapCutShort: return "ColourMapCutShort";
    case Error::NotTga: return "NotTga";
    case Error::NotFilterLibrary: return "NotFilterLibrary";
    case Error::MostlyFiller: return "MostlyFiller";
    }
    return "Unknown";
}

// Joins phrase and detail, as in "image has no pixels: 0 x 480". Without a detail the phrase
// stands alone, with no colon.
std::string Status::Message() const {
    std::string m = ErrorName(code);
    if (!detail.empty()) m += ": " + detail;
    return m;
}

} // namespace tgahost

namespace tgahost {

// Gives a code and a text for each warning that applies, early end first; an empty list means
// there are none.
std::vector<WarningMessage> WarningList(const Warnings &w) {
    std::vector<WarningMessage> out;
    // rowsFromFile counts rows that ended within the file, so a row cut in the middle falls among
    // the rest: data stopping inside the 41st of 100 rows reads "40 of 100".
    if (w.dataEndedEarly)
        out.push_back({"DataEndedEarly", "pixel data ends early: " + std::to_string(w.rowsFromFile) + " of " +
                                             std::to_string(w.height) + " rows came from the file (" +
                                             std::to_string(w.fileSize) +
                                             " bytes); the rest are filled with bytes of 255"});
    // Counts pixels, not distinct indices: one bad index used by 500 pixels gives 500.
    if (w.badIndices)
        out.push_back({"BadIndices", std::to_string(w.badIndices) +
                                         " pixels have colour-map indices outside the palette; shown black"});
    return out;
}

// The texts alone, in WarningList's order. Moving them out is fine because the list is a temporary
// that lives until the loop ends and nobody else holds.
std::vector<std::string> WarningMessages(const Warnings &w) {
    std::vector<std::string> out;
    for (WarningMessage &m : WarningList(w)) out.push_back(std::move(m.text));
    return out;
}

} // namespace tgahost

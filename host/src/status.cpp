#include "tgahost/status.h"

namespace tgahost {

const char *ErrorName(Error e) {
    switch (e) {
    case Error::None: return "success";
    case Error::FilterNotFound: return "filter library not found";
    case Error::FilterNotUsable: return "filter library not usable";
    case Error::CannotOpen: return "cannot open";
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
    }
    return "unknown error";
}

std::string Status::Message() const {
    std::string m = ErrorName(code);
    if (!detail.empty()) m += ": " + detail;
    return m;
}

} // namespace tgahost

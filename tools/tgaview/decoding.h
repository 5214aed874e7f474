// SPDX-License-Identifier: MIT
// Where tgaview decodes: in a locked-in worker process (tgahost's
// sandbox, the default) or, with --no-sandbox, in its own process.
#pragma once

#include <optional>

#include "options.h"
#include "tgahost/decode.h"
#include "tgahost/sandbox.h"

namespace tgaview {

class Decoding {
public:
    Decoding(const tgahost::Filter &filter, const Options &o);
    tgahost::Status StreamRows(tgahost::File &file, tgahost::RowSink &sink, const tgahost::StreamOptions &options,
                               tgahost::Warnings *warnings) const;
    tgahost::Status Describe(tgahost::File &file, tgahost::Description *out) const;
    tgahost::Status DescribeMeasured(tgahost::File &file, tgahost::Description *out) const;

private:
    const tgahost::Filter &filter_;
    std::optional<tgahost::Sandbox> sandbox_;
};

} // namespace tgaview

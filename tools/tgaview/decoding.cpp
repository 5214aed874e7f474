// SPDX-License-Identifier: MIT
#include "decoding.h"

namespace tgaview {

Decoding::Decoding(const tgahost::Filter &filter, const Options &o) : filter_(filter) {
    if (!o.sandbox) return;
    tgahost::SandboxOptions so;
    so.timeLimitSeconds = o.timeLimit;
    so.memoryLimitBytes = o.memoryLimitMiB << 20;
    sandbox_.emplace(filter, so);
}

tgahost::Status Decoding::StreamRows(tgahost::File &file, tgahost::RowSink &sink,
                                     const tgahost::StreamOptions &options, tgahost::Warnings *warnings) const {
    if (sandbox_) return sandbox_->StreamRows(file, sink, options, warnings);
    return tgahost::StreamRows(filter_, file, sink, options, warnings);
}

tgahost::Status Decoding::Describe(tgahost::File &file, tgahost::Description *out) const {
    if (sandbox_) return sandbox_->Describe(file, out);
    return tgahost::Describe(filter_, file, out);
}

std::string SandboxHint(const tgahost::Status &st) {
    return st.code == tgahost::Error::SandboxUnavailable
               ? " (tgaview decodes nothing unsandboxed unless told: give --no-sandbox for files you trust)"
               : "";
}

} // namespace tgaview

// SPDX-License-Identifier: MIT
#include "decoding.h"

namespace tgaview {

// The filter is held by reference, so it must outlive this object. With o.sandbox off, sandbox_
// stays empty, and that emptiness is what sends the three calls below into this process.
Decoding::Decoding(const tgahost::Filter &filter, const Options &o) : filter_(filter) {
    if (!o.sandbox) return;
    tgahost::SandboxOptions so;
    so.timeLimitSeconds = o.timeLimit;
    // Shifting by 20 turns MiB into bytes: 512 becomes 536870912.
    so.memoryLimitBytes = o.memoryLimitMiB << 20;
    sandbox_.emplace(filter, so);
}

namespace {
// A sandbox that cannot be had says what to do instead.
tgahost::Status Hinted(tgahost::Status st) {
    // Only this one error gets the hint; other failures and successes pass through unchanged.
    if (st.code == tgahost::Error::SandboxUnavailable)
        st.detail += "; tgaview decodes nothing unsandboxed unless told: --no-sandbox, for files you trust";
    return st;
}
} // namespace

tgahost::Status Decoding::StreamRows(tgahost::File &file, tgahost::RowSink &sink,
                                     const tgahost::StreamOptions &options, tgahost::Warnings *warnings) const {
    // A sandbox that fails is reported, with no second try in this process.
    if (sandbox_) return Hinted(sandbox_->StreamRows(file, sink, options, warnings));
    return tgahost::StreamRows(filter_, file, sink, options, warnings);
}

tgahost::Status Decoding::Describe(tgahost::File &file, tgahost::Description *out) const {
    if (sandbox_) return Hinted(sandbox_->Describe(file, out));
    return tgahost::Describe(filter_, file, out);
}

tgahost::Status Decoding::DescribeMeasured(tgahost::File &file, tgahost::Description *out) const {
    if (sandbox_) return Hinted(sandbox_->DescribeMeasured(file, out));
    return tgahost::DescribeMeasured(filter_, file, out);
}

} // namespace tgaview

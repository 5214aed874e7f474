// SPDX-License-Identifier: MIT
// tgaview: TARGA images to PNG, PPM or PGM, through the tgafilter library.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include "convert.h"
#include "info.h"
#include "options.h"
#include "report.h"
#include "tgahost/filter.h"

#ifndef TGAVIEW_VERSION
// Used only when the build defines no version itself.
#define TGAVIEW_VERSION "0"
#endif

int main(int argc, char **argv) {
    using namespace tgaview;
    Options o;
    std::string error;
    if (!ParseOptions(argc, argv, &o, &error)) {
        SayError(error);
        // ParseOptions may have stored the command before it failed; an unknown word there gets
        // the general hint, since it has no help page.
        if (o.command == "convert" || o.command == "info")
            fprintf(stderr, "Try 'tgaview help %s'.\n", o.command.c_str());
        else
            fprintf(stderr, "Try 'tgaview --help'.\n");
        return kExitUsage;
    }
    // Answered before the filter is loaded, so help works without the library.
    if (o.help) {
        fputs(HelpText(o.command).c_str(), stdout);
        return tgaview::StdoutFlushed() ? kExitOk : kExitFailed;
    }
    std::unique_ptr<tgahost::Filter> filter;
    const tgahost::Status st = tgahost::Filter::Load(o.filterPath, &filter);
    // The tool's own version is printed even if the filter failed to load; the check below then
    // still reports that error and exits with a failure.
    if (o.version) {
        printf("tgaview %s\n", TGAVIEW_VERSION);
        if (st.ok())
            printf("filter %s, built %s %s\n", filter->path().c_str(), filter->BuildDate().c_str(),
                   filter->BuildTime().c_str());
    }
    if (!st.ok()) {
        SayError(st.Message());
        return kExitFailed;
    }
    if (o.version) return tgaview::StdoutFlushed() ? kExitOk : kExitFailed;
    // ParseOptions lets only convert and info through, so whatever is not info is convert.
    return o.command == "info" ? Info(*filter, o) : Convert(*filter, o);
}

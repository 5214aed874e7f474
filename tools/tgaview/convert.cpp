#include "convert.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <set>
#include <thread>

#include "output_file.h"
#include "png_sink.h"
#include "pnm_sink.h"
#include "report.h"
#include "tgahost/decode.h"

namespace tgaview {

namespace {

enum class Outcome { Ok, Warned, Failed };

struct Job {
    std::string input, output, format;
};

std::string Lower(std::string s) {
    for (char &c : s) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    return s;
}

std::string ExtensionOf(const std::string &path) {
    const size_t slash = path.rfind('/'), dot = path.rfind('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {};
    return Lower(path.substr(dot + 1));
}

// The input's name without folder and extension.
std::string StemOf(const std::string &path) {
    const size_t slash = path.rfind('/');
    std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
    const size_t dot = base.rfind('.');
    return dot == std::string::npos || dot == 0 ? base : base.substr(0, dot);
}

bool MakeJobs(const Options &o, std::vector<Job> *jobs, std::string *error) {
    std::set<std::string> outputs;
    for (const std::string &in : o.inputs) {
        Job j;
        j.input = in;
        if (!o.output.empty()) {
            j.output = o.output;
            j.format = o.format.empty() ? ExtensionOf(o.output) : o.format;
            if (j.format != "png" && j.format != "ppm" && j.format != "pgm") {
                *error = o.output + ": the extension must be .png, .ppm or .pgm (or give --format)";
                return false;
            }
        } else {
            j.format = o.format.empty() ? "png" : o.format;
            const std::string dir = o.outdir.empty() ? tgahost::FolderOf(in) : o.outdir;
            j.output = dir + "/" + StemOf(in) + "." + j.format;
        }
        if (!outputs.insert(j.output).second) {
            *error = "two inputs would both be written to " + j.output;
            return false;
        }
        jobs->push_back(j);
    }
    return true;
}

std::unique_ptr<tgahost::RowSink> SinkFor(const std::string &format, FILE *out) {
    if (format == "png") return std::make_unique<PngSink>(out);
    return std::make_unique<PnmSink>(out, format == "pgm");
}

// The host library knows nothing of the tool's options: name the one that helps.
std::string ToolMessage(const tgahost::Status &st) {
    std::string m = st.Message();
    if (st.code == tgahost::Error::TooManyPixels) m += " (--max-pixels)";
    return m;
}

Outcome ConvertOne(const tgahost::Filter &filter, const Options &o, const Job &job, Report &report) {
    tgahost::FdFile in(job.input);
    if (!in.ok()) {
        report.Error(job.input, "cannot open: " + in.openError());
        return Outcome::Failed;
    }
    OutputFile out;
    tgahost::Status st = out.Create(job.output);
    if (st.ok()) {
        std::unique_ptr<tgahost::RowSink> sink = SinkFor(job.format, out.stream());
        tgahost::StreamOptions so;
        so.maxPixels = o.maxPixels;
        so.firstRow = o.firstRow;
        so.endRow = o.endRow;
        tgahost::Warnings w;
        st = tgahost::StreamRows(filter, in, *sink, so, &w);
        sink.reset(); // libpng lets go of the stream before it is closed
        if (st.ok()) st = out.Commit();
        if (st.ok()) {
            if (w.dataEndedEarly)
                report.Warning(job.input, "pixel data ends early (the file has " +
                                              std::to_string(w.fileSize) +
                                              " bytes, the rows need more); the rest is filled with bytes of 255");
            if (w.badIndices)
                report.Warning(job.input, std::to_string(w.badIndices) +
                                              " pixels have colour-map indices outside the palette; shown black");
            return w.any() ? Outcome::Warned : Outcome::Ok;
        }
    }
    out.Discard();
    report.Error(job.input, ToolMessage(st));
    return Outcome::Failed;
}

} // namespace

int Convert(const tgahost::Filter &filter, const Options &o) {
    std::vector<Job> jobs;
    std::string error;
    if (!MakeJobs(o, &jobs, &error)) {
        SayError(error);
        return kExitUsage;
    }
    OutputFile::CleanUpOnSignals();
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    const size_t workers = std::min<size_t>(o.jobs ? o.jobs : cores, jobs.size());
    Report report(!o.quiet && isatty(STDERR_FILENO) && jobs.size() > 1, jobs.size());

    std::atomic<size_t> next{0};
    std::atomic<bool> failed{false}, warned{false};
    auto work = [&] {
        for (size_t i; (i = next.fetch_add(1)) < jobs.size();) {
            const Outcome r = ConvertOne(filter, o, jobs[i], report);
            if (r == Outcome::Failed) failed = true;
            if (r == Outcome::Warned) warned = true;
            report.Done();
        }
    };
    std::vector<std::thread> pool;
    for (size_t t = 1; t < workers; ++t) pool.emplace_back(work);
    work();
    for (std::thread &t : pool) t.join();
    report.Finish();
    if (failed) return kExitFailed;
    return warned ? kExitWarnings : kExitOk;
}

} // namespace tgaview

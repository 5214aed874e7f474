// SPDX-License-Identifier: MIT
#include "convert.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <memory>
#include <set>
#include <thread>

#include "png_sink.h"
#include "input.h"
#include "pnm_sink.h"
#include "report.h"
#include "tgahost/decode.h"
#include "tgahost/info_report.h"
#include "tgahost/metadata.h"
#include "tgapng/output_file.h"
#include "tgapng/own_descriptor.h"
#include "tgapng/png_writer.h"
#include "tgapng/tga_metadata.h"

namespace tgaview {

namespace {

enum class Outcome { Ok, Warned, Failed, BadRows };

struct Job {
    std::string input, name, output, format; // name: the input as messages give it
    tgahost::AlphaChoice alpha = tgahost::AlphaChoice::Drop; // Drop where the format holds none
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

// An existing output that is neither a file nor a folder: a device, a FIFO.
bool IsStream(const std::string &path) {
    struct stat st{};
    return stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode);
}

bool MakeJobs(const Options &o, std::vector<Job> *jobs, std::string *error) {
    std::set<std::string> outputs;
    for (const std::string &in : o.inputs) {
        Job j;
        j.input = in;
        j.name = in == kStdinName ? "standard input" : in;
        const std::string out = !o.output.empty() ? o.output : in == kStdinName ? "-" : std::string();
        if (!out.empty()) {
            const int own = out == "-" ? STDOUT_FILENO : tgapng::OwnDescriptor(out);
            if (own >= 0 && isatty(own)) {
                *error = (own == STDOUT_FILENO ? std::string("standard output") : out) +
                         " is a terminal: redirect it, or give -o FILE";
                return false;
            }
            j.output = out;
            j.format = o.format.empty() ? ExtensionOf(out) : o.format;
            // A stream (a pipe, a device) has no extension to go by.
            if (!KnownFormat(j.format) && o.format.empty() && (own >= 0 || IsStream(out))) j.format = "png";
            if (!KnownFormat(j.format)) {
                *error = out + ": the extension must be .png, .pam, .ppm or .pgm (or give --format)";
                return false;
            }
        } else {
            j.format = o.format.empty() ? "png" : o.format;
            const std::string name = StemOf(in) + "." + j.format;
            std::string dir = o.outdir;
            if (dir.empty() && in.find('/') != std::string::npos) dir = tgahost::FolderOf(in);
            while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
            j.output = dir.empty() ? name : (dir == "/" ? "" : dir) + "/" + name;
        }
        if (o.alphaGiven && o.alpha == tgahost::AlphaChoice::Keep && !FormatHoldsAlpha(j.format)) {
            *error = j.output + ": PPM and PGM hold no alpha; write .png or .pam, or give --alpha drop";
            return false;
        }
        j.alpha = FormatHoldsAlpha(j.format) ? o.alpha : tgahost::AlphaChoice::Drop;
        if (!outputs.insert(j.output).second) {
            *error = "two inputs would both be written to " + j.output;
            return false;
        }
        jobs->push_back(j);
    }
    return true;
}

// mkdir -p.
bool MakeFolder(const std::string &dir, std::string *error) {
    std::string path;
    for (size_t at = 0; at <= dir.size(); ++at) {
        if (at < dir.size() && dir[at] != '/') continue;
        path = dir.substr(0, at);
        if (path.empty() || mkdir(path.c_str(), 0777) == 0 || errno == EEXIST) continue;
        *error = "cannot make the folder " + path + ": " + strerror(errno);
        return false;
    }
    struct stat st{};
    if (stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        *error = dir + " is not a folder";
        return false;
    }
    return true;
}

// Counts rows on their way to the real sink, for the progress line.
class CountingSink : public tgahost::RowSink {
public:
    // wantRows: the rows --rows asked for, 0 for "to the last row".
    CountingSink(tgahost::RowSink &sink, Report &report, size_t i, uint32_t wantRows)
        : sink_(sink), report_(report), i_(i), wantRows_(wantRows) {}
    tgahost::Status Begin(uint32_t width, uint32_t height, uint32_t channels) override {
        // tgahost ends a range at the last row; for the user, a range past
        // it is a mistake, not fewer rows.
        if (wantRows_ && height != wantRows_) return tgahost::Fail(tgahost::Error::BadRowRange);
        report_.Started(i_, height);
        return sink_.Begin(width, height, channels);
    }
    tgahost::Status Palette(const std::vector<tgahost::RgbaEntry> &palette) override { return sink_.Palette(palette); }
    tgahost::Status Row(const uint8_t *row) override {
        report_.RowDone(i_);
        return sink_.Row(row);
    }
    tgahost::Status End() override { return sink_.End(); }

private:
    tgahost::RowSink &sink_;
    Report &report_;
    size_t i_;
    uint32_t wantRows_;
};

// Each compressing thread keeps bands in flight, so memory grows with the
// threads; this many keep a conversion near 45 MB on any machine.
constexpr unsigned kMostPngThreads = 16;

// Where a job's rows go: PNG (through a palette for 8-bit colour maps with
// alpha, whose rows then come as indices), or PAM, PPM, PGM.
class OutputSink {
public:
    // PNG compression on the cores that the other inputs leave free.
    OutputSink(const Job &job, tgahost::File &in, FILE *out, unsigned threads, bool strip) {
        if (job.format != "png") {
            other_ = std::make_unique<PnmSink>(out, job.format == "pam"   ? PnmKind::Pam
                                                    : job.format == "pgm" ? PnmKind::Pgm
                                                                          : PnmKind::Ppm);
            return;
        }
        tgapng::PngSettings settings;
        settings.threads = std::min(threads, kMostPngThreads);
        png_ = std::make_unique<tgapng::PngWriter>(out, settings);
        // What the file says about itself goes into either kind of PNG.
        tgahost::TgaHeader h;
        if (!strip && tgahost::ReadTgaHeader(in.handle(), &h))
            png_->setMetadata(tgapng::PngMetadataOf(tgahost::ReadMetadata(in, h), tgahost::ReadImageId(in, h.idLength)));
        other_ = std::make_unique<PngSink>(*png_);
        indexRows_ = job.alpha == tgahost::AlphaChoice::Keep;
    }
    tgahost::RowSink &sink() { return *other_; }
    // The decode gives index rows where the file has alpha (indicesOnlyWithAlpha).
    bool indexRows() const { return indexRows_; }

private:
    std::unique_ptr<tgapng::PngWriter> png_;
    std::unique_ptr<tgahost::RowSink> other_; // PNM, or PNG rows into png_
    bool indexRows_ = false;
};

// --rows as the user wrote it, against the picture's height.
std::string BadRows(const tgahost::Filter &filter, const Options &o, tgahost::File &in) {
    tgahost::Description d;
    tgahost::Describe(filter, in, &d);
    const uint32_t h = d.info.bitmap.height;
    return "--rows " + o.rowsText + " is outside the picture, which has " + std::to_string(h) +
           " rows (0 to " + std::to_string(h ? h - 1 : 0) + ")";
}

// The file's postage stamp, decoded whole (at most 255 x 255), to `sink`.
tgahost::Status WriteStamp(const tgahost::Filter &filter, tgahost::File &in, tgahost::AlphaChoice alpha,
                           tgahost::RowSink &sink) {
    tgahost::TgaHeader h;
    if (!tgahost::ReadTgaHeader(in.handle(), &h)) return tgahost::Fail(tgahost::Error::BadHeader);
    const tgahost::Metadata m = tgahost::ReadMetadata(in, h);
    if (!m.hasPostageStamp) return tgahost::Fail(tgahost::Error::EmptyImage, "the file has no postage stamp");
    tgahost::Image stamp;
    tgahost::DecodeOptions options;
    options.alpha = alpha;
    tgahost::Status st = tgahost::DecodePostageStamp(filter, in, h, m, options, &stamp);
    if (st.ok()) st = sink.Begin(stamp.width(), stamp.height(), stamp.channels());
    for (uint32_t y = 0; st.ok() && y < stamp.height(); ++y) st = sink.Row(stamp.row(y));
    return st.ok() ? sink.End() : st;
}

Outcome ConvertOne(const tgahost::Filter &filter, const Options &o, const Job &job, size_t i,
                   Report &report, unsigned pngThreads) {
    Input in;
    tgahost::Status st = OpenInput(job.input, o.maxPixels, &in);
    if (!st.ok()) {
        report.Error(job.name, st.Message());
        return Outcome::Failed;
    }
    tgapng::OutputFile out;
    st = out.Create(job.output, in.id, o.noClobber);
    tgahost::Warnings w;
    if (st.ok()) {
        auto sink = std::make_unique<OutputSink>(job, *in.file, out.stream(), pngThreads, o.strip);
        CountingSink counted(sink->sink(), report, i, o.endRow == tgahost::kAllRows ? 0 : o.endRow - o.firstRow);
        if (o.postageStamp) {
            st = WriteStamp(filter, *in.file, job.alpha, counted);
        } else {
            tgahost::StreamOptions so;
            so.maxPixels = o.maxPixels;
            so.firstRow = o.firstRow;
            so.endRow = o.endRow;
            so.alpha = job.alpha;
            so.indices = so.indicesOnlyWithAlpha = sink->indexRows();
            st = tgahost::StreamRows(filter, *in.file, counted, so, &w);
        }
        sink.reset(); // the sink lets go of the stream before it is closed
        if (st.ok()) st = out.Commit();
    }
    if (!st.ok()) {
        out.Discard();
        if (st.code == tgahost::Error::BadRowRange) {
            report.Error(job.name, BadRows(filter, o, *in.file));
            return Outcome::BadRows;
        }
        if (st.code == tgahost::Error::OutputFailed) st.detail = job.output + ": " + st.detail;
        report.Error(job.name, st.Message());
        return Outcome::Failed;
    }
    for (const std::string &m : tgahost::WarningMessages(w)) report.Warning(job.name, m);
    return w.any() ? Outcome::Warned : Outcome::Ok;
}

uint64_t SizeOf(const std::string &path) {
    struct stat st{};
    return path != kStdinName && stat(path.c_str(), &st) == 0 ? static_cast<uint64_t>(st.st_size) : 0;
}

} // namespace

int Convert(const tgahost::Filter &filter, const Options &o) {
    std::vector<Job> jobs;
    std::string error;
    if (!MakeJobs(o, &jobs, &error)) {
        SayError(error);
        return kExitUsage;
    }
    if (!o.outdir.empty() && !MakeFolder(o.outdir, &error)) {
        SayError(error);
        return kExitFailed;
    }
    tgapng::OutputFile::Prepare();
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    const size_t workers = std::min<size_t>(o.jobs ? o.jobs : cores, jobs.size());
    const unsigned pngThreads = std::max<unsigned>(1, cores / static_cast<unsigned>(workers ? workers : 1));
    std::vector<std::string> names;
    std::vector<uint64_t> sizes;
    for (const Job &j : jobs) {
        names.push_back(j.name);
        sizes.push_back(SizeOf(j.input));
    }
    Report report(!o.quiet && isatty(STDERR_FILENO), names, sizes);

    std::atomic<size_t> next{0};
    std::atomic<bool> failed{false}, warned{false}, badRows{false};
    auto work = [&] {
        for (size_t i; (i = next.fetch_add(1)) < jobs.size();) {
            const Outcome r = ConvertOne(filter, o, jobs[i], i, report, pngThreads);
            if (r == Outcome::Failed) failed = true;
            if (r == Outcome::Warned) warned = true;
            if (r == Outcome::BadRows) badRows = true;
            report.Done(i);
        }
    };
    std::vector<std::thread> pool;
    for (size_t t = 1; t < workers; ++t) pool.emplace_back(work);
    work();
    for (std::thread &t : pool) t.join();
    report.Finish();
    if (badRows) return kExitUsage;
    if (failed) return kExitFailed;
    return warned ? kExitWarnings : kExitOk;
}

} // namespace tgaview

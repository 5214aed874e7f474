// SPDX-License-Identifier: MIT
// tgafilter._native: the host library's decodes, and tgapng's PNG files, for
// the Python package. Pictures land in memory that the NumPy array then
// owns (no copy after the decode), and the GIL is released while the filter
// runs and while a PNG file is written.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <cstring>
#include <memory>
#include <optional>
#include <tuple>
#include <utility>

#include "failure.h"
#include "decodes.h"
#include "metadata.h"
#include "png_output.h"
#include "row_feed.h"
#include "source.h"
#include "tga_format.h"
#include "tgahost/decode.h"
#include "tgahost/info_report.h"
#include "tgahost/metadata.h"
#include "tgahost/sandbox.h"

namespace py = pybind11;
using namespace tgapy;

namespace {

// The filter, loaded once and shared: it keeps no state between calls.
class FilterHandle {
public:
    // get() and path() dereference filter_ without a test, so construction must not complete with
    // it unset; that rests on Check throwing for a status that is not ok.
    explicit FilterHandle(const std::string &path) {
        Check(tgahost::Filter::Load(path, &filter_), path);
    }
    const tgahost::Filter &get() const { return *filter_; }
    const std::string &path() const { return filter_->path(); }

private:
    std::unique_ptr<tgahost::Filter> filter_;
};

// Touches Python objects, so call it with the GIL held.
py::dict WarningsDict(const tgahost::Warnings &w) {
    py::dict d;
    d["data_ended_early"] = w.dataEndedEarly;
    d["end_position"] = w.endPosition;
    d["file_size"] = w.fileSize;
    d["bad_indices"] = w.badIndices;
    d["rows_from_file"] = w.rowsFromFile;
    py::list messages; // tgahost's sentences, each with its code
    for (const tgahost::WarningMessage &m : tgahost::WarningList(w)) messages.append(py::make_tuple(m.code, m.text));
    d["messages"] = messages;
    return d;
}

// An array over memory that `owner` holds; the array frees it.
template <typename Owner>
py::array Owning(std::unique_ptr<Owner> owner, const uint8_t *data, std::vector<py::ssize_t> shape,
                 size_t itemBytes = 1) {
    // Builds C-order strides from the last axis back, in bytes. Shape (2, 5, 3) with one-byte
    // items gives (15, 3, 1); shape (2, 5) with two-byte items gives (10, 2).
    std::vector<py::ssize_t> strides(shape.size());
    py::ssize_t step = static_cast<py::ssize_t>(itemBytes);
    for (size_t i = shape.size(); i-- > 0;) {
        strides[i] = step;
        step *= shape[i];
    }
    // The capsule takes over the owner and deletes it when the last array or view based on it
    // goes. Passing it as the base is also what makes py::array refer to data instead of copying
    // it, so data must point into memory that the owner frees.
    py::capsule base(owner.release(), [](void *p) { delete static_cast<Owner *>(p); });
    const py::dtype type = itemBytes == 2 ? py::dtype::of<uint16_t>() : py::dtype::of<uint8_t>();
    return py::array(type, std::move(shape), std::move(strides), data, base);
}

// One channel drops the last axis, so grey pictures and indices are (rows, width) and not (rows,
// width, 1).
std::vector<py::ssize_t> Shape(uint32_t rows, uint32_t width, uint32_t channels) {
    if (channels == 1) return {rows, width};
    return {rows, width, channels};
}

// (entries, 4) int16: red, green, blue and alpha by the rules (255 where
// the file is opaque), 0-255, or -1 in all four for an entry without a colour.
py::array PaletteArray(const std::vector<tgahost::RgbaEntry> &entries) {
    // The column count comes from the entry type, so the array follows it. int16 is needed because
    // the values run from -1 to 255, which neither int8 nor uint8 can hold.
    constexpr size_t kColumns = std::tuple_size_v<tgahost::RgbaEntry>;
    py::array_t<int16_t> out({static_cast<py::ssize_t>(entries.size()), py::ssize_t{kColumns}});
    auto p = out.mutable_unchecked<2>();
    for (size_t i = 0; i < entries.size(); ++i)
        for (size_t c = 0; c < kColumns; ++c)
            p(static_cast<py::ssize_t>(i), static_cast<py::ssize_t>(c)) = static_cast<int16_t>(entries[i][c]);
    return out;
}

// None: in this process; (seconds, bytes): in a sandboxed worker with
// those limits.
using SandboxArg = std::optional<std::pair<double, uint64_t>>;
// An absent argument stays absent: callers test the optional to choose between decoding here and
// in a worker. Fields of SandboxOptions other than the two limits keep their defaults.
std::optional<tgahost::SandboxOptions> SandboxFrom(const SandboxArg &arg) {
    if (!arg) return std::nullopt;
    tgahost::SandboxOptions o;
    o.timeLimitSeconds = arg->first;
    o.memoryLimitBytes = arg->second;
    return o;
}

tgahost::AlphaChoice Choice(bool keepAlpha) {
    return keepAlpha ? tgahost::AlphaChoice::Keep : tgahost::AlphaChoice::Drop;
}

// What the file's alpha means, and which rule said so.
void PutAlpha(const tgahost::AlphaDecision &a, py::dict &out) {
    out["alpha_rule"] = tgahost::AlphaRuleName(a.rule);
    out["has_alpha"] = a.hasAlpha;
    out["premultiplied"] = a.premultiplied;
    out["extension_attributes"] =
        a.extensionAttributes == tgahost::kNoExtensionArea ? py::object(py::none()) : py::int_(a.extensionAttributes);
}

// What Read and ReadIndexed share. The array already owns its memory, so this can be copied or
// dropped without touching the pixels.
struct Result {
    py::array pixels;
    std::vector<tgahost::RgbaEntry> palette;
    bool hasAlpha = false;
    tgahost::Warnings warnings;
};

// The decode with the GIL released; its pixels as an array that owns them.
Result Decode(const FilterHandle &filter, const py::object &source, const std::string &name,
              const ReadRequest &request) {
    // Source is made before the GIL is released and destroyed after it is held again, because it
    // may hold a Python buffer whose release needs the GIL.
    Source src(source, name);
    // On the heap from the start, so that the finished picture can be handed to the array by
    // pointer instead of being copied.
    auto decoded = std::make_unique<Decoded>();
    tgahost::Status st;
    {
        // The block bounds the time without the GIL: nothing inside may touch a Python object. The
        // status is carried out and checked once the GIL is back.
        py::gil_scoped_release unlocked;
        st = ReadPicture(filter.get(), src.file(), request, decoded.get());
    }
    Check(st, name);
    Result out;
    // The palette, flags and warnings must be taken out before decoded is moved into the array
    // below, which leaves it null.
    out.palette = std::move(decoded->palette);
    out.hasAlpha = decoded->hasAlpha;
    out.warnings = decoded->warnings;
    // Indices of two bytes are one uint16 each, not two channels.
    const uint32_t itemBytes = request.indices ? decoded->pixelBytes : 1;
    // Dividing by the item size turns bytes per pixel into channels. RGB has 3 bytes and item size
    // 1, so 3 channels; 16-bit indices have 2 bytes and item size 2, so one channel and a
    // two-dimensional uint16 array.
    auto shape = Shape(decoded->rows, decoded->width, decoded->pixelBytes / itemBytes);
    // The address and the shape are read while decoded is still valid. Moving the unique_ptr
    // leaves the object where it is, so data stays good under its new owner.
    const uint8_t *data = decoded->pixels();
    out.pixels = Owning(std::move(decoded), data, std::move(shape), itemBytes);
    return out;
}

// size: the picture made at that size (fit: the largest inside it with
// the file's aspect, never larger), box averages made as the rows stream.
py::tuple Read(const FilterHandle &filter, const py::object &source, const std::string &name,
               std::optional<std::pair<uint32_t, uint32_t>> rows, uint64_t maxPixels, bool keepAlpha,
               std::optional<std::pair<uint32_t, uint32_t>> size, bool fit, const SandboxArg &sandbox) {
    ReadRequest request;
    request.rows = rows;
    request.maxPixels = maxPixels;
    request.keepAlpha = keepAlpha;
    // Without a size, request.scale keeps its defaults and fit has no effect.
    if (size) {
        request.scale.width = size->first;
        request.scale.height = size->second;
        request.scale.fit = fit;
    }
    request.sandbox = SandboxFrom(sandbox);
    Result r = Decode(filter, source, name, request);
    return py::make_tuple(r.pixels, WarningsDict(r.warnings));
}

// Returns (indices, palette, has_alpha, warnings). Pixels are not looked up: the indices flag
// makes Decode choose the item size, and the palette goes beside them as PaletteArray gives it.
py::tuple ReadIndexed(const FilterHandle &filter, const py::object &source, const std::string &name,
                      std::optional<std::pair<uint32_t, uint32_t>> rows, uint64_t maxPixels,
                      const SandboxArg &sandbox) {
    ReadRequest request;
    request.rows = rows;
    request.maxPixels = maxPixels;
    request.indices = true;
    request.sandbox = SandboxFrom(sandbox);
    Result r = Decode(filter, source, name, request);
    return py::make_tuple(r.pixels, PaletteArray(r.palette), r.hasAlpha, WarningsDict(r.warnings));
}

// Gathers header, palette, alpha and metadata without returning pixels. With measure set, it also
// reports how much of the pixel data the file holds.
py::dict Describe(const FilterHandle &filter, const py::object &source, const std::string &name, bool measure,
                  const SandboxArg &sandbox) {
    Source src(source, name);
    tgahost::Description d;
    // Declared outside the block because they are filled without the GIL and turned into Python
    // objects after it is held again.
    tgahost::Status st;
    tgahost::Metadata m;
    std::string id;
    {
        py::gil_scoped_release unlocked;
        if (const auto o = SandboxFrom(sandbox))
            st = measure ? tgahost::Sandbox(filter.get(), *o).DescribeMeasured(src.file(), &d)
                         : tgahost::Sandbox(filter.get(), *o).Describe(src.file(), &d);
        else
            st = measure ? tgahost::DescribeMeasured(filter.get(), src.file(), &d)
                         : tgahost::Describe(filter.get(), src.file(), &d);
        if (st.ok()) { // a refused file's header is no guide to its areas
            m = tgahost::ReadMetadata(src.file(), d.info.file);
            id = tgahost::ReadImageId(src.file(), d.info.file.idLength);
        }
    }
    // Throws for a refused file before any of the dict is built, so the default-constructed
    // metadata and id never reach Python.
    Check(st, name);
    const tgahost::TgaHeader &h = d.info.file;
    py::dict out;
    out["width"] = d.info.bitmap.width;
    out["height"] = d.info.bitmap.height;
    out["depth"] = h.pixelDepth;
    out["image_type"] = h.imageType;
    out["image_type_name"] = tgahost::ImageTypeName(h.imageType);
    out["id_length"] = h.idLength;
    out["top_first"] = !d.info.bottomFirst();
    out["right_to_left"] = h.rightToLeft();
    // The descriptor byte also carries the orientation bits, which are reported above as top_first
    // and right_to_left; the mask leaves only the alpha bit count.
    out["alpha_bits"] = h.descriptor & tga::format::kDescriptorAlphaBits;
    out["x_origin"] = h.xOrigin;
    out["y_origin"] = h.yOrigin;
    out["colormap_type"] = h.cmapType;
    out["colormap_first"] = h.cmapFirst;
    out["colormap_length"] = h.cmapLength;
    out["colormap_bits"] = h.cmapEntryBits;
    out["has_palette"] = d.info.hasPalette;
    out["palette_size"] = d.paletteSize;
    out["palette"] = PaletteArray(d.palette);
    PutAlpha(d.info.alpha, out);
    out["stores_alpha"] = tgahost::FormatStoresAlpha(h);
    // Colour channels only; alpha is reported apart. Grey files count 1, and so do colour-mapped
    // files without a palette, whose indices have no colours to stand for. A colour-mapped file
    // with its palette counts 3.
    out["channels"] = (d.info.bitmap.flags & TGA_FLAG_GRAYSCALE) ||
                              ((d.info.bitmap.flags & TGA_FLAG_COLOR_MAPPED) && !d.info.hasPalette)
                          ? 1
                          : 3;
    out["file_size"] = d.info.fileSize;
    // None tells "not measured" apart from a measured file with no data present, where the dict
    // exists and holds zeros.
    if (d.measured) {
        py::dict p;
        p["offset"] = d.pixelData.offset;
        p["present"] = d.pixelData.present;
        p["needed"] = d.pixelData.needed;
        p["rows_from_file"] = d.pixelData.rowsFromFile;
        out["pixel_data"] = p;
    } else {
        out["pixel_data"] = py::none();
    }
    // The name is a fixed-size array that may be filled to its end without a terminator, so
    // strnlen bounds the length by the array's size.
    out["format_name"] = std::string(d.info.fileInfo.formatName,
                                     strnlen(d.info.fileInfo.formatName, sizeof d.info.fileInfo.formatName));
    out["metadata"] = MetadataDict(m, id);
    return out;
}

// The postage stamp as an array (as read gives pictures), or None.
py::object PostageStamp(const FilterHandle &filter, const py::object &source, const std::string &name,
                        bool keepAlpha) {
    Source src(source, name);
    auto image = std::make_unique<tgahost::Image>();
    tgahost::Status st;
    // Tells "no stamp" from "stamp decoded" once the status has been checked: only the branch that
    // starts a decode sets it.
    bool found = false;
    {
        py::gil_scoped_release unlocked;
        tgahost::TgaHeader h;
        if (!tgahost::ReadTgaHeader(src.file().handle(), &h)) {
            st = tgahost::Fail(tgahost::Error::BadHeader);
        } else if (const tgahost::Metadata m = tgahost::ReadMetadata(src.file(), h); m.hasPostageStamp) {
            found = true;
            tgahost::DecodeOptions options;
            options.alpha = Choice(keepAlpha);
            st = tgahost::DecodePostageStamp(filter.get(), src.file(), h, m, options, image.get());
        }
    }
    Check(st, name);
    if (!found) return py::none();
    // As in Decode, pointer and shape are taken before the image is moved into the array's
    // capsule.
    const uint8_t *data = image->pixels();
    auto shape = Shape(image->height(), image->width(), image->channels());
    return Owning(std::move(image), data, std::move(shape));
}

// iter_rows: chunks of rows from a worker that streams them, top row first.
class Rows {
public:
    // Starts the worker at once, so rows are being decoded before the first Next(). The filter
    // comes as a Python object so that a reference can be held: the worker uses the FilterHandle
    // inside it by reference for as long as it runs.
    Rows(py::object filter, const py::object &source, const std::string &name,
         std::pair<uint32_t, uint32_t> rows, uint64_t maxPixels, size_t chunkBytes, bool keepAlpha,
         const SandboxArg &sandbox)
        : filterRef_(std::move(filter)), src_(std::make_unique<Source>(source, name)) {
        tgahost::StreamOptions options;
        options.maxPixels = maxPixels;
        options.firstRow = rows.first;
        options.endRow = rows.second;
        options.alpha = Choice(keepAlpha);
        feed_ = std::make_unique<RowFeed>(filterRef_.cast<const FilterHandle &>().get(), src_->file(),
                                          options, chunkBytes, SandboxFrom(sandbox));
        py::gil_scoped_release unlocked;
        // Next() reads width and channels without a lock, which is sound only because this wait
        // comes first. A stream that fails before its shape is known also ends the wait; its error
        // is raised by the first Next().
        feed_->WaitForShape();
    }
    ~Rows() { Close(); }

    // The next chunk as a (rows, width[, channels]) array; None at the end.
    py::object Next() {
        // After the end, a failure or Close() there is no feed, so further calls give None and an
        // error is raised once only.
        if (!feed_) return py::none();
        Chunk chunk;
        bool got;
        {
            py::gil_scoped_release unlocked;
            got = feed_->Next(&chunk);
        }
        if (!got) {
            // The worker has finished by now, so its status and warnings are final. They and the
            // name are copied first because Close() destroys the feed and the source that hold
            // them. Check comes last, so the worker is joined and the file closed even when it
            // throws.
            const tgahost::Status st = feed_->status();
            warnings_ = feed_->warnings();
            const std::string name = src_->name();
            Close();
            Check(st, name);
            return py::none();
        }
        const uint8_t *data = chunk.pixels.get();
        auto shape = Shape(chunk.rows, feed_->width(), feed_->channels());
        // Moving the chunk to the heap moves its unique_ptr but not the pixels, so data stays
        // valid. The array then owns this chunk alone and may outlive the iterator.
        return Owning(std::make_unique<Chunk>(std::move(chunk)), data, std::move(shape));
    }

    // Filled when Next() meets the end or a failure. Before that, or after an early Close(), these
    // are the default values.
    py::dict Warnings() const { return WarningsDict(warnings_); }

    // Stops the worker and closes the file; safe to call again.
    void Close() {
        // The feed goes first because its worker still reads the file that src_ owns. Its
        // destructor joins the worker, which may take a while, so other Python threads may run
        // meanwhile. The GIL is held again for src_, whose buffer release needs it.
        if (feed_) {
            py::gil_scoped_release unlocked;
            feed_.reset();
        }
        src_.reset();
    }

private:
    py::object filterRef_; // keeps the filter loaded while the worker runs
    std::unique_ptr<Source> src_;
    std::unique_ptr<RowFeed> feed_;
    tgahost::Warnings warnings_;
};

} // namespace

PYBIND11_MODULE(_native, m) {
    m.doc() = "The filter's decodes, for the tgafilter package (use tgafilter, not this).";
    m.attr("version") = TGAFILTER_VERSION;

    // Turns Failure into the package's own exception: from_native builds the instance from code,
    // file and message, and it is raised under its own type. Other exceptions leave the lambda,
    // and pybind11 offers them to the next translator.
    py::register_exception_translator([](std::exception_ptr p) {
        try {
            if (p) std::rethrow_exception(p);
        } catch (const Failure &f) {
            const py::object make = py::module_::import("tgafilter._errors").attr("from_native");
            const py::object exc = make(tgahost::ErrorCodeName(f.code), f.file, f.what());
            PyErr_SetObject(reinterpret_cast<PyObject *>(Py_TYPE(exc.ptr())), exc.ptr());
        }
    });

    m.attr("INSTALLED_FILTER") = TGAFILTER_INSTALLED_FILTER;
    py::class_<FilterHandle>(m, "Filter")
        .def(py::init<const std::string &>(), py::arg("path"))
        .def_property_readonly("path", &FilterHandle::path);
    m.attr("DEFAULT_MAX_PIXELS") = tgahost::kDefaultMaxPixels;
    // Judges a header from its first bytes alone, with no file or filter, and returns the reason
    // as text instead of raising. Copying into a std::string keeps the length, so zero bytes in
    // the header do not cut it short.
    m.def(
        "header_problem",
        [](py::bytes head) -> py::object {
            const std::string b = head;
            const tgahost::Status st =
                tgahost::HeaderDecodable(reinterpret_cast<const uint8_t *>(b.data()), b.size());
            return st.ok() ? py::object(py::none()) : py::object(py::str(st.Message()));
        },
        py::arg("head"));
    // pybind11 matches these names to the C++ parameters by position. Reordering one side without
    // the other would still compile and swap values of compatible types.
    m.def("describe", &Describe, py::arg("filter"), py::arg("source"), py::arg("name"), py::arg("measure"),
          py::arg("sandbox") = py::none());
    m.def("postage_stamp", &PostageStamp, py::arg("filter"), py::arg("source"), py::arg("name"),
          py::arg("alpha"));
    m.def("read", &Read, py::arg("filter"), py::arg("source"), py::arg("name"), py::arg("rows"),
          py::arg("max_pixels"), py::arg("alpha"), py::arg("size") = py::none(), py::arg("fit") = false,
          py::arg("sandbox") = py::none());
    m.def("read_indexed", &ReadIndexed, py::arg("filter"), py::arg("source"), py::arg("name"),
          py::arg("rows"), py::arg("max_pixels"), py::arg("sandbox") = py::none());
    // The init signature has to repeat the Rows constructor's types in order, with the filter as
    // py::object for the reference it keeps.
    py::class_<Rows>(m, "Rows")
        .def(py::init<py::object, const py::object &, const std::string &, std::pair<uint32_t, uint32_t>,
                      uint64_t, size_t, bool, const SandboxArg &>(),
             py::arg("filter"), py::arg("source"), py::arg("name"), py::arg("rows"),
             py::arg("max_pixels"), py::arg("chunk_bytes"), py::arg("alpha"), py::arg("sandbox") = py::none())
        .def("next", &Rows::Next)
        .def("warnings", &Rows::Warnings)
        .def("close", &Rows::Close);
    // Failures of the write itself come back as a tuple for the package to raise; only arguments
    // of the wrong shape or type raise from here.
    m.def("write_png", &WritePng, py::arg("path"), py::arg("pixels"), py::arg("palette"), py::arg("level"),
          py::arg("threads"), py::arg("texts") = std::vector<std::pair<std::string, std::string>>{},
          py::arg("aspect") = std::nullopt, py::arg("gamma") = 0u);
}

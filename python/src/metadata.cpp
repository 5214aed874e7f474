// SPDX-License-Identifier: MIT
#include "metadata.h"

#include <pybind11/stl.h>

#include "tgapng/tga_metadata.h"

namespace tgapy {

namespace {

// Empty text becomes None, so Python sees one value for "absent". py::str decodes the bytes as
// UTF-8 and raises on a malformed sequence, so only text already converted for display belongs
// here.
py::object Text(const std::string &s) { return s.empty() ? py::object(py::none()) : py::object(py::str(s)); }

// Makes Python bytes with no decoding and no None for empty, so Stored() can hand on text in
// whatever encoding the file used.
py::bytes Bytes(const std::string &s) { return py::bytes(s); }

// Works on anything a range-for accepts whose elements pybind11 can convert. A tuple keeps the
// result immutable in Python.
template <typename Numbers> py::tuple Tuple(const Numbers &values) {
    py::list l;
    for (const auto &v : values) l.append(v);
    return py::tuple(l);
}

// The raw counterpart of MetadataDict's shown fields: nothing is judged absent here, so ratios
// stay numerator and denominator pairs and a zero denominator passes through undivided.
py::dict Stored(const tgahost::Metadata &m) {
    py::dict s;
    s["size"] = m.extensionSize;
    s["author"] = Bytes(m.author.stored);
    py::list lines;
    for (const auto &c : m.comments) lines.append(Bytes(c.stored));
    s["comments"] = py::tuple(lines);
    s["date"] = Tuple(m.dateStored);
    s["job_name"] = Bytes(m.jobName.stored);
    s["job_time"] = Tuple(m.jobTimeStored);
    s["software"] = Bytes(m.software.stored);
    s["version_number"] = m.versionNumber;
    s["version_letter"] = m.versionLetter;
    s["key_color"] = m.keyColorStored;
    s["pixel_aspect_ratio"] = py::make_tuple(m.aspectNumerator, m.aspectDenominator);
    s["gamma"] = py::make_tuple(m.gammaNumerator, m.gammaDenominator);
    s["color_correction_offset"] = m.colorCorrectionOffset;
    s["postage_stamp_offset"] = m.postageStampOffset;
    s["scan_line_offset"] = m.scanLineOffset;
    s["attributes_type"] = m.attributesType;
    return s;
}

} // namespace

py::dict MetadataDict(const tgahost::Metadata &m, const std::string &imageId) {
    py::dict d;
    const py::object none = py::none();
    d["footer"] = m.footer;
    d["extension"] = m.extension;
    d["author"] = Text(m.author.text);
    d["comment"] = Text(m.comment);
    py::list lines;
    for (const auto &c : m.comments) lines.append(c.text);
    // Drops empty lines from the end only; blank ones between texts stay, so each remaining line
    // keeps its place. For example "a", "", "b", "" becomes ("a", "", "b"), and all-empty lines
    // give ().
    while (py::len(lines) && lines[py::len(lines) - 1].cast<std::string>().empty())
        lines.attr("pop")();
    d["comments"] = py::tuple(lines);
    d["date"] = Text(m.date);
    d["job_name"] = Text(m.jobName.text);
    d["job_time"] = Text(m.jobTime);
    d["software"] = Text(m.software.text);
    d["version"] = Text(m.version);
    d["software_with_version"] = Text(m.softwareWithVersion());
    d["key_color"] = m.hasKeyColor ? py::object(Tuple(m.keyColor)) : none;
    // Zero or less means no usable ratio and is shown as None; the pair as read stays under
    // "stored". Gamma follows the same rule.
    d["pixel_aspect_ratio"] = m.aspect > 0 ? py::object(py::float_(m.aspect)) : none;
    d["gamma"] = m.gamma > 0 ? py::object(py::float_(m.gamma)) : none;
    d["color_correction_offset"] = m.hasColorCorrection ? py::object(py::int_(m.colorCorrectionOffset)) : none;
    d["postage_stamp"] = m.hasPostageStamp ? py::object(py::make_tuple(m.stampWidth, m.stampHeight)) : none;
    d["scan_line_offset"] = m.hasScanLineTable ? py::object(py::int_(m.scanLineOffset)) : none;
    // Zero can be a real attributes type, so None depends on whether there is an extension area,
    // not on the value.
    d["attributes_type"] = m.extension ? py::object(py::int_(m.attributesType)) : none;
    py::list tags;
    for (const auto &t : m.tags) tags.append(py::make_tuple(t.tag, t.offset, t.size, t.inFile));
    d["developer_tags"] = py::tuple(tags);
    d["developer"] = m.developer;
    d["damage"] = py::tuple(py::cast(m.damage));
    d["stored"] = m.extension ? py::object(Stored(m)) : none;
    // Built by tgapng from the same metadata, so Python passes on finished chunk values instead of
    // deriving them again. Here a zero pixelsPerUnitX or gamma stands for no chunk and turns into
    // None.
    const tgapng::PngMetadata png = tgapng::PngMetadataOf(m, imageId);
    py::list texts;
    for (const auto &t : png.texts) texts.append(py::make_tuple(t.keyword, t.text));
    d["png"] = py::make_tuple(py::tuple(texts),
                              png.pixelsPerUnitX ? py::object(py::make_tuple(png.pixelsPerUnitX, png.pixelsPerUnitY))
                                                 : none,
                              png.gamma ? py::object(py::int_(png.gamma)) : none);
    return d;
}

} // namespace tgapy

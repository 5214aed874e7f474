// SPDX-License-Identifier: MIT
// tgafilter.write_png: a NumPy array to a PNG file through tgapng, on the
// threads asked for and without the GIL.
#pragma once

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tgapy {

namespace py = pybind11;

// pixels: uint8 (height, width) or (height, width, 1 to 4), any strides;
// palette: uint8 (entries, 3 or 4), for one-channel indices; path: the
// file system's bytes. None when written; else (errno of the call that
// failed or 0, whether memory ran out, the reason), for the caller to raise
// as Python users expect. texts, aspect (pixels a unit across and down)
// and gamma (gAMA's value, 0 none): the metadata chunks.
py::object WritePng(const std::string &path, const py::array &pixels, const std::optional<py::array> &palette,
                    int level, unsigned threads, const std::vector<std::pair<std::string, std::string>> &texts,
                    std::optional<std::pair<uint32_t, uint32_t>> aspect, uint32_t gamma);

} // namespace tgapy

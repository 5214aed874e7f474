// SPDX-License-Identifier: MIT
// A file's metadata (tgahost/metadata.h) for Python: a dict of every field
// as shown and as stored, and the PNG chunks that keep it.
#pragma once

#include <pybind11/pybind11.h>

#include <string>

#include "tgahost/metadata.h"

namespace tgapy {

namespace py = pybind11;

// Shown fields (None where absent), "stored" (text as bytes), "developer_tags",
// "damage", and "png": (texts as (keyword, text) pairs, (x, y) pixels a unit
// or None, gAMA or None), what tgafilter.write_png writes for it.
py::dict MetadataDict(const tgahost::Metadata &m, const std::string &imageId);

} // namespace tgapy

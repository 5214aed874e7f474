// SPDX-License-Identifier: MIT
// A file's metadata (metadata.h) in words and as JSON: what tgaview info
// prints, and what the WebAssembly module reports of each file.
#pragma once

#include <string>
#include <vector>

#include "tgahost/metadata.h"

namespace tgahost {

// The "metadata" object: the footer's offsets; "extension" (null without
// one) with each field that is there as shown, and "stored" with every
// field as the file stores it; "developer" (null without one) with its
// tags; "damage", a sentence for each field left out or escaped.
std::string MetadataJson(const Metadata &m);

// Lines of "label", "value" for tgaview info's text: the fields that are
// there, then the damage.
std::vector<std::pair<std::string, std::string>> MetadataLines(const Metadata &m);

} // namespace tgahost

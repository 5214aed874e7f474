// SPDX-License-Identifier: MIT
// A failed decode on its way to Python: the host library's code, its
// message and the file's name. Turned into a tgafilter.Error subclass at the border.
#pragma once

#include <stdexcept>
#include <string>

#include "tgahost/status.h"

namespace tgapy {

struct Failure : std::runtime_error {
    Failure(tgahost::Error code, std::string detail, std::string file)
        : std::runtime_error(detail), code(code), file(std::move(file)) {}
    // what(): tgahost's one message for it.
    Failure(const tgahost::Status &st, std::string file) : Failure(st.code, st.Message(), std::move(file)) {}
    tgahost::Error code;
    std::string file;
};

inline void Check(const tgahost::Status &st, const std::string &file) {
    if (!st.ok()) throw Failure(st, file);
}

} // namespace tgapy

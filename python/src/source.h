// SPDX-License-Identifier: MIT
// What a decode reads from: a path (opened here) or a Python object that
// offers its bytes through the buffer protocol (read in place, not copied).
#pragma once

#include <pybind11/pybind11.h>

#include <memory>
#include <string>

#include "failure.h"
#include "tgahost/host_file.h"

namespace tgapy {

namespace py = pybind11;

class Source {
public:
    // Needs the GIL; the file it gives may then be read without it.
    Source(const py::object &source, std::string name) : name_(std::move(name)) {
        if (py::isinstance<py::str>(source)) {
            const std::string path = source.cast<std::string>();
            std::unique_ptr<tgahost::FdFile> fd;
            {
                // open() may wait (a FIFO, a slow mount): not with the GIL.
                py::gil_scoped_release unlocked;
                fd = std::make_unique<tgahost::FdFile>(path);
            }
            if (!fd->ok()) throw Failure(tgahost::Error::CannotOpen, fd->openError(), name_);
            file_ = std::move(fd);
            return;
        }
        buffer_ = std::make_unique<py::buffer_info>(py::reinterpret_borrow<py::buffer>(source).request());
        const size_t bytes = static_cast<size_t>(buffer_->size * buffer_->itemsize);
        file_ = std::make_unique<tgahost::MemoryFile>(static_cast<const uint8_t *>(buffer_->ptr), bytes);
    }
    Source(const Source &) = delete;
    Source &operator=(const Source &) = delete;
    // Releasing the buffer needs the GIL: destroy with it held.
    ~Source() = default;

    tgahost::File &file() { return *file_; }
    const std::string &name() const { return name_; }
    // Closes the file descriptor now rather than at destruction.
    void Close() { file_.reset(); }

private:
    std::string name_;
    std::unique_ptr<py::buffer_info> buffer_; // keeps the bytes exported and alive
    std::unique_ptr<tgahost::File> file_;
};

} // namespace tgapy

// SPDX-License-Identifier: MIT
// Paths that name one of this process's own descriptors: /dev/stdin,
// /dev/stdout, /dev/stderr, /dev/fd/N, /proc/self/fd/N. The tool uses the
// descriptor itself: reopening a pipe through /proc is refused to any user
// but the pipe's owner, and the file behind it need not be the user's to
// replace.
#pragma once

#include <string>

namespace tgapng {

// The descriptor `path` names, following symlinks to it; -1 for any other path.
int OwnDescriptor(const std::string &path);

} // namespace tgapng

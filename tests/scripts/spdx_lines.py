#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Every source file git tracks names its licence: an SPDX-License-Identifier
line saying MIT among its first five lines (after a shebang, an XML
declaration or a manual page's first line). Left out: data (images, fuzz
inputs, the corpus), documents (Markdown, debian/README.source, the
licence), JSON (no comments; package.json says its licence) and dpkg's and
debhelper's data files in debian/ (debian/copyright gives every file's).

    spdx_lines.py SOURCE_DIR
"""

import fnmatch
import subprocess
import sys

LINE = "SPDX-License-Identifier: MIT"
FIRST_LINES = 5
NOT_SOURCE = [
    "tests/corpus/*", "fuzz/corpus/*", "fuzz/crashers/*", "*.tga",
    "*.md", "LICENSE", "debian/README.source", "*.json", ".gitignore", "*/py.typed",
    "debian/changelog", "debian/control", "debian/copyright", "debian/source/format",
    "debian/*.install", "debian/*.examples", "debian/*.symbols",
]


def main() -> int:
    top = sys.argv[1]
    try:
        listed = subprocess.run(["git", "-C", top, "ls-files", "-z"], check=True,
                                capture_output=True).stdout.decode().split("\0")
    except (OSError, subprocess.CalledProcessError):
        print(f"skipped: {top} is not a git checkout (no list of tracked files)")
        return 77
    missing = []
    for name in filter(None, listed):
        if any(fnmatch.fnmatch(name, pattern) for pattern in NOT_SOURCE):
            continue
        with open(f"{top}/{name}", "rb") as f:
            head = b"".join(f.readline() for _ in range(FIRST_LINES))
        if LINE.encode() not in head:
            missing.append(name)
    for name in missing:
        print(f"{name}: no '{LINE}' line in its first {FIRST_LINES} lines")
    print(f"{len(listed) - 1 - len(missing)} files checked or left out; {len(missing)} without the line")
    return 1 if missing else 0


if __name__ == "__main__":
    sys.exit(main())

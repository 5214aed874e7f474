#!/usr/bin/python3
# SPDX-License-Identifier: MIT
"""cmake --install puts each Qt's plugin into that Qt's plugin folder under
the prefix (imageformats/), and the installed plugin, named by
QT_PLUGIN_PATH, answers for TGA with the installed filter.

  install_test.py BUILD_DIR SAMPLE.tga MAJOR:PLUGIN_DIR_UNDER_PREFIX:QT_READ ...
"""
import os
import subprocess
import sys
import tempfile


def main():
    build, sample, *plugins = sys.argv[1:]
    with tempfile.TemporaryDirectory() as prefix:
        subprocess.run(["cmake", "--install", build, "--prefix", prefix], check=True, stdout=subprocess.DEVNULL)
        for spec in plugins:
            major, folder, qt_read = spec.split(":")
            plugin = os.path.join(prefix, folder, "imageformat-tgafilter.so")
            assert os.path.isfile(plugin), f"Qt {major}: no {plugin}"
            env = {k: v for k, v in os.environ.items() if k != "TGAFILTER_LIBRARY"}
            env["QT_PLUGIN_PATH"] = os.path.dirname(os.path.join(prefix, folder))
            run = subprocess.run([qt_read, sample], env=env, capture_output=True, text=True, timeout=120)
            assert run.returncode == 0, run.stderr
            lines = [line.split("\t") for line in run.stdout.splitlines()]
            assert lines[0][1:3] == ["ok", "tga"], f"Qt {major}: {run.stdout} {run.stderr}"
            mapped = [line[1] for line in lines if line[0] == "mapped"]
            assert os.path.realpath(plugin) in map(os.path.realpath, mapped), f"Qt {major}: {mapped}"
            filters = [p for p in mapped if "libtgafilter" in p]
            assert filters and all(p.startswith(prefix) for p in filters), \
                f"Qt {major}: the installed plugin used {filters}, not the filter under {prefix}"
            print(f"Qt {major}: installed plugin {plugin[len(prefix):]}, filter {filters[0][len(prefix):]}")


if __name__ == "__main__":
    main()

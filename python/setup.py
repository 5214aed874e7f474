# SPDX-License-Identifier: MIT
"""Builds the extension with the project's own CMake build, not by compiling here.

The filter library must be built exactly as the project builds it (its
flags, its export map, its link checks), and the extension links tgahost,
which CMake describes; setup.py only runs CMake for the one target that puts
the package together and copies the extension and libtgafilter.so into the
wheel. The project's sources must sit one folder up (a checkout, not an sdist).
"""

import os
import shutil
import subprocess
import sys

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

HERE = os.path.dirname(os.path.abspath(__file__))
PROJECT = os.path.dirname(HERE)
FILTER_FILE = "libtgafilter.so"
WORKER_FILE = "tga-decode-worker"


class CMakeBuild(build_ext):
    def build_extension(self, ext):
        if not os.path.isfile(os.path.join(PROJECT, "host", "CMakeLists.txt")):
            sys.exit(f"tgafilter: the project's sources are not at {PROJECT}; "
                     "install from a checkout: pip install --no-build-isolation ./python")
        build = os.path.abspath(os.path.join(self.build_temp, "cmake"))
        jobs = os.environ.get("CMAKE_BUILD_PARALLEL_LEVEL") or str(min(6, os.cpu_count() or 1))
        subprocess.check_call(["cmake", "-S", PROJECT, "-B", build, "-G", "Ninja",
                               "-DCMAKE_BUILD_TYPE=Release", "-DTGA_BUILD_TESTS=OFF",
                               f"-DPython3_EXECUTABLE={sys.executable}"])
        subprocess.check_call(["cmake", "--build", build, "--target", "tgafilter_python",
                               "-j", jobs])
        staged = os.path.join(build, "python", "tgafilter")
        native = [f for f in os.listdir(staged) if f.startswith("_native.") and f.endswith(".so")]
        if len(native) != 1:
            sys.exit(f"tgafilter: the CMake build left {native} in {staged}")
        target = self.get_ext_fullpath(ext.name)
        os.makedirs(os.path.dirname(target), exist_ok=True)
        shutil.copy2(os.path.join(staged, native[0]), target)
        # The module loads the filter from beside itself.
        shutil.copy2(os.path.join(staged, FILTER_FILE), os.path.join(os.path.dirname(target), FILTER_FILE))
        # sandbox=True runs the worker found beside the filter.
        shutil.copy2(os.path.join(staged, WORKER_FILE), os.path.join(os.path.dirname(target), WORKER_FILE))


setup(ext_modules=[Extension("tgafilter._native", sources=[])], cmdclass={"build_ext": CMakeBuild})

# SPDX-License-Identifier: MIT
"""cmake --install puts the module in gdk-pixbuf's module folder of the
prefix, and the installed module finds the installed filter by itself.

Run: python3 install_test.py BUILD_DIR QUERY_LOADERS SAMPLE.tga
"""
import glob
import os
import subprocess
import sys
import tempfile

LOAD = """
import gi
gi.require_version("GdkPixbuf", "2.0")
from gi.repository import GdkPixbuf
import sys
info = GdkPixbuf.Pixbuf.get_file_info(sys.argv[1])
pixbuf = GdkPixbuf.Pixbuf.new_from_file(sys.argv[1])
filters = sorted({line.split()[-1] for line in open("/proc/self/maps") if "libtgafilter" in line})
print(info[0].get_name(), pixbuf.get_width(), pixbuf.get_height(), *filters)
"""


def main():
    build, query_loaders, sample = sys.argv[1:4]
    with tempfile.TemporaryDirectory() as prefix:
        subprocess.run(["cmake", "--install", build, "--prefix", prefix], check=True,
                       stdout=subprocess.DEVNULL)
        modules = glob.glob(os.path.join(prefix, "lib", "**", "gdk-pixbuf-2.0", "*", "loaders",
                                         "libpixbufloader-tgafilter.so"), recursive=True)
        thumbnailer = os.path.join(prefix, "share", "thumbnailers", "tgafilter.thumbnailer")
        assert len(modules) == 1, f"module not in a gdk-pixbuf module folder: {modules}"
        assert os.path.isfile(thumbnailer), f"no {thumbnailer}"
        cache = os.path.join(prefix, "loaders.cache")
        with open(cache, "w") as out:
            subprocess.run([query_loaders, modules[0]], check=True, stdout=out)
        env = {k: v for k, v in os.environ.items() if k != "TGAFILTER_LIBRARY"}
        env["GDK_PIXBUF_MODULE_FILE"] = cache
        run = subprocess.run([sys.executable, "-c", LOAD, sample], env=env, capture_output=True,
                             text=True)
        assert run.returncode == 0, run.stderr
        name, width, height, *filters = run.stdout.split()
        assert name == "tgafilter", run.stdout
        assert filters and all(f.startswith(prefix) for f in filters), \
            f"the installed module used {filters}, not the filter under {prefix}"
        print(f"installed module: {modules[0][len(prefix):]}, {width} x {height}, filter {filters[0][len(prefix):]}")


if __name__ == "__main__":
    main()

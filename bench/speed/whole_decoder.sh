#!/bin/sh
# SPDX-License-Identifier: MIT
# Builds another checkout's host and filter into one library for
# `tga_speed --against LIBRARY` (whole decodes: that build's tgahost too,
# not only its filter):
#   bench/speed/whole_decoder.sh CHECKOUT OUT.so
# The checkout gets a Release build in CHECKOUT/build/release.
set -eu
if [ $# -ne 2 ]; then
  echo "usage: $0 CHECKOUT OUT.so" >&2
  exit 2
fi
other=$(cd "$1" && pwd)
out=$2
here=$(cd "$(dirname "$0")" && pwd)
build="$other/build/release"
cmake -S "$other" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j 4 --target tgahost_linked >/dev/null
script=$(mktemp)
trap 'rm -f "$script"' EXIT
echo '{ global: tga_speed_decode; local: *; };' > "$script"
g++ -std=c++20 -O3 -fPIC -shared -o "$out" "$here/whole_decoder.cpp" \
  -I"$other/host/include" -I"$other/include" \
  "$build/host/libtgahost_linked.a" "$build/host/libtgahost.a" "$build/libtgafilter_static.a" \
  -Wl,--version-script="$script" -Wl,-Bsymbolic -ldl
echo "$out"

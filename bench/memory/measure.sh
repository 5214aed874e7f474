#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Peak resident memory of tgaview converting a 16384 x 16384 24-bit
# bottom-first RLE file to PNG, from /usr/bin/time -v. Fails above the limit.
#   bench/memory/measure.sh BUILD_DIR [SIDE] [LIMIT_KB]
set -euo pipefail
build=${1:?usage: measure.sh BUILD_DIR [SIDE] [LIMIT_KB]}
side=${2:-16384}
limit_kb=${3:-65536} # 64 MB
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

"$build/bench/memory/make_rle_tga" "$side" "$side" 128 "$work/big.tga"
/usr/bin/time -v "$build/tgaview" convert -q "$work/big.tga" -o "$work/big.png" 2>"$work/time.txt"
peak_kb=$(awk -F': ' '/Maximum resident set size/ {print $2}' "$work/time.txt")
seconds=$(awk -F': ' '/Elapsed \(wall clock\)/ {print $2}' "$work/time.txt")
echo "memory: ${side}x${side} 24-bit bottom-first RLE -> PNG: peak RSS ${peak_kb} kB" \
     "($((peak_kb / 1024)) MB; limit $((limit_kb / 1024)) MB; a whole image is" \
     "$((side * side * 3 / 1048576)) MB), wall ${seconds}," \
     "input $(stat -c %s "$work/big.tga") bytes, output $(stat -c %s "$work/big.png") bytes"
if [ "$peak_kb" -ge "$limit_kb" ]; then
  echo "memory: FAILED: peak ${peak_kb} kB is not under ${limit_kb} kB" >&2
  exit 1
fi

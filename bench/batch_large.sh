#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds bench/batch_large.cpp against the libraries of the normal build
# (build/normal) and runs it once for each file count given (default 20000):
#   bench/batch_large.sh [file count ...]
# Needs an X display; without one it runs under xvfb-run.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build/normal -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build/normal --target tarvelox_gui -j 4 >/dev/null
g++ -std=c++20 -O2 -Wno-deprecated-declarations -Isrc -Ibuild/normal/generated bench/batch_large.cpp build/normal/libtarvelox_gui.a build/normal/libtarvelox_core.a \
    $(pkg-config --cflags --libs gtk+-2.0 cfitsio gsl libjpeg zlib wcslib) -lm -o build/normal/bench_batch_large
counts=("$@")
[ ${#counts[@]} -gt 0 ] || counts=(20000)
for count in "${counts[@]}"; do
  echo "=== $count files"
  if [ -n "${DISPLAY:-}" ]; then
    build/normal/bench_batch_large "$count" | grep -v '^\[\|^$'
  else
    xvfb-run -a -s "-screen 0 1600x1200x24" build/normal/bench_batch_large "$count" | grep -v '^\[\|^$'
  fi
done

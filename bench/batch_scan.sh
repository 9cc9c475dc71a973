#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds bench/batch_scan.cpp against the core library of the normal build
# (build/normal, made by ./test.sh or cmake) and runs it: batch_scan.sh [file count]
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build/normal -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build/normal --target tarvelox_core -j 4 >/dev/null
g++ -std=c++20 -O2 -Isrc -Ibuild/normal/generated bench/batch_scan.cpp build/normal/libtarvelox_core.a \
    $(pkg-config --cflags --libs cfitsio gsl libjpeg zlib wcslib) -lm -o build/normal/bench_batch_scan
build/normal/bench_batch_scan "$@"

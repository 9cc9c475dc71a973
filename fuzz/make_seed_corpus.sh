#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Writes the generated seeds of every fuzz target into fuzz/corpus/ (the
# committed crash-* inputs stay as they are). Builds against the core library
# of the normal build.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build/normal -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build/normal --target tarvelox_core -j 4 >/dev/null
g++ -std=c++20 -O1 -Isrc -Ibuild/normal/generated -Itests fuzz/seeds/make_seed_corpus.cpp tests/support/fits_fixture.cpp \
    tests/support/jpeg_fixture.cpp tests/support/tiff_fixture.cpp build/normal/libtarvelox_core.a \
    $(pkg-config --cflags --libs cfitsio gsl libjpeg libtiff-4 libraw_r zlib wcslib) -lm -o build/normal/make_seed_corpus
build/normal/make_seed_corpus fuzz/corpus

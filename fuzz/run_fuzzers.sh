#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds every fuzz target with clang and libFuzzer (AddressSanitizer and
# UndefinedBehaviorSanitizer on) and runs them all at once, each for the given
# number of seconds:  fuzz/run_fuzzers.sh SECONDS [target ...]
# Each run starts from the committed seeds in fuzz/corpus/<target>/ and grows
# its own corpus in build/fuzz/corpus/<target>/; inputs that crash, break a
# property, leak, time out or run out of memory land in
# build/fuzz/artifacts/<target>/. Logs: build/fuzz/<target>.log (with
# FUZZ_WORKERS=N, N processes per target share its corpus, each with its own
# seed; logs build/fuzz/<target>.<n>.log).
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:?usage: fuzz/run_fuzzers.sh SECONDS [target ...]}
shift
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(config import_fits import_jpeg import_tiff import_raw filename_cleaner summary_writer gzip_header csv_reader suspects_file)

for tool in clang clang++; do
  command -v "$tool" >/dev/null || { echo "$tool is missing: apt-get install clang libclang-rt-14-dev"; exit 1; }
done

sanitizers="-fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer"
CC=clang CXX=clang++ cmake -S . -B build/fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_FLAGS="-fsanitize=fuzzer-no-link $sanitizers" \
  -DCMAKE_CXX_FLAGS="-fsanitize=fuzzer-no-link $sanitizers" >/dev/null
cmake --build build/fuzz --target tarvelox_core -j 6 >/dev/null

target_sources=(fuzz/fuzz_support.cpp fuzz/image_checks.cpp fuzz/config.cpp fuzz/import_fits.cpp
                fuzz/import_jpeg.cpp fuzz/import_tiff.cpp fuzz/import_raw.cpp fuzz/filename_cleaner.cpp fuzz/summary_writer.cpp fuzz/gzip_header.cpp
                fuzz/csv_reader.cpp fuzz/suspects_file.cpp)
for target in "${targets[@]}"; do
  echo "building fuzz_$target"
  clang++ -std=c++20 -g -O1 -fsanitize=fuzzer $sanitizers -Isrc -Ibuild/fuzz/generated -DFUZZ_TARGET="fuzz_$target" \
    fuzz/libfuzzer/entry.cpp "${target_sources[@]}" build/fuzz/libtarvelox_core.a \
    $(pkg-config --cflags --libs cfitsio gsl libjpeg libtiff-4 libraw_r zlib wcslib) -lm -o "build/fuzz/fuzz_$target"
done

workers=${FUZZ_WORKERS:-1}
runs=()
started=$(date +%s)
for target in "${targets[@]}"; do
  mkdir -p "build/fuzz/corpus/$target" "build/fuzz/artifacts/$target"
  for ((n = 1; n <= workers; ++n)); do
    log="build/fuzz/$target.log"
    [ "$workers" -eq 1 ] || log="build/fuzz/$target.$n.log"
    # -close_fd_mask=1: the program's console messages would drown the report.
    # -rss_limit_mb=0: the memory-watching thread it would start can hold a lock
    # of the sanitizer's allocator while the importer forks (it unpacks
    # compressed images in a child), and the child then waits on it for ever;
    # -malloc_limit_mb still catches oversized allocations.
    "build/fuzz/fuzz_$target" "build/fuzz/corpus/$target" "fuzz/corpus/$target" \
      -max_total_time="$seconds" -timeout=10 -rss_limit_mb=0 -malloc_limit_mb=4096 -max_len=65536 -close_fd_mask=1 \
      -print_final_stats=1 -seed="$n$(date +%N | cut -c1-6)" -artifact_prefix="build/fuzz/artifacts/$target/" \
      >"$log" 2>&1 &
    runs+=("$!:$target:$log")
  done
done

status=0
for run in "${runs[@]}"; do
  IFS=: read -r pid target log <<<"$run"
  if wait "$pid"; then result="no finding"; else result="FINDING (see $log)"; status=1; fi
  elapsed=$(( $(date +%s) - started ))
  count=$(grep -o 'stat::number_of_executed_units: [0-9]*' "$log" | awk '{print $2}' || true)
  echo "$target ($log): ended within ${elapsed} s of ${seconds} s, ${count:-?} runs, $result"
done
exit $status

#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds everything and runs every test twice: a normal build and an
# AddressSanitizer + UndefinedBehaviorSanitizer build. GUI tests need an X
# display; without one the test runs go under xvfb-run.
set -uo pipefail
cd "$(dirname "$0")"
./scripts/install_dependencies.sh || exit 1

jobs=$(nproc)
build() {
  local dir=$1; shift
  cmake -S . -B "$dir" "$@" >/dev/null && cmake --build "$dir" -j "$jobs"
}
build build/normal -DCMAKE_BUILD_TYPE=RelWithDebInfo || exit 1
build build/asan -DCMAKE_BUILD_TYPE=Debug -DTARVELOX_SANITIZE=ON || exit 1

run_tests() {
  local dir=$1
  echo "=== tests in $dir ==="
  if [ -n "${DISPLAY:-}" ]; then
    ctest --test-dir "$dir" --output-on-failure -j "$jobs"
  else
    xvfb-run -a -s "-screen 0 1600x1200x24" ctest --test-dir "$dir" --output-on-failure -j "$jobs"
  fi
}
status=0
run_tests build/normal || status=1
run_tests build/asan || status=1
exit $status

#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# valgrind --leak-check=full over
#   1. the alignment run: tarvelox-align on a generated template and subject;
#   2. the GUI walk of the main road: the first-night GUI test (the real
#      window: add folders, step, align, blink, save, summary) under Xvfb.
# The toolkit's own lost allocations are suppressed by
# scripts/valgrind-toolkit.supp (toolkit frames only). Prints each run's leak
# summary and fails when anything is "definitely lost" or a run fails.
# Uses the normal build (build/normal); full reports in build/leak_check/.
set -euo pipefail
cd "$(dirname "$0")/.."
command -v valgrind >/dev/null || { echo "valgrind is missing: apt-get install valgrind"; exit 1; }
cmake -S . -B build/normal -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build/normal -j 8 --target tarvelox-align make_star_field tarvelox-write-config \
  gui_test_first_night >/dev/null

root=$(pwd)
out=$root/build/leak_check
rm -rf "$out" && mkdir -p "$out/align"
valgrind_options=(--leak-check=full --num-callers=40 --errors-for-leak-kinds=definite --error-exitcode=3
                  --suppressions="$root/scripts/valgrind-toolkit.supp")
status=0

summary() {
  echo "--- $1"
  sed -n '/LEAK SUMMARY/,/suppressed/p' "$2" | sed 's/^==[0-9]*== *//'
  grep -h 'ERROR SUMMARY' "$2" | sed 's/^==[0-9]*== *//'
}

# 1. A 512 x 512 pair, moved by (12.5, -7.25) and turned by 3 degrees.
(
  cd "$out/align"
  "$root/build/normal/tools/make_star_field" --template template.fits --subject subject.fits --size 512x512 \
    --offset 12.5,-7.25 --rotation 3 --stars 200 >/dev/null
  "$root/build/normal/tools/tarvelox-write-config" "$out/align/" "$out/align/" >tarvelox.config
  valgrind "${valgrind_options[@]}" --log-file="$out/align.valgrind" \
    "$root/build/normal/tools/tarvelox-align" template.fits subject.fits aligned.fits >"$out/align.out"
) || status=1
summary "alignment run (tarvelox-align)" "$out/align.valgrind"

# 2. The main road on the real window.
run_display=()
[ -n "${DISPLAY:-}" ] || run_display=(xvfb-run -a -s "-screen 0 1600x1200x24")
"${run_display[@]}" valgrind "${valgrind_options[@]}" --log-file="$out/gui.valgrind" \
  build/normal/tests/gui_test_first_night >"$out/gui.out" 2>&1 || status=1
grep -h '^\[  PASSED\|^\[  FAILED' "$out/gui.out" || true
summary "GUI walk of the main road (gui_test_first_night)" "$out/gui.valgrind"

[ $status -eq 0 ] && echo "no leak from our code" || echo "LEAK CHECK FAILED (reports in build/leak_check/)"
exit $status

#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# tarvelox-night on a generated night: PAIRS pairs of 2048 x 2048 frames with
# 300 stars, each its own object, offsets and rotations varied; the night is
# timed once for each thread count given, with its wall time, pairs a second
# and peak memory (/usr/bin/time -v):
#   bench/night.sh [PAIRS [THREADS ...]]        (default 200 pairs, 1 4 15 threads)
# NIGHT_OPTIONS adds options to every run: NIGHT_OPTIONS=--search times the
# night with its candidate search.
# The night is generated once into NIGHT_FOLDER (default build/normal/night_bench,
# about 8 MB a file) and reused while its marker is there; it is generated with
# up to 6 generators at a time. Builds with the normal build (build/normal).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
pairs=${1:-200}
shift || true
threads=("$@")
[ ${#threads[@]} -gt 0 ] || threads=(1 4 15)

cmake -S . -B build/normal -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build/normal -j 6 --target tarvelox-night tarvelox-write-config make_star_field >/dev/null
tools=$root/build/normal/tools
folder=${NIGHT_FOLDER:-$root/build/normal/night_bench}
marker=$folder/.generated-$pairs

if [ ! -f "$marker" ]; then
  rm -rf "$folder"
  mkdir -p "$folder/images/subjects" "$folder/images/templates" "$folder/out"
  # One pair a line: number, offset and rotation (degrees), spread over the
  # night so that no two pairs are alike.
  for ((i = 1; i <= pairs; i++)); do
    echo "$i $(( (i * 37) % 121 - 60 )),$(( (i * 53) % 101 - 50 )) $(( (i * 7) % 21 - 10 ))"
  done | xargs -P 6 -L 1 sh -c '
    n=$(printf "%04d" "$0")
    "'"$tools"'/make_star_field" --size 2048x2048 --stars 300 --seed "$0" --subject-seed $(( $0 + 100000 )) \
      --object "NGC $0" --offset "$1" --rotation "$2" \
      --template "'"$folder"'/images/templates/ngc$n.fits" --subject "'"$folder"'/images/subjects/ngc$n.fits" >/dev/null'
  "$tools/tarvelox-write-config" "$folder/images/" "$folder/out/" > "$folder/tarvelox.config"
  touch "$marker"
fi

cd "$folder"
for count in "${threads[@]}"; do
  # shellcheck disable=SC2086 # the options are words of their own
  /usr/bin/time -v "$tools/tarvelox-night" --threads "$count" ${NIGHT_OPTIONS:-} subjects templates "report-$count.csv" \
    >/dev/null 2>"time-$count.txt"
  wall=$(grep 'Elapsed (wall clock)' "time-$count.txt" | awk '{print $NF}')
  peak=$(grep 'Maximum resident set size' "time-$count.txt" | awk '{print $NF}')
  aligned=$(grep -c ',aligned,' "report-$count.csv" || true)
  summary=$(grep '^tarvelox-night: ' "time-$count.txt" | tail -1)
  echo "threads $count: wall $wall, peak $((peak / 1024)) MB, $aligned of $pairs aligned; ${summary#tarvelox-night: }"
done

#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds a Release build (tarvelox, tarvelox-align, tarvelox-night and the
# demo's tools) and starts Tarvelox in demo/: generates the demo night under
# demo/images/ once (again if an earlier generation did not finish) and writes
# the demo's tarvelox.config first if it has none.
set -euo pipefail
cd "$(dirname "$0")"
./scripts/install_dependencies.sh
cmake -S . -B build/release -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build/release -j "$(nproc)" --target tarvelox tarvelox-align tarvelox-night tarvelox-write-config make_demo_night

root=$(pwd)
mkdir -p demo/images demo/output
# The generator writes its marker last, so a cut-short night is made again.
if [ ! -f demo/images/.generated ]; then
  (cd demo && "$root/build/release/tools/make_demo_night" "$root/demo/images")
fi
if [ ! -f demo/tarvelox.config ]; then
  build/release/tools/tarvelox-write-config "$root/demo/images/" "$root/demo/output/" > demo/tarvelox.config
fi
cd demo
exec "$root/build/release/tarvelox" "$@"

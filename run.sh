#!/usr/bin/env bash
# Builds a Release build and starts Tarvelox in demo/, writing the demo's
# tarvelox.config first if it has none.
set -euo pipefail
cd "$(dirname "$0")"
./scripts/install_dependencies.sh
cmake -S . -B build/release -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build/release -j "$(nproc)" --target tarvelox tarvelox-write-config

root=$(pwd)
mkdir -p demo/images demo/output
if [ ! -f demo/tarvelox.config ]; then
  build/release/tools/tarvelox-write-config "$root/demo/images/" "$root/demo/output/" > demo/tarvelox.config
fi
cd demo
exec "$root/build/release/tarvelox" "$@"

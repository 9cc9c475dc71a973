#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds the Debian package tarvelox_VERSION_ARCH.deb with CPack and checks it
# with lintian, which must find no error. The package goes into the build
# folder; its path is the last line printed.
# Usage: scripts/build_package.sh [BUILD_DIR]   (default build/package, a
# Release build made here; an existing build folder is used as it is).
# JOBS=N builds with N jobs (default: one a core).
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/package}
if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
fi
cmake --build "$build" -j "${JOBS:-$(nproc)}" --target tarvelox tarvelox-align tarvelox-night tarvelox-search \
  tarvelox-write-config man_pages
(cd "$build" && cpack -G DEB >/dev/null)
package=$(ls -t "$build"/tarvelox_*.deb | head -n 1)
lintian --fail-on error --suppress-tags-from-file /dev/null "$package"
echo "$package"

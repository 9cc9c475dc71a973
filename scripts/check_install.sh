#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs a build into a temporary folder as `cmake --install` would into
# /usr and checks the tree: every expected file is there, each installed
# program answers --version without a display, the desktop entry and the
# AppStream metadata pass their validators and the manual pages format
# without warnings.
# Usage: scripts/check_install.sh [BUILD_DIR]   (default build/normal)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/normal}
version=$(sed -n 's/^project(tarvelox VERSION \([0-9.]*\) .*/\1/p' CMakeLists.txt)
destdir=$(mktemp -d)
trap 'rm -rf "$destdir"' EXIT
DESTDIR="$destdir" cmake --install "$build" --prefix /usr >/dev/null
root=$destdir/usr

failed=0
fail() { echo "check_install: $*" >&2; failed=1; }

programs=(tarvelox tarvelox-align tarvelox-night tarvelox-search tarvelox-write-config)
expected=(share/applications/tarvelox.desktop share/icons/hicolor/scalable/apps/tarvelox.svg
          share/metainfo/org.tarvelox.tarvelox.metainfo.xml
          share/doc/tarvelox/README.md share/doc/tarvelox/LICENSE share/doc/tarvelox/copyright
          share/doc/tarvelox/changelog.gz)
for program in "${programs[@]}"; do
  expected+=("bin/$program" "share/man/man1/$program.1.gz")
done
for file in "${expected[@]}"; do
  [ -f "$root/$file" ] || fail "missing $file"
done
# Only the expected files: a developer tool installed by mistake shows here.
extra=$(cd "$root" && find . -type f | sed 's|^\./||' | sort | comm -23 - <(printf '%s\n' "${expected[@]}" | sort))
[ -z "$extra" ] || fail "unexpected files: $extra"

for program in "${programs[@]}"; do
  [ -x "$root/bin/$program" ] || continue
  answer=$(cd "$destdir" && env -u DISPLAY "$root/bin/$program" --version | head -n 1) || fail "$program --version failed"
  [ "$answer" = "$program (Tarvelox) $version" ] || fail "$program --version says '$answer'"
  page=$root/share/man/man1/$program.1.gz
  if [ -f "$page" ]; then
    warnings=$(zcat "$page" | LC_ALL=C.UTF-8 MANWIDTH=80 groff -man -Tutf8 -ww -z 2>&1) || fail "$program.1 does not format"
    [ -z "$warnings" ] || fail "$program.1: $warnings"
  fi
done

desktop-file-validate "$root/share/applications/tarvelox.desktop" || fail "the desktop entry is not valid"
appstreamcli validate --no-net --pedantic "$root/share/metainfo/org.tarvelox.tarvelox.metainfo.xml" >/dev/null ||
  fail "the AppStream metadata is not valid"
exit $failed

#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Makes the README's screenshots again: generates a demo night in a temporary
# folder, opens the real window on it under Xvfb, walks the tour and saves the
# window as PNG files in docs/.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install_dependencies.sh
# ImageMagick's own convert (a stand-in of that name elsewhere on the PATH will not do).
convert=/usr/bin/convert
if [ ! -x "$convert" ]; then
  [ "$(id -u)" -eq 0 ] && sudo_cmd=() || sudo_cmd=(sudo)
  "${sudo_cmd[@]}" apt-get update && DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y imagemagick
fi
cmake -S . -B build/release -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build/release -j "$(nproc)" --target tour_screenshots make_demo_night tarvelox-write-config

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
build/release/tools/make_demo_night "$work/images" >/dev/null
mkdir -p "$work/output"
build/release/tools/tarvelox-write-config "$work/images/" "$work/output/" > "$work/tarvelox.config"
root=$(pwd)
(cd "$work" && xvfb-run -a -s "-screen 0 1280x1024x24" "$root/build/release/tools/tour_screenshots" "$root/docs" >/dev/null)
# Grey pictures need few colours: this keeps the committed files small.
for picture in docs/aligned-template.png docs/blink-subject.png docs/result-difference.png; do
  "$convert" "$picture" -colors 96 "$picture"
done
ls -l docs/*.png

#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs the Debian packages that building, testing and packaging need,
# only when one is missing.
set -euo pipefail
packages=(g++ cmake make pkg-config libgtk2.0-dev libcfitsio-dev libgsl-dev libjpeg-dev libtiff-dev libraw-dev zlib1g-dev wcslib-dev libgtest-dev
          libx11-dev xvfb xauth xdotool
          help2man desktop-file-utils appstream dpkg-dev file fakeroot lintian)
missing=()
for package in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' || missing+=("$package")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  sudo_cmd=()
  [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
  "${sudo_cmd[@]}" apt-get update
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y "${missing[@]}"
fi

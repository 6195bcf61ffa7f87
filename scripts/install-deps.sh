#!/usr/bin/env bash
# Installs what Trellum needs to build, run and test, from Debian's packages. Run as root.
set -euo pipefail
packages=(
  build-essential cmake pkg-config git clang-format clang libclang-rt-dev
  qt6-base-dev qt6-base-dev-tools libgl-dev
  libavformat-dev libavcodec-dev libavfilter-dev libswscale-dev libswresample-dev libavutil-dev
  libopencore-amrnb-dev libmpv-dev libdvdread-dev libdvdnav-dev libx11-dev
  libgtest-dev googletest
  ffmpeg dvdauthor xvfb xauth xdotool imagemagick desktop-file-utils
)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  if [ "$(id -u)" -ne 0 ]; then
    echo "These packages are missing: ${missing[*]}; run this script as root to install them." >&2
    exit 1
  fi
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

#!/usr/bin/env bash
# Installs every Debian package that building, running and testing Lumivane needs.
# Idempotent and quiet when everything is already there.
set -euo pipefail

PACKAGES=(
  # toolchain
  build-essential cmake pkg-config
  # window toolkit and JSON
  tcl8.6-dev tk8.6-dev libx11-dev nlohmann-json3-dev libpng-dev
  # X11 backend
  libxcb1-dev libxcb-randr0-dev libxcb-keysyms1-dev libxcb-xkb-dev
  libxcb-icccm4-dev libxcb-ewmh-dev libxcb-xtest0-dev libxcb-xinput-dev
  # tests and benchmarks
  libgtest-dev libgmock-dev libbenchmark-dev
  xvfb xserver-xorg-core xserver-xorg-video-dummy xdotool x11-xserver-utils
  x11-utils x11-apps trayer imagemagick
  # Chinese texts
  fonts-noto-cjk
  fonts-symbola  # the emoji icons of cards and buttons (monochrome, which Tk can draw)
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
echo "install-deps: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null

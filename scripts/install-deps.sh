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
  libxcb-record0-dev  # X requests counted by bench/idle (the RECORD extension)
  # the window frame's hints (Xlib, as Tk uses it) and font stand-ins
  libx11-dev libfontconfig-dev
  # tests and benchmarks
  libgtest-dev libgmock-dev libbenchmark-dev
  tk8.6  # wish, the start-up benchmark's baseline
  valgrind  # instructions per pointer motion in bench/drag (callgrind)
  xvfb xserver-xorg-core xserver-xorg-video-dummy xdotool x11-xserver-utils
  x11-utils x11-apps trayer imagemagick
  # installing and packaging: the menu entry check, the package check
  desktop-file-utils lintian
  # the session launchers that start the autostart entry: GLib's (gio) and systemd's generator
  libglib2.0-bin systemd
  openbox  # a real window manager for the frame and task-bar tests
  # Chinese texts
  fonts-noto-cjk
  fonts-symbola  # the emoji icons of cards and buttons (monochrome, which Tk can draw)
  # the Windows build (cross-compiled; Tcl/Tk for it comes from scripts/build-win-tcltk.sh)
  # and its tests under wine
  g++-mingw-w64-x86-64-posix wine wine64 fonts-wine
  dpkg-dev  # apt-get source unpacks with dpkg-source
  nsis  # the Windows installer (makensis)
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

#!/usr/bin/env bash
# Runs the Windows build's tests (CTest in BUILD_DIR) under wine, in a world of their own: a
# private Xorg with the dummy driver (wine's gamma calls need XF86VidMode, which Xvfb lacks), a
# fresh wine prefix, and a wineserver that outlives each test program.
#
#   tests/win/run-wine-tests.sh BUILD_DIR [ctest arguments...]
set -euo pipefail

build_dir="$(cd "$1" && pwd)"
shift
here="$(cd "$(dirname "$0")" && pwd)"
conf="$here/../x11/xorg-dummy.conf"

work="$(mktemp -d "${TMPDIR:-/tmp}/lumivane-wine.XXXXXX")"
xorg_pid=""
cleanup() {
  # Only what this run started: its wineserver (by its prefix) and its X server (by its id).
  WINEPREFIX="$work/prefix" wineserver -k >/dev/null 2>&1 || true
  if [ -n "$xorg_pid" ]; then
    kill "$xorg_pid" 2>/dev/null || true
    wait "$xorg_pid" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT

# The X server tells its display number once it is ready.
Xorg -noreset -sharevts -novtswitch -nolisten tcp -displayfd 3 -config "$conf" \
  -logfile "$work/xorg.log" 3>"$work/display" >"$work/xorg.out" 2>&1 </dev/null &
xorg_pid=$!
for _ in $(seq 300); do
  grep -q . "$work/display" 2>/dev/null && break
  kill -0 "$xorg_pid" 2>/dev/null || { echo "run-wine-tests: Xorg did not start" >&2; cat "$work/xorg.log" >&2; exit 1; }
  sleep 0.1
done
number="$(head -n1 "$work/display")"
[ -n "$number" ] || { echo "run-wine-tests: Xorg gave no display" >&2; exit 1; }

export DISPLAY=":$number"
export WINEPREFIX="$work/prefix"
export WINEARCH=win64
# err+module: a missing DLL says so (exit code 53 alone says nothing).
export WINEDEBUG=-all,err+module
# No Mono or Gecko: nothing here needs them, and their installers would ask.
export WINEDLLOVERRIDES="mscoree,mshtml="
export LC_ALL=C.UTF-8
unset WAYLAND_DISPLAY

# Helpers that wine leaves running (the wineserver, services) must not hold CTest's pipes open:
# set the prefix up and start a lasting wineserver first, on /dev/null.
start=$SECONDS
wineboot -i </dev/null >/dev/null 2>&1
wineserver -w </dev/null >/dev/null 2>&1
wineserver -p </dev/null >/dev/null 2>&1
# The desktop process and the services come up with the first program that needs them and stay;
# started here, so that they never hold a test's output open.
wine "$build_dir/bin/win_helper.exe" desktop </dev/null >/dev/null 2>&1
echo "run-wine-tests: wine prefix ready on $DISPLAY in $((SECONDS - start)) s"

cd "$build_dir"
ctest --output-on-failure "$@"

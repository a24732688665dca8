#!/usr/bin/env bash
# Makes same_look.tcl anew from the program in BUILD_DIR/bin (a release build: the trace library
# is preloaded, which AddressSanitizer does not allow), then checks it: the program and wish with
# same_look.tcl are each shown on a private Xvfb, at start and after the same drag of the
# brightness slider, and the screenshots must not differ in a single pixel.
# Usage: bench/same_look/regenerate.sh BUILD_DIR   (SHOTS_DIR=folder keeps the four screenshots)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "$1" && pwd)
work=$(mktemp -d)
cleanup() {
  for p in ${app:-} ${xvfb:-}; do kill "$p" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT
gcc -shared -fPIC -O1 $(pkg-config --cflags tcl) -o "$work/tcl_trace.so" "$here/tcl_trace.c" -ldl
mkdir "$work/program"
cp -r "$build/bin/lumivane" "$build/bin/lumivane-guardian" "$build/bin/resources" "$work/program/"
fifo=$work/displayfd; mkfifo "$fifo"
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -noreset 3>"$fifo" >/dev/null 2>&1 &
xvfb=$!
read -r -t 20 num <"$fifo"
export DISPLAY=":$num" HOME=$work XDG_CONFIG_HOME=$work/config XDG_RUNTIME_DIR=$work/run
mkdir -m 700 "$work/run"

# Waits for a top-level window of that title, then lets it settle.
shown() { for _ in $(seq 100); do xdotool search --name '^Korvath' >/dev/null 2>&1 && break; sleep 0.1; done; sleep 1; }
# The same drag in both: press on the brightness slider's handle, two moves, release.
drag() {
  local x y
  eval "$(xdotool search --name '^Korvath' getwindowgeometry --shell | grep -E '^(X|Y)=')"
  x=$((X + 262)); y=$((Y + 220))
  xdotool mousemove $x $y mousedown 1; sleep 0.2
  xdotool mousemove $((x + 10)) $y; sleep 0.2
  xdotool mousemove $((x + 20)) $y; sleep 0.2
  xdotool mouseup 1; sleep 0.5
}
shots() {
  shown; import -window root "$work/$1-start.png"
  drag; import -window root "$work/$1-drag.png"
}

TK_TRACE=$work/trace.txt LD_PRELOAD=$work/tcl_trace.so "$work/program/lumivane" & app=$!
shown; kill "$app"; wait "$app" || true; app=
python3 "$here/make_same_look.py" "$work/trace.txt" >"$here/same_look.tcl"

"$work/program/lumivane" & app=$!
shots program; kill "$app"; wait "$app" || true; app=
FONTCONFIG_FILE=$here/fonts.conf wish8.6 "$here/same_look.tcl" -name lumivane & app=$!
shots wish; kill "$app"; wait "$app" || true; app=

[ -n "${SHOTS_DIR:-}" ] && cp "$work"/program-*.png "$work"/wish-*.png "$SHOTS_DIR/"
status=0
for s in start drag; do
  n=$(compare -metric AE "$work/program-$s.png" "$work/wish-$s.png" null: 2>&1 || true)
  echo "pixels that differ, $s: $n"
  [ "$n" = 0 ] || status=1
done
exit $status

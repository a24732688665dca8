#!/usr/bin/env bash
# Screenshot of the real program on a private Xvfb (never the user's display).
# Usage: tests/ui/screenshot.sh BUILD_DIR OUT.png [SECONDS_TO_WAIT] [DPI] [WIDTHxHEIGHT]
# With a DPI the server reports that resolution, on a screen of 1280 x 1024 at 96 DPI scaled to it
# (so the window fits); without one, Xvfb's own (100 DPI) on 1280 x 1024. A screen size given
# last is taken as it is (the window then fits into it as it can).
# The program runs with the native backend and a configuration file in a temporary folder
# (it reads config.json beside its executable, so it runs from a temporary copy) and its own
# single-instance lock, is ended with SIGTERM (its quit routine) and its exit status is printed.
set -euo pipefail
build=$(cd "$1" && pwd); out=$2; wait=${3:-2}; dpi=${4:-}; size=${5:-}
screen=1280x1024x24
resolution=()
if [ -n "$dpi" ]; then
  screen=$((1280 * dpi / 96))x$((1024 * dpi / 96))x24
  resolution=(-dpi "$dpi")
fi
[ -n "$size" ] && screen=${size}x24
work=$(mktemp -d)
cleanup() {
  [ -n "${app:-}" ] && kill "$app" 2>/dev/null || true
  [ -n "${xvfb:-}" ] && kill "$xvfb" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
fifo=$work/displayfd; mkfifo "$fifo"
Xvfb -displayfd 3 -screen 0 "$screen" "${resolution[@]}" -nolisten tcp -noreset 3>"$fifo" >/dev/null 2>&1 &
xvfb=$!
read -r -t 20 num <"$fifo"
export DISPLAY=":$num"
# A private runtime folder: its own single-instance lock, whatever else runs for this user.
mkdir -m 700 "$work/run"
export XDG_RUNTIME_DIR="$work/run"
cp "$build/bin/lumivane" "$work/"
cp -r "$build/bin/resources" "$work/"
"$work/lumivane" &
app=$!
sleep "$wait"
import -window root "$work/root.png"
# The window is centred: crop it with a small margin.
geometry=$(xwininfo -root -tree | awk '/Korvath/ && !g {g = $(NF-1)} END {print g}')
if [[ $geometry =~ ^([0-9]+)x([0-9]+)\+(-?[0-9]+)\+(-?[0-9]+)$ ]]; then
  w=${BASH_REMATCH[1]}; h=${BASH_REMATCH[2]}; x=${BASH_REMATCH[3]}; y=${BASH_REMATCH[4]}
  convert "$work/root.png" -crop "$((w + 40))x$((h + 40))+$((x - 20))+$((y - 20))" +repage "$out"
else
  cp "$work/root.png" "$out"
fi
kill -TERM "$app"
status=0; wait "$app" || status=$?
app=
echo "screenshot: $out (window $geometry), program exit status $status"

#!/usr/bin/env bash
# The packaged lumivane.exe under wine, on the X server run-wine-tests.sh started, where the
# system refuses a black ramp (as Windows refuses ramps far from neutral): the brightness slider
# dragged to its left end with the pointer puts a weaker darkening in force, not black and not
# nothing, and the program asks whether to lift the limit. A yes (Return: the box's default
# button) has the program's elevated run write GdiIcmGammaRange = 256 into wine's registry; in a
# second run a no (Tab to "No", then Return) writes nothing. Each run ends with --quit, which puts
# the start ramp back.
#
#   gamma_limit_e2e.sh DIST_DIR OUT_DIR
# OUT_DIR keeps a screenshot of the question (gamma-limit-offer-wine.png).
set -euo pipefail

dist="$1"
out="$2"
TITLE='Korvath专用显示器滤镜-支持多显示器'
BOX_TITLE='Tobrin提示'

fail() { echo "FAIL: $*" >&2; exit 1; }
. "$(dirname "$0")/e2e_lib.sh"
begin_e2e "$dist" limit
helper="${LUMIVANE_WIN_HELPER:?the win_helper program of the Windows build}"
mkdir -p "$out"

app="$work/限制 测试/Lumivane"
mkdir -p "$(dirname "$app")"
cp -r "$dist" "$app"

icm_key='HKLM\Software\Microsoft\Windows NT\CurrentVersion\ICM'
# The value as wine's registry holds it ("0x100"), or nothing.
range_value() {
  wine reg query "$icm_key" /v GdiIcmGammaRange </dev/null 2>/dev/null | tr -d '\r' |
    awk '$1 == "GdiIcmGammaRange" {print $3}'
}
ramp() { wine "$helper" ramp get </dev/null | tr -d '\r'; }
# The last entry of the red channel: 65535 unchanged, 0 for black.
red_top() { ramp | head -n1 | awk '{print $256}'; }

# Centre "x y" (screen) of the brightness slider's handle: the topmost white disc of the window,
# found as runs of at least 12 white pixels on 6 rows in a row about one centre (a white glyph's
# stroke is as wide, not as high).
handle_centre() {
  local wid="$1" shot="$work/window.png" x y w h
  import -window "$wid" "$shot"
  read -r x y w h < <(geometry "$wid")
  convert "$shot" -depth 8 txt:- | awk -F'[,: ]+' -v ox="$x" -v oy="$y" '
    function row_done() {
      if (best_run >= 12) {
        c = best_start + best_run / 2
        if (rows > 0 && row == last_row + 1 && c - centre <= 3 && centre - c <= 3) { rows++ } else { rows = 1 }
        centre = c; last_row = row
        if (rows >= 6) { print int(ox + centre), oy + row; exit }
      }
      best_run = 0; run = 0
    }
    /#FFFFFF/ {
      px = $1; py = $2
      if (py != row) { row_done(); row = py }
      if (px == last + 1 && run > 0) { run++ } else { run = 1; start = px }
      last = px
      if (run > best_run) { best_run = run; best_start = start }
    }'
}

start_program() {
  wine "$app/lumivane.exe" >"$out/limit-$1.log" 2>&1 </dev/null &
  pids+=($!)
}

# Drags the brightness slider of the program started last from its handle to the left end,
# waits for the question; prints the box's window id.
drag_to_black_and_wait_for_question() {
  wait_window "$TITLE" 120 >/dev/null || { cat "$out/limit-$1.log" >&2; fail "no window"; }
  # The window Tk settles on.
  sleep 3
  local wid hx hy
  wid="$(wait_window "$TITLE" 30)" || fail "the window went away"
  read -r hx hy < <(handle_centre "$wid") || fail "no slider handle found in the window"
  [ -n "$hx" ] || fail "no slider handle found in the window"
  cp "$work/window.png" "$out/limit-window-$1.png"
  echo "brightness handle at $hx,$hy" >&2
  xdotool mousemove "$hx" "$hy" mousedown 1 mousemove $((hx - 60)) "$hy" mousemove $((hx - 400)) "$hy" \
    mouseup 1
  local box
  box="$(wait_window "$BOX_TITLE" 30)" || {
    import -window root "$out/limit-no-question-$1.png"
    fail "no question after the drag to black (the screen: $out/limit-no-question-$1.png)"
  }
  echo "$box"
}

quit_program() {
  local running="${pids[${#pids[@]} - 1]}"
  wine "$app/lumivane.exe" --quit </dev/null >/dev/null 2>&1 || fail "--quit failed"
  for _ in $(seq 50); do kill -0 "$running" 2>/dev/null || break; sleep 0.2; done
  kill -0 "$running" 2>/dev/null && fail "the program still runs after --quit"
  return 0
}

# Focuses the box and presses keys in it.
answer() {
  local box="$1"
  shift
  xdotool windowfocus "$box" 2>/dev/null || true
  sleep 0.3
  xdotool key --clearmodifiers "$@"
}

wine reg delete "$icm_key" /v GdiIcmGammaRange /f </dev/null >/dev/null 2>&1 || true
[ -z "$(range_value)" ] || fail "GdiIcmGammaRange is there before the test"
[ "$(red_top)" -eq 65535 ] || fail "the ramp does not start neutral"

# First run: a yes.
start_program yes
box="$(drag_to_black_and_wait_for_question yes)"
import -window root "$out/gamma-limit-offer-wine.png"
echo "screenshot: $out/gamma-limit-offer-wine.png"
top="$(red_top)"
[ "$top" -gt 0 ] && [ "$top" -lt 60000 ] || fail "the drag to black left red[255] at $top: not a weaker darkening"
echo "dragged to black: red[255] is $top (neither black nor unchanged)"
[ -z "$(range_value)" ] || fail "GdiIcmGammaRange written before the answer"
answer "$box" Return
for _ in $(seq 50); do [ -n "$(range_value)" ] && break; sleep 0.2; done
[ "$(range_value)" = "0x100" ] || fail "a yes wrote GdiIcmGammaRange = '$(range_value)', not 256"
echo "yes: GdiIcmGammaRange = $(range_value)"
quit_program
[ "$(red_top)" -eq 65535 ] || fail "the quit did not put the start ramp back"

# Second run, from a system with the limit standing again: a no.
wine reg delete "$icm_key" /v GdiIcmGammaRange /f </dev/null >/dev/null 2>&1 || fail "cannot delete the value"
start_program no
box="$(drag_to_black_and_wait_for_question no)"
answer "$box" Tab Return
for _ in $(seq 50); do xdotool search --onlyvisible --name "^$BOX_TITLE\$" >/dev/null 2>&1 || break; sleep 0.2; done
xdotool search --onlyvisible --name "^$BOX_TITLE\$" >/dev/null 2>&1 && fail "the question is still open"
sleep 2
[ -z "$(range_value)" ] || fail "a no wrote GdiIcmGammaRange = $(range_value)"
echo "no: nothing written"
quit_program
echo "PASS"

#!/usr/bin/env bash
# An action key of the packaged lumivane.exe under wine, pressed through XTEST on the X server
# run-wine-tests.sh started. With the window focused, one press of the key bound to
# gamma_up gives the ramp exactly one step (read back through GDI with win_helper), and no
# indicator shows over the window in front. Then, with another program's window focused, a press
# steps once more and shows the indicator: a layered tool window (no task-bar button) that does
# not activate and lets clicks through, opaque while it shows and clear again within 2 s, while
# the focus stays on the other program's window. "退出" in the tray icon's menu puts the start
# ramp back.
#
#   actions_e2e.sh DIST_DIR OUT_DIR
set -euo pipefail

dist="$1"
out="$2"
TITLE='Korvath专用显示器滤镜-支持多显示器'
OTHER='别的程序'
INDICATOR='Lumivane'
# The start ramp: a power curve, so that the neutral settings a step starts from are not it.
START_EXPONENT=0.625

fail() { echo "FAIL: $*" >&2; exit 1; }
. "$(dirname "$0")/e2e_lib.sh"
begin_e2e "$dist" actions-e2e
helper="${LUMIVANE_WIN_HELPER:?the win_helper program of the Windows build}"
mkdir -p "$out"
app="$work/Lumivane"
cp -r "$dist" "$app"

ramp() { wine "$helper" ramp get </dev/null | tr -d '\r'; }
overlay() { wine "$helper" overlay "$INDICATOR" </dev/null | tr -d '\r'; }
foreground() { wine "$helper" foreground </dev/null | tr -d '\r'; }
# The ramp of gamma $1 on all three channels, the other settings neutral, in win_helper's form.
# (A plain power curve: wine, like Windows, refuses ramps far from one, such as a brighter black.)
gamma_ramp() {
  awk -v g="$1" 'BEGIN {
    for (ch = 1; ch <= 3; ch++) {
      line = ""
      for (i = 0; i < 256; i++) {
        v = (i / 255) ^ (1 / g)
        line = line (i ? " " : "") int(v * 65535 + 0.5)
      }
      print line
    }
  }'
}
# Whether the ramp now is within 1% of the ramp $1 (wine keeps 8 bits of each entry); a step
# of gamma 0.1 is three times that in the middle of the curve.
ramp_close_to() {
  paste -d' ' <(echo "$1") <(ramp) | awk '
    { n = NF / 2; for (i = 1; i <= n; i++) { d = $i - $(i + n); if (d < 0) d = -d; if (d > worst) worst = d } }
    END { exit !(NR == 3 && worst <= 656) }'
}
wait_ramp() {
  for _ in $(seq 50); do
    ramp_close_to "$1" && return 0
    sleep 0.1
  done
  return 1
}
focus() {
  xdotool windowfocus "$1" 2>/dev/null || true
  for _ in $(seq 50); do
    [ "$(xdotool getwindowfocus 2>/dev/null)" = "$1" ] && return 0
    sleep 0.1
  done
  return 1
}

cat >"$app/config.json" <<EOF
{
  "profiles": {},
  "hotkeys": {},
  "action_hotkeys": {"ctrl+shift+f9": "gamma_up"},
  "last_profile": null
}
EOF
wine "$helper" ramp set $START_EXPONENT $START_EXPONENT $START_EXPONENT </dev/null ||
  fail "cannot set the start ramp"
start_ramp="$(ramp)"
ramp_close_to "$(gamma_ramp 1.1)" && fail "the start ramp is a step's already"

wine "$app/lumivane.exe" >"$out/actions.log" 2>&1 </dev/null &
program=$!
pids+=("$program")
wid="$(wait_window "$TITLE" 120)" || { cat "$out/actions.log" >&2; fail "no window titled $TITLE"; }
# Tk may make the window again while it settles: take the one that stays.
sleep 3
wid="$(wait_window "$TITLE" 30)" || fail "the window went away"
[ "$(ramp)" = "$start_ramp" ] || fail "the start changed the ramp"

# 1. The window focused: one press, one step.
focus "$wid" || fail "the window did not get the focus"
xdotool key ctrl+shift+F9
wait_ramp "$(gamma_ramp 1.1)" || { import -window "$wid" "$out/actions-no-step.png" 2>/dev/null || true; ramp | cut -c1-120 >&2; fail "the press did not step the gamma"; }
# A press is one step: nothing more comes of it (a repeat would step again after 0.4 s).
sleep 1.5
ramp_close_to "$(gamma_ramp 1.1)" || { ramp | cut -c1-120 >&2; fail "one press stepped more than once"; }
state="$(overlay)"
case "$state" in
  none | *"alpha 0") ;;
  *) fail "the indicator showed over the window in front ($state)" ;;
esac
echo "focused: one press, one step of gamma"

# 2. Another program's window focused: the indicator shows and the focus stays.
mkfifo "$work/hold"
wine "$helper" plain-window "$OTHER" <"$work/hold" >"$work/other.out" 2>&1 &
pids+=("$!")
exec 9>"$work/hold"
other="$(wait_window "$OTHER" 60)" || fail "no window of the other program"
focus "$other" || fail "the other program's window did not get the focus"
for _ in $(seq 50); do [ "$(foreground)" = "$OTHER" ] && break; sleep 0.1; done
[ "$(foreground)" = "$OTHER" ] || fail "the other program's window is not in front for Windows ($(foreground))"
xdotool key ctrl+shift+F9
shown=""
for _ in $(seq 30); do
  state="$(overlay)"
  case "$state" in *"alpha 255") shown=yes; break ;; esac
  sleep 0.1
done
[ -n "$shown" ] || fail "no indicator after the press ($state)"
import -window root "$out/actions-indicator.png" 2>/dev/null || true
for word in toolwindow noactivate transparent layered topmost; do
  case " $state " in *" $word "*) ;; *) fail "the indicator lacks $word ($state)" ;; esac
done
case " $state " in *" appwindow "*) fail "the indicator asks for a task-bar button ($state)" ;; esac
wait_ramp "$(gamma_ramp 1.2)" || { ramp | cut -c1-120 >&2; fail "the second press did not step once more"; }
[ "$(xdotool getwindowfocus 2>/dev/null)" = "$other" ] || fail "the press took the X focus from the other program"
[ "$(foreground)" = "$OTHER" ] || fail "the press made another window the foreground one ($(foreground))"
gone=""
for _ in $(seq 20); do
  state="$(overlay)"
  case "$state" in *"alpha 0") gone=yes; break ;; esac
  sleep 0.1
done
[ -n "$gone" ] || fail "the indicator still shows 2 s after the press ($state)"
[ "$(foreground)" = "$OTHER" ] || fail "the focus moved when the indicator went ($(foreground))"
echo "another window focused: the indicator showed without a task-bar button and went; the focus stayed"
exec 9>&-

# 3. The quit puts the start ramp back.
menu="$(open_tray_menu)" || exit 1
choose_quit "$menu"
for _ in $(seq 150); do
  kill -0 "$program" 2>/dev/null || break
  sleep 0.2
done
kill -0 "$program" 2>/dev/null && fail "退出 did not end the program"
wait "$program" || fail "the program ended with $?"
[ "$(ramp)" = "$start_ramp" ] || fail "the quit did not put the start ramp back"
echo "PASS"

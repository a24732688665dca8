#!/usr/bin/env bash
# A profile that follows the program in front, in the packaged lumivane.exe under wine, on the X
# server run-wine-tests.sh started. win_helper stands for a game bound to a profile in
# config.json ("programs"); a copy of it under another name stands for another program. Its
# window brought to the foreground gets the profile (a darker ramp); the other program's window
# brought to the front puts the start ramp back; the game's window in front again applies the
# profile again, and its closing restores.
#
#   programs_e2e.sh DIST_DIR OUT_DIR
set -euo pipefail

dist="$1"
out="$2"
TITLE='Korvath专用显示器滤镜-支持多显示器'
GAME='游戏 窗口'
OTHER='别的 窗口'

fail() { echo "FAIL: $*" >&2; exit 1; }
. "$(dirname "$0")/e2e_lib.sh"
begin_e2e "$dist" programs
helper="${LUMIVANE_WIN_HELPER:?the win_helper program of the Windows build}"
mkdir -p "$out"

app="$work/Lumivane"
cp -r "$dist" "$app"
# The other program: the same code under another file name, so another program to the watch.
other="$work/other_program.exe"
cp "$helper" "$other"
cat >"$app/config.json" <<'JSON'
{
  "profiles": {
    "游戏": {"brightness": 0.5, "contrast": 1.0, "gamma_r": 1.0, "gamma_g": 1.0, "gamma_b": 1.0}
  },
  "hotkeys": {},
  "programs": {"WIN_HELPER": "游戏"},
  "last_profile": null
}
JSON

ramp() { wine "$helper" ramp get </dev/null | tr -d '\r'; }

# Only where the system tells of a window in front at all (wine 8.0 never sends
# EVENT_SYSTEM_FOREGROUND): asked of the system by a hook of the helper's own, not of our code.
probe=0
wine "$helper" foreground-events 4000 </dev/null >/dev/null 2>&1 || probe=$?
if [ "$probe" = 77 ]; then
  echo "SKIP: this system sends no EVENT_SYSTEM_FOREGROUND to a window-event hook"
  exit 77
fi
[ "$probe" = 0 ] || fail "the foreground probe could not run ($probe)"
set_ramp() { wine "$helper" ramp set "$@" </dev/null >/dev/null || fail "the system refused the ramp $*"; }
# Whether the ramp now is within 1% of $1 (XF86VidMode keeps ramps at a lower precision).
ramp_close_to() {
  paste -d' ' <(echo "$1") <(ramp) | awk '
    NF != 512 { bad = 1 }
    { for (i = 1; i <= 256; i++) { d = $i - $(i + 256); if (d < 0) d = -d; if (d > worst) worst = d } }
    END { exit !(!bad && NR == 3 && worst <= 656) }'
}
# Whether the ramp now is the profile's: every channel's top at about half of the full scale
# (brightness 0.5), where the start ramp reaches the top.
ramp_is_profile() {
  ramp | awk 'NF != 256 { bad = 1 } { if ($256 < 26000 || $256 > 40000) bad = 1 } END { exit !(!bad && NR == 3) }'
}
# Waits up to $2 seconds for the condition "$1" (a command); each look starts a wine program.
within() {
  local started=$SECONDS
  while [ $((SECONDS - started)) -lt "$2" ]; do
    eval "$1" && return 0
    sleep 0.3
  done
  return 1
}

set_ramp 0.8 1.0 1.25
start_ramp="$(ramp)"
[ "$(echo "$start_ramp" | wc -l)" -eq 3 ] || fail "cannot read the ramp"

wine "$app/lumivane.exe" >"$out/programs.log" 2>&1 </dev/null &
pids+=("$!")
wait_window "$TITLE" 120 >/dev/null || { cat "$out/programs.log" >&2; fail "no window titled $TITLE"; }
sleep 3
ramp_close_to "$start_ramp" || fail "the start changed the ramp with the program's own window in front"

# The game's window in front: its profile on the display.
wine "$helper" window "$GAME" 240 </dev/null >/dev/null 2>&1 &
pids+=("$!")
wait_window "$GAME" 60 >/dev/null || fail "the game's window did not show"
within ramp_is_profile 20 || { ramp >&2; fail "the game in front did not get its profile"; }
echo "the game in front has its profile"

# Another program's window in front: the start ramp back.
wine "$other" window "$OTHER" 240 </dev/null >/dev/null 2>&1 &
pids+=("$!")
wait_window "$OTHER" 60 >/dev/null || fail "the other program's window did not show"
within 'ramp_close_to "$start_ramp"' 20 || { ramp >&2; fail "leaving the game did not put the start ramp back"; }
echo "another program in front: the start ramp is back"

# The game in front again: the profile again.
wine "$helper" front "$GAME" </dev/null || fail "cannot bring the game's window forward"
within ramp_is_profile 20 || { ramp >&2; fail "the game in front again did not get its profile"; }
echo "the game in front again has its profile"

# The game's window closed: the start ramp back.
wine "$helper" close "$GAME" </dev/null || fail "cannot close the game's window"
within 'ramp_close_to "$start_ramp"' 20 || { ramp >&2; fail "the game's end did not put the start ramp back"; }
echo "the game's window closed: the start ramp is back"
import -window root "$out/programs-wine.png" 2>/dev/null || true
echo "PASS"

#!/usr/bin/env bash
# The packaged lumivane.exe end to end under wine, on the X server run-wine-tests.sh started:
# unzipped into a folder with Chinese and a blank in its path, it shows its window with the
# title APP_TITLE, puts its icon in the notification area (wine's own tray window) and changes no
# ramp at start; Alt+F4 hides the window to the tray, a left click on the icon shows it again; a
# second start brings the hidden window forward and ends; the icon's menu item "退出" runs the
# quit routine, which leaves another program's ramp alone (the program never wrote one). Then
# a third start: a profile applied by its hotkey, the ramp reset by another process and put back
# by the program, the program killed with taskkill /F; the guardian puts the start ramp back.
#
# Ramps are read and written by win_helper through GDI, the way wine's programs reach them: wine
# keeps them in XF86VidMode, which the dummy driver's X server holds apart from the RandR CRTC
# ramps, so an X-side RandR probe never sees them.
#
#   app_e2e.sh DIST_DIR OUT_DIR
# OUT_DIR keeps a screenshot of the window (lumivane-wine.png) and of the open tray menu
# (tray-menu-wine.png; wine draws a native menu's Chinese only under a Chinese locale, which
# this machine need not have, and the path's Chinese needs a UTF-8 one: the menu may show boxes).
set -euo pipefail

dist="$1"
out="$2"
TITLE='Korvath专用显示器滤镜-支持多显示器'

fail() { echo "FAIL: $*" >&2; exit 1; }
. "$(dirname "$0")/e2e_lib.sh"
begin_e2e "$dist" e2e
helper="${LUMIVANE_WIN_HELPER:?the win_helper program of the Windows build}"
mkdir -p "$out"

app="$work/显示 滤镜/Lumivane"
mkdir -p "$(dirname "$app")"
cp -r "$dist" "$app"
# A stored profile and binding: nothing of them is applied at start.
cat >"$app/config.json" <<'EOF'
{
  "profiles": {
    "夜间 暗": {"brightness": 0.5, "contrast": 1.0, "gamma_r": 1.0, "gamma_g": 1.0, "gamma_b": 1.0}
  },
  "hotkeys": {"ctrl+shift+f9": "夜间 暗"},
  "last_profile": null
}
EOF

# Three lines of 256 values: red, green, blue.
ramp() { wine "$helper" ramp get </dev/null | tr -d '\r'; }
set_ramp() { wine "$helper" ramp set "$@" </dev/null >/dev/null || fail "the system refused the ramp $*"; }
# Whether the ramp now is within 1% of $1: the X server keeps XF86VidMode ramps at a lower
# precision than it is given, so a ramp put back from what was read is close, not exact.
ramp_close_to() {
  paste -d' ' <(echo "$1") <(ramp) | awk '
    NF != 512 { bad = 1 }
    { for (i = 1; i <= 256; i++) { d = $i - $(i + 256); if (d < 0) d = -d; if (d > worst) worst = d } }
    END { exit !(!bad && NR == 3 && worst <= 656) }'
}

# A start ramp far from neutral, so that "put back" is told apart from "reset to neutral".
set_ramp 0.8 1.0 1.25
start_ramp="$(ramp)"
[ "$(echo "$start_ramp" | wc -l)" -eq 3 ] || fail "cannot read the ramp"

state() { wine "$helper" state "$TITLE" </dev/null | tr -d '\r'; }
# Waits up to $2 seconds until the window's state is $1.
wait_state() {
  local i
  for i in $(seq "$(( $2 * 2 ))"); do
    [ "$(state)" = "$1" ] && return 0
    sleep 0.5
  done
  return 1
}

started=$SECONDS
wine "$app/lumivane.exe" >"$out/first.log" 2>&1 </dev/null &
first=$!
pids+=("$first")
wid="$(wait_window "$TITLE" 120)" || { cat "$out/first.log" >&2; fail "no window titled $TITLE"; }
echo "window $wid after $((SECONDS - started)) s"
# Let the first layout settle, then take the window that stays.
sleep 3
wid="$(wait_window "$TITLE" 30)" || fail "the window went away"

name="$(xprop -id "$wid" _NET_WM_NAME | sed -n 's/^_NET_WM_NAME(UTF8_STRING) = "\(.*\)"$/\1/p')"
[ "$name" = "$TITLE" ] || fail "title is '$name'"
width="$(xwininfo -id "$wid" | awk '/Width:/ {print $2}')"
[ "$width" -ge 500 ] || fail "window only $width pixels wide"

import -window "$wid" "$out/lumivane-wine.png"
echo "screenshot: $out/lumivane-wine.png"

[ "$(ramp)" = "$start_ramp" ] || fail "the start changed the ramp"

# The resolution changes under the window (as when it moves to a monitor at 150 %): it is laid
# out again, 250 pixels wider (500 x 1.5; the frame stays as it was), and back at 96 DPI.
width_now() { wine "$helper" width "$TITLE" </dev/null | tr -d '\r'; }
before="$(width_now)"
for dpi_width in "144 $((before + 250))" "96 $before"; do
  read -r dpi want <<<"$dpi_width"
  wine "$helper" dpi "$TITLE" "$dpi" </dev/null || fail "cannot tell the window of $dpi DPI"
  for _ in $(seq 50); do
    [ "$(width_now)" -eq "$want" ] && break
    sleep 0.2
  done
  [ "$(width_now)" -eq "$want" ] || fail "at $dpi DPI the window is $(width_now) pixels wide, not $want"
  echo "at $dpi DPI the window is $want pixels wide (frame included)"
done

# With the icon in the tray, the window system's close request (Alt+F4) hides the window there,
# and a left click on the icon (its default item, "显示") shows it again.
xdotool windowfocus --sync "$wid" 2>/dev/null || true
sleep 0.5
xdotool key --clearmodifiers alt+F4
wait_state hidden 20 || fail "Alt+F4 left the window $(state)"
kill -0 "$first" 2>/dev/null || fail "Alt+F4 ended the program although it has a tray icon"
tray_icon_click 1
wait_state shown 20 || fail "a left click on the icon left the window $(state)"
wid="$(wait_window "$TITLE" 30)" || fail "the window is not mapped again"

# A second start brings the hidden window forward, opens nothing, ends at once. Hidden this time
# by the close message itself (WM_CLOSE, what the close button sends): after a show from the tray
# wine does not always route the next Alt+F4 to the window without a window manager.
wine "$helper" close "$TITLE" </dev/null || fail "cannot ask the window to close"
wait_state hidden 20 || fail "the close request left the window $(state)"
set +e
timeout 90 wine "$app/lumivane.exe" >"$out/second.log" 2>&1 </dev/null
second_status=$?
set -e
[ "$second_status" -eq 0 ] || { cat "$out/second.log" >&2; fail "the second start ended with $second_status"; }
kill -0 "$first" 2>/dev/null || fail "the first instance is gone"
[ "$(state)" = shown ] || fail "after the second start the first window is $(state)"
wait_window "$TITLE" 30 >/dev/null || fail "the window is not mapped again"
count="$(xdotool search --onlyvisible --name "^$TITLE\$" | wc -l)"
[ "$count" -eq 1 ] || fail "$count windows titled $TITLE"

# Another process sets its own ramp; the program never wrote one: "退出" in the icon's menu
# leaves it as it is.
set_ramp 0.6 0.7 0.9
! ramp_close_to "$start_ramp" || fail "the ramp did not change"
theirs="$(ramp)"
menu="$(open_tray_menu)"
import -window root -crop 400x200+0+0 "$out/tray-menu-wine.png"
choose_quit "$menu"
for _ in $(seq 150); do
  kill -0 "$first" 2>/dev/null || break
  sleep 0.2
done
if kill -0 "$first" 2>/dev/null; then fail "退出 did not end the program"; fi
set +e
wait "$first"
status=$?
set -e
[ "$status" -eq 0 ] || { cat "$out/first.log" >&2; fail "the program ended with $status"; }
ramp_close_to "$theirs" || { ramp >&2; fail "the quit wrote over another program's ramp"; }
set_ramp 0.8 1.0 1.25

# The crash guardian, started beside the program from the same folder.
[ -f "$app/lumivane-guardian.exe" ] || fail "no lumivane-guardian.exe in the folder"
wine "$app/lumivane.exe" >"$out/third.log" 2>&1 </dev/null &
third=$!
pids+=("$third")
wait_window "$TITLE" 120 >/dev/null || { cat "$out/third.log" >&2; fail "no window at the third start"; }
guardians() { pgrep -f "$(basename "$work").*lumivane-guardian.exe" || true; }
[ -n "$(guardians)" ] || fail "no guardian runs beside the program"
# The profile's hotkey: the program writes its ramp. Tk may make the window again while it
# settles: the keys go to the one that stays.
sleep 3
wid="$(wait_window "$TITLE" 30)" || fail "no window at the third start"
xdotool windowfocus "$wid" 2>/dev/null || true
for _ in $(seq 50); do
  [ "$(xdotool getwindowfocus 2>/dev/null)" = "$wid" ] && break
  sleep 0.1
done
[ "$(xdotool getwindowfocus 2>/dev/null)" = "$wid" ] || fail "the window did not get the focus"
xdotool key ctrl+shift+F9
ours=""
for _ in $(seq 50); do
  ramp_close_to "$start_ramp" || { ours="$(ramp)"; break; }
  sleep 0.2
done
[ -n "$ours" ] || fail "the hotkey did not change the ramp"
sleep 1
ours="$(ramp)"
# Another process resets the ramp (as a game or the system does): the program puts its own back.
set_ramp 1 1 1
back=""
for _ in $(seq 40); do
  ramp_close_to "$ours" && { back=yes; break; }
  sleep 0.25
done
[ -n "$back" ] || { ramp >&2; fail "the program did not put its ramp back over a reset"; }
echo "the profile's ramp is back over the reset"
wine taskkill /F /IM lumivane.exe >/dev/null 2>&1 </dev/null || fail "taskkill failed"
killed=$SECONDS
# Each look at the ramp starts a wine program (a second or two here): the limit is theirs.
back=""
while [ $((SECONDS - killed)) -lt 20 ]; do
  ramp_close_to "$start_ramp" && { back=yes; break; }
  sleep 0.2
done
[ -n "$back" ] || { ramp >&2; fail "the guardian did not put the start ramp back"; }
echo "start ramp back within $((SECONDS - killed)) s of taskkill"
for _ in $(seq 50); do
  [ -z "$(guardians)" ] && break
  sleep 0.1
done
[ -z "$(guardians)" ] || fail "the guardian did not end after its work"
echo "PASS"

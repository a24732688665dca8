#!/usr/bin/env bash
# A bound hotkey pressed while the packaged lumivane.exe has the focus, under wine on the X
# server run-wine-tests.sh started. Wine's GDI gamma calls go through XF86VidMode, whose ramp
# the dummy driver keeps apart from the RandR CRTC ramps, so the ramps here are read and set
# with vidmode_ramp. The press (real key events through XTEST) applies the profile to that
# ramp, config.json is written once, and "退出" in the tray icon's menu puts the start ramp back. Then the same with
# the keyboard hook turned on ("hotkey_hook": true): the hook and the system's hotkey both see
# the press, and it still applies once. Last, from a program folder that takes no files (made
# immutable with chattr): it starts, and the press saves in the user's folder under %APPDATA%.
#
#   app_hotkey_e2e.sh DIST_DIR OUT_DIR
# Needs vidmode_ramp and file_watch of the Linux build, in the folder LUMIVANE_LINUX_TOOLS
# names (make win-test passes it); without them the test is skipped (exit 77).
set -euo pipefail

dist="$1"
out="$2"
TITLE='Korvath专用显示器滤镜-支持多显示器'
PROFILE='色调 一'
# The profile: one gamma per channel and a little less brightness, a ramp Windows (and wine,
# which checks ramps the same way) accepts.
BRIGHTNESS=0.95 CONTRAST=1.0 GAMMA_R=1.4 GAMMA_G=1.25 GAMMA_B=1.1
START_GAMMA=1.6

fail() { echo "FAIL: $*" >&2; exit 1; }
. "$(dirname "$0")/e2e_lib.sh"
begin_e2e "$dist" hotkey-e2e
tools="${LUMIVANE_LINUX_TOOLS:-/nonexistent}"
vidmode="$tools/vidmode_ramp"
watch="$tools/file_watch"
if [ ! -x "$vidmode" ] || [ ! -x "$watch" ]; then
  echo "skipped: no vidmode_ramp and file_watch (LUMIVANE_LINUX_TOOLS names the Linux build's tools folder)"
  exit 77
fi
mkdir -p "$out"

app="$work/热键 测试/Lumivane"
mkdir -p "$(dirname "$app")"
cp -r "$dist" "$app"

ramp() { "$vidmode" get; }
# The profile's ramp, worked out here from its settings, in vidmode_ramp's form.
expected_ramp() {
  awk -v b="$BRIGHTNESS" -v c="$CONTRAST" -v gr="$GAMMA_R" -v gg="$GAMMA_G" -v gb="$GAMMA_B" 'BEGIN {
    print "size 256"
    split("red green blue", names, " "); g[1] = gr; g[2] = gg; g[3] = gb
    for (ch = 1; ch <= 3; ch++) {
      line = names[ch]
      for (i = 0; i < 256; i++) {
        v = (i / 255) ^ (1 / g[ch]); v = (v - 0.5) * c + 0.5 + (b - 1)
        if (v < 0) v = 0; if (v > 1) v = 1
        line = line " " int(v * 65535)
      }
      print line
    }
  }'
}
# Whether the ramp now is within 1% of the ramp $1 (the X server keeps 8 bits of each entry).
ramp_close_to() {
  paste -d' ' <(echo "$1") <(ramp) | awk '
    $1 == "size" { next }
    { n = (NF - 2) / 2; for (i = 2; i <= n + 1; i++) { d = $i - $(i + n + 1); if (d < 0) d = -d; if (d > worst) worst = d } }
    END { exit !(worst <= 656) }'
}
# With its icon in wine's notification area, Alt+F4 only hides the window there: the quit is
# "退出" in the icon's menu.
quit_from_tray() {
  local menu
  menu="$(open_tray_menu)" || exit 1
  choose_quit "$menu"
}

# One start of the program with the hook switch $1 ("true" or "false"), one press, one quit. With
# $2 "locked", the program's folder takes no files (as Program Files for a user who is not an
# administrator, after an elevated run left a config.json there): the program starts all the
# same, from that file's profiles, and saves in the user's own folder.
press_once() {
  local hook="$1" tag="hook-$1" locked="${2:-}"
  local saved="$app/config.json"
  if [ -n "$locked" ]; then
    tag="$tag-locked-folder"
    chattr -i "$app" 2>/dev/null || true
    saved="$WINEPREFIX/drive_c/users/$(id -un)/AppData/Roaming/lumivane/config.json"
    rm -f "$saved"
  fi
  cat >"$app/config.json" <<EOF
{
  "profiles": {
    "$PROFILE": {"brightness": $BRIGHTNESS, "contrast": $CONTRAST, "gamma_r": $GAMMA_R, "gamma_g": $GAMMA_G, "gamma_b": $GAMMA_B}
  },
  "hotkeys": {"ctrl+shift+f9": "$PROFILE"},
  "last_profile": null,
  "hotkey_hook": $hook
}
EOF
  if [ -n "$locked" ]; then
    chattr +i "$app" || fail "cannot make the program's folder take no files (chattr)"
    touch "$app/probe" 2>/dev/null && fail "the locked folder still takes files"
  fi
  local beside_before
  beside_before="$(md5sum <"$app/config.json")"
  local start_ramp
  start_ramp="$("$vidmode" curve "$START_GAMMA")" || fail "cannot set the start ramp through XF86VidMode"
  ramp_close_to "$(expected_ramp)" && fail "the start ramp is the profile's already"

  wine "$app/lumivane.exe" >"$out/$tag.log" 2>&1 </dev/null &
  local program=$!
  pids+=("$program")
  local wid
  wid="$(wait_window "$TITLE" 120)" || { cat "$out/$tag.log" >&2; fail "no window titled $TITLE"; }
  # Tk may make the window again while it settles: take the one that stays.
  sleep 3
  wid="$(wait_window "$TITLE" 30)" || fail "the window went away"
  [ "$(ramp)" = "$start_ramp" ] || fail "$tag: the start changed the ramp"

  # The keys go where the X focus is; wine hands them to the window that has it.
  xdotool windowfocus "$wid" 2>/dev/null || true
  for _ in $(seq 50); do
    [ "$(xdotool getwindowfocus 2>/dev/null)" = "$wid" ] && break
    sleep 0.1
  done
  [ "$(xdotool getwindowfocus 2>/dev/null)" = "$wid" ] || fail "$tag: the window did not get the focus"

  [ -f "$saved" ] || fail "$tag: no $saved to start from"
  "$watch" "$saved" 4 >"$work/writes" &
  local watcher=$!
  for _ in $(seq 50); do grep -q watching "$work/writes" && break; sleep 0.1; done
  xdotool key ctrl+shift+F9
  local applied=""
  for _ in $(seq 50); do
    ramp_close_to "$(expected_ramp)" && { applied=yes; break; }
    sleep 0.1
  done
  [ -n "$applied" ] || { ramp | cut -c1-120 >&2; fail "$tag: the press did not apply the profile to the ramp"; }
  wait "$watcher"
  local writes
  writes="$(tail -n1 "$work/writes")"
  [ "$writes" = 1 ] || fail "$tag: config.json written $writes times for one press"
  grep -q "\"hotkey_hook\": $hook" "$saved" || fail "$tag: the save lost hotkey_hook"
  grep -q "$PROFILE" "$saved" || fail "$tag: the save lost the profile"
  if [ -n "$locked" ]; then
    [ "$(md5sum <"$app/config.json")" = "$beside_before" ] || fail "$tag: the copy beside the program changed"
  fi
  import -window "$wid" "$out/$tag.png" 2>/dev/null || true

  quit_from_tray
  for _ in $(seq 150); do
    kill -0 "$program" 2>/dev/null || break
    sleep 0.2
  done
  kill -0 "$program" 2>/dev/null && fail "$tag: 退出 did not end the program"
  wait "$program" || fail "$tag: the program ended with $?"
  ramp_close_to "$start_ramp" || { ramp | cut -c1-120 >&2; fail "$tag: the quit did not put the start ramp back"; }
  echo "$tag: one press applied '$PROFILE' once; the start ramp came back"
}

press_once false
press_once true
if chattr +i "$work" 2>/dev/null && chattr -i "$work"; then
  press_once false locked
else
  echo "skipped: a folder that takes no files (chattr +i) cannot be made here"
fi
echo "PASS"

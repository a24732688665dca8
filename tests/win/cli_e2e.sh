#!/usr/bin/env bash
# The packaged lumivane.exe's command line under wine, on the X server run-wine-tests.sh started:
# later starts carry --list, --apply (a stored profile, an unknown one) and --quit to the running
# program over its pipe and end with its outcome (their output through the standard handles wine
# hands over); then the tray menu's "开机启动" writes exactly one value to the user's Run key and
# a second choice removes it.
#
#   cli_e2e.sh DIST_DIR
set -euo pipefail

dist="$1"
TITLE='Korvath专用显示器滤镜-支持多显示器'

fail() { echo "FAIL: $*" >&2; exit 1; }
. "$(dirname "$0")/e2e_lib.sh"
begin_e2e "$dist" cli
helper="${LUMIVANE_WIN_HELPER:?the win_helper program of the Windows build}"

app="$work/命令 行/Lumivane"
mkdir -p "$(dirname "$app")"
cp -r "$dist" "$app"
cat >"$app/config.json" <<'JSON'
{
  "profiles": {
    "A": {"brightness": 0.5, "contrast": 1.0, "gamma_r": 1.0, "gamma_g": 1.0, "gamma_b": 1.0},
    "夜间": {"brightness": 0.8, "contrast": 1.0, "gamma_r": 1.0, "gamma_g": 1.0, "gamma_b": 1.0}
  },
  "hotkeys": {},
  "last_profile": null
}
JSON

ramp() { wine "$helper" ramp get </dev/null | tr -d '\r'; }
run_key='HKCU\Software\Microsoft\Windows\CurrentVersion\Run'
run_values() { wine reg query "$run_key" </dev/null 2>/dev/null | tr -d '\r' | grep -c 'Lumivane' || true; }
# A later start: its status, its output in $work/out and $work/err.
cmd() {
  local status=0
  wine "$app/lumivane.exe" "$@" </dev/null >"$work/out" 2>"$work/err" || status=$?
  tr -d '\r' <"$work/out" >"$work/out.txt"
  return "$status"
}

start_ramp="$(ramp)"
wine "$app/lumivane.exe" </dev/null >"$work/app.log" 2>&1 &
pids+=($!)
wait_window "$TITLE" 60 >/dev/null || fail "the window did not appear"

cmd --list || fail "--list: status $? $(cat "$work/err")"
[ "$(cat "$work/out.txt")" = "$(printf 'A\n夜间')" ] || fail "--list printed: $(cat "$work/out.txt")"

cmd --apply A || fail "--apply A: status $? $(cat "$work/err")"
[ "$(ramp)" != "$start_ramp" ] || fail "--apply A changed no ramp"
applied="$(ramp)"

status=0
cmd --apply NOPE || status=$?
[ "$status" -eq 1 ] || fail "--apply NOPE: status $status"
grep -q "NOPE" "$work/err" || fail "--apply NOPE said: $(cat "$work/err")"
[ "$(ramp)" = "$applied" ] || fail "--apply NOPE changed the ramp"

status=0
cmd --apply "" || status=$?
[ "$status" -eq 2 ] || fail "an empty name: status $status"

# "开机启动": one value, then none.
[ "$(run_values)" -eq 0 ] || fail "a Run value before any choice"
menu="$(open_tray_menu)"
choose_item "$menu" 3
for _ in $(seq 50); do [ "$(run_values)" -eq 1 ] && break; sleep 0.2; done
[ "$(run_values)" -eq 1 ] || fail "开机启动 wrote no Run value"
wine reg query "$run_key" /v Lumivane </dev/null | tr -d '\r' | grep -q -- '--autostart' || fail "the Run value lacks --autostart"
menu="$(open_tray_menu)"
choose_item "$menu" 3
for _ in $(seq 50); do [ "$(run_values)" -eq 0 ] && break; sleep 0.2; done
[ "$(run_values)" -eq 0 ] || fail "开机启动 left the Run value"

cmd --quit || fail "--quit: status $? $(cat "$work/err")"
for _ in $(seq 50); do kill -0 "${pids[0]}" 2>/dev/null || break; sleep 0.2; done
kill -0 "${pids[0]}" 2>/dev/null && fail "the program still runs after --quit"
status=0
cmd --quit || status=$?
[ "$status" -eq 1 ] || fail "--quit with nothing running: status $status"
echo "cli_e2e: ok"

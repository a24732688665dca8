#!/usr/bin/env bash
# lumivane.com, the console twin of the packaged program, under wine: it waits for the command
# and ends with its status and output (nothing running: --list, --quit, a refused option, --apply
# of an unknown profile; --apply of a stored one starts the program and returns while it runs on;
# then --list and --quit reach it). Then in a wine console, through cmd: output to a file in
# the console's code page (936, 65001), and %ERRORLEVEL% the command's status.
#
#   console_twin_e2e.sh DIST_DIR
set -euo pipefail

dist="$1"
TITLE='Korvath专用显示器滤镜-支持多显示器'

fail() { echo "FAIL: $*" >&2; exit 1; }
. "$(dirname "$0")/e2e_lib.sh"
begin_e2e "$dist" twin
helper="${LUMIVANE_WIN_HELPER:?the win_helper program of the Windows build}"
[ -f "$dist/lumivane.com" ] || fail "no lumivane.com in the packaged folder"

app="$work/Lumivane"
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
# The twin: its status; its output in $work/out.txt and $work/err.txt.
twin() {
  local status=0
  wine "$app/lumivane.com" "$@" </dev/null >"$work/out" 2>"$work/err" || status=$?
  tr -d '\r' <"$work/out" >"$work/out.txt"
  tr -d '\r' <"$work/err" >"$work/err.txt"
  return "$status"
}
running() { xdotool search --name "^$TITLE\$" >/dev/null 2>&1; }

# Nothing running.
twin --list || fail "--list: status $? $(cat "$work/err.txt")"
[ "$(cat "$work/out.txt")" = "$(printf 'A\n夜间')" ] || fail "--list printed: $(cat "$work/out.txt")"
status=0; twin --quit || status=$?
[ "$status" -eq 1 ] || fail "--quit with nothing running: status $status"
[ "$(cat "$work/err.txt")" = "lumivane: 没有正在运行的 Lumivane" ] || fail "--quit said: $(cat "$work/err.txt")"
status=0; twin --bogus || status=$?
[ "$status" -eq 2 ] || fail "an unknown option: status $status"
grep -q -- '--bogus' "$work/err.txt" || fail "an unknown option said: $(cat "$work/err.txt")"
twin --help || fail "--help: status $?"
grep -q -- '--apply' "$work/out.txt" || fail "--help printed: $(cat "$work/out.txt")"

# An unknown profile with nothing running: the start fails, and the twin says so with its status.
status=0; twin --apply NOPE || status=$?
[ "$status" -eq 1 ] || fail "--apply NOPE with nothing running: status $status"
grep -q "NOPE" "$work/err.txt" || fail "--apply NOPE said: $(cat "$work/err.txt")"
running && fail "the program runs on after --apply NOPE"

# A stored profile with nothing running: the program starts, applies it and runs on; the twin
# returns meanwhile with status 0.
start_ramp="$(ramp)"
SECONDS=0
twin --apply A || fail "--apply A with nothing running: status $? $(cat "$work/err.txt")"
took=$SECONDS
running || fail "the program does not run after --apply A"
[ "$(ramp)" != "$start_ramp" ] || fail "--apply A changed no ramp"
echo "--apply A with nothing running: returned after $took s, the program runs"
twin --list || fail "--list to the running program: status $?"
[ "$(cat "$work/out.txt")" = "$(printf 'A\n夜间')" ] || fail "--list printed: $(cat "$work/out.txt")"
status=0; twin --apply NOPE || status=$?
[ "$status" -eq 1 ] || fail "--apply NOPE to the running program: status $status"
twin --quit || fail "--quit: status $? $(cat "$work/err.txt")"
for _ in $(seq 50); do running || break; sleep 0.2; done
running && fail "the program still runs after --quit"

# In a console: cmd picks lumivane.com for `lumivane`; a file gets the console's code page, and
# %ERRORLEVEL% is the status. (Wine's cmd reads `for /f` output its own way, unlike Windows: the
# checklist has that step.)
cat >"$app/t.bat" <<'BAT'
chcp 936
lumivane --list > list936.txt
chcp 65001
lumivane --list > list65001.txt
lumivane --apply NOPE 2> nope.txt
echo status=%ERRORLEVEL%> status.txt
BAT
(cd "$app" && timeout 120 wine wineconsole cmd /c t.bat </dev/null >/dev/null 2>&1) || true
gbk="$(printf '\xd2\xb9\xbc\xe4')"  # 夜间 in code page 936
[ "$(cat "$app/list936.txt")" = "$(printf 'A\n%s' "$gbk")" ] ||
  fail "--list to a file in code page 936: $(od -An -c "$app/list936.txt" | tr -s ' ')"
[ "$(cat "$app/list65001.txt")" = "$(printf 'A\n夜间')" ] ||
  fail "--list to a file in code page 65001: $(od -An -c "$app/list65001.txt" | tr -s ' ')"
[ "$(tr -d '\r ' <"$app/status.txt")" = "status=1" ] || fail "%ERRORLEVEL% after --apply NOPE: $(cat "$app/status.txt")"
grep -q "NOPE" "$app/nope.txt" || fail "--apply NOPE in the console said: $(cat "$app/nope.txt")"
echo "console_twin_e2e: ok"

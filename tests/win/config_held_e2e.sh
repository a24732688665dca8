#!/usr/bin/env bash
# config.json held by another program while the packaged lumivane.exe starts under wine (the X
# server run-wine-tests.sh started): the holder (win_helper hold, no sharing at all, as a sync
# client or an editor may hold it) keeps it for some seconds. The program starts without the
# file's profiles and says why; a save tried meanwhile ("保存方案") is refused and leaves the file
# as it was; once the holder lets go, the program reads the file and its profiles are back; and
# the file is still the same, byte for byte, after the quit. Then once more with a holder that
# allows renaming and deleting (the file must not be moved aside as damaged).
#
#   config_held_e2e.sh DIST_DIR OUT_DIR
# OUT_DIR keeps screenshots of the window while the file is held (config-held-wine.png) and of
# the refusal (config-held-refusal-wine.png).
set -euo pipefail

dist="$1"
out="$2"
TITLE='Korvath专用显示器滤镜-支持多显示器'
BOX_TITLE='Tobrin提示'

fail() { echo "FAIL: $*" >&2; exit 1; }
. "$(dirname "$0")/e2e_lib.sh"
begin_e2e "$dist" held
helper="${LUMIVANE_WIN_HELPER:?the win_helper program of the Windows build}"
mkdir -p "$out"

app="$work/占用 测试/Lumivane"
mkdir -p "$(dirname "$app")"
cp -r "$dist" "$app"
config="$app/config.json"
cat >"$config" <<'JSON'
{
  "profiles": {
    "A": {"brightness": 0.5, "contrast": 1.0, "gamma_r": 1.0, "gamma_g": 1.0, "gamma_b": 1.0},
    "夜间": {"brightness": 0.8, "contrast": 1.0, "gamma_r": 1.0, "gamma_g": 1.0, "gamma_b": 1.0}
  },
  "hotkeys": {},
  "last_profile": null
}
JSON
cp "$config" "$work/config.before"

list() { wine "$app/lumivane.exe" --list </dev/null 2>"$work/list.err" | tr -d '\r'; }

# Holds config.json for $2 ms with sharing $1; returns once the holder has it.
hold() {
  rm -f "$work/held"
  wine "$helper" hold "$config" "$2" "$1" </dev/null >"$work/held" 2>&1 &
  holder=$!
  pids+=("$holder")
  for _ in $(seq 100); do grep -q held "$work/held" 2>/dev/null && return 0; sleep 0.1; done
  fail "the holder did not get config.json: $(cat "$work/held")"
}

# Waits up to $1 seconds until box $2 has closed.
wait_closed() {
  for _ in $(seq "$(( $1 * 5 ))"); do
    xdotool search --onlyvisible --name "^$BOX_TITLE\$" 2>/dev/null | grep -qx "$2" || return 0
    sleep 0.2
  done
  return 1
}
# Focuses window $1 and presses keys in it.
answer() {
  local w="$1"
  shift
  xdotool windowfocus "$w" 2>/dev/null || true
  sleep 0.3
  xdotool key --clearmodifiers "$@"
}

# ---- held without any sharing at the start
hold none 40000
started=$SECONDS
wine "$app/lumivane.exe" </dev/null >"$work/app.log" 2>&1 &
program=$!
pids+=("$program")
box="$(wait_window "$BOX_TITLE" 120)" || { cat "$work/app.log" >&2; fail "no box at the start with the file held"; }
wid="$(wait_window "$TITLE" 60)" || fail "no window"
import -window root "$out/config-held-wine.png"
echo "screenshot: $out/config-held-wine.png (the box after $((SECONDS - started)) s)"
answer "$box" Return
wait_closed 20 "$box" || fail "the start's box did not close"
cmp -s "$config" "$work/config.before" || fail "the start changed config.json"
[ ! -e "$config.bad" ] || fail "the held file was taken for a damaged one"
[ -z "$(list)" ] || fail "while held the program lists profiles: $(list)"

# A save while it is held: "保存方案", the first button of the profile card (a fixed place in the
# window, which is laid out alike at every start), the name "B", Return.
sleep 1
wid="$(wait_window "$TITLE" 30)" || fail "the window went away"
read -r x y w h < <(geometry "$wid")
xdotool mousemove $(( x + w * 145 / 1000 )) $(( y + h * 703 / 1000 )) click 1
dialog="$(wait_window "保存方案" 20)" || { import -window root "$out/config-held-no-dialog-wine.png"; fail "no name dialog (the screen: $out/config-held-no-dialog-wine.png)"; }
# Its name field, in the middle of the dialog, takes the keys once clicked.
read -r x y w h < <(geometry "$dialog")
xdotool mousemove $(( x + w / 2 )) $(( y + h * 48 / 100 )) click 1
sleep 0.3
xdotool key --clearmodifiers B Return
refusal="$(wait_window "$BOX_TITLE" 20)" || { import -window root "$out/config-held-no-refusal-wine.png"; fail "the save was not refused (the screen: $out/config-held-no-refusal-wine.png)"; }
import -window root "$out/config-held-refusal-wine.png"
echo "screenshot: $out/config-held-refusal-wine.png"
kill -0 "$holder" 2>/dev/null || fail "the holder let go before the save was tried: the test proves nothing"
cmp -s "$config" "$work/config.before" || fail "the refused save changed config.json"
answer "$refusal" Return
wait_closed 20 "$refusal" || fail "the refusal's box did not close"

# The holder lets go: within a few looks the program has the file's profiles, and only those.
wait "$holder" || fail "the holder failed"
back=""
for _ in $(seq 30); do
  [ "$(list)" = "$(printf 'A\n夜间')" ] && { back=yes; break; }
  sleep 0.5
done
[ -n "$back" ] || fail "after the holder let go the program lists '$(list)'"
echo "profiles back $((SECONDS - started)) s after the start"
cmp -s "$config" "$work/config.before" || fail "config.json changed once read"
wine "$app/lumivane.exe" --quit </dev/null >/dev/null 2>&1 || fail "--quit failed"
for _ in $(seq 50); do kill -0 "$program" 2>/dev/null || break; sleep 0.2; done
kill -0 "$program" 2>/dev/null && fail "the program still runs after --quit"
cmp -s "$config" "$work/config.before" || fail "the quit changed config.json"

# ---- held by one that lets others rename and delete it: not moved aside either
hold delete 8000
wine "$app/lumivane.exe" </dev/null >"$work/app2.log" 2>&1 &
program=$!
pids+=("$program")
box="$(wait_window "$BOX_TITLE" 120)" || { cat "$work/app2.log" >&2; fail "no box at the second start"; }
[ -f "$config" ] && [ ! -e "$config.bad" ] || fail "the file held with delete sharing was moved aside"
answer "$box" Return
wait "$holder" || fail "the holder failed"
back=""
for _ in $(seq 30); do
  [ "$(list)" = "$(printf 'A\n夜间')" ] && { back=yes; break; }
  sleep 0.5
done
[ -n "$back" ] || fail "after the second holder let go the program lists '$(list)'"
wine "$app/lumivane.exe" --quit </dev/null >/dev/null 2>&1 || fail "--quit failed"
for _ in $(seq 50); do kill -0 "$program" 2>/dev/null || break; sleep 0.2; done
cmp -s "$config" "$work/config.before" || fail "the second run changed config.json"
echo "PASS"

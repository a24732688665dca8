#!/usr/bin/env bash
# The packaged program's command channel under wine, with real simultaneous clients
# (win_channel_client): 8 clients x 50 requests all answered; a client that does not read its
# answer, or sends half a request, let go within seconds while other commands get through; --quit
# while clients race, or while one stalls, ends the program at once.
#
#   channel_e2e.sh DIST_DIR
set -euo pipefail

dist="$1"
TITLE='Korvath专用显示器滤镜-支持多显示器'

fail() { echo "FAIL: $*" >&2; exit 1; }
. "$(dirname "$0")/e2e_lib.sh"
begin_e2e "$dist" channel
client="${LUMIVANE_WIN_CHANNEL_CLIENT:?the win_channel_client program of the Windows build}"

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

# A later start: its status, its output in $work/out.txt and $work/err.
cmd() {
  local status=0
  wine "$app/lumivane.exe" "$@" </dev/null >"$work/out" 2>"$work/err" || status=$?
  tr -d '\r' <"$work/out" >"$work/out.txt"
  return "$status"
}
# Starts the program and waits for its window; its process id in $app_pid.
start_app() {
  wine "$app/lumivane.exe" </dev/null >>"$work/app.log" 2>&1 &
  app_pid=$!
  pids+=("$app_pid")
  wait_window "$TITLE" 60 >/dev/null || fail "the window did not appear"
}
# Seconds (tenths) until the program's process has ended, at most $1 seconds; fails after that.
wait_ended() {
  local t
  for t in $(seq "$(( $1 * 10 ))"); do
    kill -0 "$app_pid" 2>/dev/null || { echo "$(( t / 10 )).$(( t % 10 ))"; return 0; }
    sleep 0.1
  done
  return 1
}
# The milliseconds in a stall's "dropped after N ms" line; fails when it was kept.
dropped_ms() {
  local line
  line="$(tr -d '\r' <"$1")"
  [[ "$line" =~ ^dropped\ after\ ([0-9]+)\ ms$ ]] || fail "the stalled client: $line"
  echo "${BASH_REMATCH[1]}"
}

start_app

# Eight senders at once, fifty requests each: every one answered.
status=0
wine "$client" race 8 50 </dev/null >"$work/race" 2>&1 || status=$?
tr -d '\r' <"$work/race"
[ "$status" -eq 0 ] || fail "8 x 50 requests: $(tr -d '\r' <"$work/race" | tr '\n' ';')"

# A client that takes no answer: let go within about the bound of one client (2 s), while a
# command meanwhile is answered.
wine "$client" stall read 20000 </dev/null >"$work/stall" 2>&1 &
stall_pid=$!
pids+=("$stall_pid")
sleep 0.5
cmd --list || fail "--list beside a stalled client: status $? $(cat "$work/err")"
[ "$(cat "$work/out.txt")" = "$(printf 'A\n夜间')" ] || fail "--list printed: $(cat "$work/out.txt")"
wait "$stall_pid" || true
ms="$(dropped_ms "$work/stall")"
[ "$ms" -lt 4000 ] || fail "a client that does not read was kept $ms ms"
echo "a client that does not read: dropped after $ms ms"

# Half a request: the same bound.
wine "$client" stall send 20000 </dev/null >"$work/stall" 2>&1 || true
ms="$(dropped_ms "$work/stall")"
[ "$ms" -lt 4000 ] || fail "a client that sends half a request was kept $ms ms"
echo "half a request: dropped after $ms ms"

# --quit while eight clients race: answered, and the program ends.
wine "$client" race 8 100 </dev/null >"$work/race" 2>&1 &
pids+=($!)
sleep 0.3
cmd --quit || fail "--quit among racing clients: status $? $(cat "$work/err")"
took="$(wait_ended 15)" || fail "the program still runs 15 s after --quit"
echo "--quit among racing clients: ended after $took s"

# --quit while a client stalls: the program does not wait for it.
start_app
wine "$client" stall read 25000 </dev/null >"$work/stall" 2>&1 &
stall_pid=$!
pids+=("$stall_pid")
sleep 0.5
cmd --quit || fail "--quit beside a stalled client: status $? $(cat "$work/err")"
took="$(wait_ended 10)" || fail "the program still runs 10 s after --quit beside a stalled client"
echo "--quit beside a stalled client: ended after $took s"
status=0
cmd --quit || status=$?
[ "$status" -eq 1 ] || fail "--quit with nothing running: status $status"
echo "channel_e2e: ok"

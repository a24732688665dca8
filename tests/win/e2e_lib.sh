# Shell helpers of the wine end-to-end tests (sourced; they need `fail` defined first).

# The start every end-to-end script shares: the scene run-wine-tests.sh sets up, the packaged
# program in the folder $1, and a work folder $work (named after $2) that goes at the end with
# the processes started into $pids, files made immutable in it included.
begin_e2e() {
  [ -n "${DISPLAY:-}" ] && [ -n "${WINEPREFIX:-}" ] || fail "run me through run-wine-tests.sh"
  [ -f "$1/lumivane.exe" ] || fail "no $1/lumivane.exe"
  work="$(mktemp -d "${TMPDIR:-/tmp}/lumivane-$2.XXXXXX")"
  pids=()
  trap end_e2e EXIT
}
end_e2e() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  chattr -R -i "$work" 2>/dev/null || true
  rm -rf "$work"
}

# Waits up to $2 seconds for the first window whose title is exactly $1; prints its id.
wait_window() {
  local i id
  for i in $(seq "$(( $2 * 5 ))"); do
    id="$(xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | head -n1 || true)"
    [ -n "$id" ] && { echo "$id"; return 0; }
    sleep 0.2
  done
  return 1
}
# Geometry "x y w h" of an X window.
geometry() {
  xwininfo -id "$1" | awk '/Absolute upper-left X/ {x=$NF} /Absolute upper-left Y/ {y=$NF}
                           /Width:/ {w=$NF} /Height:/ {h=$NF} END {print x, y, w, h}'
}
# Wine's own notification area (no XEmbed tray runs here): a row of square icons, ours the only
# one; clicks button $1 on it.
tray_icon_click() {
  local tray x y w h
  tray="$(xdotool search --onlyvisible --name '^Wine System Tray$' 2>/dev/null | head -n1 || true)"
  [ -n "$tray" ] || fail "no notification area shows an icon"
  read -r x y w h < <(geometry "$tray")
  xdotool mousemove $(( x + h / 2 )) $(( y + h / 2 )) click "$1"
}
# The open popup menu of the program: its only visible untitled window.
menu_window() {
  local w
  for w in $(xdotool search --onlyvisible --class '^lumivane\.exe$' 2>/dev/null); do
    [ -z "$(xdotool getwindowname "$w" 2>/dev/null)" ] && { echo "$w"; return 0; }
  done
  return 1
}
# Opens the icon's menu with a right click and waits for it; prints its id.
open_tray_menu() {
  local menu=""
  tray_icon_click 3
  for _ in $(seq 50); do
    menu="$(menu_window)" && break
    sleep 0.2
  done
  [ -n "$menu" ] || fail "a right click on the icon opened no menu"
  echo "$menu"
}
# Chooses item $2 (from 0) of the open menu $1: five items of one height, "显示", "方案",
# "全部重置", "开机启动", "退出".
choose_item() {
  local mx my mw mh
  read -r mx my mw mh < <(geometry "$1")
  xdotool mousemove $(( mx + mw / 2 )) $(( my + mh * (2 * $2 + 1) / 10 )) click 1
}
# Chooses "退出", the last item.
choose_quit() { choose_item "$1" 4; }

#!/usr/bin/env bash
# The Windows installer's round trip under wine, on the X server run-wine-tests.sh started: a
# silent install puts the program in %LOCALAPPDATA%\Programs\Lumivane with a Start menu entry and
# an "Apps & features" entry (version, icon, uninstaller), and needs no administrator; the program
# started from there shows its window and its tray icon, reads the user's config.json from
# %APPDATA%\lumivane, turns "开机启动" on from its menu and quits from it. An install over it
# while it runs quits it, replaces the program files (a stray one of the old version goes) and
# leaves config.json as it was; a silent uninstall removes the program files, both entries and the Run value and leaves
# config.json; asked with /REMOVECONFIG, it removes config.json too.
#
#   installer_e2e.sh SETUP_EXE DIST_DIR VERSION
set -euo pipefail

setup="$1"
dist="$2"
version="$3"
TITLE='Korvath专用显示器滤镜-支持多显示器'

fail() { echo "FAIL: $*" >&2; exit 1; }
. "$(dirname "$0")/e2e_lib.sh"
begin_e2e "$dist" installer
[ -f "$setup" ] || fail "no installer $setup"

# A folder of wine's, as a Linux path.
win_folder() { winepath -u "$(wine cmd /c echo "%$1%" </dev/null 2>/dev/null | tr -d '\r')" 2>/dev/null; }
local_app="$(win_folder LOCALAPPDATA)"
roaming="$(win_folder APPDATA)"
[ -d "$local_app" ] && [ -d "$roaming" ] || fail "no %LOCALAPPDATA% or %APPDATA% in the prefix"
inst="$local_app/Programs/Lumivane"
start_menu="$roaming/Microsoft/Windows/Start Menu/Programs/Lumivane.lnk"
config="$roaming/lumivane/config.json"
uninstall_key='HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\Lumivane'
run_key='HKCU\Software\Microsoft\Windows\CurrentVersion\Run'

# A value of the uninstall entry; empty when it is not there.
entry() {
  wine reg query "$uninstall_key" /v "$1" </dev/null 2>/dev/null | tr -d '\r' |
    sed -n "s/^ *$1 *REG_[A-Z_]* *//p"
}
run_value() { wine reg query "$run_key" /v Lumivane </dev/null 2>/dev/null | tr -d '\r' | grep -c Lumivane || true; }

install() {
  local status=0
  timeout 120 wine "$setup" /S </dev/null >"$work/setup.log" 2>&1 || status=$?
  [ "$status" -eq 0 ] || { cat "$work/setup.log" >&2; fail "the silent install ended with $status"; }
  [ -f "$inst/lumivane.exe" ] || fail "no lumivane.exe in $inst"
}
# The uninstaller copies itself away and returns at once: done when its entry and folder are gone.
uninstall() {
  local status=0
  wine "$inst/uninstall.exe" /S "$@" </dev/null >"$work/uninstall.log" 2>&1 || status=$?
  [ "$status" -eq 0 ] || { cat "$work/uninstall.log" >&2; fail "the silent uninstall ended with $status"; }
  for _ in $(seq 150); do
    [ ! -e "$inst" ] && [ -z "$(entry DisplayName)" ] && return 0
    sleep 0.2
  done
  ls -R "$inst" >&2 2>/dev/null || true
  fail "the uninstall left the program folder or its entry"
}

# ---- a silent install, as a user without administrator rights needs none
[ ! -e "$inst" ] || fail "$inst is there before the install"
install
for f in lumivane.exe lumivane-guardian.exe uninstall.exe lumivane.installed lib/tcl8.6/init.tcl lib/tk8.6/tk.tcl; do
  [ -f "$inst/$f" ] || fail "the install has no $f"
done
(cd "$dist" && find . -type f | sort) >"$work/dist.list"
(cd "$inst" && find . -type f ! -name uninstall.exe ! -name lumivane.installed | sort) >"$work/inst.list"
diff -u "$work/dist.list" "$work/inst.list" >&2 || fail "the installed files are not the zip's"
[ -f "$start_menu" ] || fail "no Start menu entry Lumivane"
[ "$(entry DisplayName)" = "Lumivane" ] || fail "the entry's name is '$(entry DisplayName)'"
[ "$(entry DisplayVersion)" = "$version" ] || fail "the entry's version is '$(entry DisplayVersion)'"
entry DisplayIcon | grep -qi 'Programs\\Lumivane\\lumivane.exe,0$' || fail "the entry's icon is '$(entry DisplayIcon)'"
entry UninstallString | grep -qi 'Programs\\Lumivane\\uninstall.exe"$' || fail "the uninstaller is '$(entry UninstallString)'"
entry QuietUninstallString | grep -q '/S$' || fail "no quiet uninstaller: '$(entry QuietUninstallString)'"
echo "installed in $inst, version $(entry DisplayVersion)"

# ---- the program from the installed place: its settings in the user's folder
mkdir -p "$(dirname "$config")"
cat >"$config" <<'EOF'
{
  "profiles": {
    "夜间": {"brightness": 0.8, "contrast": 1.0, "gamma_r": 1.0, "gamma_g": 1.0, "gamma_b": 1.0}
  },
  "hotkeys": {},
  "last_profile": null
}
EOF
cp "$config" "$work/config.before"
wine "$inst/lumivane.exe" </dev/null >"$work/app.log" 2>&1 &
app=$!
pids+=("$app")
wait_window "$TITLE" 120 >/dev/null || { cat "$work/app.log" >&2; fail "no window from the installed program"; }
listed="$(wine "$inst/lumivane.exe" --list </dev/null 2>"$work/list.err" | tr -d '\r')" || fail "--list: $(cat "$work/list.err")"
[ "$listed" = "夜间" ] || fail "the installed program lists '$listed', not the profile of %APPDATA%\\lumivane\\config.json"
[ ! -e "$inst/config.json" ] || fail "the installed program made a config.json among its files"
# "开机启动" from the tray menu, then "退出".
[ "$(run_value)" -eq 0 ] || fail "a Run value before any choice"
menu="$(open_tray_menu)"
choose_item "$menu" 3
for _ in $(seq 50); do [ "$(run_value)" -eq 1 ] && break; sleep 0.2; done
[ "$(run_value)" -eq 1 ] || fail "开机启动 wrote no Run value"
menu="$(open_tray_menu)"
choose_quit "$menu"
for _ in $(seq 150); do kill -0 "$app" 2>/dev/null || break; sleep 0.2; done
kill -0 "$app" 2>/dev/null && fail "退出 did not end the installed program"
status=0
wait "$app" || status=$?
[ "$status" -eq 0 ] || fail "the installed program ended with $status"
echo "the installed program showed its window and tray icon and quit"

# ---- over an older version, while it runs: it is asked to quit, its stray file goes,
# config.json stays as it was
wine "$inst/lumivane.exe" </dev/null >"$work/app2.log" 2>&1 &
app=$!
pids+=("$app")
wait_window "$TITLE" 120 >/dev/null || { cat "$work/app2.log" >&2; fail "no window at the second start"; }
touch "$inst/resources/left-by-an-older-version.png"
install
for _ in $(seq 50); do kill -0 "$app" 2>/dev/null || break; sleep 0.2; done
kill -0 "$app" 2>/dev/null && fail "the update left the running program running"
[ ! -e "$inst/resources/left-by-an-older-version.png" ] || fail "an older version's file outlived the update"
cmp -s "$config" "$work/config.before" || fail "the install over the older version changed config.json"
[ "$(run_value)" -eq 1 ] || fail "the update took away the user's autostart choice"

# ---- a silent uninstall: the program, its entries and the Run value go; config.json stays
uninstall
[ ! -e "$start_menu" ] || fail "the Start menu entry is left"
[ -z "$(entry DisplayName)" ] || fail "the Apps & features entry is left"
[ "$(run_value)" -eq 0 ] || fail "the Run value is left"
cmp -s "$config" "$work/config.before" || fail "the uninstall changed or removed config.json"
echo "uninstalled; config.json kept"

# ---- asked to, the uninstaller takes config.json too
install
uninstall /REMOVECONFIG
[ ! -e "$config" ] || fail "/REMOVECONFIG left config.json"
[ ! -e "$(dirname "$config")" ] || fail "/REMOVECONFIG left the folder $(dirname "$config")"
echo "PASS"

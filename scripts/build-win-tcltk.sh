#!/usr/bin/env bash
# Builds Tcl/Tk 8.6 for 64-bit Windows, static, with the mingw-w64 cross compiler, from Debian's
# own source packages, into a cache folder outside the checkout. Does nothing when it is there.
# Prints the prefix (include/, lib/ with the static libraries and the script libraries, rc/).
#
#   scripts/build-win-tcltk.sh            build if missing, print the prefix
#   LUMIVANE_WIN_TCLTK=DIR scripts/...    use DIR as the prefix
set -euo pipefail

VERSION=8.6.13
CACHE_ROOT="${XDG_CACHE_HOME:-$HOME/.cache}/lumivane"
PREFIX="${LUMIVANE_WIN_TCLTK:-$CACHE_ROOT/win-tcltk-$VERSION}"
HOST=x86_64-w64-mingw32
STAMP="$PREFIX/.complete"

if [ -f "$STAMP" ]; then
  echo "$PREFIX"
  exit 0
fi

command -v "$HOST-gcc-posix" >/dev/null || { echo "build-win-tcltk: $HOST-gcc-posix missing (scripts/install-deps.sh)" >&2; exit 1; }

WORK="$CACHE_ROOT/win-tcltk-work"
rm -rf "$WORK"
mkdir -p "$WORK/apt/lists/partial" "$WORK/apt/archives/partial" "$WORK/src"
log="$WORK/build.log"
echo "build-win-tcltk: building Tcl/Tk $VERSION for Windows into $PREFIX (log: $log)" >&2

# A source list of our own, so that nothing of the system's apt set-up changes: the deb-src twin
# of the system's own Debian entry (its mirror and suite), whatever form that entry has.
deb_src_line() {
  local f
  for f in /etc/apt/sources.list.d/*.sources; do
    [ -f "$f" ] || continue
    # deb822: the first stanza whose first address ends in /debian, with its first suite.
    awk -v RS= -F'\n' '{
      uri = ""; suite = ""; key = ""
      for (i = 1; i <= NF; i++) {
        split($i, w, " ")
        if (w[1] == "URIs:") uri = w[2]
        if (w[1] == "Suites:") suite = w[2]
        if (w[1] == "Signed-By:") key = w[2]
      }
      if (uri ~ /\/debian\/?$/ && suite != "") {
        s = "deb-src"; if (key != "") s = s " [signed-by=" key "]"
        print s, uri, suite, "main"; exit
      }
    }' "$f"
  done
  local list
  for list in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
    [ -f "$list" ] || continue
    awk '$1 == "deb" && $0 ~ /\/debian\/? / {sub(/^deb/, "deb-src"); print; exit}' "$list"
  done
}
line="$(deb_src_line | head -n1)"
[ -n "$line" ] || { echo "build-win-tcltk: no Debian entry in the system's apt sources" >&2; exit 1; }
echo "$line" > "$WORK/apt/sources.list"

APT_OPTS=(
  -o Dir::Etc::SourceList="$WORK/apt/sources.list"
  -o Dir::Etc::SourceParts=/dev/null
  -o Dir::State::Lists="$WORK/apt/lists"
  -o Dir::Cache::Archives="$WORK/apt/archives"
  -o Dir::Cache::pkgcache= -o Dir::Cache::srcpkgcache=
  -o Debug::NoLocking=1
)
apt-get "${APT_OPTS[@]}" -qq update >>"$log" 2>&1
(cd "$WORK/src" && apt-get "${APT_OPTS[@]}" -qq source --download-only tcl8.6 tk8.6) >>"$log" 2>&1

# Debian's patches are for the Unix build; the Windows one takes the upstream source as it is.
unpack() {  # package -> prints the unpacked folder
  local tarball
  tarball="$(ls "$WORK/src/$1"_*.orig.tar.* | head -n1)"
  tar -C "$WORK/src" -xf "$tarball"
  ls -d "$WORK/src/$2"*/ | head -n1
}
tcl_src="$(unpack tcl8.6 tcl)"
tk_src="$(unpack tk8.6 tk)"

JOBS="$(nproc)"
build() {  # source folder, configure arguments...
  local src="$1"; shift
  mkdir -p "$src/win-build"
  (
    cd "$src/win-build"
    CC="$HOST-gcc-posix" RC="$HOST-windres" AR="$HOST-ar" RANLIB="$HOST-ranlib" \
      nice -n 10 ../win/configure --host="$HOST" --prefix="$PREFIX" --enable-64bit --disable-shared "$@"
    nice -n 10 make -j"$JOBS"
    make install
  ) >>"$log" 2>&1 || { echo "build-win-tcltk: building $(basename "$src") failed; see $log" >&2; tail -n 30 "$log" >&2; exit 1; }
}
rm -rf "$PREFIX"
build "$tcl_src"
build "$tk_src" --with-tcl="$tcl_src/win-build"

# The program's resources need Tk's resource script and what it includes (cursors, the icon).
mkdir -p "$PREFIX/rc"
cp -r "$tk_src/win/rc/." "$PREFIX/rc/"

touch "$STAMP"
rm -rf "$WORK"
echo "$PREFIX"

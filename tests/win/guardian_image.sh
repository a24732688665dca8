#!/usr/bin/env bash
# The crash guardian's image as Windows reads it: a windowed program (no console window), with an
# icon, version information and the program's manifest among its resources; the program's own
# manifest declares its DPI awareness.
#
#   tests/win/guardian_image.sh OBJDUMP GUARDIAN_EXE PROGRAM_EXE
set -euo pipefail
objdump="$1" guardian="$2" program="$3"
fail() { echo "guardian_image: $*" >&2; exit 1; }

# (Whole outputs are read before they are searched: grep -q ending a pipe early would fail it.)
headers="$("$objdump" -p "$guardian")"
# The resource types at the top of the resource directory (3 spaces in: the type level).
types=" $(sed -n '/The .rsrc Resource Directory section/,$p' <<<"$headers" |
  sed -n 's/^[0-9a-f]\{3,\}   Entry: ID: 0x\([0-9a-f]*\).*/\1/p' | sed 's/^0*//' | sort -u | tr '\n' ' ')"

grep -Eq '^Subsystem[[:space:]]+00000002[[:space:]]+\(Windows GUI\)' <<<"$headers" ||
  fail "$guardian is not a windowed program: $(grep '^Subsystem' <<<"$headers")"
for want in "3:an icon" "e:an icon group" "10:version information" "18:a manifest"; do
  [[ "$types" == *" ${want%%:*} "* ]] || fail "$guardian has no ${want#*:} (resource types: $types)"
done
names="$(strings -el "$guardian")"
grep -qx 'lumivane-guardian.exe' <<<"$names" || fail "no original file name in the version information"
# The same manifest as the program's, which declares the DPI awareness before any code runs.
for exe in "$guardian" "$program"; do
  grep -aq 'PerMonitorV2' "$exe" || fail "$exe: no per-monitor DPI awareness in its manifest"
  grep -aq 'Microsoft.Windows.Common-Controls' "$exe" || fail "$exe: not the program's manifest"
done
echo "guardian_image: windowed, with icon, version information and the program's manifest"

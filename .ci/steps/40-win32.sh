#!/usr/bin/env bash
# The 32-bit Windows target: quelvintinout.exe and the simulated board as
# VOK.DLL, cross-built with mingw-w64 and run under wine.
#  1. installs mingw-w64 (i686, posix threads) and 32-bit wine when missing;
#  2. builds the win32 preset;
#  3. checks that VOK.DLL exports every VOK_ function of board/vok.h under its
#     plain C name, that the program takes them from VOK.DLL, and that neither
#     needs a runtime DLL beside the system's own;
#  4. runs the program under wine: in an empty folder, then every
#     deterministic end-to-end scenario, whose output, standard error and
#     board ledger must be byte for byte those of the native program.
# Environment: QV_NATIVE (the native program to compare with; default
# build/default/quelvintinout, built when missing).
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
cd "$root"

# ---- 1. tools
bash tools/deps-wine.sh python3

# ---- 2. build
cmake --preset win32 >/dev/null
cmake --build --preset win32 -j "$(nproc)"
exe="$root/build/win32/quelvintinout.exe"
dll="$root/build/win32/VOK.DLL"
objdump=i686-w64-mingw32-objdump

# ---- 3. exports and imports
fail=0
want=$(sed -nE 's/^VOK_API .* VOK_CALL (VOK_[A-Za-z0-9_]+)\(.*/\1/p' board/vok.h | sort -u)
if [ -z "$want" ]; then
  echo "win32: no VOK_ functions found in board/vok.h"
  exit 1
fi
# The export table: lines "[ n] +ordinal name" after "[Ordinal/Name Pointer] Table".
exports=$($objdump -p "$dll" | awk '/\[Ordinal\/Name Pointer\] Table/ {t=1; next}
                                    t && /^\t\[/ {print $NF; next} t && !/^\t\[/ {t=0}' | sort -u)
for f in $want; do
  if ! grep -qx "$f" <<<"$exports"; then
    echo "win32: VOK.DLL does not export $f (exports: $(echo $exports))"
    fail=1
  fi
done
extra=$(grep -v '^VOK_' <<<"$exports" || true)
if [ -n "$extra" ]; then
  echo "win32: VOK.DLL exports more than the VOK_ functions: $(echo $extra)"
  fail=1
fi
# What each image imports, as "DLL: function" pairs.
imports() {
  $objdump -p "$1" | awk '/^\tDLL Name:/ {dll=toupper($3); next}
                         dll && /^\t[0-9a-f]+\t/ {print dll ": " $3}'
}
exe_imports=$(imports "$exe")
for f in $want; do
  if grep -q ": $f\$" <<<"$exe_imports" && ! grep -qx "VOK.DLL: $f" <<<"$exe_imports"; then
    echo "win32: quelvintinout.exe takes $f from elsewhere than VOK.DLL"
    fail=1
  fi
done
if ! grep -q '^VOK.DLL: VOK_' <<<"$exe_imports"; then
  echo "win32: quelvintinout.exe does not import VOK.DLL"
  fail=1
fi
for img in "$exe" "$dll"; do
  bad=$($objdump -p "$img" | sed -nE 's/^\tDLL Name: (.*)/\1/p' |
        grep -viE '^(kernel32|msvcrt|user32|advapi32|ws2_32|ucrtbase|api-ms-win-.*|vok)\.dll$' || true)
  if [ -n "$bad" ]; then
    echo "win32: $(basename "$img") needs runtime DLLs beside it: $(echo $bad)"
    fail=1
  fi
done
[ "$fail" = 0 ] || exit 1
echo "win32: VOK.DLL exports $(echo $want | wc -w) VOK_ functions with C names; the program imports them from it"

# ---- 4. under wine
export WINEDEBUG=-all
export WINEPREFIX="$root/build/win32/wineprefix"
export WINEDLLOVERRIDES="mscoree,mshtml="   # no .NET or HTML engine offers
mkdir -p "$WINEPREFIX"
cleanup() { wineserver -k >/dev/null 2>&1 || true; rm -rf "${work:-}"; }
trap cleanup EXIT
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  echo "win32: making the wine prefix"
  wineboot -i </dev/null >/dev/null 2>&1 || true
fi
wineserver -p </dev/null >/dev/null 2>&1 || true   # one server for every run below
work=$(mktemp -d)

# The program finds no configuration in an empty folder.
mkdir "$work/empty"
status=0
(cd "$work/empty" && wine "$exe" </dev/null >"$work/empty.out" 2>"$work/empty.err") || status=$?
printf '*** Can'"'"'t find file "quelvintinout.ini"\n' >"$work/empty.want"
if ! cmp -s "$work/empty.out" "$work/empty.want" || [ "$status" != 255 ]; then
  echo "win32: in an empty folder: status $status, output:"
  od -c "$work/empty.out" | head -20
  exit 1
fi
echo "win32: empty folder: the missing-file line and status 255"

# Every deterministic scenario, native and under wine, byte for byte.
scen=tests/e2e/run_scenarios.py
native="${QV_NATIVE:-$root/build/default/quelvintinout}"
if [ ! -x "$native" ]; then
  cmake --preset default >/dev/null
  cmake --build --preset default --target quelvintinout
  native="$root/build/default/quelvintinout"
fi
# The pseudo-terminal scenario is a POSIX terminal's; the rest run on a free-paced board.
names=$(python3 "$scen" --list | grep -vx pty)
echo "win32: scenarios, native"
python3 "$scen" --save-dir "$work/native" "$native" $names </dev/null
echo "win32: scenarios, under wine"
# The board's ledger is a text file of the Windows runtime, with CR LF line
# ends; the program's own output must need no such allowance.
python3 "$scen" --runner wine --crlf --save-dir "$work/wine" "$exe" $names </dev/null
for n in $names; do
  sed -i 's/\r$//' "$work/wine/$n.ledger"
  for ext in out err ledger; do
    if ! cmp -s "$work/native/$n.$ext" "$work/wine/$n.$ext"; then
      echo "win32: scenario $n: the $ext under wine differs from the native run:"
      diff <(od -c "$work/native/$n.$ext") <(od -c "$work/wine/$n.$ext") | head -20 || true
      fail=1
    fi
  done
done
[ "$fail" = 0 ] || exit 1
echo "win32: $(echo $names | wc -w) scenarios byte-identical under wine"

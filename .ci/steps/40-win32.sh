#!/usr/bin/env bash
# The 32-bit Windows target: quelvintinout.exe and the simulated board as
# VOK.DLL, cross-built with mingw-w64 and run under wine.
#  1. installs mingw-w64 (i686, posix threads) and 32-bit wine when missing;
#  2. builds the win32 preset;
#  3. checks that VOK.DLL exports every VOK_ function of board/vok.h under its
#     plain C name, that the program takes them from VOK.DLL, and that neither
#     needs a runtime DLL beside the system's own;
#  4. runs under wine the event handle checks (tests/plain/event_check), and
#     the program: in an empty folder, then every
#     deterministic end-to-end scenario. The Windows runtime writes its text
#     files in text mode, every line ending in CR LF, as the target's own
#     runtime does: the output, standard error and board ledger under wine
#     must end every line so, and with CR LF turned into LF be byte for byte
#     those of the native program;
#  5. the vendor library's calling convention: the program on a __stdcall
#     VOK.DLL (a test build of the simulated board) stops at its first call
#     with one line and status 255; through the adapter (the recording
#     VOK.DLL) the __cdecl library and both __stdcall builds (plain and
#     decorated names) run as the __cdecl one does, recordings equal;
#  6. keys at a real console under xvfb-run (tests/win32/conkeys_table.py).
# Environment: QV_NATIVE (the native program to compare with; default
# build/default/quelvintinout, built when missing).
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
cd "$root"

# ---- 1. and 2. tools and build
. .ci/lib/win32.sh
qv_win32_tools_and_build python3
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
if ! why=$(qv_runs_32bit); then
  echo "win32: $why: the runs under wine (4. to 6.) are left out"
  exit 0
fi
cleanup() { wineserver -k >/dev/null 2>&1 || true; rm -rf "${work:-}"; }
trap cleanup EXIT
qv_wine_prefix
wineserver -p </dev/null >/dev/null 2>&1 || true   # one server for every run below
work=$(mktemp -d)

# The program finds no configuration in an empty folder.
mkdir "$work/empty"
status=0
(cd "$work/empty" && wine "$exe" </dev/null >"$work/empty.out" 2>"$work/empty.err") || status=$?
printf '*** Can'"'"'t find file "quelvintinout.ini"\r\n' >"$work/empty.want"
if ! cmp -s "$work/empty.out" "$work/empty.want" || [ "$status" != 255 ]; then
  echo "win32: in an empty folder: status $status, output:"
  od -c "$work/empty.out" | head -20
  exit 1
fi
echo "win32: empty folder: the missing-file line and status 255"

# The event handles as the Windows build checks them (tests/plain): a wait
# on or a close of a handle that is not a live event fails at once.
if ! (cd "$work" && timeout 120 wine "$root/build/win32/tests/plain/event_check.exe" </dev/null); then
  echo "win32: the event handle checks failed under wine"
  exit 1
fi

# A file of the Windows runtime: fails when a line of it ends in a bare LF,
# else turns its CR LF into LF.
crlf_to_lf() {
  python3 - "$1" <<'EOF'
import sys
path = sys.argv[1]
with open(path, "rb") as f:
    data = f.read()
if data.count(b"\n") != data.count(b"\r\n"):
    sys.exit(1)
with open(path, "wb") as f:
    f.write(data.replace(b"\r\n", b"\n"))
EOF
}

# Every deterministic scenario, native and under wine, byte for byte once
# CR LF is LF.
scen=tests/e2e/run_scenarios.py
native=$(qv_native)
# The pseudo-terminal and signal scenarios are a POSIX terminal's and
# signals'; the rest run on a free-paced board with keys from a file.
names=$(python3 "$scen" --list | grep -vE '^(pty_|signal_)')
echo "win32: scenarios, native"
python3 "$scen" --save-dir "$work/native" "$native" $names </dev/null
echo "win32: scenarios, under wine"
python3 "$scen" --runner wine --crlf --save-dir "$work/wine" "$exe" $names </dev/null
crlf_lines=0
for n in $names; do
  for ext in out err ledger; do
    crlf_lines=$((crlf_lines + $(grep -c $'\r$' "$work/wine/$n.$ext" || true)))
    if ! crlf_to_lf "$work/wine/$n.$ext"; then
      echo "win32: scenario $n: a line of the $ext under wine ends in LF without CR"
      fail=1
    elif ! cmp -s "$work/native/$n.$ext" "$work/wine/$n.$ext"; then
      echo "win32: scenario $n: the $ext under wine differs from the native run:"
      diff <(od -c "$work/native/$n.$ext") <(od -c "$work/wine/$n.$ext") | head -20 || true
      fail=1
    fi
  done
done
if [ "$crlf_lines" = 0 ]; then
  echo "win32: no line under wine ends in CR LF: the output is not in text mode"
  fail=1
fi
[ "$fail" = 0 ] || exit 1
echo "win32: $(echo $names | wc -w) scenarios under wine: $crlf_lines lines in CR LF, byte-identical with LF"

# qvtrace.exe under wine reports, compares and dumps recordings as the
# native qvtrace does: the same text once CR LF is LF, the same JSON and
# HTML files byte for byte, the same status; and one error line for a file
# that is not a recording.
qv_native="$(dirname "$native")/qvtrace"
[ -x "$qv_native" ] || cmake --build --preset default --target qvtrace
qv_dir="$work/qvtrace"
mkdir -p "$qv_dir"
qv_recs=()
for board in clean corrupt_every=300 link_drop_after=300; do   # recorded by the native program
  d="$qv_dir/run-$board"
  mkdir -p "$d"
  cp "$root/loopback/quelvintinout.ini" "$d/"
  printf 'pace=free\ntrace=rec.txt\n' >"$d/boardsim.ini"
  [ "$board" = clean ] || echo "$board" >>"$d/boardsim.ini"
  (cd "$d" && printf 'zzkzzzzzzzzzzz\033' | "$native" >/dev/null) || true
  cp "$d/rec.txt" "$qv_dir/${board%%=*}.txt"
  qv_recs+=("${board%%=*}.txt")
done
printf 'not a recording\n' >"$qv_dir/bad.txt"
qv_case() {   # qv_case NAME ARGS...: both programs, their stdout, stderr and status compared
  local name=$1 st_n=0 st_w=0
  shift
  (cd "$qv_dir" && "$qv_native" "$@" >"n-$name.out" 2>"n-$name.err") || st_n=$?
  (cd "$qv_dir" && wine "$root/build/win32/qvtrace.exe" "$@" >"w-$name.out" 2>"w-$name.err") || st_w=$?
  for ext in out err; do
    if ! crlf_to_lf "$qv_dir/w-$name.$ext" || ! cmp -s "$qv_dir/n-$name.$ext" "$qv_dir/w-$name.$ext"; then
      echo "win32: qvtrace $* under wine: the $ext differs from the native one's:"
      diff "$qv_dir/n-$name.$ext" "$qv_dir/w-$name.$ext" | head -10 || true
      fail=1
    fi
  done
  if [ "$st_n" != "$st_w" ]; then
    echo "win32: qvtrace $*: status $st_w under wine, $st_n native"
    fail=1
  fi
}
qv_case report report "${qv_recs[@]}" --json r.json --html r.html
mv "$qv_dir/r.json" "$qv_dir/n.json"; mv "$qv_dir/r.html" "$qv_dir/n.html"
(cd "$qv_dir" && wine "$root/build/win32/qvtrace.exe" report "${qv_recs[@]}" --json r.json --html r.html >/dev/null) || true
for f in json html; do
  if ! cmp -s "$qv_dir/n.$f" "$qv_dir/r.$f"; then
    echo "win32: qvtrace report --$f under wine differs from the native one's"
    fail=1
  fi
done
qv_case diff diff "${qv_recs[0]}" "${qv_recs[1]}"
qv_case dump dump "${qv_recs[0]}"
qv_case bad report bad.txt
[ "$fail" = 0 ] || exit 1
echo "win32: qvtrace.exe under wine: report (text, JSON, HTML) of ${#qv_recs[@]} recordings, diff, dump and a bad file as the native qvtrace"

# ---- 5. the vendor library's calling convention
# The simulated board as the shipped __cdecl VOK.DLL, and as the two
# __stdcall test builds (plain names, decorated names). The program on the
# __stdcall one with plain names stops at its first library call with one
# line and status 255; through the adapter (the recording VOK.DLL in front
# of each as VOKVENDOR.DLL) each prints what the __cdecl one prints, the
# board sees the calls it sees without the adapter, and the recordings made
# so equal each other apart from the times.
stdcall="$root/build/win32/test/stdcall/VOK.DLL"
decorated="$root/build/win32/test/stdcall-decorated/VOK.DLL"
adapter="$root/build/win32/record/VOK.DLL"
for img in "$stdcall" "$decorated"; do
  got=$($objdump -p "$img" | awk '/\[Ordinal\/Name Pointer\] Table/ {t=1; next}
                                  t && /^\t\[/ {print $NF; next} t && !/^\t\[/ {t=0}' | sort -u)
  case "$img" in
    "$stdcall") names="$want" ;;
    # "_" + name + "@" + four bytes per argument of board/vok.h
    *) names=$(for f in $want; do
         args=$(tr '\n' ' ' <board/vok.h | grep -oE "VOK_CALL $f\([^)]*\)" | tr -cd ',' | wc -c)
         echo "_$f@$(( (args + 1) * 4 ))"
       done | sort -u) ;;
  esac
  if [ "$got" != "$names" ]; then
    echo "win32: $img exports $(echo $got), not $(echo $names)"
    exit 1
  fi
done
# The recordings are compared call for call, times aside, by the native
# qvtrace diff (qv_native above).
printf 'zzpzz\033' >"$work/conv.keys"   # one link-wait pass, P, then ESC in the fifth pass
conv_run() {   # conv_run NAME VOK.DLL [VOKVENDOR.DLL RECORD]: NAME/{out,err,status}
  local d="$work/conv-$1" st=0
  mkdir "$d"
  cp "$exe" "$root/loopback/quelvintinout.ini" "$d/"
  cp "$2" "$d/VOK.DLL"
  printf 'pace=free\ntrace=trace.txt\n' >"$d/boardsim.ini"
  if [ $# -gt 2 ]; then
    cp "$3" "$d/VOKVENDOR.DLL"
    printf 'record=%s\n' "$4" >"$d/vokrec.ini"
  fi
  (cd "$d" && wine quelvintinout.exe <"$work/conv.keys" >out 2>err) || st=$?
  echo "$st" >"$d/status"
  # the row: the status and the first lines after the banner
  printf '  %-34s status %-4s %s\n' "$1" "$st" \
    "$(tr -d '\r' <"$d/out" | sed -n "/^Don't FORGET/,\$p" | sed -n '3,4p' | paste -sd'|' | cut -c1-140)"
}
echo "win32: the calling convention (library: status, first lines after the banner):"
conv_run cdecl "$dll"
conv_run stdcall "$stdcall"
for lib in cdecl stdcall decorated; do
  case $lib in cdecl) l="$dll" ;; stdcall) l="$stdcall" ;; decorated) l="$decorated" ;; esac
  conv_run "adapter-$lib" "$adapter" "$l" ""
  conv_run "adapter-$lib-recording" "$adapter" "$l" recording.txt
done
ref="$work/conv-cdecl"
# The plain __stdcall library: the lines up to the banner, then the one line.
{ tr -d '\r' <"$ref/out" | sed -n "1,/^Don't FORGET/p"; echo
  echo '*** VOK.DLL is built with another calling convention (stdcall): use it behind the adapter record\VOK.DLL, see docs\windows.txt'
} >"$work/conv-stdcall.want"
if ! cmp -s <(tr -d '\r' <"$work/conv-stdcall/out") "$work/conv-stdcall.want" ||
   [ "$(cat "$work/conv-stdcall/status")" != 255 ] || [ -s "$work/conv-stdcall/err" ]; then
  echo "win32: the __stdcall library: status $(cat "$work/conv-stdcall/status"), output ends:"
  tail -3 "$work/conv-stdcall/out"; head -3 "$work/conv-stdcall/err"
  fail=1
fi
# ... and the board saw that one call alone, with its argument.
calls=$("$qv_native" dump "$work/conv-stdcall/trace.txt" || true)
if [ "$calls" != "0 VOK_displayMode code=0x0 n=0 h=0 trd=-1 reg=0x0 in=0 wr= result=0 out=" ]; then
  echo "win32: the __stdcall library saw other calls than VOK_displayMode(0): $(head -3 <<<"$calls")"
  fail=1
fi
for lib in cdecl stdcall decorated; do
  for d in "$work/conv-adapter-$lib" "$work/conv-adapter-$lib-recording"; do
    if ! cmp -s "$ref/out" "$d/out" || [ "$(cat "$d/status")" != 255 ] || [ -s "$d/err" ]; then
      echo "win32: $(basename "$d"): status $(cat "$d/status"), the output differs from the cdecl library's:"
      diff <(tr -d '\r' <"$ref/out") <(tr -d '\r' <"$d/out") | head -10 || true
      head -3 "$d/err"
      fail=1
    fi
  done
  if [ -n "$(ls "$work/conv-adapter-$lib" | grep -v -xE 'quelvintinout.exe|quelvintinout.ini|VOK.DLL|VOKVENDOR.DLL|boardsim.ini|vokrec.ini|trace.txt|out|err|status')" ]; then
    echo "win32: the adapter with record= empty left files: $(ls "$work/conv-adapter-$lib")"
    fail=1
  fi
  # the board saw through the adapter the calls it sees without it
  if ! "$qv_native" diff "$ref/trace.txt" "$work/conv-adapter-$lib/trace.txt" >"$work/conv-board-$lib"; then
    echo "win32: the board's trace through the adapter on the $lib library differs from the direct run's:"
    head -12 "$work/conv-board-$lib"
    fail=1
  fi
  if [ ! -s "$work/conv-adapter-$lib-recording/recording.txt" ] ||
     ! "$qv_native" diff "$work/conv-adapter-cdecl-recording/recording.txt" \
                       "$work/conv-adapter-$lib-recording/recording.txt" >"$work/conv-diff-$lib"; then
    echo "win32: the recording through the adapter on the $lib library differs from the cdecl one's:"
    head -12 "$work/conv-diff-$lib"
    fail=1
  fi
done
[ "$fail" = 0 ] || exit 1
echo "win32: a __stdcall library stops the program at its first call with one line; the adapter runs all three alike, recordings equal"

# ---- 6. keys at a Windows console
# Under xvfb-run wine gives the program a real console: tests/win32/conkeys
# starts it on one and writes key events into its input as a keyboard gives
# them; each row is also run with no key written and must then fail.
echo "win32: keys at a console of its own (xvfb-run):"
# The server of the runs above was started without a display, and what it
# keeps of them (its desktop, consoles without a window) is not a console of
# a display: the console rows get a server of their own under xvfb-run.
wineserver -k >/dev/null 2>&1 || true
wineserver -w >/dev/null 2>&1 || true
timeout 900 xvfb-run -a python3 tests/win32/conkeys_table.py "$root/build/win32/test/conkeys.exe" \
  "$exe" "$dll" "$root/loopback/quelvintinout.ini" "$work"
echo "win32: every console key row holds with its keys and fails without them"

#!/usr/bin/env bash
# The recording VOK.DLL under wine, in front of the simulated board's VOK.DLL
# renamed to VOKVENDOR.DLL as docs/bench.md says (after 40-win32.sh, whose
# build and wine prefix it reuses):
#  0. the recorder exports the simulated VOK.DLL's functions, and needs no
#     runtime DLL;
#  1. a run with the recorder prints exactly what the same run prints without
#     it, and nothing on stderr;
#  2. the recording is in the compact form (gzip, form 3), its header says
#     when it began, the host and the recorder with the version of the
#     build, as the simulated board's own trace does for the board; it
#     equals that trace, apart from the times (and qvtrace diff finds no
#     difference);
#  3. replayed natively on the simulated board it prints the same again;
#  4. a second run in the same folder keeps the first recording: it records
#     to the next numbered name and says so in one stderr line, and prints
#     the same as the first; a vokrec.ini saved as Notepad may save it (a
#     byte order mark, CR LF) records the same;
#  5. without its settings file, or without the vendor's library (or with a
#     library= that names the recorder itself), or with a record= that
#     names the board file or the board's trace, or one that cannot be
#     written (with the system's reason), the recorder says so in one line
#     and the program ends on its open error.
# Environment: QV_NATIVE (the native program; default
# build/default/quelvintinout, built when missing).
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
cd "$root"

. .ci/lib/win32.sh
qv_win32_tools_and_build python3
native=$(qv_native)
exe="$root/build/win32/quelvintinout.exe"
sim="$root/build/win32/VOK.DLL"
rec="$root/build/win32/record/VOK.DLL"

# The recorder exports what the simulated VOK.DLL exports (40-win32.sh checks
# those against board/vok.h) and needs no runtime DLL beside the system's.
exports() {
  i686-w64-mingw32-objdump -p "$1" | awk '/\[Ordinal\/Name Pointer\] Table/ {t=1; next}
                                          t && /^\t\[/ {print $NF; next} t && !/^\t\[/ {t=0}' | sort
}
if [ "$(exports "$rec")" != "$(exports "$sim")" ] || [ -z "$(exports "$rec")" ]; then
  echo "record: the recorder exports $(exports "$rec" | tr '\n' ' '), the simulated VOK.DLL $(exports "$sim" | tr '\n' ' ')"
  exit 1
fi
needs=$(i686-w64-mingw32-objdump -p "$rec" | sed -nE 's/^\tDLL Name: (.*)/\1/p' |
        grep -viE '^(kernel32|msvcrt|user32|advapi32|ucrtbase|api-ms-win-.*)\.dll$' || true)
if [ -n "$needs" ]; then
  echo "record: the recorder needs runtime DLLs beside it: $(echo $needs)"
  exit 1
fi

if ! why=$(qv_runs_32bit); then
  echo "record: $why: the runs under wine (1. to 5.) are left out"
  exit 0
fi
work=$(mktemp -d)
cleanup() { wineserver -k >/dev/null 2>&1 || true; rm -rf "$work"; }
trap cleanup EXIT
qv_wine_prefix
wineserver -p </dev/null >/dev/null 2>&1 || true

# One link-wait pass, P in the second traffic pass, ESC in the fifth.
printf 'zzpzz\033' >"$work/keys"
folder() {   # folder NAME: the program, its settings and a free-paced board tracing itself
  mkdir "$work/$1"
  cp "$exe" "$work/$1/"
  cp loopback/quelvintinout.ini "$work/$1/"
  printf 'pace=free\ntrace=trace.txt\n' >"$work/$1/boardsim.ini"
}
run() {      # run NAME PROGRAM...: status in NAME/status
  local st=0
  (cd "$work/$1" && shift && "$@" <"$work/keys" >out.txt 2>err.txt) || st=$?
  echo "$st" >"$work/$1/status"
}
fail=0
same() {     # same WHAT A B
  if ! cmp -s "$2" "$3"; then
    echo "record: $1 differ:"
    diff <(od -c "$2") <(od -c "$3") | head -20 || true
    fail=1
  fi
}

folder plain
cp "$sim" "$work/plain/VOK.DLL"
run plain wine quelvintinout.exe

folder rec
cp "$rec" "$work/rec/VOK.DLL"
cp "$sim" "$work/rec/VOKVENDOR.DLL"
printf 'record=recording.txt\n' >"$work/rec/vokrec.ini"
run rec wine quelvintinout.exe

same "the output with the recorder and without it" "$work/plain/out.txt" "$work/rec/out.txt"
same "the status with the recorder and without it" "$work/plain/status" "$work/rec/status"
same "stderr with the recorder and none" /dev/null "$work/rec/err.txt"
calls() {   # calls FILE: the recording's calls, a form 1 line each without its time
  python3 -c 'import sys; sys.path.insert(0, sys.argv[1]); import recording
for l in recording.calls(open(sys.argv[2], "rb").read())[0]: print(l.split(" ", 1)[1])' "$root/tools" "$1"
}
same "the recording and the board's trace, apart from times" \
  <(calls "$work/rec/recording.txt") <(calls "$work/rec/trace.txt")
[ -s "$work/rec/recording.txt" ] || { echo "record: the recording is empty"; fail=1; }
# The recorder writes the compact form: gzip members (one a writer pass)
# of form 3 text, its header saying when, on which host and by what; the
# same, but for the writer, as the board's trace of the run says.
made='began=[0-9]{8}T[0-9]{6}[+-][0-9]{4} host=[^ ]+ writer=WHO version=[0-9.]+[^ ]*'
rec_head=$(gzip -dc "$work/rec/recording.txt" | head -1 | tr -d '\r') || true
sim_head=$(gzip -dc "$work/rec/trace.txt" | head -1 | tr -d '\r') || true
if [ "$(head -c 2 "$work/rec/recording.txt" | od -An -tx1 | tr -d ' ')" != 1f8b ] ||
   ! grep -Eqx "# quelvintinout recording, form 3 ${made/WHO/vokrec}" <<<"$rec_head" ||
   ! grep -Eqx "# quelvintinout recording, form 3 ${made/WHO/boardsim}" <<<"$sim_head" ||
   [ "$(sed 's/ began=[^ ]*//; s/ writer=[^ ]*//' <<<"$rec_head")" != \
     "$(sed 's/ began=[^ ]*//; s/ writer=[^ ]*//' <<<"$sim_head")" ]; then
  echo "record: the recording is not gzip-compressed form 3 with the recorder's header: $rec_head"
  echo "record: (the board's trace: $sim_head)"
  fail=1
fi
# And as qvtrace diff compares a bench recording with a simulated run.
qvtrace="$(dirname "$native")/qvtrace"
if [ ! -x "$qvtrace" ]; then
  (cd "$root" && cmake --preset default >/dev/null && cmake --build --preset default --target qvtrace >/dev/null)
  qvtrace="$root/build/default/qvtrace"
fi
if ! "$qvtrace" diff "$work/rec/recording.txt" "$work/rec/trace.txt" >"$work/diff.txt" 2>&1; then
  echo "record: qvtrace diff finds the recording and the board's trace differ:"
  head -20 "$work/diff.txt"
  fail=1
fi
echo "record: $(calls "$work/rec/recording.txt" | wc -l) calls recorded under wine"

mkdir "$work/replay"
cp loopback/quelvintinout.ini "$work/replay/"
cp "$work/rec/recording.txt" "$work/replay/"
printf 'pace=free\nreplay=recording.txt\n' >"$work/replay/boardsim.ini"
run replay "$native"
# The Windows console's line ends are CR LF; the native program's LF.
same "the native replay's output and the recorded run's" <(sed 's/\r$//' "$work/rec/out.txt") "$work/replay/out.txt"
same "the native replay's status and the recorded run's" "$work/rec/status" "$work/replay/status"
same "stderr of the native replay and none" /dev/null "$work/replay/err.txt"

# The same run again in the same folder: the first recording stays as it
# was, the second goes to the next numbered name, which one line says.
cp "$work/rec/recording.txt" "$work/first.txt"
cp "$work/rec/out.txt" "$work/first-out.txt"
run rec wine quelvintinout.exe
same "the first recording after a second run and before it" "$work/first.txt" "$work/rec/recording.txt"
same "the second run's output and the first's" "$work/first-out.txt" "$work/rec/out.txt"
same "the second run's stderr and its one line" \
  <(printf 'vokrec: the recording recording.txt exists: this run records to recording-1.txt\n') \
  <(tr -d '\r' <"$work/rec/err.txt")
same "the second recording and the board's trace of the second run, apart from times" \
  <(calls "$work/rec/recording-1.txt" 2>/dev/null) <(calls "$work/rec/trace.txt")

# vokrec.ini as a Windows editor may save it: a UTF-8 byte order mark
# before its first line (a comment), CR LF line ends; the run records as
# with the plain file.
folder bom
cp "$rec" "$work/bom/VOK.DLL"
cp "$sim" "$work/bom/VOKVENDOR.DLL"
printf '\357\273\277# saved by an editor\r\nrecord=recording.txt\r\n' >"$work/bom/vokrec.ini"
run bom wine quelvintinout.exe
same "the output with a vokrec.ini of a byte order mark and the plain one's" "$work/rec/out.txt" "$work/bom/out.txt"
same "stderr with a vokrec.ini of a byte order mark and none" /dev/null "$work/bom/err.txt"
same "the recording of a vokrec.ini of a byte order mark and the board's trace, apart from times" \
  <(calls "$work/bom/recording.txt" 2>/dev/null) <(calls "$work/bom/trace.txt")

# Without its settings, without the vendor's library (or with the recorder
# named as it), or with a recording that would be the board file or its trace or cannot be written: one
# line, then every call fails and the program ends on its own open error.
for what in settings library self board trace folder; do
  folder "no-$what"
  cp "$rec" "$work/no-$what/VOK.DLL"
  cp "$sim" "$work/no-$what/VOKVENDOR.DLL"
  case "$what" in
  settings)
    want="vokrec: cannot read vokrec.ini in the working folder: every call of the board library fails";;
  library)
    rm "$work/no-$what/VOKVENDOR.DLL"
    printf 'record=recording.txt\n' >"$work/no-$what/vokrec.ini"
    want="vokrec: cannot load the board library .*VOKVENDOR.DLL \(error [0-9]+\): every call of the board library fails";;
  self)   # the library named is the recorder itself
    printf 'library=VOK.DLL\nrecord=recording.txt\n' >"$work/no-$what/vokrec.ini"
    want="vokrec: the board library .*VOK.DLL is this recorder itself: every call of the board library fails";;
  board)
    printf 'record=boardsim.ini\n' >"$work/no-$what/vokrec.ini"
    want="vokrec: the recording boardsim.ini is the board file: every call of the board library fails";;
  trace)
    printf 'record=trace.txt\n' >"$work/no-$what/vokrec.ini"
    want="vokrec: the recording trace.txt is the board's trace file: every call of the board library fails";;
  folder) # the system's own words for the reason, whatever they are
    printf 'record=nofolder/recording.txt\n' >"$work/no-$what/vokrec.ini"
    want="vokrec: cannot write the recording nofolder/recording.txt: [A-Za-z][^:]*: every call of the board library fails";;
  esac
  cp "$work/no-$what/boardsim.ini" "$work/board-before.ini"
  run "no-$what" wine quelvintinout.exe
  same "the board file before and after a run refused by the recorder" \
    "$work/board-before.ini" "$work/no-$what/boardsim.ini"
  err=$(tr -d '\r' <"$work/no-$what/err.txt")
  if ! grep -Eqx "$want" <<<"$err" || [ "$(wc -l <<<"$err")" != 1 ] ||
     [ "$(cat "$work/no-$what/status")" != 255 ] || ! grep -q '^\*\*\* ERROR' "$work/no-$what/out.txt"; then
    echo "record: refused ($what): status $(cat "$work/no-$what/status"), stderr: $err"
    tail -3 "$work/no-$what/out.txt"
    fail=1
  fi
done
[ "$fail" = 0 ] || exit 1
echo "record: the recorder changes nothing the program prints, its recording is the board's trace, it replays, and a second run keeps the first recording"

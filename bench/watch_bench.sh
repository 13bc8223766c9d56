#!/usr/bin/env bash
# qvtrace watch on N boards at once: N runs of the program on the simulated
# board at the bench's pace (pace=realtime), each in a folder of its own
# with its trace, and one qvtrace watch on the N traces, started before
# them. Prints the watch's CPU time (user and system) over its wall time, a
# share of one core per board, and its largest resident memory; then the
# same watch's final text is checked against qvtrace report of the files.
#
# Usage: bench/watch_bench.sh BUILD_DIR [N] [PASSES]
#   N boards (default 16), PASSES traffic passes each (default 2200, some
#   20 s at this pace). The machine is shared: N programs take some 0.2 of
#   a core each while they run.
set -euo pipefail
build=${1:?usage: watch_bench.sh BUILD_DIR [N] [PASSES]}
n=${2:-16}
passes=${3:-2200}
prog=$(realpath "$build/quelvintinout")
qv=$(realpath "$build/qvtrace")
top=$(mktemp -d /tmp/qv-watch-bench.XXXXXX)
trap 'rm -rf "$top"' EXIT
files=()
for i in $(seq 1 "$n"); do
  d="$top/b$i"
  mkdir "$d"
  printf 'ADR_PKG=0x10\nADR_FIFO=0x40\nPKG_ENABLE=1\nFIFO_ENABLE=1\nCHN=0\n' >"$d/quelvintinout.ini"
  printf 'pace=realtime\ntrace=rec.txt\n' >"$d/boardsim.ini"
  python3 -c "import sys; sys.stdout.write('z' * $passes + '\x1b')" >"$d/keys"
  files+=("$d/rec.txt")
done
/usr/bin/time -f '%e %U %S %M' -o "$top/time" "$qv" watch "${files[@]}" >"$top/watch.out" 2>"$top/watch.err" &
watch=$!
pids=()
for i in $(seq 1 "$n"); do
  (cd "$top/b$i" && exec "$prog" <keys >out) &
  pids+=($!)
done
for p in "${pids[@]}"; do wait "$p" || true; done
wait "$watch" || true
read -r wall user sys rss <"$top/time"
"$qv" report "${files[@]}" >"$top/report.out" || true
same=$(cmp -s "$top/watch.out" "$top/report.out" && echo "the same as qvtrace report's" || echo "NOT the same as qvtrace report's")
awk -v n="$n" -v w="$wall" -v u="$user" -v s="$sys" -v m="$rss" -v same="$same" 'BEGIN {
  printf "boards %d, watch wall %.1f s, CPU %.2f s user + %.2f s system: %.1f %% of one core, %.2f %% a board; largest resident %.1f MiB\nfinal text %s\n",
         n, w, u, s, 100 * (u + s) / w, 100 * (u + s) / w / n, m / 1024, same }'

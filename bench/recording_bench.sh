#!/usr/bin/env bash
# The recording's size and the replay's speed (bench/README.md): the
# default configuration on the simulated board at the board's own pace
# (pace=realtime) for SECONDS (default 10) with trace=, then the recording
# replayed with pace=free. Prints the recording's bytes per second of the
# run and per 1,000 FIFO blocks, and the replay's calls per second.
# Usage: bench/recording_bench.sh [PROGRAM [SECONDS]]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
bin="$(realpath "${1:-$root/build/default/quelvintinout}")"
seconds="${2:-10}"
qvtrace="$(dirname "$bin")/qvtrace"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$root/loopback/quelvintinout.ini" "$work/"
cd "$work"
printf 'pace=realtime\ntrace=rec.txt\n' >boardsim.ini
(sleep "$seconds"; printf '\033') | "$bin" >out.txt 2>err.txt || true
bytes=$(stat -c %s rec.txt)
calls=$("$qvtrace" dump rec.txt | wc -l)
last=$("$qvtrace" dump rec.txt | tail -1 | cut -d' ' -f1)
# FIFO blocks received: the Ok column of the receiving channel's last line.
blocks=$(tr '\r' '\n' <out.txt | awk '/^Chan[01]:/ {for (i = 1; i <= NF; i++) if ($i == "FIFO:") {ok = $(i + 2); if (ok > m) m = ok}} END {print m + 0}')
printf 'pace=free\nreplay=rec.txt\n' >boardsim.ini
t0=$(date +%s.%N)
"$bin" </dev/null >replay-out.txt 2>replay-err.txt || true
t1=$(date +%s.%N)
python3 - "$bytes" "$calls" "$last" "$blocks" "$t0" "$t1" <<'PY'
import sys
size, calls, last, blocks, t0, t1 = int(sys.argv[1]), int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4]), float(sys.argv[5]), float(sys.argv[6])
secs = last / 1e9
print("recorded: %d calls in %.2f s of the board's time, %d bytes" % (calls, secs, size))
print("size: %.3f MB per second, %.1f bytes per call, %.1f kB per 1,000 FIFO blocks (%d blocks)"
      % (size / secs / 1e6, size / calls, size / max(blocks, 1) * 1000 / 1e3, blocks))
print("replay (pace=free): %.2f s, %.2f million calls per second" % (t1 - t0, calls / (t1 - t0) / 1e6))
PY

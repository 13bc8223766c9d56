#!/usr/bin/env bash
# A recording of more than 20 minutes of the board's virtual time (past
# 2^40 ns, where an older reader stopped), replayed: the simulated board in
# free pacing losing every block on the fibre, packets off (PKG_ENABLE=0),
# so that each traffic pass waits some 22 ms of virtual time for a block
# that never comes in few calls; LONG_PASSES (default 57000) passes of keys
# from a file, then ESC. The replay must print the run's output byte for
# byte, with nothing on stderr, and its last recorded time must be past 20
# minutes. About 35 million calls: some 40 s to record, 15 to replay and
# 30 to read the times back.
set -euo pipefail
cd "$(dirname "$0")/../.."
root="$PWD"
passes="${LONG_PASSES:-57000}"
[ -f build/default/CMakeCache.txt ] || cmake --preset default >/dev/null
cmake --build --preset default --target quelvintinout qvtrace -j "$(bash tools/cpus.sh)"
bin="$root/build/default/quelvintinout"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
printf 'PKG_ENABLE=0\n' >"$work/quelvintinout.ini"
python3 -c "import sys; sys.stdout.write('z' * int(sys.argv[1]) + '\x1b')" "$passes" >"$work/keys"
cd "$work"
printf 'pace=free\nlose_every=1\ntrace=rec.txt\n' >boardsim.ini
st=0; "$bin" <keys >rec-out.txt 2>rec-err.txt || st=$?
printf 'pace=free\nreplay=rec.txt\n' >boardsim.ini
st2=0; "$bin" <keys >out.txt 2>err.txt || st2=$?
fail=0
cmp -s rec-out.txt out.txt || { echo "replay-long: the replay's output differs from the run's"; fail=1; }
[ "$st" = "$st2" ] || { echo "replay-long: status $st2, the run's $st"; fail=1; }
[ ! -s rec-err.txt ] && [ ! -s err.txt ] || { echo "replay-long: stderr:"; head -3 rec-err.txt err.txt; fail=1; }
last=$("$root/build/default/qvtrace" dump rec.txt | tail -1 | cut -d' ' -f1)
[ "$last" -gt 1200000000000 ] || { echo "replay-long: the recording's last time is $last ns, not past 20 minutes"; fail=1; }
[ "$fail" = 0 ] || exit 1
echo "replay-long: $(($last / 1000000000)) s of virtual time recorded ($(stat -c %s rec.txt) bytes) and replayed with the same output"

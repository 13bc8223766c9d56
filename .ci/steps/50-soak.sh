#!/usr/bin/env bash
# Soaks of the real program under AddressSanitizer and UBSan, free pacing:
# SOAK_BLOCKS FIFO blocks and SOAK_PACKETS packets (default 1,000,000 each,
# the two runs side by side) with corrupt_every set, then SOAK_LOSE_PASSES
# passes of both kinds with lose_every set, and SOAK_RATE_PASSES (default
# 2000) passes of both kinds with corrupt_rate, then lose_rate, set (each a
# few seconds). After each run every counter must
# agree with the board's ledger (tests/reliability/soak.py). SOAK_BIN names
# another binary (default: the asan preset's).
set -euo pipefail
cd "$(dirname "$0")/../.."
root="$PWD"
blocks="${SOAK_BLOCKS:-1000000}"
packets="${SOAK_PACKETS:-1000000}"
lose="${SOAK_LOSE_PASSES:-2000}"
rate="${SOAK_RATE_PASSES:-2000}"
bin="${SOAK_BIN:-}"
if [ -z "$bin" ]; then
  [ -f build/asan/CMakeCache.txt ] || cmake --preset asan >/dev/null
  cmake --build --preset asan --target quelvintinout -j "$(bash tools/cpus.sh)"
  bin="$root/build/asan/quelvintinout"
fi
export ASAN_OPTIONS="detect_leaks=1"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
soak="$root/tests/reliability/soak.py"

python3 "$soak" "$bin" corrupt-fifo "$blocks" &
fifo=$!
python3 "$soak" "$bin" corrupt-pkg "$packets" &
pkg=$!
fail=0
wait "$fifo" || fail=1
wait "$pkg" || fail=1
python3 "$soak" "$bin" lose "$lose" || fail=1
python3 "$soak" "$bin" corrupt-rate "$rate" || fail=1
python3 "$soak" "$bin" lose-rate "$rate" || fail=1
exit "$fail"

#!/usr/bin/env bash
# Instructions of the command path held: callgrind counts every case of
# qv_bench_stack (the stack over the empty stand-in of the board library) and
# the step fails when any count rises more than 5 % above its figure in
# bench/instructions.txt (bench/guard.py). Then, for reading only, the timed
# ratio of a command against a direct register read of the simulated board:
# it varies from machine to machine and is not gated.
set -euo pipefail
cd "$(dirname "$0")/../.."
bash tools/deps.sh valgrind python3
[ -f build/default/CMakeCache.txt ] || cmake --preset default >/dev/null
cmake --build --preset default --target qv_bench_stack qv_bench -j "$(bash tools/cpus.sh)"
python3 bench/guard.py --stack build/default/bench/qv_bench_stack
echo "ratio against a direct read (not gated):"
build/default/bench/qv_bench --no_callgrind --benchmark_filter='VsRead' 2>/dev/null |
  grep ' / VOK_ctrl read' | sed -E 's/ +<= .*$//' || echo "  (not measured)"

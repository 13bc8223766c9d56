#!/usr/bin/env bash
# Runs the test suite (or the tests that a ctest -R pattern names) N times
# on a busy machine of two processors, and lists every test that failed in
# at least one run, with its output. A test that passes on a quiet machine
# and fails here depends on how fast the machine is: a key that comes late,
# a bound that a slow run reaches. Run it before a change that touches
# timing, threads or the way a test runs the program.
#
# Usage: tools/flake-hunt.sh [N] [PATTERN]
#   N        whole runs of the suite (default 5)
#   PATTERN  ctest -R regular expression (default: every test)
# Environment:
#   FLAKE_BUILD  the build folder (default build/default, built beforehand)
#   FLAKE_CPUS   the two processors, as taskset -c takes them (default the
#                last two of the machine)
#   FLAKE_JOBS   ctest's parallelism (default every processor of the
#                machine: all of ctest's jobs share the two)
#
# ctest and the load (one busy loop per processor) run at the same priority,
# held to the same two processors by taskset, so every test shares them with
# more work than they can do; the rest of the machine is left to others.
# Each run's log and JUnit file stay in the folder printed at the start.
# The build must stay as it is while the hunt runs: hunt in a tree of its
# own (a worktree) when you go on building in yours.
# Exit status 0 when every run passed, 1 when a test failed, 2 when the
# suite could not be run.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
runs="${1:-5}"
pattern="${2:-}"
build="${FLAKE_BUILD:-$root/build/default}"
n="$(nproc --all)"
cpus="${FLAKE_CPUS:-$((n - 2)),$((n - 1))}"
jobs="${FLAKE_JOBS:-$n}"
[[ "$runs" =~ ^[1-9][0-9]*$ ]] || { echo "flake-hunt: N must be a positive number, not '$runs'" >&2; exit 2; }
[ -f "$build/CTestTestfile.cmake" ] || { echo "flake-hunt: no tests in $build (build it first)" >&2; exit 2; }
for tool in taskset setsid; do
    command -v "$tool" >/dev/null || { echo "flake-hunt: $tool is needed (util-linux)" >&2; exit 2; }
done
logs="$(mktemp -d "${TMPDIR:-/tmp}/flake-hunt.XXXXXX")"

# The load and the running ctest, ended by their ids when the hunt ends
# (also by a signal: ctest runs in the background so that the trap acts at
# once). ctest leads a process group of its own (setsid), which the end
# of the hunt ends whole: every test it started and whatever they started
# (a program, a browser), which a signal to ctest alone would leave
# running, and which a Ctrl-C does not reach (a background job of a script
# ignores SIGINT, and so does all it starts).
load=()
ctest_pid=""
stop_all() {
    if [ -n "$ctest_pid" ]; then
        kill -TERM -- "-$ctest_pid" 2>/dev/null || true
    fi
    for pid in "${load[@]}"; do
        kill "$pid" 2>/dev/null || true
    done
    for pid in $ctest_pid "${load[@]}"; do
        wait "$pid" 2>/dev/null || true
    done
    load=()
    ctest_pid=""
}
trap stop_all EXIT
trap 'exit 130' INT TERM HUP
for _ in 1 2; do
    taskset -c "$cpus" bash -c 'while :; do :; done' &
    load+=("$!")
done

select_args=()
[ -n "$pattern" ] && select_args=(-R "$pattern")
echo "flake-hunt: $runs run(s) of ${pattern:-the whole suite} in $build, ctest -j $jobs and a load of 2 busy loops on CPUs $cpus; logs in $logs"
start=$(date +%s)
for i in $(seq 1 "$runs"); do
    t0=$(date +%s)
    rc=0
    setsid taskset -c "$cpus" ctest --test-dir "$build" -j "$jobs" "${select_args[@]}" \
        --output-junit "$logs/run$i.xml" >"$logs/run$i.log" 2>&1 &
    ctest_pid=$!
    wait "$ctest_pid" || rc=$?
    ctest_pid=""
    summary="$(grep -E 'tests passed' "$logs/run$i.log" || true)"
    if [ -z "$summary" ]; then
        echo "flake-hunt: run $i: ctest ran no tests (status $rc); see $logs/run$i.log" >&2
        exit 2
    fi
    echo "run $i of $runs: $summary ($(( $(date +%s) - t0 )) s, load average $(cut -d' ' -f1 /proc/loadavg))"
done
stop_all
echo "flake-hunt: $runs run(s) in $(( $(date +%s) - start )) s"

# Every test that failed in some run: how often, and its output of each
# failed run.
python3 - "$logs" "$runs" <<'EOF'
import os
import sys
import xml.etree.ElementTree as ET

logs, runs = sys.argv[1], int(sys.argv[2])
failed = {}
for i in range(1, runs + 1):
    path = os.path.join(logs, "run%d.xml" % i)
    if not os.path.exists(path):
        continue
    for case in ET.parse(path).getroot().iter("testcase"):
        if case.get("status") == "fail":
            out = case.findtext("system-out") or ""
            failed.setdefault(case.get("name"), []).append((i, out))
if not failed:
    print("no test failed in %d run(s)" % runs)
    sys.exit(0)
print("%d test(s) failed at least once:" % len(failed))
for name in sorted(failed):
    print("  %-70s failed in %d of %d runs" % (name, len(failed[name]), runs))
for name in sorted(failed):
    for i, out in failed[name]:
        print("\n==== %s, run %d ====\n%s" % (name, i, out.rstrip()))
sys.exit(1)
EOF

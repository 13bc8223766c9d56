#!/usr/bin/env bash
# Fuzzes the settings reader, the board file reader and the recording reader
# with its decoder (through qvtrace report), and the recording reader with
# the replay board (a recording replayed by a scripted caller) with libFuzzer under
# ASan and UBSan, FUZZ_SECONDS each (default 60, all at once). Fails on any
# crash, leak, hang or sanitizer report. An input that failed is copied into
# the target's seed corpus tests/fuzz/<target>/ so that it stays there as a
# regression case; every seed is run again at the start of each fuzzing run.
set -euo pipefail
cd "$(dirname "$0")/../.."
root="$PWD"
seconds="${FUZZ_SECONDS:-60}"
targets=(config boardfile qvtrace replay)

cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j "$(bash tools/cpus.sh)"

out="$root/build/fuzz/run"
mkdir -p "$out"
export ASAN_OPTIONS="detect_leaks=1:symbolize=1"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"

pids=()
for t in "${targets[@]}"; do
  mkdir -p "$out/corpus-$t" "$out/artifacts-$t"
  rm -f "$out/artifacts-$t"/*
  # New inputs go to the work corpus in the build tree; the seeds stay as
  # they are in the repository.
  "$root/build/fuzz/fuzz_$t" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
    -print_final_stats=1 -dict="$root/tests/fuzz/$t.dict" \
    -artifact_prefix="$out/artifacts-$t/" \
    "$out/corpus-$t" "$root/tests/fuzz/$t" >"$out/$t.log" 2>&1 &
  pids+=($!)
done

fail=0
for i in "${!targets[@]}"; do
  t="${targets[$i]}"
  rc=0
  wait "${pids[$i]}" || rc=$?
  if grep -qE 'ERROR: (Address|Leak|Undefined)Sanitizer|runtime error:|==ERROR:' "$out/$t.log"; then
    [ "$rc" != 0 ] || rc=1
  fi
  shopt -s nullglob
  found=("$out/artifacts-$t"/*)
  shopt -u nullglob
  if [ "$rc" != 0 ] || ((${#found[@]})); then
    fail=1
    echo "fuzz_$t: FAILED (status $rc); log $out/$t.log"
    tail -40 "$out/$t.log"
    for a in "${found[@]}"; do
      keep="$root/tests/fuzz/$t/regress-$(basename "$a")"
      cp "$a" "$keep"
      echo "fuzz_$t: failing input kept as ${keep#"$root"/} (fix the reader, keep the file)"
    done
    continue
  fi
  execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$out/$t.log" | tail -1)
  corp=$(grep -oE 'corp: [0-9]+/[0-9]+[a-zA-Z]*' "$out/$t.log" | tail -1 | cut -d' ' -f2)
  seeds=$(find "$root/tests/fuzz/$t" -type f | wc -l)
  echo "fuzz_$t: ok, ${seconds} s, ${execs} executions, corpus ${corp} (inputs/bytes), ${seeds} seeds"
done
exit "$fail"

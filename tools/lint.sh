#!/usr/bin/env bash
# cppcheck and clang-tidy over the whole tree. clang-tidy takes its checks
# from .clang-tidy and the compile commands of the clang preset's build
# tree, build/clang (tests, benchmarks and fuzz targets included), the one
# that the clang warnings build of CI builds: configured here (again), so
# that its commands name every source of the tree, and nothing needs to be
# built for it; cppcheck takes
# its suppressions, each with its reason, from tools/cppcheck-suppressions.txt.
# Fails on any finding of either. Usage: tools/lint.sh [tidy|cppcheck]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
what="${1:-all}"
jobs="$(bash "$root/tools/cpus.sh")"
dirs=(app board boardsim devmgr drivers platform record trd recording harness tools/qvtrace tests bench)
present=()
for d in "${dirs[@]}"; do [ -d "$d" ] && present+=("$d"); done
fail=0

if [ "$what" = all ] || [ "$what" = cppcheck ]; then
  echo "--- cppcheck"
  cppcheck --std=c++20 --language=c++ -I "$root" -q -j "$jobs" \
    --enable=warning,performance,portability --inline-suppr \
    --library=googletest --library=posix \
    --suppressions-list="$root/tools/cppcheck-suppressions.txt" \
    --error-exitcode=1 --template='{file}:{line}: {severity} ({id}): {message}' \
    --file-filter='*.cpp' "${present[@]}" || fail=1
fi

if [ "$what" = all ] || [ "$what" = tidy ]; then
  echo "--- clang-tidy"
  tree="$root/build/clang"
  cmake --preset clang >/dev/null
  regex="^$root/($(IFS='|'; echo "${present[*]}"))/"
  run-clang-tidy -p "$tree" -j "$jobs" -quiet "$regex" >"$tree/tidy.log" 2>&1 || fail=1
  # Only the findings, not the tool's progress lines.
  sed 's/\x1b\[[0-9;]*m//g' "$tree/tidy.log" | grep -E '(warning|error):' | sort -u || true
fi
exit "$fail"

#!/usr/bin/env bash
# Installs, with apt, the packages this machine lacks for building and
# testing. Quick when everything is there: only missing packages are fetched.
# Usage: tools/deps.sh [extra-package...]
set -euo pipefail
want=(cmake ninja-build g++ clang libclang-rt-dev libgtest-dev libgmock-dev libbenchmark-dev valgrind python3
      zlib1g-dev chromium poppler-utils "$@")
# chromium: the qvtrace report page opened headless, poppler-utils: its print read back (tests/e2e/report_cases.py)
missing=()
for p in "${want[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
if ((${#missing[@]})); then
  echo "deps: installing ${missing[*]}"
  SUDO=""
  if [ "$(id -u)" != 0 ]; then SUDO=sudo; fi
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

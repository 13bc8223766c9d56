#!/usr/bin/env bash
# Installs what the machine lacks, builds the default preset and runs every
# test of it.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
bash "$root/tools/deps.sh"
cd "$root"
cmake --preset default
jobs=$(bash tools/cpus.sh)
cmake --build --preset default -j "$jobs"
ctest --preset default -j "$jobs"

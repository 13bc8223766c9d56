#!/usr/bin/env bash
# The unit and scenario tests under AddressSanitizer and UBSan.
set -euo pipefail
cd "$(dirname "$0")/../.."
cmake --preset asan
cmake --build --preset asan -j "$(bash tools/cpus.sh)"
ctest --preset asan -j "$(bash tools/cpus.sh)"

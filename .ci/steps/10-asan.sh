#!/usr/bin/env bash
# The unit and scenario tests under AddressSanitizer and UBSan.
set -euo pipefail
cmake --preset asan
cmake --build --preset asan -j "$(nproc)"
ctest --preset asan -j "$(nproc)"

#!/usr/bin/env bash
# The transfer tests under ThreadSanitizer: the worker thread and its
# hand-off with the caller, including the long exchange run.
set -euo pipefail
cmake --preset tsan
cmake --build --preset tsan --target xfer_tests -j "$(nproc)"
ctest --preset tsan -R '^Xfer' -j "$(nproc)"

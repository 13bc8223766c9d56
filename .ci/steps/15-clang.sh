#!/usr/bin/env bash
# The whole tree must build warning-free with clang as well as with gcc:
# the clang preset, tests, benchmarks and fuzz targets. Its compile
# commands are the ones clang-tidy reads (tools/lint.sh, 60-lint.sh).
set -euo pipefail
cd "$(dirname "$0")/../.."
cmake --preset clang
cmake --build --preset clang -j "$(bash tools/cpus.sh)"

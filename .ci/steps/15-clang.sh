#!/usr/bin/env bash
# The whole tree must build warning-free with clang as well as with gcc.
set -euo pipefail
cd "$(dirname "$0")/../.."
cmake --preset clang
cmake --build --preset clang -j "$(bash tools/cpus.sh)"

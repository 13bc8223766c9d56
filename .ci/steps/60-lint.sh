#!/usr/bin/env bash
# cppcheck and clang-tidy, clean over the whole tree (tools/lint.sh).
set -euo pipefail
cd "$(dirname "$0")/../.."
bash tools/lint.sh

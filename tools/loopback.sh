#!/usr/bin/env bash
# Builds the utility and starts the loopback test on the simulated board, in
# the folder loopback/ (its quelvintinout.ini; a boardsim.ini there describes
# the board, the default board without one).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
bash "$root/tools/deps.sh"
cd "$root"
cmake --preset default >/dev/null
cmake --build build/default --target quelvintinout
cd "$root/loopback"
exec "$root/build/default/quelvintinout"

#!/usr/bin/env bash
# Builds the utility and starts the loopback test on the simulated board, in
# the folder loopback/ (its quelvintinout.ini and boardsim.ini).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
bash "$root/tools/deps.sh"
cmake --preset default -S "$root" >/dev/null
cmake --build "$root/build/default" --target quelvintinout
cd "$root/loopback"
exec "$root/build/default/quelvintinout"

#!/usr/bin/env bash
# The transfer tests under ThreadSanitizer: the worker thread and its
# hand-off with the caller, the long exchange run, and the command orders
# that run a worker over real blocks (Orders/XferOrders.*); and the
# recording writer's thread with its callers and the ends of the process
# (RecordingWriter.*), and the reader's thread that reads a file ahead
# (RecordingReadAhead.*). No suppression: a report fails the step.
set -euo pipefail
cd "$(dirname "$0")/../.."
cmake --preset tsan
cmake --build --preset tsan --target xfer_tests recording_tests -j "$(bash tools/cpus.sh)"
ctest --preset tsan -R 'Xfer|RecordingWriter|RecordingReadAhead' -j "$(bash tools/cpus.sh)"

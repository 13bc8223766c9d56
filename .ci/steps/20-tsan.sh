#!/usr/bin/env bash
# The tests that run threads, under ThreadSanitizer: the transfer tests
# (the worker thread and its hand-off with the caller, the long exchange
# run, and the command orders that run a worker over real blocks,
# Orders/XferOrders.*); the recording writer's thread with its callers and
# the ends of the process (RecordingWriter.*), and the reader's thread that
# reads a file ahead (RecordingReadAhead.*); the events signalled, closed
# and waited for across threads (PlatEvent.*); the board slots, which stop
# a running worker at their close (BoardSlotsTest.*); the simulated
# board polled by a worker while the main thread works (Threads.*); and
# qvtrace's diff, which reads each file on a thread of its own (Diff.*),
# and its report of several files, one a core (Reports.*). The
# other tests run one thread and are left to the other builds. No
# suppression: a report fails the step.
set -euo pipefail
cd "$(dirname "$0")/../.."
jobs=$(bash tools/cpus.sh)
cmake --preset tsan
cmake --build --preset tsan --target xfer_tests recording_tests platform_tests board_tests boardsim_tests \
  qvtrace_tests -j "$jobs"
ctest --preset tsan -R 'Xfer|RecordingWriter|RecordingReadAhead|PlatEvent|BoardSlotsTest|Threads\.|^Diff\.|^Reports\.' \
  -j "$jobs"

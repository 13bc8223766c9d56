#!/usr/bin/env python3
"""Golden recordings: a few short runs whose every library call is kept.

Each case runs a program on the free-paced simulated board in a fresh
temporary folder, with the board's trace= recording the run, and compares
the recording call for call with the one kept in tests/e2e/golden/<case>.rec:
every function, argument, record word and answer, the virtual time of each
call included. The first call that differs is printed with its number and
both lines. Runs of the loopback program (keys from a file, as the end-to-end
scenarios feed them) are the clean run, each key with the CHN that lets it
act, a board fault and CHN=1; the thread-buffered mode, which the program
does not use, is driven by tests/e2e/golden_thread.cpp.

Usage:
    golden.py [--thread PROGRAM] [--update] BINARY [CASE...]
    golden.py --list

BINARY is the loopback program (build/<preset>/quelvintinout), PROGRAM the
thread-buffered driver (build/<preset>/tests/e2e/golden_thread); cases that
need a program not given are skipped. A change that means the calls to
change (and says why in its closing note) writes the recordings anew with
one command:

    python3 tests/e2e/golden.py --update --thread build/default/tests/e2e/golden_thread \\
        build/default/quelvintinout

The recordings are written in the board's own form (compact and compressed),
without what the header says of the run's date, host and writer's version,
which differ from run to run and play no part in the comparison: that
compares the calls alone, and reads every form. Exit status 0 when every chosen case
matched (or was written), 1 when one differs or fails, 77 when every chosen
case was skipped.
"""

import argparse
import dataclasses
import os
import sys
import tempfile

import casemain
from casemain import Fail

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "tools"))
import recording  # noqa: E402

GOLDEN_DIR = os.path.join(HERE, "golden")
ESC = "\x1b"
FILLER = "z"          # a key the program ignores
SKIP = casemain.SKIP

DEFAULT_INI = {"ADR_PKG": "0x10", "ADR_FIFO": "0x40", "PKG_ENABLE": "1", "FIFO_ENABLE": "1", "CHN": "0"}


@dataclasses.dataclass
class Case:
    name: str
    what: str
    keys: str = ""                 # loopback: the keys on standard input
    ini: dict = dataclasses.field(default_factory=dict)    # loopback: settings changed
    board: dict = dataclasses.field(default_factory=dict)  # boardsim.ini keys added
    thread: bool = False           # run the thread-buffered driver instead


def traffic(*parts):
    """One key for the link wait's single pass, then the traffic keys
    (numbers: that many ignored keys), then ESC."""
    out = FILLER
    for p in parts:
        out += FILLER * p if isinstance(p, int) else p
    return out + ESC


CASES = [
    Case("clean", "two passes of the traffic, ended by ESC", keys=traffic(1)),
    Case("key_p", "P on self-looped channels: PKG_OUT0's error", keys=traffic("P", 1),
         board={"topology": "self"}),
    Case("key_f", "F with CHN=1: FIFO_OUT0's error", keys=traffic("f", 1), ini={"CHN": "1"}),
    Case("key_k", "K: PKG_OUT1's error", keys=traffic("k", 1)),
    Case("key_i", "I: FIFO_OUT1's error", keys=traffic("I", 1)),
    Case("corrupt", "a board fault: every 97th word on the fibre flipped", keys=traffic(1),
         board={"corrupt_every": "97"}),
    Case("chn1", "CHN=1: the blocks go the other way", keys=traffic(1), ini={"CHN": "1"}),
    Case("thread", "thread-buffered mode: an output ring, a post, the worker's blocks, the take", thread=True),
]


def run_case(case, binary, thread):
    """Runs the case; returns the bytes of its recording and what else went
    wrong."""
    with tempfile.TemporaryDirectory(prefix="qv-golden-") as folder:
        board = {"pace": "free", "trace": "trace.rec"}
        board.update(case.board)
        with open(os.path.join(folder, "boardsim.ini"), "w", newline="\n") as f:
            f.write("# board of the golden case %s\n" % case.name)
            f.write("".join("%s=%s\n" % kv for kv in board.items()))
        if case.thread:
            cmd = [thread]
        else:
            cmd = [binary]
            ini = dict(DEFAULT_INI)
            ini.update(case.ini)
            with open(os.path.join(folder, "quelvintinout.ini"), "w", newline="\n") as f:
                f.write("".join("%s=%s\n" % kv for kv in ini.items()))
        p = casemain.run(cmd, folder, case.keys)
        # What else went wrong is said after the recording's comparison,
        # whose first differing call says more.
        problems = []
        if p.err:
            problems.append("the run wrote to stderr: %r" % p.err[-500:])
        want_status = 0 if case.thread else 255
        if p.status != want_status:
            problems.append("exit status %d, not %d; output ends %r"
                            % (p.status, want_status, p.out[-300:]))
        path = os.path.join(folder, "trace.rec")
        if not os.path.exists(path):
            raise Fail("the board wrote no recording; " + "; ".join(problems))
        with open(path, "rb") as f:
            return f.read(), problems


def decode(data, what):
    try:
        lines, _, cut = recording.calls(data)
    except ValueError as e:
        raise Fail("%s: %s" % (what, e))
    if cut:
        raise Fail("%s is cut short" % what)
    return lines


def compare(golden, came):
    for i, (g, c) in enumerate(zip(golden, came), 1):
        if g != c:
            raise Fail("call %d differs:\n  golden: %s\n  run:    %s" % (i, g[:400], c[:400]))
    if len(golden) != len(came):
        shorter = "run" if len(came) < len(golden) else "golden recording"
        rest = golden[len(came)] if len(came) < len(golden) else came[len(golden)]
        raise Fail("%d calls in the golden recording, %d in the run: the %s ends before call %d: %s"
                   % (len(golden), len(came), shorter, min(len(golden), len(came)) + 1, rest[:400]))


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0],
                                 formatter_class=argparse.RawDescriptionHelpFormatter,
                                 epilog=__doc__[__doc__.index("Usage:"):])
    ap.add_argument("binary", nargs="?", help="the loopback program (quelvintinout)")
    ap.add_argument("cases", nargs="*", help="names (all when none given)")
    ap.add_argument("--thread", default="", help="the thread-buffered driver (golden_thread)")
    ap.add_argument("--update", action="store_true",
                    help="write the recordings of these runs as the golden ones")
    ap.add_argument("--list", action="store_true", help="print the case names")
    args = ap.parse_intermixed_args()
    if args.list:
        print("\n".join(c.name for c in CASES))
        return 0
    if not args.binary:
        ap.error("the path of the program is needed")
    by_name = {c.name: c for c in CASES}
    names = args.cases or list(by_name)
    unknown = [n for n in names if n not in by_name]
    if unknown:
        ap.error("unknown cases: %s" % " ".join(unknown))
    failed = skipped = 0
    for name in names:
        case = by_name[name]
        if case.thread and not args.thread:
            skipped += 1
            print("SKIP %s: no --thread program given" % name)
            continue
        path = os.path.join(GOLDEN_DIR, name + ".rec")
        try:
            data, problems = run_case(case, os.path.abspath(args.binary),
                                      os.path.abspath(args.thread) if args.thread else "")
            came = decode(data, "the run's recording")
            if args.update and problems:
                raise Fail("not written: " + "; ".join(problems))
            if args.update:
                os.makedirs(GOLDEN_DIR, exist_ok=True)
                with open(path, "wb") as f:
                    f.write(recording.with_made(data, {}))
                print("wrote %s (%d calls, %d bytes)" % (os.path.relpath(path), len(came), len(data)))
                continue
            if not os.path.exists(path):
                raise Fail("no golden recording %s (write it with --update)" % os.path.relpath(path))
            with open(path, "rb") as f:
                golden = decode(f.read(), os.path.relpath(path))
            compare(golden, came)
            if problems:
                raise Fail("; ".join(problems))
        except Fail as e:
            failed += 1
            print("FAIL %s (%s): %s" % (name, case.what, e))
            continue
        print("ok   %s: %d calls as recorded (%s)" % (name, len(came), case.what))
    if failed:
        return 1
    return SKIP if skipped == len(names) else 0


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/env python3
"""Faults that the board file can express, on the real program.

The rows of the fault table whose fault boardsim.ini can describe run the
real binary here (through the runner of tests/e2e), and each must end the
way the utility promises: the right lines, exit status 255, nothing on
standard error. The faults that need the library itself to misbehave (a
refused capture, a missing stream service, a refused DMA start, a stream
that never ends, a unit that never sets its bit) run in-process in
faults_test.cpp.

Usage: run_faults.py BINARY [ROW...]    run_faults.py --list
"""

import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
import run_scenarios as e2e  # noqa: E402

WAIT = "\rWait for connecting ... %d"


def start(sc):
    return e2e.expected_start(sc)


def opened(sc):
    return (start(sc) + "g_hZarv0= 5 g_hZarv1= 6\n" + e2e.pldinfo_line(e2e.BOARD_IDENT) +
            e2e.SYNC)


def expect_open_error(device):
    def f(run):
        e2e.check(run.out == start(run.sc) + "*** ERROR open device \"%s\".\n" % device,
                  "output %r" % run.out[-300:])
    return f


def expect_break(passes):
    """ESC in pass `passes` of a link wait that never connects."""
    def f(run):
        want = opened(run.sc) + "".join(WAIT % n for n in range(passes)) + "\nbreak\n"
        e2e.check(run.out == want, "output ends %r, expected it to end %r"
                  % (run.out[-200:], want[-120:]))
    return f


def expect_disconnect(run):
    """The fibre goes dark in the traffic: Disconnect, shut-down, report."""
    cur = e2e.Cursor(run.out)
    cur.expect(opened(run.sc) + WAIT % 0 + e2e.CONNECT, "start and link wait")
    passes = e2e.parse_traffic(run, cur)
    e2e.check(passes, "no statistics before the disconnect")
    cur.expect(e2e.DISCONNECT + "\n\nPKG SUCSESS\n\nFIFO SUCSESS\n", "disconnect and report")
    cur.at_end("after the report")
    streams, dark = e2e.parse_ledger(run.ledger_text)
    e2e.check(dark is not False, "the ledger says the fibre never went dark")
    final = passes[-1]
    # channel 0 counts what channel 1 sent, and the reverse
    for ch, kind in ((0, "packet"), (1, "packet"), (0, "block")):
        got = e2e.in_of(final[ch], kind)
        led = streams[(1 - ch, kind)]
        e2e.check(got <= led.delivered, "channel %d counted %d %ss, %d were delivered"
                  % (ch, got, kind, led.delivered))


ROWS = [
    # (name, what, board, wait passes before the keys, keys, check)
    ("no_board", "no board: VOK_open fails, the first device's error line",
     {"boards": 0}, 0, "", expect_open_error("diovout")),
    ("fpga_not_loaded", "the logic not loaded: every open fails at its check",
     {"fpga_loaded": 0}, 0, "", expect_open_error("diovout")),
    ("no_light", "an open fibre: no end ever locks, the wait runs until ESC",
     {"topology": "open"}, 3, e2e.ESC, expect_break(3)),
    ("never_locks", "more reset pulses needed than a bring-up makes: no lock, ESC",
     {"lock_attempts": 1000}, 2, e2e.ESC, expect_break(2)),
    ("drops_at_once", "the link connects and goes dark at the first crossing",
     {"link_drop_after": 1}, 1, e2e.FILLER * 50 + e2e.ESC, expect_disconnect),
    ("drops_later", "the link goes dark after 5000 crossings",
     {"link_drop_after": 5000}, 1, e2e.FILLER * 400 + e2e.ESC, expect_disconnect),
]


def main():
    if sys.argv[1:] == ["--list"]:
        print("\n".join(r[0] for r in ROWS))
        return 0
    if len(sys.argv) < 2:
        print(__doc__)
        return 2

    class Args:
        binary = sys.argv[1]
        runner = ""
        save_dir = ""
        crlf = False
        no_stderr_check = False
    runner = e2e.Runner(Args)
    names = sys.argv[2:] or [r[0] for r in ROWS]
    failed = 0
    for name, what, board, wait, keys, check in [r for r in ROWS if r[0] in names]:
        # keys: the wait's passes eat one filler key each, then these
        sc = e2e.Scenario(name, what, board=board, keys=keys, wait_passes=wait)
        try:
            run = runner.run(sc)
            e2e.check(run.rc == 255, "exit status %d, expected 255" % run.rc)
            e2e.check(run.err == "", "standard error: %r" % run.err[:400])
            check(run)
        except e2e.Fail as e:
            failed += 1
            print("FAIL %s (%s): %s" % (name, what, e))
            continue
        print("ok   %s: %s" % (name, what))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())

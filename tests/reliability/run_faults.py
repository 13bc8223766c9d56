#!/usr/bin/env python3
"""Faults that the board file can express, on the real program.

The rows of the fault table whose fault boardsim.ini can describe run the
real binary here (through the runner of tests/e2e), and each must end the
way the utility promises: the right lines, exit status 255, nothing on
standard error. The faults that need the library itself to misbehave (a
refused capture, a missing stream service, a refused DMA start, a stream
that never ends, a unit that never sets its bit) run in-process in
faults_test.cpp.

A second table holds board files that the board refuses: one that exists
and cannot be read, trace= or ledger= naming a file that cannot be
written or one of the two settings files, keys and values that must not
reach the terminal as they stand. Each must print exactly its one line on
standard error, leave the board down (the program's own error at the
first open, status 255) and leave the named files as they were. The cases
of permissions run the program as "nobody" when the runner is root.

Usage: run_faults.py BINARY [ROW...]    run_faults.py --list
"""

import os
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
import casemain  # noqa: E402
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


# ------------------------------------------------------------ refused board files

BOARD = "boardsim.ini"
SETTINGS = "quelvintinout.ini"
SHOWN = 40           # characters of a key or value an error line shows


def board_text(text):
    """A folder whose boardsim.ini holds text (bytes or str)."""
    def f(d):
        data = text if isinstance(text, bytes) else text.encode("latin-1")
        with open(os.path.join(d, BOARD), "wb") as out:
            out.write(data)
    return f


def board_is_dir(d):
    os.mkdir(os.path.join(d, BOARD))


def board_link_loop(d):
    os.symlink("loop", os.path.join(d, BOARD))
    os.symlink(BOARD, os.path.join(d, "loop"))


def board_link_to_nothing(d):
    os.symlink("nothing", os.path.join(d, BOARD))


def board_unreadable(d):
    board_text("boards=1\npace=free\n")(d)
    os.chmod(os.path.join(d, BOARD), 0)


def ledger_in_read_only_folder(d):
    os.mkdir(os.path.join(d, "ro"))
    os.chmod(os.path.join(d, "ro"), 0o555)
    board_text("pace=free\nledger=ro/ledger.txt\n")(d)


def with_folder(name, then):
    def f(d):
        os.mkdir(os.path.join(d, name))
        then(d)
    return f


USER = "user"  # the case needs a user whom permissions hold back


def nobody():
    """Root passes every permission: its cases run the program as "nobody"."""
    try:
        import pwd
        return pwd.getpwnam("nobody")
    except (ImportError, KeyError):
        return None


def runs_here(needs):
    if needs == USER:
        return os.geteuid() != 0 or nobody() is not None
    return needs is None or os.path.exists(needs)


def as_user_preexec(needs):
    if needs != USER or os.geteuid() != 0:
        return None
    pw = nobody()

    def drop():
        os.setgroups([])
        os.setgid(pw.pw_gid)
        os.setuid(pw.pw_uid)
    return drop


LONG = "x" * 300
MEGA_KEY = "k" * (1 << 20)

BOARD_FILE_ERRORS = [
    # (name, what, folder setup, the line on standard error, needs: USER, a path or None)
    ("board_file_directory", "boardsim.ini is a directory", board_is_dir,
     "boardsim.ini:0: cannot read the file: Is a directory", None),
    ("board_file_link_loop", "boardsim.ini is a loop of symbolic links", board_link_loop,
     "boardsim.ini:0: cannot read the file: Too many levels of symbolic links", None),
    ("board_file_link_to_nothing", "boardsim.ini links to a file that is not there",
     board_link_to_nothing,
     "boardsim.ini:0: cannot read the file: No such file or directory", None),
    ("board_file_no_permission", "boardsim.ini cannot be read (boards=1 in it)",
     board_unreadable, "boardsim.ini:0: cannot read the file: Permission denied", USER),
    ("ledger_settings_file", "ledger= names quelvintinout.ini",
     board_text("pace=free\nledger=quelvintinout.ini\n"),
     'boardsim.ini:2: bad value for key ledger: "quelvintinout.ini" '
     "(the program's settings file)", None),
    ("trace_board_file", "trace= names boardsim.ini by another path",
     board_text("pace=free\n\ntrace=./boardsim.ini\n"),
     'boardsim.ini:3: bad value for key trace: "./boardsim.ini" (the board file itself)', None),
    ("ledger_trace_file", "ledger= names the file of trace= by another name",
     board_text("pace=free\ntrace=run.gz\nledger=./run.gz\n"),
     'boardsim.ini:3: bad value for key ledger: "./run.gz" (the trace file)', None),
    ("ledger_missing_folder", "ledger= in a folder that is not there",
     board_text("pace=free\nledger=no/such/ledger.txt\n"),
     'boardsim.ini:2: bad value for key ledger: "no/such/ledger.txt" '
     "(cannot write: No such file or directory)", None),
    ("ledger_directory", "ledger= names a directory",
     with_folder("out", board_text("ledger=out\npace=free\n")),
     'boardsim.ini:1: bad value for key ledger: "out" (cannot write: Is a directory)', None),
    ("trace_device_full", "trace= names /dev/full",
     board_text("pace=free\ntrace=/dev/full\n"),
     'boardsim.ini:2: bad value for key trace: "/dev/full" (cannot write: No space left on device)',
     "/dev/full"),
    ("ledger_name_too_long", "ledger= names a file whose name is too long",
     board_text("pace=free\nledger=%s\n" % LONG),
     'boardsim.ini:2: bad value for key ledger: "%s..." (cannot write: File name too long)'
     % LONG[:SHOWN], None),
    ("ledger_read_only_folder", "ledger= in a folder that cannot be written",
     ledger_in_read_only_folder,
     'boardsim.ini:2: bad value for key ledger: "ro/ledger.txt" (cannot write: Permission denied)',
     USER),
    ("later_ledger_counts", "a good ledger= line replaced by one that cannot be written",
     board_text("ledger=ledger.txt\npace=free\nledger=no/such/ledger.txt\n"),
     'boardsim.ini:3: bad value for key ledger: "no/such/ledger.txt" '
     "(cannot write: No such file or directory)", None),
    ("key_control_bytes", "a key with ESC and CR in it reaches the terminal escaped",
     board_text(b"pace=free\ncol\x1b[2J\rour=1\n"),
     r"boardsim.ini:2: unknown key col\x1b[2J\x0dour", None),
    ("key_megabyte", "a key of a megabyte: its first 40 characters",
     board_text("pace=free\n%s=1\n" % MEGA_KEY),
     "boardsim.ini:2: unknown key %s..." % MEGA_KEY[:SHOWN], None),
    ("value_words", "a bad word: the line gives the words",
     board_text(b"pace=fast\xff\n"),
     r'boardsim.ini:1: bad value for key pace: "fast\xff" (values: free, realtime)', None),
    ("value_range", "a number out of range: the line gives the range",
     board_text("boards=9\n"),
     'boardsim.ini:1: bad value for key boards: "9" (values: 0 to 8)', None),
]


def snapshot(d):
    """Every file of the folder and what it holds (links as their targets)."""
    out = {}
    for root, dirs, files in os.walk(d):
        for n in files + dirs:
            p = os.path.join(root, n)
            rel = os.path.relpath(p, d)
            if os.path.islink(p):
                out[rel] = "-> " + os.readlink(p)
            elif os.path.isfile(p) and os.access(p, os.R_OK):
                with open(p, "rb") as f:
                    out[rel] = f.read()
            else:
                out[rel] = "(not read)"
    return out


def run_refused(binary, name, setup, line, needs):
    sc = e2e.Scenario(name, "")
    with tempfile.TemporaryDirectory(prefix="qv-boardfile-") as d:
        os.chmod(d, 0o755)   # the user of a USER case enters it, and writes nothing
        with open(os.path.join(d, SETTINGS), "w", newline="\n") as f:
            f.write("".join(l + "\n" for l, _ in sc.ini))
        setup(d)
        before = snapshot(d)
        try:
            p = casemain.run([binary], d, preexec_fn=as_user_preexec(needs))
        finally:
            for root, dirs, _ in os.walk(d):
                for n in dirs:
                    os.chmod(os.path.join(root, n), 0o755)
        after = snapshot(d)
    err = p.err.decode("latin-1")
    e2e.check(err == line + "\n" + e2e.BOARD_DOWN, "standard error %r, expected %r" % (err[:300], line))
    e2e.check(p.status == 255, "exit status %d, expected 255" % p.status)
    out = p.out.decode("latin-1")
    want = e2e.expected_start(sc) + "*** ERROR open device \"diovout\".\n"
    e2e.check(out == want, "output %r, expected %r" % (out[-300:], want[-120:]))
    changed = sorted(n for n in set(after) | set(before) if after.get(n) != before.get(n))
    e2e.check(not changed, "files made or changed: %s" % " ".join(changed))


def main():
    if sys.argv[1:] == ["--list"]:
        print("\n".join(r[0] for r in ROWS + BOARD_FILE_ERRORS))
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
    names = sys.argv[2:] or [r[0] for r in ROWS + BOARD_FILE_ERRORS]
    failed = skipped = 0
    for name, what, setup, line, needs in [r for r in BOARD_FILE_ERRORS if r[0] in names]:
        if not runs_here(needs):
            skipped += 1
            print("SKIP %s: %s" % (name, what))
            continue
        try:
            run_refused(os.path.abspath(sys.argv[1]), name, setup, line, needs)
        except e2e.Fail as e:
            failed += 1
            print("FAIL %s (%s): %s" % (name, what, e))
            continue
        print("ok   %s: %s" % (name, what))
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
    if failed:
        return 1
    return 77 if skipped and skipped == len(names) else 0


if __name__ == "__main__":
    sys.exit(main())

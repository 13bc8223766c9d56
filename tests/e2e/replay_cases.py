#!/usr/bin/env python3
"""Recording on the simulated board and replaying the recording.

Each case runs the real program in a fresh folder on the simulated board with
trace= (the board's recording of every library call), then runs it again on
the replay board (replay= the recording) and checks what the program and the
replay board said.

Usage:
    replay_cases.py BINARY [CASE...]
    replay_cases.py --list

Standard library only. Exit status 0 when every chosen case passed, 1 on a
failure.
"""

import os
import re
import sys

import casemain
from casemain import Fail, check

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools"))
import recording  # noqa: E402

ESC = "\x1b"
INI = "ADR_PKG=0x10\nADR_FIFO=0x40\nPKG_ENABLE=1\nFIFO_ENABLE=1\nCHN=%s\n"
# One key for the pass of the link wait, then the traffic passes.
KEYS = "z" + "zzzz" + ESC
# A statistics line: "Chan1:  0     PKG: 569   568   0     FIFO: 0     0     0    ".
STAT_RE = re.compile(r"^Chan([01]):  \d+ +PKG: \d+ +\d+ +(?P<pkg_error>\d+) +FIFO: \d+ +\d+ +(?P<fifo_error>\d+) *$",
                     re.M)
# The line after a board file's error line.
BOARD_DOWN = "boardsim: the simulated board stays down because of boardsim.ini: every device open fails\n"


def run(folder, board, keys, chn="0"):
    """The program in folder with this boardsim.ini: (status, out, err)."""
    with open(os.path.join(folder, "quelvintinout.ini"), "w", newline="\n") as f:
        f.write(INI % chn)
    with open(os.path.join(folder, "boardsim.ini"), "w", newline="\n") as f:
        f.write("".join("%s=%s\n" % kv for kv in board.items()))
    p = casemain.run([BINARY], folder, keys)
    return p.status, p.out.decode("latin-1"), p.err.decode("latin-1")


def record(folder, board=None, keys=KEYS, chn="0"):
    b = {"pace": "free", "trace": "rec.txt"}
    b.update(board or {})
    status, out, err = run(folder, b, keys, chn)
    check(err == "", "the recorded run wrote to stderr: %r" % err)
    return status, out


def replay(folder, keys=KEYS, chn="0", name="rec.txt"):
    return run(folder, {"pace": "free", "replay": name}, keys, chn)


def lines_of(folder, name="rec.txt"):
    """The recording's calls as lines of form 1 (which the replay reads too),
    and an empty last one."""
    with open(os.path.join(folder, name), "rb") as f:
        return recording.whole_text(f.read()).split(b"\n")


def write(folder, name, data):
    with open(os.path.join(folder, name), "wb") as f:
        f.write(data)


# ------------------------------------------------------------ the same run again

def same_again(board=None, keys=KEYS, chn="0", ends_with=None):
    def f(folder):
        status, out = record(folder, board, keys, chn)
        if ends_with:
            check(ends_with in out, "the recorded run lacks %r" % ends_with)
        status2, out2, err2 = replay(folder, keys, chn)
        check(err2 == "", "the replay wrote to stderr: %r" % err2[:400])
        check(out2 == out, "the replay's output differs from the recorded run's:\n%s\n----\n%s"
              % (out[-600:], out2[-600:]))
        check(status2 == status, "status %d, the recorded run's %d" % (status2, status))
    return f


# ------------------------------------------------------------ divergence

def edited_status(folder):
    """The link state read that first shows the link connected reads not
    connected: the program reads it again where the recording goes on, the
    replay diverges, nothing arrives from there (the links read down), and
    the link wait ends on its own "break" at the ESC that follows the keys.
    The last line on stderr says where the output stopped being the bench's."""
    record(folder)
    lines = lines_of(folder)
    i = next(i for i, l in enumerate(lines)
             if b" code=0x902 " in l and b" reg=0x210 " in l and l.endswith(b" out=1"))
    lines[i] = lines[i][:-1] + b"0"
    write(folder, "rec.txt", b"\n".join(lines))
    status, out, err = replay(folder)
    m = re.match(r"replay rec\.txt:(\d+): diverges: code: recorded 0x900, came 0x902; h: recorded \d+, "
                 r"came \d+; trd: recorded 3, came 6; reg: recorded 0x0, came 0x210\n", err)
    check(m, "no divergence line first on stderr: %r" % err[:400])
    check(int(m[1]) == i + 2, "divergence at line %s, the edited line is %d" % (m[1], i + 1))
    check(err[m.end():] == "replay rec.txt: diverged at line %s: from there on the output is not the "
          "bench's\n" % m[1], "not the last line on stderr: %r" % err[m.end():])
    check(status == 255, "status %d" % status)
    check(out.endswith("\nbreak\n"), "not the link wait's end: %r" % out[-400:])


def injected_key(key, code, field, value):
    """A key pressed on replay only puts an error into one output stream:
    one line of written data differs, reported, and the run goes on."""
    def f(folder):
        status, out = record(folder)
        status2, out2, err2 = replay(folder, keys="z" + "z%szz" % key + ESC)
        diffs = err2.splitlines()
        check(diffs, "nothing on stderr")
        for d in diffs:
            check(re.match(r"replay rec\.txt:\d+: written data differs: %s: recorded \S+, came \S*%s\S*$"
                           % (field, value), d) and len(d) <= 200, "not a written-data line: %r" % d)
        check(len(diffs) == 1, "%d lines on stderr: %r" % (len(diffs), err2[:400]))
        check(status2 == status and out2.endswith("FIFO SUCSESS\n"),
              "the run did not go on to its report: %r" % out2[-300:])
    return f


def no_invented_report(out, what, channels=("0", "1")):
    """The replay's output from Disconnect on: its report holds no mismatch
    (the recorded run had none), and the last statistics lines of the
    channels count no error the recording lacks."""
    check("\n\nDisconnect\n" in out, "%s: no Disconnect: %r" % (what, out[-400:]))
    after = out[out.index("\n\nDisconnect\n"):]
    check(after.endswith("\nPKG SUCSESS\n\nFIFO SUCSESS\n") and "Exp:" not in out and "ERROR" not in out,
          "%s: a report the recording does not hold: %r" % (what, after[:300]))
    last = {m[1]: m for m in STAT_RE.finditer(out)}
    check(sorted(last) == ["0", "1"], "%s: no statistics lines of both channels: %r" % (what, out[-400:]))
    for chan in channels:
        m = last[chan]
        check(m["pkg_error"] == "0" and m["fifo_error"] == "0",
              "%s: channel %s counts errors the recording lacks: %r" % (what, chan, m[0]))


def cut(compact):
    """The recording cut short in the middle of the traffic, in either form
    (the older one as its text cut at two thirds, the compact one as its
    compressed bytes cut): nothing arrives from there, the program ends
    with Disconnect and a report that holds only what the recording holds,
    and the last line on stderr names the last whole line."""
    def f(folder):
        keys = "z" + "z" * 40 + ESC
        record(folder, keys=keys)
        with open(os.path.join(folder, "rec.txt"), "rb") as g:
            data = g.read()
        if compact:
            data = data[:len(data) * 2 // 3]
        else:
            data = recording.whole_text(data)
            data = data[:len(data) * 2 // 3]
        write(folder, "rec.txt", data)
        last = recording.calls(data)[1][-1]
        status, out, err = replay(folder, keys=keys)
        no_invented_report(out, "cut")
        end = (r"the recording ends after line %d, the line after it cut short"
               r"(, replayed to line \d+ before a packet it lacks in part)?" % last)
        m = re.fullmatch(r"replay rec\.txt: (%s): the links are down\n"
                         r"replay rec\.txt: (%s): from there on the output is not the bench's\n" % (end, end), err)
        check(m and m[1] == m[3], "stderr %r" % err)
        check(all(len(l) <= 200 for l in err.splitlines()), "a line longer than 200 characters: %r" % err)
    return f


def cut_before_length(folder):
    """The recording cut right after the status read that shows a packet
    waiting on channel 1's transceiver, before the read of its length: the
    replay ends before that status read, so the packet does not come at
    all, and the program ends with Disconnect and the report; stderr names
    where the recording ends and the line the replay went to."""
    keys = "z" + "z" * 40 + ESC
    record(folder, keys=keys)
    lines = lines_of(folder)
    lengths = [i for i, l in enumerate(lines)
               if b" code=0x902 " in l and b" trd=6 " in l and b" reg=0x214 " in l]
    check(len(lengths) > 100, "%d packets received on channel 1" % len(lengths))
    i = lengths[len(lengths) // 2]
    status_read = re.search(rb" code=0x900 .* trd=6 reg=0x0 .* out=([0-9a-f]+)$", lines[i - 1])
    check(status_read and int(status_read[1], 16) & 0x10, "no status read before the length: %r" % lines[i - 1])
    write(folder, "rec.txt", b"\n".join(lines[:i]) + b"\n")
    status, out, err = replay(folder, keys=keys)
    no_invented_report(out, "cut before a length")
    end = "the recording ends after line %d, replayed to line %d before a packet it lacks in part" % (i, i - 1)
    check(err == "replay rec.txt: %s: the links are down\n"
          "replay rec.txt: %s: from there on the output is not the bench's\n" % (end, end), "stderr %r" % err)


def diverged_chn(folder):
    """A CHN=0 recording replayed with CHN=1: the replay diverges where the
    program first asks for channel 1; nothing arrives from there, so the
    report holds no mismatch, and the last line on stderr says where the
    output stopped being the bench's. (Channel 1's FIFO counts are left
    out: from the divergence on its stream service cannot be captured, and
    the program takes a collect that fails for a block that ended.)"""
    keys = "z" + "z" * 40 + ESC
    record(folder, keys=keys)
    status, out, err = replay(folder, keys=keys, chn="1")
    no_invented_report(out, "diverged", channels=("0",))
    m = re.fullmatch(r"replay rec\.txt:(\d+): diverges: h: recorded \d+, came \d+\n"
                     r"replay rec\.txt: diverged at line (\d+): from there on the output is not the bench's\n", err)
    check(m and m[1] == m[2], "stderr %r" % err)


def not_a_recording(data, why, trace=None, fifo=False):
    """The board file is refused with its error line; the board stays down
    and the program ends on its open error. A recording is left as it was."""
    def f(folder):
        if data is not None:
            write(folder, "rec.txt", data)
        if fifo:
            os.mkfifo(os.path.join(folder, "rec.txt"))
        board = {"pace": "free", "replay": "rec.txt"}
        if trace:
            board["trace"] = trace
        status, out, err = run(folder, board, KEYS)
        want = 'boardsim.ini:2: bad value for key replay: "rec.txt" (%s)\n' % why + BOARD_DOWN
        check(err == want, "stderr %r, not %r" % (err, want))
        check(status == 255 and "*** ERROR" in out, "status %d, output %r" % (status, out[-300:]))
        if data is not None:
            with open(os.path.join(folder, "rec.txt"), "rb") as f:
                check(f.read() == data, "the recording was changed")
    return f


# ------------------------------------------------------------ qvtrace diff

def qvtrace_diff(folder, a, b):
    """qvtrace diff, the program's neighbour in the build."""
    exe = os.path.join(os.path.dirname(BINARY), "qvtrace")
    p = casemain.run([exe, "diff", a, b], folder)
    return p.status, p.out.decode(), p.err.decode()


def two_runs(folder, second_board):
    record(folder)
    os.rename(os.path.join(folder, "rec.txt"), os.path.join(folder, "a.txt"))
    record(folder, second_board)
    os.rename(os.path.join(folder, "rec.txt"), os.path.join(folder, "b.txt"))


def diff_same(folder):
    two_runs(folder, {})
    rc, out, err = qvtrace_diff(folder, "a.txt", "b.txt")
    n = len(lines_of(folder, "a.txt")) - 1
    check(rc == 0 and err == "", "status %d, stderr %r" % (rc, err))
    check(out.startswith("no difference: %d calls\n" % n) and "registers that differ" not in out,
          "output %r" % out)
    check(re.search(r"^total time: a\.txt [1-9][0-9.]* ms \(%d calls\)$" % n, out, re.M), "output %r" % out)


def diff_connect_reads(folder):
    """Fewer reads of the link state before the link connects: the first
    difference is the read of 0x210 that shows it connected earlier."""
    two_runs(folder, {"connect_reads": 5})
    rc, out, err = qvtrace_diff(folder, "a.txt", "b.txt")
    check(rc == 1 and err == "", "status %d, stderr %r" % (rc, err))
    m = re.match(r"first difference: a\.txt:(\d+) and b\.txt:(\d+)\n"
                 r"  a\.txt: \d+ VOK_ctrl code=0x902 n=0 h=\d+ trd=(\d+) reg=0x210 in= wr= result=0 out=0\n"
                 r"  b\.txt: \d+ VOK_ctrl code=0x902 n=0 h=\d+ trd=(\d+) reg=0x210 in= wr= result=0 out=1\n", out)
    check(m and m[3] == m[4], "first difference not a read of 0x210: %r" % out[:600])
    # The call's index: the first read of 0x210 whose answer differs, which
    # each file holds on the line the diff names (a run line holds several).
    calls = {}
    for name in ("a.txt", "b.txt"):
        with open(os.path.join(folder, name), "rb") as f:
            calls[name] = recording.calls(f.read())
    n = next(i for i, (la, lb) in enumerate(zip(calls["a.txt"][0], calls["b.txt"][0]))
             if la.split(" ", 1)[1] != lb.split(" ", 1)[1])
    check((calls["a.txt"][1][n], calls["b.txt"][1][n]) == (int(m[1]), int(m[2])),
          "the diff names lines %s and %s, the call is on lines %d and %d"
          % (m[1], m[2], calls["a.txt"][1][n], calls["b.txt"][1][n]))
    a = lines_of(folder, "a.txt")[n]
    earlier = [l.split(b" ", 1)[1] for l in lines_of(folder, "a.txt")[:n] if b" reg=0x210 " in l]
    check(earlier == [l.split(b" ", 1)[1] for l in lines_of(folder, "b.txt")[:n] if b" reg=0x210 " in l],
          "reads of 0x210 before the first difference differ")
    check(a.endswith(b" out=0"), "line %r" % a)
    check(re.search(r"registers that differ:\n  trd=%s reg=0x210 indirect read: (\d+) calls and (\d+) calls; "
                    r"first differing at call \d+: 0 and 1\n" % m[3], out), "summary %r" % out)


CASES = {
    "clean": same_again(),
    "keys_p_k": same_again(keys="z" + "zpzkzz" + ESC),
    "corrupt_lose": same_again(board={"corrupt_every": 97, "lose_every": 7},
                               keys="z" + "z" * 6 + ESC),
    "disconnect": same_again(board={"link_drop_after": 400}, keys="z" + "z" * 200 + ESC,
                             ends_with="\n\nDisconnect\n"),
    "chn1": same_again(chn="1"),
    "edited_status": edited_status,
    # P: a packet word written to the transceiver; I: a word of a FIFO block
    # of channel 1's output stream, the one that sends with CHN=0 (the bytes
    # of 0x01234567, low byte first).
    "injected_p": injected_key("p", "0x906", "wr", "aa55aa55"),
    "injected_i": injected_key("i", "0xe03", "dout", "67452301"),
    "cut_whole": cut(False),
    "cut_compact": cut(True),
    "cut_before_length": cut_before_length,
    "diverged_chn": diverged_chn,
    "binary": not_a_recording(bytes(range(256)) * 4, "line 1 is not a recording line: bad time at "
                              "\"%00%01%02%03%04%05%06%07%08%09\""),
    "missing": not_a_recording(None, "cannot read the file: No such file or directory"),
    "replay_is_trace": not_a_recording(
        b"0 VOK_close code=0x0 n=0 h=0 trd=-1 reg=0x0 in= wr= result=0 out=\n", "the trace file",
        trace="./rec.txt"),
    # A pipe would be read up by the check and give the replay nothing.
    "fifo": not_a_recording(None, "not a regular file", fifo=True),
    "diff_same": diff_same,
    "diff_connect_reads": diff_connect_reads,
}


if __name__ == "__main__":
    sys.exit(casemain.main(sys.argv, globals(), "qv-replay-"))

#!/usr/bin/env python3
"""Whole-program scenarios of the loopback test on the simulated board.

Each scenario runs the real program in a fresh temporary folder with its own
quelvintinout.ini and boardsim.ini (free pacing, with a ledger), feeds the
keys from a file on standard input, and checks everything the program wrote
and its exit status. The texts are built here from the program's printf
formats; the counters the program printed are parsed and checked against
each other and against the board's ledger (what was sent, delivered, lost
and corrupted on the fibre). The report of mismatching words is predicted
from the ledger, the injected errors and a model of the test blocks, and
must match the program's report line for line.

Four scenarios end the run by a signal in the traffic, with the board's
trace on: at SIGINT, SIGTERM and SIGHUP the status is the signal's, the
ledger is written all the same and the trace reads whole to the same call;
at SIGKILL there is no ledger and the trace reads whole up to its last
gzip member or two (it is written in members while the run goes).

The pty_ scenarios run the program on a pseudo-terminal as a job of a shell
(a small one of this script's own): keys act without Enter and are not
echoed, an arrow or a function key does nothing, Ctrl-Z and a start in the
background behave as under a shell, and however the run ends (ESC, a signal,
a reader that goes away) the terminal's settings are as before it.

Usage:
    run_scenarios.py [--runner CMD] [--save-dir DIR] [--trace] [--crlf]
                     [--no-stderr-check] BINARY [SCENARIO...]
    run_scenarios.py --list

Standard library only. Exit status 0 when every chosen scenario passed,
1 on a failure, 77 when every chosen scenario was skipped.
"""

import argparse
import dataclasses
import fcntl
import json
import os
import re
import select
import shlex
import signal
import subprocess
import sys
import tempfile
import time

import casemain
from casemain import Fail, check

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools"))
import recording  # noqa: E402

ESC = "\x1b"
FILLER = "z"           # a key that the program ignores
SKIP = casemain.SKIP
SIGNAL_AFTER = 3       # passes of the traffic printed before a scenario's signal
PASS_CYCLES = 21       # blocks of each stream that one pass sends at most
DIRECTORY = "directory"  # a scenario's quelvintinout.ini that is a folder

PKG_HEADER = 0xAA112233
FIFO_HEADER = 0x44556677
PKG_CHECKED = 64       # words of a received packet the checker compares
PKG_WORDS = 100        # words of a packet on the fibre
FIFO_WORDS = 32
LOG_ENTRIES = 32

PKG_INJECT = (4, 0xAA55AA55)     # word, value
FIFO_INJECT = (10, 0x01234567)

HEADING = ("MainLoop  \n  ESC - exit\n  P   - set error in PKG_OUT0\n"
           "  F   - set error in FIFO_OUT0\n  K   - set error in PKG_OUT1\n"
           "  I   - set error in FIFO_OUT1\n\n"
           "        LiError    Out   Ok    Error       Out   Ok    Error\n")
BANNER = "Don't FORGET to program FPGA\n\n"
SYNC = "\nSyncronization \n"
CONNECT = "\nConnect\n\n"
DISCONNECT = "\n\nDisconnect\n"
STAT_FMT = "Chan%d:  %-5d PKG: %-5d %-5d %-5d FIFO: %-5d %-5d %-5d\n"
ENTRY_FMT = "  %2d Block: %-5d  Word: %-4d  Exp: %.8X  Read: %.8X\n"
STAT_RE = re.compile(r"Chan([01]):  (-?\d+) *PKG: (-?\d+) *(-?\d+) *(-?\d+) *"
                     r"FIFO: (-?\d+) *(-?\d+) *(-?\d+) *\n")


def u32(v):
    return v & 0xFFFFFFFF


def s32(v):
    v = u32(v)
    return v - (1 << 32) if v & 0x80000000 else v


def c_alt_hex(v):
    """printf's %#lx: "0" for zero, else 0x and lower-case digits."""
    v = u32(v)
    return "0" if v == 0 else "0x%x" % v


def echo_line(key, value):
    """The settings echo, "%11s %-#8lx (%ld)\\n" of the 32-bit setting."""
    return "%11s %-8s (%d)\n" % (key, c_alt_hex(value), s32(value))


# ---------------------------------------------------------------- test blocks

def pattern_word(seq, i):
    sel = seq & 7
    if sel < 2:
        return u32(1 << (i % 32))
    if sel < 4:
        return u32(0xFFFFFFFE << (i % 32))
    return u32((seq << 16) + i)


def fill_block(header, seq, patterns):
    return [header, u32(seq)] + [pattern_word(seq, i) for i in range(patterns)]


def sent_words(kind, seq, injections):
    """What the program put on the fibre for block seq of one stream."""
    if kind == "packet":
        words = fill_block(PKG_HEADER, seq, 62) + [0] * (PKG_WORDS - 64)
    else:
        words = fill_block(FIFO_HEADER, seq, 30)
    if seq in injections:
        word, value = injections[seq]
        words[word] = value
    return words


def checked_words(kind):
    return PKG_CHECKED if kind == "packet" else FIFO_WORDS


def header_of(kind):
    return PKG_HEADER if kind == "packet" else FIFO_HEADER


# ---------------------------------------------------------------- the ledger

@dataclasses.dataclass
class LedgerStream:
    sent: int = 0
    delivered: int = 0
    lost: int = 0
    corrupted: int = 0
    words: list = dataclasses.field(default_factory=list)  # (seq, index, sent, received)


def parse_ledger(text):
    streams = {}
    dark = None
    stream_re = re.compile(r"stream channel=([01]) kind=(packet|block) sent=(\d+) "
                           r"delivered=(\d+) lost=(\d+) corrupted=(\d+)")
    corrupt_re = re.compile(r"corrupt channel=([01]) kind=(packet|block) seq=(\d+) "
                            r"word=(\d+) sent=0x([0-9a-f]{8}) received=0x([0-9a-f]{8})")
    for n, line in enumerate(text.split("\n"), 1):
        if line == "":
            continue
        m = stream_re.fullmatch(line)
        if m:
            key = (int(m[1]), m[2])
            check(key not in streams, "ledger line %d: stream %r twice" % (n, key))
            streams[key] = LedgerStream(int(m[3]), int(m[4]), int(m[5]), int(m[6]))
            continue
        m = corrupt_re.fullmatch(line)
        if m:
            key = (int(m[1]), m[2])
            check(key in streams, "ledger line %d: corrupt word before its stream line" % n)
            streams[key].words.append((int(m[3]), int(m[4]), int(m[5], 16), int(m[6], 16)))
            continue
        m = re.fullmatch(r"dark (?:at_ns=(\d+)|(never))", line)
        if m:
            check(dark is None, "ledger line %d: dark twice" % n)
            dark = int(m[1]) if m[1] is not None else False
            continue
        raise Fail("ledger line %d not in the ledger format: %r" % (n, line))
    for key in [(c, k) for c in (0, 1) for k in ("packet", "block")]:
        check(key in streams, "ledger has no stream line for channel %d kind %s" % key)
    check(dark is not None, "ledger has no dark line")
    return streams, dark


# ---------------------------------------------------------------- scenarios

DEFAULT_INI = [("ADR_PKG=0x10", 16), ("ADR_FIFO=0x40", 64), ("PKG_ENABLE=1", 1),
               ("FIFO_ENABLE=1", 1), ("CHN=0", 0)]


def ini_with(**changes):
    """The default settings file with some values replaced (key=text)."""
    out = []
    for line, value in DEFAULT_INI:
        key = line.split("=")[0]
        if key in changes:
            text = changes.pop(key)
            line = key + "=" + text
            value = u32(int(text, 0))
        out.append((line, value))
    check(not changes, "unknown settings %r" % changes)
    return out


def traffic_keys(*parts):
    """Keys for the traffic loop: numbers are that many ignored keys, strings
    are keys; the last key is always ESC."""
    out = ""
    for p in parts:
        out += FILLER * p if isinstance(p, int) else p
    return out + ESC


@dataclasses.dataclass
class Scenario:
    name: str
    what: str
    ini: list = dataclasses.field(default_factory=lambda: list(DEFAULT_INI))  # None: no file
    board: dict = dataclasses.field(default_factory=dict)   # None: no boardsim.ini
    keys: str = ESC                   # keys of the traffic loop
    wait_passes: int = 1              # passes of the link wait, each eats a key
    end: str = "esc"                  # esc | dark | break | noconfig | open:<device> | signal
    lose_blocks: object = None        # seqs of ch1's blocks the board loses: f(sent) -> set
    allow_lost: bool = False          # fibre goes dark: what was in flight is lost
    min_traffic: bool = True          # the enabled streams must have moved blocks
    stderr_re: str = ""               # expected standard error (regular expression)
    extra: object = None              # f(run) -> None, further checks
    pty: bool = False
    repeat: bool = False              # run twice: the same output and ledger, byte for byte
    trace: object = None              # f(calls) -> None, checks on the board's trace
    signal: int = 0                   # sent once signal_after passes have been printed
    signal_after: int = SIGNAL_AFTER


def settings_of(sc):
    s = {"ADR_PKG": 16, "ADR_FIFO": 64, "PKG_ENABLE": 1, "FIFO_ENABLE": 1, "CHN": 0}
    for line, value in sc.ini if isinstance(sc.ini, list) else []:
        key = line.split("=")[0]
        if value is not None and key in s:
            s[key] = value
    return s


def topology_of(sc):
    return (sc.board or {}).get("topology", "cross")


def far_end(topology, ch):
    return {"cross": 1 - ch, "self": ch}.get(topology)


def fifo_direction(chn):
    """(sending channel, receiving channel) of the FIFO traffic, or None."""
    return {0: (1, 0), 1: (0, 1)}.get(s32(chn))


# ------------------------------------------------------------ running it

@dataclasses.dataclass
class Run:
    sc: Scenario
    rc: int
    out: str
    err: str
    ledger_text: str
    passes: list = dataclasses.field(default_factory=list)  # [ch0 values, ch1 values]
    streams: dict = None
    dark: object = None
    report: str = ""
    trace_text: str = ""
    trace_data: bytes = b""
    left: list = dataclasses.field(default_factory=list)  # the files in the folder at the end
    qvtrace: str = ""                 # the native qvtrace beside the program, if any
    seen: int = 0                     # passes printed before the scenario's signal


def read_if_there(path):
    if not os.path.exists(path):
        return b""
    with open(path, "rb") as f:
        return f.read()


class Runner:
    def __init__(self, args):
        self.binary = os.path.abspath(args.binary) if args.binary else None
        self.prefix = shlex.split(args.runner) if args.runner else []
        self.save_dir = args.save_dir
        self.crlf = args.crlf
        self.stderr_check = not args.no_stderr_check
        self.trace_all = getattr(args, "trace", False)

    def prepare(self, sc, folder):
        if sc.ini == DIRECTORY:
            os.mkdir(os.path.join(folder, "quelvintinout.ini"))
        elif sc.ini is not None:
            with open(os.path.join(folder, "quelvintinout.ini"), "w", newline="\n") as f:
                f.write("".join(line + "\n" for line, _ in sc.ini))
        if sc.board is not None:
            board = {"pace": "free", "ledger": "ledger.txt"}
            if sc.trace:
                board["trace"] = "trace.txt"
            board.update(sc.board)
            if self.trace_all:
                board.setdefault("trace", "trace.txt")
            with open(os.path.join(folder, "boardsim.ini"), "w", newline="\n") as f:
                f.write("# board of the scenario %s\n" % sc.name)
                f.write("".join("%s=%s\n" % kv for kv in board.items()))

    def run(self, sc):
        with tempfile.TemporaryDirectory(prefix="qv-e2e-") as folder:
            self.prepare(sc, folder)
            keys = FILLER * sc.wait_passes + sc.keys
            seen = []
            steps = []
            if sc.signal:
                # The signal once SIGNAL_AFTER passes of the traffic have
                # been printed; the passes printed before it are noted.
                def send(p, out):
                    seen.append(out.count(b"Chan1:"))
                    p.send_signal(sc.signal)
                steps = [(lambda out: out.count(b"Chan1:") >= sc.signal_after, send)]
            p = casemain.run(self.prefix + [self.binary], folder, keys, steps)
            ledger = read_if_there(os.path.join(folder, "ledger.txt"))
            trace = read_if_there(os.path.join(folder, "trace.txt"))
            left = sorted(os.listdir(folder))
            if self.save_dir:
                os.makedirs(self.save_dir, exist_ok=True)
                for ext, data in (("out", p.out), ("err", p.err), ("ledger", ledger),
                                  ("trace", trace)):
                    with open(os.path.join(self.save_dir, "%s.%s" % (sc.name, ext)), "wb") as f:
                        f.write(data)
        out = p.out.decode("latin-1")
        err = p.err.decode("latin-1")
        if self.crlf:
            out = out.replace("\r\n", "\n")
            err = err.replace("\r\n", "\n")
            ledger = ledger.replace(b"\r\n", b"\n")
        run = Run(sc, p.status, out, err, ledger.decode("latin-1"))
        run.trace_data = trace
        run.left = left
        if sc.end != "signal":
            run.trace_text = "\n".join(recording.calls(trace)[0]) if trace else ""
        qvtrace = os.path.join(os.path.dirname(self.binary), "qvtrace")
        run.qvtrace = qvtrace if not self.prefix and os.access(qvtrace, os.X_OK) else ""
        run.seen = seen[0] if seen else 0
        return run


# ------------------------------------------------------------ checking it

class Cursor:
    """Walks the program's output; every text must come where it is expected."""

    def __init__(self, text):
        self.text = text
        self.pos = 0

    def around(self, n=160):
        return repr(self.text[self.pos:self.pos + n])

    def expect(self, want, what):
        got = self.text[self.pos:self.pos + len(want)]
        if got != want:
            i = next((k for k in range(min(len(got), len(want))) if got[k] != want[k]),
                     min(len(got), len(want)))
            raise Fail("%s at output offset %d:\n  expected %r\n  got      %r\n"
                       "  (first difference at character %d)"
                       % (what, self.pos, want, self.text[self.pos:self.pos + len(want) + 40], i))
        self.pos += len(want)

    def match(self, regex, what):
        m = regex.match(self.text, self.pos)
        if not m:
            raise Fail("%s expected at output offset %d, got %s" % (what, self.pos, self.around()))
        self.pos = m.end()
        return m

    def at(self, s):
        return self.text.startswith(s, self.pos)

    def at_end(self, what):
        if self.pos != len(self.text):
            raise Fail("%s: unexpected output at offset %d: %s" % (what, self.pos, self.around()))


def expected_start(sc):
    return "".join(echo_line(line.split("=")[0] + "=", v)
                   for line, v in sc.ini if v is not None) + BANNER


# The simulated board's identification registers: MAIN 0x10A (PLD version),
# 0x10B, 0x114, and 0x100 to 0x102 of the output stream unit of "diovout".
BOARD_IDENT = {"pldVersion": 0x0203, "pldReg10B": 0x1A52, "pldReg114": 0x0C17,
               "trdId": 0x35, "trdReg101": 0x5435, "trdVersion": 0x0104}


def pldinfo_line(ident):
    return "PLDINFO: %d.%d %X %X , TRDINFO: %X %X %d.%d\n" % (
        ident["pldVersion"] >> 8, ident["pldVersion"] & 0xFF, ident["pldReg10B"],
        ident["pldReg114"], ident["trdId"], ident["trdReg101"], ident["trdVersion"] >> 8,
        ident["trdVersion"] & 0xFF)


def check_pldinfo(cur):
    cur.expect(pldinfo_line(BOARD_IDENT), "identification line")


def parse_traffic(run, cur):
    """Heading, statistics pairs, maybe the disconnect; returns the passes."""
    cur.expect(HEADING, "heading of the traffic loop")
    passes = []
    while cur.at("Chan0:"):
        pair = []
        for ch in (0, 1):
            m = cur.match(STAT_RE, "statistics line of channel %d" % ch)
            check(int(m[1]) == ch, "statistics line of channel %d expected, got %r" % (ch, m[0]))
            vals = tuple(int(m[k]) for k in range(2, 9))
            check(m[0] == STAT_FMT % ((ch,) + vals),
                  "statistics line %r is not in its format %r" % (m[0], STAT_FMT % ((ch,) + vals)))
            pair.append(vals)
        passes.append(pair)
    return passes


# indices in a statistics line's values
LIERR, PKG_OUT, PKG_OK, PKG_ERR, FIFO_OUT, FIFO_OK, FIFO_ERR = range(7)


def out_of(vals, kind):
    return vals[PKG_OUT] if kind == "packet" else vals[FIFO_OUT]


def in_of(vals, kind):
    return vals[PKG_OK] + vals[PKG_ERR] if kind == "packet" else vals[FIFO_OK] + vals[FIFO_ERR]


def err_of(vals, kind):
    return vals[PKG_ERR] if kind == "packet" else vals[FIFO_ERR]


def stream_plan(sc):
    """For each sending channel and kind: (sends in the loop, the channel whose
    counters see what it sends or None, blocks that may leave without being
    counted)."""
    st = settings_of(sc)
    topo = topology_of(sc)
    fifo_on = st["FIFO_ENABLE"] != 0
    plan = {}
    for ch in (0, 1):
        plan[(ch, "packet")] = (st["PKG_ENABLE"] != 0, far_end(topo, ch), 0)
        plan[(ch, "block")] = (False, None, 0)
    d = fifo_direction(st["CHN"])
    if d:
        snd, rcv = d
        reaches = far_end(topo, snd) == rcv
        plan[(snd, "block")] = (fifo_on, rcv if reaches else None, 1 if fifo_on else 0)
    elif fifo_on:
        # any other CHN: the first block still goes out on "diovout1"
        plan[(1, "block")] = (False, None, 1)
    return plan


def injections_of(sc, passes, traffic):
    """Which block of which stream carries an injected word: {(ch, kind): {seq: (word, value)}}.
    A key read after pass i sets its flag; the stream's next block, number
    out + 1 with out as printed on that pass, carries the error."""
    st = settings_of(sc)
    chn = s32(st["CHN"])
    flags = {"p": (0, "packet", st["PKG_ENABLE"] != 0), "k": (1, "packet", st["PKG_ENABLE"] != 0),
             "f": (0, "block", st["FIFO_ENABLE"] != 0 and chn == 1),
             "i": (1, "block", st["FIFO_ENABLE"] != 0 and chn == 0)}
    inj = {}
    pending = {}
    for i, key in enumerate(traffic[:len(passes)]):
        k = key.lower()
        if k not in flags:
            continue
        ch, kind, acts = flags[k]
        # one press per stream: a second one would depend on when the first acted
        check((ch, kind) not in pending, "scenario presses %r twice" % key)
        if acts:
            seq = out_of(passes[i][ch], kind) + 1
            pending[(ch, kind)] = True
            inj.setdefault((ch, kind), {})[seq] = PKG_INJECT if kind == "packet" else FIFO_INJECT
    return inj


def predict_receive(kind, in_count, lost, injections, corrupt):
    """The mismatches the checker finds in the first in_count blocks that a
    channel receives: the sent blocks in order, less the lost ones, with the
    injected and the corrupted words. Returns [(block, word, exp, read)] per block."""
    n = checked_words(kind)
    result = []
    seq = 0
    for k in range(in_count):
        while seq in lost:
            seq += 1
        got = sent_words(kind, seq, injections)
        for index, value in corrupt.get(seq, {}).items():
            got[index] = value
        exp = fill_block(header_of(kind), k, n - 2)
        result.append([(k, j, exp[j], got[j]) for j in range(n) if exp[j] != got[j]])
        seq += 1
    return result


def report_part(title, lead, mismatches):
    blocks = sum(1 for b in mismatches if b)
    if blocks == 0:
        return lead + "%s SUCSESS\n" % title
    entries = [e for b in mismatches for e in b]
    text = lead + "%s BLOCK ERROR: %d\n" % (title, blocks)
    text += "%s WORD  ERROR: %d\n" % (title, len(entries))
    for pos, e in enumerate(entries[:LOG_ENTRIES]):
        text += ENTRY_FMT % ((pos,) + e)
    return text + "\n"


def check_run(run, stderr_check):
    sc = run.sc
    if sc.signal:
        check(run.rc == -sc.signal, "exit status %d, expected the end by signal %d"
              % (run.rc, sc.signal))
    else:
        check(run.rc == 255, "exit status %d, expected 255 (exit(-1))" % run.rc)
    if stderr_check:
        if sc.stderr_re:
            check(re.fullmatch(sc.stderr_re, run.err, re.S),
                  "standard error %r does not match %r" % (run.err, sc.stderr_re))
        else:
            check(run.err == "", "standard error not empty: %r" % run.err[:400])
    if sc.trace:
        sc.trace(parse_trace(run.trace_text))
    cur = Cursor(run.out)
    if sc.end == "noconfig":
        cur.expect("*** Can't find file \"%s\"\n" % "quelvintinout.ini", "missing settings file")
        cur.at_end("after the missing-file line")
        return
    cur.expect(expected_start(sc), "settings echo and banner")
    if sc.end.startswith("open:"):
        cur.expect("*** ERROR open device \"%s\".\n" % sc.end[5:], "open error line")
        cur.at_end("after the open error line")
        check("g_hZarv0=" not in run.out, "handles line printed after a failed open")
        if run.ledger_text:
            streams, dark = parse_ledger(run.ledger_text)
            check(all(s.sent == 0 for s in streams.values()) and dark is False,
                  "traffic on the board although an open failed: %r" % run.ledger_text)
        return
    cur.expect("g_hZarv0= 5 g_hZarv1= 6\n", "handles line")
    check_pldinfo(cur)
    cur.expect(SYNC, "synchronisation heading")
    wait = "".join("\rWait for connecting ... %d" % n for n in range(sc.wait_passes))
    if sc.end == "break":
        cur.expect(wait + "\nbreak\n", "ESC after %d passes of the link wait" % sc.wait_passes)
        cur.at_end("after the break")
        return
    cur.expect(wait + CONNECT, "link wait of %d passes" % sc.wait_passes)
    if sc.end == "signal":
        # the signal may have come between the two lines of a pass
        half = cur.text.rfind("Chan0:")
        if half >= 0 and "Chan1:" not in cur.text[half:]:
            check(STAT_RE.fullmatch(cur.text[half:]), "the last line %r" % cur.text[half:])
            cur.text = cur.text[:half]
    passes = parse_traffic(run, cur)
    run.passes = passes
    if sc.end == "signal":
        cur.at_end("after the last statistics line")
        check(len(passes) >= run.seen, "%d passes, but %d were seen before the signal"
              % (len(passes), run.seen))
        check_counters(run, passes)
        check_signal_trace(run, passes)
        if sc.signal == signal.SIGKILL:
            check(not run.ledger_text and "ledger.txt" not in run.left,
                  "a ledger after SIGKILL: %r" % run.ledger_text[:200])
        else:
            check_signal_ledger(run, passes)
        check(not [f for f in run.left if f.endswith(".part")], "a file left half-written: %r" % run.left)
        return
    traffic = sc.keys
    if sc.end == "dark":
        check(passes, "no statistics before the disconnect")
        check(len(passes) < len(traffic), "the fibre did not go dark within %d passes"
              % len(traffic))
        cur.expect(DISCONNECT, "disconnect after pass %d" % len(passes))
    else:
        check(len(passes) == len(traffic),
              "%d passes of the traffic loop, expected %d (one per key, the last ESC)"
              % (len(passes), len(traffic)))
    report_start = cur.pos
    check_counters(run, passes)
    streams, dark = parse_ledger(run.ledger_text)
    run.streams, run.dark = streams, dark
    if sc.end == "dark":
        check(dark is not False, "the program saw a disconnect but the ledger says dark never")
    else:
        check(dark is False, "the ledger says the fibre went dark (at %s ns)" % dark)
    predicted = check_ledger(run, passes, traffic, streams)
    final = passes[-1]
    report = report_part("PKG", "\n\n", predicted[(0, "packet")])
    report += report_part("FIFO", "\n", predicted[(0, "block")])
    cur.expect(report, "report")
    cur.at_end("after the report")
    run.report = run.out[report_start:]
    if sc.extra:
        sc.extra(run)


def check_counters(run, passes):
    """Counters only grow, received never run ahead of sent, and the enabled
    streams move."""
    sc = run.sc
    plan = stream_plan(sc)
    for i in range(1, len(passes)):
        for ch in (0, 1):
            for k in range(7):
                check(passes[i][ch][k] >= passes[i - 1][ch][k],
                      "pass %d channel %d: counter %d fell from %d to %d"
                      % (i, ch, k, passes[i - 1][ch][k], passes[i][ch][k]))
    for i, pair in enumerate(passes):
        for ch in (0, 1):
            check(all(v >= 0 for v in pair[ch]), "negative counter in pass %d" % i)
        for (snd, kind), (sends, rcv, _) in plan.items():
            if not sends:
                check(out_of(pair[snd], kind) == 0,
                      "pass %d: channel %d sends %ss but should not" % (i, snd, kind))
        receivers = {(rcv, kind): (snd, sends) for (snd, kind), (sends, rcv, _) in plan.items()
                     if rcv is not None}
        for ch in (0, 1):
            for kind in ("packet", "block"):
                got = in_of(pair[ch], kind)
                if (ch, kind) not in receivers:
                    check(got == 0, "pass %d: channel %d counts %d received %ss, but nothing "
                          "can reach it" % (i, ch, got, kind))
                    continue
                snd, sends = receivers[(ch, kind)]
                slack = 1 if kind == "block" and sends else 0  # arrives before its collect
                check(got <= out_of(pair[snd], kind) + slack,
                      "pass %d: channel %d received %d %ss, channel %d sent only %d"
                      % (i, ch, got, kind, snd, out_of(pair[snd], kind)))
    if sc.min_traffic and sc.end != "dark":
        final = passes[-1]
        for (snd, kind), (sends, rcv, _) in plan.items():
            if sends:
                check(out_of(final[snd], kind) > 0, "channel %d sent no %s" % (snd, kind))
                if rcv is not None:
                    check(in_of(final[rcv], kind) > 0, "channel %d received no %s"
                          % (rcv, kind))


def check_ledger(run, passes, traffic, streams):
    """The counters against the board's ledger; returns the predicted
    mismatches per receiving channel and kind."""
    sc = run.sc
    final = passes[-1]
    plan = stream_plan(sc)
    inj = injections_of(sc, passes, traffic)
    predicted = {(ch, kind): [] for ch in (0, 1) for kind in ("packet", "block")}
    corrupt_toward = {0: 0, 1: 0}
    for (snd, kind), (sends, rcv, uncounted) in plan.items():
        led = streams[(snd, kind)]
        out = out_of(final[snd], kind)
        where = "channel %d %ss" % (snd, kind)
        if sc.end == "dark" and kind == "block":
            # blocks that the output unit drains into the dark fibre cross nothing
            check(led.sent <= out + uncounted,
                  "%s: the board saw %d sent, the program counts %d" % (where, led.sent, out))
        else:
            check(out <= led.sent <= out + uncounted,
                  "%s: the board saw %d sent, the program counts %d" % (where, led.sent, out))
        check(led.delivered + led.lost <= led.sent,
              "%s: ledger delivered %d + lost %d > sent %d" % (where, led.delivered, led.lost,
                                                               led.sent))
        lost = set()
        if kind == "block" and sc.lose_blocks:
            lost = {s for s in sc.lose_blocks(led.sent) if s < led.sent}
        if not sc.allow_lost and rcv is not None:
            check(led.lost == len(lost), "%s: the board lost %d, expected %d"
                  % (where, led.lost, len(lost)))
        by_seq = {}
        for seq, index, w_sent, w_recv in led.words:
            check(seq < led.sent, "%s: corrupt word of block %d never sent" % (where, seq))
            size = PKG_WORDS if kind == "packet" else FIFO_WORDS
            check(index < size, "%s: corrupt word index %d" % (where, index))
            model = sent_words(kind, seq, inj.get((snd, kind), {}))
            check(w_sent == model[index], "%s: block %d word %d went out as %08X, the test "
                  "block has %08X" % (where, seq, index, w_sent, model[index]))
            diff = w_sent ^ w_recv
            check(diff and diff & (diff - 1) == 0, "%s: corruption of block %d word %d is not "
                  "one flipped bit (%08X -> %08X)" % (where, seq, index, w_sent, w_recv))
            check(index not in by_seq.get(seq, {}), "%s: word corrupted twice" % where)
            by_seq.setdefault(seq, {})[index] = w_recv
        check(led.corrupted == len(by_seq), "%s: ledger corrupted=%d but %d blocks have "
              "corrupt lines" % (where, led.corrupted, len(by_seq)))
        far = far_end(topology_of(sc), snd)
        if far is not None:
            corrupt_toward[far] += len(led.words)
        if rcv is None:
            continue
        got = in_of(final[rcv], kind)
        check(got <= led.delivered, "%s: channel %d received %d, the board delivered %d"
              % (where, rcv, got, led.delivered))
        mism = predict_receive(kind, got, lost, inj.get((snd, kind), {}), by_seq)
        predicted[(rcv, kind)] = mism
        want_err = sum(1 for b in mism if b)
        check(err_of(final[rcv], kind) == want_err,
              "channel %d %s errors %d; the ledger and the injections give %d"
              % (rcv, kind, err_of(final[rcv], kind), want_err))
    for ch in (0, 1):
        li = final[ch][LIERR]
        check(li <= corrupt_toward[ch], "channel %d link errors %d, but only %d corrupted words "
              "reached it" % (ch, li, corrupt_toward[ch]))
        checked = sum(len(b) for kind in ("packet", "block") for b in predicted[(ch, kind)])
        if not inj and not sc.lose_blocks:
            check(li >= checked, "channel %d link errors %d below the %d corrupted words it "
                  "received" % (ch, li, checked))
    return predicted


def check_signal_ledger(run, passes):
    """The ledger written when the signal ended the run: present, and what
    the program printed before the signal is within it, and the last pass it
    printed at most one pass short of it; nothing lost or corrupted."""
    check(run.ledger_text, "no ledger after the signal")
    streams, dark = parse_ledger(run.ledger_text)
    check(dark is False, "the ledger says the fibre went dark (at %s ns)" % dark)
    before, last = passes[run.seen - 1], passes[-1]
    for (snd, kind), (sends, rcv, uncounted) in stream_plan(run.sc).items():
        led = streams[(snd, kind)]
        where = "channel %d %ss" % (snd, kind)
        check(led.lost == 0 and led.corrupted == 0 and led.delivered <= led.sent,
              "%s: ledger %r" % (where, led))
        check(out_of(before[snd], kind) <= led.sent
              <= out_of(last[snd], kind) + PASS_CYCLES + uncounted,
              "%s: the ledger's %d sent, the program printed %d before the signal and %d last"
              % (where, led.sent, out_of(before[snd], kind), out_of(last[snd], kind)))
        if sends:
            check(led.sent > 0, "%s: nothing sent" % where)
        if rcv is not None:
            check(in_of(before[rcv], kind) <= led.delivered,
                  "%s: channel %d received %d before the signal, the ledger delivered %d"
                  % (where, rcv, in_of(before[rcv], kind), led.delivered))


def check_signal_trace(run, passes):
    """The board's trace when a signal ended the run: at SIGINT, SIGTERM and
    SIGHUP whole to its last call, and that call the ledger's last (the
    streams' items sent, as qvtrace report counts them, are the ledger's);
    at SIGKILL every line whole up to where the kill cut its last member,
    and what was printed a few members before the kill in it."""
    killed = run.sc.signal == signal.SIGKILL
    check(run.trace_data, "no trace after the signal")
    try:
        lines, _, cut = recording.calls(run.trace_data)
    except ValueError as e:
        raise Fail("the trace after the signal is not a recording: %s" % e)
    check(killed or not cut, "the trace is cut short after %d calls" % len(lines))
    if not run.qvtrace:
        return
    with tempfile.TemporaryDirectory(prefix="qv-e2e-trace-") as folder:
        path = os.path.join(folder, "trace.txt")
        with open(path, "wb") as f:
            f.write(run.trace_data)
        out = os.path.join(folder, "report.json")
        ran = subprocess.run([run.qvtrace, "report", path, "--json", out], capture_output=True,
                             timeout=casemain.HANG_S)
        check(ran.returncode in (0, 1), "qvtrace report of the trace: %s" % ran.stderr.decode("latin-1")[-300:])
        with open(out) as f:
            report = json.load(f)
    sent = {(s["from"], s["kind"]): s["sent"] for s in report["recordings"][0]["streams"]}
    if killed:
        # A member holds at most 262144 calls, some 30 passes of the traffic;
        # the kill loses the member being made and the one being written.
        earlier = passes[max(run.seen - 1 - 60, 0)]
        check(sent.get((0, "packet"), 0) >= out_of(earlier[0], "packet"),
              "the trace after SIGKILL holds %d packets of channel 0, the program had printed %d "
              "60 passes before" % (sent.get((0, "packet"), 0), out_of(earlier[0], "packet")))
        return
    streams, _ = parse_ledger(run.ledger_text)
    led = streams[(0, "packet")]
    check(sent.get((0, "packet")) == led.sent, "the trace holds %s packets of channel 0 sent, the ledger %d"
          % (sent.get((0, "packet")), led.sent))


# ------------------------------------------------------------ scenario checks

def parse_trace(text):
    """The board's trace (a recording, docs/recording.md) as (function, result,
    handle) per library call."""
    calls = []
    for line in text.splitlines():
        m = re.match(r"\d+ (VOK_\w+) code=0x[0-9a-f]+ n=-?\d+ h=(-?\d+) .* result=(-?\d+) out=", line)
        check(m, "trace line not understood: %r" % line)
        calls.append((m[1], int(m[3]), int(m[2])))
    return calls


def expect_boards_left_open(n):
    """Board opens that the program kept: every open but the failed one stays."""
    def f(calls):
        opened = [r for fn, r, _ in calls if fn == "VOK_open" and r > 0]
        closed = [h for fn, _, h in calls if fn == "VOK_close"]
        check(all(h in opened for h in closed), "closed a board never opened: %r" % closed)
        check(len(opened) - len(closed) == n, "%d board opens and %d closes, %d should stay "
              "open" % (len(opened), len(closed), n))
    return f


def final_line(run, ch):
    return run.passes[-1][ch]


def expect_entry(part, word, read_value):
    def f(run):
        lines = [l for l in run.report.split("\n") if "Block:" in l]
        title = "%s BLOCK ERROR: 1\n%s WORD  ERROR: 1\n" % (part, part)
        check(title in run.report, "report lacks %r: %r" % (title, run.report))
        check(len(lines) == 1, "one entry line expected: %r" % lines)
        check(("Word: %-4d" % word) in lines[0] and ("Read: %.8X" % read_value) in lines[0],
              "entry %r is not word %d read %08X" % (lines[0], word, read_value))
        m = re.search(r"Block: (\d+) +Word: (\d+) +Exp: ([0-9A-F]{8})", lines[0])
        blk, wd, exp = int(m[1]), int(m[2]), int(m[3], 16)
        check(exp == pattern_word(blk, wd - 2), "expected value %08X is not the pattern of "
              "block %d word %d" % (exp, blk, wd))
    return f


def expect_all(*fs):
    def f(run):
        for g in fs:
            g(run)
    return f


def expect_success(pkg=True, fifo=True):
    def f(run):
        if pkg:
            check("\n\nPKG SUCSESS\n" in run.report, "no PKG SUCSESS in %r" % run.report)
        if fifo:
            check("\nFIFO SUCSESS\n" in run.report, "no FIFO SUCSESS in %r" % run.report)
    return f


def expect_zero(*cols, channels=(0, 1)):
    def f(run):
        for ch in channels:
            for c in cols:
                check(final_line(run, ch)[c] == 0, "channel %d column %d is %d, expected 0"
                      % (ch, c, final_line(run, ch)[c]))
    return f


def expect_errors(ch, col, n):
    def f(run):
        got = final_line(run, ch)[col]
        check(got == n, "channel %d column %d: %d errors, expected %d" % (ch, col, got, n))
    return f


def expect_many_words(run):
    for part in ("PKG", "FIFO"):
        m = re.search(r"%s WORD  ERROR: (\d+)\n" % part, run.report)
        if m and int(m[1]) > LOG_ENTRIES:
            break
    else:
        raise Fail("no report part with more than %d word errors: %r" % (LOG_ENTRIES, run.report))
    section = run.report[m.end():].split("\n\n")[0]
    nums = [int(x) for x in re.findall(r"^  ([ \d]\d) Block:", section, re.M)]
    check(nums == list(range(LOG_ENTRIES)), "entry lines numbered %r, expected 0 to 31" % nums)


def expect_lost_tail(run):
    """After the first lost block every block is an error."""
    final = final_line(run, 0)
    led = run.streams[(1, "block")]
    check(led.lost >= 1, "the board lost no block")
    first = run.sc.lose_blocks(led.sent)
    first = min(first)
    check(final[FIFO_OK] == first, "%d blocks ok, expected the %d before the first loss"
          % (final[FIFO_OK], first))
    check(final[FIFO_ERR] == in_of(final, "block") - first and final[FIFO_ERR] > LOG_ENTRIES,
          "every block after the loss must be an error, and more than %d of them: %r"
          % (LOG_ENTRIES, final))


def expect_dark(run):
    """One fibre went dark after exactly link_drop_after crossings."""
    if topology_of(run.sc) == "self":
        fibres = [[(ch, "packet"), (ch, "block")] for ch in (0, 1)]
    else:
        fibres = [list(run.streams)]
    crossed = [sum(run.streams[k].delivered + run.streams[k].lost for k in f) for f in fibres]
    drop = int(run.sc.board["link_drop_after"])
    check(drop in crossed, "crossings per fibre %r, one of them should have gone dark after %d"
          % (crossed, drop))
    # the loop ends at the first link check after the drop: in the last pass
    # the dark fibre still carried something
    dark = fibres[crossed.index(drop)]
    check(len(run.passes) >= 2, "the fibre went dark in the first pass")
    moved = sum(out_of(run.passes[-1][ch], kind) - out_of(run.passes[-2][ch], kind)
                for ch, kind in dark)
    check(moved > 0, "the fibre went dark a pass or more before the Disconnect: %r"
          % run.passes[-3:])


def expect_one_dark(run):
    """Channel 0's own fibre still carries packets in the last pass and has
    not reached the drop count: the loop ended on channel 1's link alone."""
    ch0 = sum(run.streams[(0, k)].delivered + run.streams[(0, k)].lost
              for k in ("packet", "block"))
    check(ch0 < int(run.sc.board["link_drop_after"]),
          "channel 0's fibre went dark as well (%d crossings)" % ch0)
    last, before = run.passes[-1], run.passes[-2]
    check(last[0][PKG_OUT] > before[0][PKG_OUT] and last[0][PKG_OK] > before[0][PKG_OK],
          "channel 0's packets stopped too: %r -> %r" % (before[0], last[0]))
    check(last[1][PKG_OUT] - before[1][PKG_OUT] < last[0][PKG_OUT] - before[0][PKG_OUT],
          "channel 1 went on as far as channel 0: %r" % (last,))


NO_BOARD_DIOVOUT = "open:diovout"
# The line that follows a board file's error line: the open errors that come
# next are the board file's doing, not a board's.
BOARD_DOWN = "boardsim: the simulated board stays down because of boardsim.ini: every device open fails\n"
LOSE_EVERY = 7
DROP_AFTER = 400
ZARV1_MISSING_UNITS = "1:0x34:1,2:0x35:1,3:0x2E:1,4:0x34:2,5:0x35:2,7:3:1"

SCENARIOS = [
    Scenario("no_config", "no quelvintinout.ini: one line, nothing else",
             ini=None, end="noconfig"),
    Scenario("no_board", "boards=0: the first open fails",
             board={"boards": 0}, end=NO_BOARD_DIOVOUT),
    Scenario("fpga_not_loaded", "the logic not loaded: every open fails, the first is reported",
             board={"fpga_loaded": 0}, end=NO_BOARD_DIOVOUT, trace=expect_boards_left_open(0)),
    Scenario("zarv1_missing", "no transceiver of instance 2: five opens, then zarv1's error",
             board={"units": ZARV1_MISSING_UNITS}, end="open:zarv1",
             trace=expect_boards_left_open(5)),
    Scenario("bad_board_file", "an unknown key in boardsim.ini, no known key near it: no board",
             board={"bogus_key": 1}, end=NO_BOARD_DIOVOUT,
             stderr_re=re.escape("boardsim.ini:4: unknown key bogus_key\n" + BOARD_DOWN)),
    Scenario("board_key_misspelt", "a misspelt key in boardsim.ini: the line names the key meant",
             board={"corupt_every": 3}, end=NO_BOARD_DIOVOUT,
             stderr_re=re.escape("boardsim.ini:4: unknown key corupt_every, did you mean corrupt_every?\n"
                                 + BOARD_DOWN)),
    Scenario("break_in_wait", "no fibre: the link wait counts until ESC, then break",
             board={"topology": "open"}, wait_passes=3, end="break"),
    Scenario("clean", "clean run ended by ESC",
             ini=[("# loopback over the cross fibre", None), ("ADR_PKG= 0x10", 16),
                  ("ADR_FIFO=64", 64), ("PKG_ENABLE=1", 1), ("FIFO_ENABLE=1", 1),
                  ("CHN=0", 0)],
             keys=traffic_keys(19), extra=expect_success(), repeat=True),
    Scenario("key_p_self", "P on a self-looped channel: one PKG error on channel 0, index 4",
             board={"topology": "self"}, keys=traffic_keys(2, "P", 3),
             extra=expect_all(expect_entry("PKG", 4, 0xAA55AA55), expect_success(pkg=False),
                              expect_errors(1, PKG_ERR, 0))),
    Scenario("key_k", "K: zarv1's packet reaches zarv with index 4 wrong",
             keys=traffic_keys(2, "k", 3),
             extra=expect_all(expect_entry("PKG", 4, 0xAA55AA55), expect_success(pkg=False),
                              expect_errors(1, PKG_ERR, 0))),
    Scenario("key_i", "I: diovout1's block reaches diovin with index 10 wrong",
             keys=traffic_keys(2, "I", 3),
             extra=expect_all(expect_entry("FIFO", 10, 0x01234567), expect_success(fifo=False),
                              expect_errors(1, FIFO_ERR, 0))),
    Scenario("key_f_chn1", "F with CHN=1: one FIFO error on Chan1, the report says FIFO SUCSESS",
             ini=ini_with(CHN="1"), keys=traffic_keys(2, "f", 3),
             extra=expect_all(expect_success(), expect_errors(1, FIFO_ERR, 1),
                              expect_errors(0, FIFO_ERR, 0))),
    Scenario("key_f_chn0", "F with CHN=0: diovout sends nothing, so nothing changes",
             keys=traffic_keys(2, "F", 3),
             extra=expect_all(expect_success(), expect_zero(FIFO_ERR, PKG_ERR))),
    Scenario("chn1", "CHN=1: FIFO out on Chan0, ok on Chan1",
             ini=ini_with(CHN="1"), keys=traffic_keys(4), extra=expect_success()),
    Scenario("chn2", "CHN=2: no FIFO counts at all",
             ini=ini_with(CHN="2"), keys=traffic_keys(4),
             extra=expect_all(expect_success(), expect_zero(FIFO_OUT, FIFO_OK, FIFO_ERR))),
    Scenario("pkg_disabled", "PKG_ENABLE=0: no packet sent, none received",
             ini=ini_with(PKG_ENABLE="0"), keys=traffic_keys(4),
             extra=expect_all(expect_success(), expect_zero(PKG_OUT, PKG_OK, PKG_ERR))),
    Scenario("fifo_disabled", "FIFO_ENABLE=0: no FIFO block moves",
             ini=ini_with(FIFO_ENABLE="0"), keys=traffic_keys(4),
             extra=expect_all(expect_success(), expect_zero(FIFO_OUT, FIFO_OK, FIFO_ERR))),
    Scenario("dark", "the fibre goes dark: Disconnect, shut-down, report",
             board={"link_drop_after": DROP_AFTER}, keys=traffic_keys(200), end="dark",
             allow_lost=True, extra=expect_all(expect_success(), expect_dark)),
    Scenario("dark_one_channel", "self-looped fibres, only channel 1's goes dark: Disconnect",
             board={"topology": "self", "link_drop_after": 300}, keys=traffic_keys(200),
             end="dark", allow_lost=True,
             extra=expect_all(expect_success(), expect_dark, expect_one_dark)),
    Scenario("corrupt", "every 97th word flipped: more than 32 word errors, 32 entries",
             board={"corrupt_every": 97}, keys=traffic_keys(6), extra=expect_many_words),
    Scenario("lost_blocks", "every %dth block lost: each later block is an error" % LOSE_EVERY,
             ini=ini_with(PKG_ENABLE="0"), board={"lose_every": LOSE_EVERY},
             keys=traffic_keys(6),
             lose_blocks=lambda sent: set(range(LOSE_EVERY - 1, sent, LOSE_EVERY)),
             extra=expect_all(expect_lost_tail, expect_many_words)),
    Scenario("config_is_directory", "quelvintinout.ini is a directory: the missing-file line",
             ini=DIRECTORY, end="noconfig"),
] + [
    Scenario("signal_%s" % name[3:].lower(), "%s in the traffic: the ledger is written and "
             "consistent, the status is the signal's" % name,
             keys="", end="signal", signal=int(getattr(signal, name)), board={"trace": "trace.txt"})
    for name in ("SIGINT", "SIGTERM", "SIGHUP")
] + [
    Scenario("signal_kill", "SIGKILL in the traffic: no ledger, the trace whole up to its last members",
             keys="", end="signal", signal=int(signal.SIGKILL), signal_after=100, board={"trace": "trace.txt"}),
]


# ------------------------------------------------------------ the terminal runs

# The program as a user starts it from a shell on a terminal: casemain's
# Terminal, a small shell that starts it as a job on a pseudo-terminal.

def stty_g(fd):
    p = subprocess.run(["stty", "-g"], stdin=fd, capture_output=True, text=True)
    check(p.returncode == 0, "stty -g failed: %s" % p.stderr)
    return p.stdout.strip()


def expect_killed(st, sig, what):
    check(os.WIFSIGNALED(st) and os.WTERMSIG(st) == sig,
          "pty: %s: the program should have ended by signal %d; wait status 0x%x"
          % (what, sig, st))


def expect_exit_255(job, st):
    check(os.WIFEXITED(st) and os.WEXITSTATUS(st) == 255,
          "pty: wait status 0x%x, expected exit status 255; output ends %r"
          % (st, job.text()[-300:]))


def statistics_only(text, what):
    lines = text.split("\n")[:-1]
    check(all(STAT_RE.fullmatch(l + "\n") for l in lines),
          "pty: %s: output is not only statistics lines (an echo, or bytes of a key?): %r"
          % (what, text[:300]))


def pty_keys(job, sc):
    """k acts without Enter and is not echoed; an arrow and F1 during the
    traffic are dropped whole (the run goes on, no error, nothing left on the
    terminal); a lone ESC ends the run at once."""
    job.pump(lambda t: t.count("Chan1:") >= 3, "the traffic")
    job.raw_mode(True, "during the traffic")
    mark = job.text().rfind("\n") + 1   # what follows is whole lines, typed key or not
    os.write(job.master, b"k")
    job.pump(lambda t: re.search(r"Chan0:  \d+ +PKG: \d+ +\d+ +[1-9]", t[mark:]), "a channel-0 "
             "packet error after K")
    for name, key in (("an arrow", b"\x1b[A"), ("F1", b"\x1bOP")):
        job.pump(lambda t: True, "")
        at = job.passes()
        mark2 = job.text().rfind("\n") + 1
        out_before = last_stat(job.text(), 1)[PKG_OUT]
        os.write(job.master, key)
        job.pump(lambda t, at=at: t.count("Chan1:") >= at + 20, "the traffic after %s" % name)
        statistics_only(job.text()[mark2:job.text().rfind("\n") + 1], "after " + name)
        check(last_stat(job.text(), 1)[PKG_OUT] > out_before,
              "pty: the counters stopped after %s" % name)
    statistics_only(job.text()[mark:job.text().rfind("\n") + 1], "after the keys")
    os.write(job.master, ESC.encode())
    st = job.state("ended", "after ESC")
    expect_exit_255(job, st)
    text = job.text()
    check(re.search(r"\n\nPKG BLOCK ERROR: 1\nPKG WORD  ERROR: 1\n   0 Block: \d+ +Word: 4 +"
                    r"Exp: [0-9A-F]{8}  Read: AA55AA55\n\n\nFIFO SUCSESS\n$", text),
          "pty: report after K, an arrow, F1 and ESC (only K's error): %r" % text[-300:])
    check(text.startswith(expected_start(sc) + "g_hZarv0= 5 g_hZarv1= 6\n"),
          "pty: start of the output %r" % text[:300])
    check(re.search(r"(?<!\r)\n", bytes(job.buf).decode("latin-1")) is None,
          "pty: a newline reached the terminal without its carriage return")


def last_stat(text, ch):
    m = list(re.finditer(r"Chan%d:  (-?\d+) *PKG: (-?\d+) *(-?\d+) *(-?\d+) *FIFO: (-?\d+) *"
                         r"(-?\d+) *(-?\d+) *\n" % ch, text))
    check(m, "pty: no statistics line of channel %d" % ch)
    return tuple(int(x) for x in m[-1].groups())


def pty_signal(sig):
    def f(job, sc):
        job.pump(lambda t: t.count("Chan1:") >= 3, "the traffic")
        job.raw_mode(True, "during the traffic")
        os.kill(job.pid, sig)
        expect_killed(job.state("ended", "after signal %d" % sig), sig, "signal %d" % sig)
    return f


def pty_ctrl_z(job, sc):
    """Ctrl-Z: the terminal's settings back while stopped; SIGCONT: key mode
    again, so k acts without Enter and is not echoed."""
    job.pump(lambda t: t.count("Chan1:") >= 3, "the traffic")
    job.raw_mode(True, "during the traffic")
    os.write(job.master, b"\x1a")
    st = job.state("stopped", "after Ctrl-Z")
    check(os.WSTOPSIG(st) == signal.SIGTSTP, "pty: stopped by signal %d" % os.WSTOPSIG(st))
    check(stty_g(job.slave) == job.stty_before,
          "pty: while stopped the terminal is not as it was: %s" % stty_g(job.slave))
    job.drain()
    os.kill(job.pid, signal.SIGCONT)
    job.state("continued", "after SIGCONT")
    job.raw_mode(True, "after SIGCONT")
    at = job.passes()
    job.pump(lambda t: t.count("Chan1:") >= at + 3, "the traffic after SIGCONT")
    mark = job.text().rfind("\n") + 1
    check(last_stat(job.text(), 0)[PKG_ERR] == 0, "pty: a packet error before K")
    os.write(job.master, b"k")
    job.pump(lambda t: re.search(r"Chan0:  \d+ +PKG: \d+ +\d+ +[1-9]", t[mark:]),
             "a channel-0 packet error after K, without Enter")
    statistics_only(job.text()[mark:job.text().rfind("\n") + 1], "after K")
    os.write(job.master, ESC.encode())
    expect_exit_255(job, job.state("ended", "after ESC"))


def pty_background(job, sc):
    """Started in the background: the terminal is left as it is, the traffic
    runs, and SIGTERM ends the program (no stop on its own terminal call)."""
    job.pump(lambda t: t.count("Chan1:") >= 3, "the traffic")
    check(stty_g(job.slave) == job.stty_before, "pty: a background job changed the terminal")
    os.kill(job.pid, signal.SIGTERM)
    expect_killed(job.state("ended", "after SIGTERM"), signal.SIGTERM, "SIGTERM")


def pty_head(job, sc):
    """quelvintinout | head -3: the reader goes after three lines, once the
    terminal is in key mode; SIGPIPE ends the program."""
    job.pump(lambda t: True, "")
    got = b""
    while got.count(b"\n") < 3:
        check(select.select([job.pipe_r], [], [], casemain.HANG_S)[0], "pty: no output in the pipe")
        data = os.read(job.pipe_r, 4096)
        check(data, "pty: the pipe ended early")
        got += data
    job.raw_mode(True, "while writing into the pipe")
    os.close(job.pipe_r)
    job.pipe_r = None
    expect_killed(job.state("ended", "after the reader went"), signal.SIGPIPE, "SIGPIPE")


PTY_CASES = [
    # name, what, driver, started in the foreground, output into a pipe
    ("pty_keys", "keys without Enter and not echoed; an arrow and F1 dropped whole; a lone ESC "
     "ends the run", pty_keys, True, False),
    ("pty_head", "quelvintinout | head -3: SIGPIPE ends it, the terminal is as it was",
     pty_head, True, True),
    ("pty_sigabrt", "SIGABRT from outside: the terminal as it was, the status SIGABRT's",
     pty_signal(signal.SIGABRT), True, False),
    ("pty_sigsegv", "SIGSEGV from outside: the terminal as it was, the status SIGSEGV's",
     pty_signal(signal.SIGSEGV), True, False),
    ("pty_ctrl_z", "Ctrl-Z restores the terminal, SIGCONT sets key mode again",
     pty_ctrl_z, True, False),
    ("pty_background", "started in the background: SIGTERM ends it with SIGTERM's status",
     pty_background, False, False),
]


SCENARIOS += [Scenario(name, what, pty=True) for name, what, _, _, _ in PTY_CASES]


def run_pty(runner, sc):
    """One terminal case: the settings of the terminal (stty -g) before the
    start and after the end are the same."""
    try:
        import termios  # noqa: F401
    except ImportError:
        return SKIP
    if runner.prefix:
        return SKIP  # a console of another system
    _, _, drive, foreground, piped = next(c for c in PTY_CASES if c[0] == sc.name)
    with tempfile.TemporaryDirectory(prefix="qv-e2e-") as folder:
        runner.prepare(sc, folder)
        try:
            master, slave = os.openpty()
        except OSError:
            return SKIP  # no pseudo-terminals on this machine
        pipe_r = pipe_w = None
        job = None
        try:
            before = stty_g(slave)
            if piped:
                pipe_r, pipe_w = os.pipe()
            job = casemain.Terminal([runner.binary], folder, master, slave, foreground, pipe_w,
                                    pipe_r)
            if pipe_w is not None:
                os.close(pipe_w)
                pipe_w = None
            job.stty_before = before
            job.pipe_r, pipe_r = pipe_r, None
            drive(job, sc)
            after = stty_g(slave)
            check(after == before, "pty: stty -g before %s, after %s" % (before, after))
            pending = fcntl.ioctl(slave, termios.FIONREAD, b"\0\0\0\0")
            left = int.from_bytes(pending, sys.byteorder)
            check(left == 0, "pty: %d bytes typed were left on the terminal" % left)
        finally:
            if job:
                job.close()
                pipe_r = job.pipe_r
            for fd in (pipe_r, pipe_w, master, slave):
                if fd is not None:
                    os.close(fd)
    return 0


# ------------------------------------------------------------ main

def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("binary", nargs="?", help="the program (quelvintinout)")
    ap.add_argument("scenarios", nargs="*", help="names (all when none given)")
    ap.add_argument("--runner", default="", help="command prefix, e.g. wine")
    ap.add_argument("--save-dir", default="", help="write each scenario's raw output here")
    ap.add_argument("--crlf", action="store_true", help="the program writes CR LF line ends")
    ap.add_argument("--no-stderr-check", action="store_true",
                    help="ignore standard error (an emulator may write there)")
    ap.add_argument("--trace", action="store_true",
                    help="have the board write its trace in every scenario (saved with --save-dir)")
    ap.add_argument("--list", action="store_true", help="print the scenario names")
    args = ap.parse_intermixed_args()
    if args.list:
        print("\n".join(sc.name for sc in SCENARIOS))
        return 0
    if not args.binary:
        ap.error("the path of the program is needed")
    by_name = {sc.name: sc for sc in SCENARIOS}
    names = args.scenarios or list(by_name)
    unknown = [n for n in names if n not in by_name]
    if unknown:
        ap.error("unknown scenarios: %s" % " ".join(unknown))
    runner = Runner(args)
    failed = skipped = 0
    for name in names:
        sc = by_name[name]
        t0 = time.monotonic()
        try:
            if sc.pty:
                rc = run_pty(runner, sc)
            else:
                run = runner.run(sc)
                try:
                    check_run(run, runner.stderr_check)
                except Fail:
                    sys.stdout.write("---- output of %s (last 3000 characters):\n%s\n----\n"
                                     % (name, run.out[-3000:]))
                    raise
                if sc.repeat:
                    again = runner.run(sc)
                    check(again.out == run.out and again.ledger_text == run.ledger_text,
                          "a second free-paced run gave other output or another ledger")
                rc = 0
        except Fail as e:
            failed += 1
            print("FAIL %s (%s): %s" % (name, sc.what, e))
            continue
        if rc == SKIP:
            skipped += 1
            print("SKIP %s" % name)
        else:
            print("ok   %s (%.1f s) %s" % (name, time.monotonic() - t0, sc.what))
    if failed:
        return 1
    return SKIP if skipped == len(names) else 0


if __name__ == "__main__":
    sys.exit(main())

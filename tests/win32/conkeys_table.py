#!/usr/bin/env python3
"""The program's keys at a Windows console, under wine with a display.

Each row runs quelvintinout.exe on a console of its own through conkeys.exe
(tests/win32/conkeys.cpp), which writes the row's keys into the console's
input as a keyboard gives them, in the phase the row names (the link wait or
the traffic), and checks what the program printed. Every row is run a second
time with the launcher writing nothing (--silent): its check must fail then,
so a key that does not reach the program cannot pass; and a row of one key
under test once more with every key but that one written (--skip), which
must fail as well, so its check is one on that key.

The traffic runs with CHN=0, where P, K and I each put an error into a stream
that channel 0 or 1 receives: P is counted in Chan1's PKG errors, K in
Chan0's PKG errors and the report's "PKG BLOCK ERROR", I in Chan0's FIFO
errors and the report's "FIFO BLOCK ERROR". A key that no command answers to
is written between I and K in one burst: the program reads one key per pass,
so K's error lands two passes (42 blocks) after I's when the key is one key,
one pass when it is lost, three when it is taken as two keys (an arrow's 0xE0
and its code, which for Left is "K" and for Down "P"). Wine's runtime drops
a function key (F1) and gives Alt with a letter as the letter alone, where
the target's runtime gives 0 and a code: the F1 row states what wine does,
and Alt cannot be shown.

Usage: conkeys_table.py LAUNCHER PROGRAM VOK_DLL SETTINGS WORKDIR
(run under xvfb-run, with wine's environment set). Exit status 0 when every
row passes with its keys and fails without them.
"""
import os
import re
import shutil
import subprocess
import sys

TRAFFIC = ["wait=MainLoop", "wait=Chan1:"]

# name, board topology, steps, check, the key under test (None: the only
# key is ESC, and --silent is the run without it)
ROWS = [
    ("ESC in the link wait", "open", ["wait=Wait for connecting", "ESC"], "break", None),
    ("ESC in the traffic", "cross", TRAFFIC + ["ESC"], "report", None),
    ("P", "cross", TRAFFIC + ["P", "ESC"], "P", "P"),
    ("p", "cross", TRAFFIC + ["p", "ESC"], "P", "p"),
    ("K", "cross", TRAFFIC + ["K", "ESC"], "K", "K"),
    ("I", "cross", TRAFFIC + ["I", "ESC"], "I", "I"),
    ("x", "cross", TRAFFIC + ["I", "x", "K", "ESC"], "one", "x"),
    ("X", "cross", TRAFFIC + ["I", "X", "K", "ESC"], "one", "X"),
    ("Left", "cross", TRAFFIC + ["I", "LEFT", "K", "ESC"], "one", "LEFT"),
    ("Down", "cross", TRAFFIC + ["I", "DOWN", "K", "ESC"], "one", "DOWN"),
    ("Home", "cross", TRAFFIC + ["I", "HOME", "K", "ESC"], "one", "HOME"),
    # Wine's runtime gives nothing for a function key (the target's gives 0
    # and the key's code): under wine F1 is dropped, K lands one pass after
    # I, and the run without F1 is the same.
    ("F1 (dropped by wine)", "cross", TRAFFIC + ["I", "F1", "K", "ESC"], "dropped", None),
]

STATS = re.compile(r"^Chan([01]):  (\d+) +PKG: (\d+) +(\d+) +(\d+) +FIFO: (\d+) +(\d+) +(\d+) *$")


def last_stats(text):
    """The last statistics line of each channel: (pkg errors, fifo errors)."""
    last = {}
    for line in text.split("\n"):
        m = STATS.match(line)
        if m:
            last[int(m.group(1))] = (int(m.group(5)), int(m.group(8)))
    return last


def report_block(text, kind):
    """The block of the first logged error of the report's kind, or None."""
    m = re.search(r"\n%s BLOCK ERROR: 1\n%s WORD  ERROR: \d+\n +0 Block: (\d+) " % (kind, kind), text)
    return int(m.group(1)) if m else None


def check(kind, status, text):
    """'' when the run shows what the row asks, else what is wrong."""
    why = output_check(kind, text)
    if not why and status != 255:
        why = "status %d" % status
    return why


def output_check(kind, text):
    if kind == "break":
        if "\nConnect\n" in text or not text.endswith("\nbreak\n"):
            return "no \"break\" at the end of the link wait"
        return ""
    stats = last_stats(text)
    if 0 not in stats or 1 not in stats:
        return "no statistics lines"
    # (Chan0 PKG, Chan0 FIFO, Chan1 PKG, Chan1 FIFO) errors, and the report.
    errors = stats[0] + stats[1]
    if "\n\nPKG " not in text:
        return "no report (errors %s)" % (errors,)
    pkg_ok = "\n\nPKG SUCSESS\n" in text
    fifo_ok = "\nFIFO SUCSESS\n" in text
    want = {
        "report": ((0, 0, 0, 0), True, True),
        "P": ((0, 0, 1, 0), True, True),
        "K": ((1, 0, 0, 0), False, True),
        "I": ((0, 1, 0, 0), True, False),
        "one": ((1, 1, 0, 0), False, False),
        "dropped": ((1, 1, 0, 0), False, False),
    }[kind]
    if (errors, pkg_ok, fifo_ok) != want:
        return "errors %s, report PKG %s FIFO %s" % (errors, "ok" if pkg_ok else "error",
                                                    "ok" if fifo_ok else "error")
    if kind in ("one", "dropped"):
        passes = 2 if kind == "one" else 1
        i_block = report_block(text, "FIFO")
        k_block = report_block(text, "PKG")
        if i_block is None or k_block is None:
            return "no block in the report's error lists"
        if k_block - i_block != 21 * passes:
            return "K's error %d blocks after I's, not %d" % (k_block - i_block, 21 * passes)
    return ""


def run(launcher, program, dll, settings, folder, topology, steps, mode):
    os.makedirs(folder)
    for f in (program, dll, settings):
        shutil.copy(f, folder)
    with open(os.path.join(folder, "boardsim.ini"), "w") as f:
        f.write("pace=realtime\ntopology=%s\n" % topology)
    cmd = ["wine", launcher] + mode + \
        [os.path.basename(program), "out.txt"] + steps
    p = subprocess.run(cmd, cwd=folder, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                       stderr=subprocess.STDOUT, timeout=120)
    with open(os.path.join(folder, "out.txt"), "rb") as f:
        text = f.read().decode("latin-1").replace("\r\n", "\n")
    return p.returncode, text


def main():
    if len(sys.argv) != 6:
        print(__doc__)
        return 2
    launcher, program, dll, settings, work = (os.path.abspath(a) for a in sys.argv[1:])
    failed = 0
    print("%-22s %-6s %-16s %-6s %s" % ("row", "status", "keys written", "check",
                                       "without the keys | without the key under test"))
    for n, (name, topology, steps, kind, key) in enumerate(ROWS):
        folder = os.path.join(work, "row%d" % n)
        status, text = run(launcher, program, dll, settings, folder, topology, steps, [])
        why = check(kind, status, text)
        s_why = check(kind, *run(launcher, program, dll, settings, folder + "-silent",
                                 topology, steps, ["--silent"]))
        k_why = None
        if key:
            k_why = check(kind, *run(launcher, program, dll, settings, folder + "-skip",
                                     topology, steps, ["--skip=" + key]))
        keys = " ".join(s for s in steps if not s.startswith("wait="))
        print("%-22s %-6d %-16s %-6s %s | %s" % (
            name, status, keys, why or "ok", "fails: %s" % s_why if s_why else "PASSES",
            "-" if k_why is None else "fails: %s" % k_why if k_why else "PASSES"))
        if why:
            failed += 1
            print("  %s; output ends: %r" % (why, text[-400:]))
        if not s_why or k_why == "":
            failed += 1
            print("  the check passes although a key was not written")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/env python3
"""Long runs of the real program in free pacing, checked against the ledger.

    soak.py BINARY corrupt-fifo   COUNT   at least COUNT FIFO blocks, corrupt_every set
    soak.py BINARY corrupt-pkg    COUNT   at least COUNT packets (both channels), corrupt_every set
    soak.py BINARY lose           PASSES  packets and blocks, lose_every set
    soak.py BINARY corrupt-rate   PASSES  packets and blocks, corrupt_rate set
    soak.py BINARY lose-rate      PASSES  packets and blocks, lose_rate set

The program runs in a temporary folder with its own quelvintinout.ini and
boardsim.ini; the keys are filler keys, one per pass of the traffic loop,
then ESC. Afterwards every counter must agree with the board's ledger:

  * in (ok + error) is what the ledger delivered to that channel, less the
    one FIFO block that was still under way when ESC came (the ledger's sent
    minus the program's out);
  * with corrupt_every or corrupt_rate: error is the number of received blocks with a
    corrupted word among the words the checker compares (0-63 of a packet,
    0-31 of a block), the report's word total is the number of those words,
    and the link error counter of each channel is every corrupted word that
    reached it (modulo 2^16);
  * with lose_every or lose_rate: nothing crashes or stalls, ok + error =
    in = delivered;
  * with a rate, the faults fall anywhere: each channel's packets and blocks
    have their share (lost, or with corrupted words), not one stream alone
    as a period locked onto the traffic's cycle would give.

The run must end by ESC after exactly one pass per key, with status 255 and
nothing on standard error (the sanitizers write there). Prints one line of
figures. Exit status 0 when every check holds.
"""

import os
import re
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
import casemain  # noqa: E402
import run_scenarios as e2e  # noqa: E402

CYCLES = 21
CORRUPT_EVERY = 997   # a prime: the flipped words wander over every index
LOSE_EVERY = 1009
CORRUPT_RATE = "1e-4"  # per word: some 970 words in 2,000 passes of both kinds
LOSE_RATE = "1e-3"     # per packet or block: some 125 in 2,000 passes
TIMEOUT_S = int(os.environ.get("SOAK_TIMEOUT", "3600"))

MODES = {
    # pkg, fifo, board key, value
    "corrupt-fifo": (0, 1, "corrupt_every", CORRUPT_EVERY),
    "corrupt-pkg": (1, 0, "corrupt_every", CORRUPT_EVERY),
    "lose": (1, 1, "lose_every", LOSE_EVERY),
    "corrupt-rate": (1, 1, "corrupt_rate", CORRUPT_RATE),
    "lose-rate": (1, 1, "lose_rate", LOSE_RATE),
}

WORD_RE = {k: re.compile(r"\n%s WORD  ERROR: (\d+)\n" % k) for k in ("PKG", "FIFO")}


def passes_for(mode, count):
    if mode == "corrupt-fifo":
        return -(-count // CYCLES) + 1          # one block per cycle
    if mode == "corrupt-pkg":
        return -(-count // (2 * CYCLES)) + 1    # one packet per channel per cycle
    return count


def run(binary, mode, count):
    pkg, fifo, key, value = MODES[mode]
    passes = passes_for(mode, count)
    with tempfile.TemporaryDirectory(prefix="qv-soak-") as d:
        with open(os.path.join(d, "quelvintinout.ini"), "w") as f:
            f.write("ADR_PKG=0x10\nADR_FIFO=0x40\nPKG_ENABLE=%d\nFIFO_ENABLE=%d\nCHN=0\n"
                    % (pkg, fifo))
        with open(os.path.join(d, "boardsim.ini"), "w") as f:
            f.write("pace=free\nledger=ledger.txt\n%s=%s\n" % (key, value))
        # one key for the single pass of the link wait, one per traffic pass
        t0 = time.monotonic()
        p = casemain.run([binary], d, b"z" * passes + b"\x1b", hang_s=TIMEOUT_S)
        seconds = time.monotonic() - t0
        rc = p.status
        texts = {"out": p.out.decode("latin-1"), "err": p.err.decode("latin-1")}
        ledger = os.path.join(d, "ledger.txt")
        texts["ledger.txt"] = open(ledger, "rb").read().decode("latin-1") if os.path.exists(ledger) else ""
    return rc, texts, passes, seconds


def check(binary, mode, count):
    rc, t, passes, seconds = run(binary, mode, count)
    e2e.check(rc == 255, "exit status %d, expected 255; stderr %r" % (rc, t["err"][-2000:]))
    e2e.check(t["err"] == "", "standard error: %r" % t["err"][-3000:])
    out = t["out"]
    at = out.find(e2e.HEADING)
    e2e.check(at >= 0, "no traffic loop: %r" % out[-500:])
    cur = e2e.Cursor(out)
    cur.pos = at
    stats = e2e.parse_traffic(None, cur)
    e2e.check(len(stats) == passes, "%d passes, expected %d: one per key up to ESC"
              % (len(stats), passes))
    report = out[cur.pos:]
    final = stats[-1]
    streams, dark = e2e.parse_ledger(t["ledger.txt"])
    e2e.check(dark is False, "the fibre went dark")
    _, _, key, _ = MODES[mode]

    figures = {"mode": mode, "passes": passes, "seconds": round(seconds, 1)}
    corrupt_toward = [0, 0]
    moved = {"packet": 0, "block": 0}
    for snd in (0, 1):
        for kind in ("packet", "block"):
            led = streams[(snd, kind)]
            rcv = 1 - snd                              # the cross fibre
            corrupt_toward[rcv] += len(led.words)
            if led.sent == 0:
                continue
            where = "channel %d %ss" % (snd, kind)
            out_count = e2e.out_of(final[snd], kind)
            under_way = led.sent - out_count           # started, not yet collected
            e2e.check(under_way in (0, 1) and (under_way == 0 or kind == "block"),
                      "%s: the board saw %d sent, the program counts %d" % (where, led.sent,
                                                                         out_count))
            got = e2e.in_of(final[rcv], kind)
            e2e.check(led.delivered + led.lost == led.sent,
                      "%s: ledger sent %d != delivered %d + lost %d" % (where, led.sent,
                                                                       led.delivered, led.lost))
            # The block under way may have been delivered already, or (with
            # a lose key) lost.
            low = led.delivered - under_way
            high = led.delivered if key.startswith("lose") else low
            e2e.check(low <= got <= high,
                      "%s: channel %d counted %d in, the ledger delivered %d (%d under way)"
                      % (where, rcv, got, led.delivered, under_way))
            moved[kind] += got
            figures["%s%d_in" % (kind, rcv)] = got
            figures["%s%d_lost" % (kind, snd)] = led.lost
            if key.endswith("_rate"):
                struck = led.lost if key.startswith("lose") else len(led.words)
                e2e.check(struck > 0, "%s: %d sent, not one struck by %s" % (where, led.sent, key))
            if not key.startswith("corrupt"):
                continue
            e2e.check(led.lost == 0, "%s: %d lost without a lose key" % (where, led.lost))
            checked = e2e.checked_words(kind)
            bad = [(s, i) for s, i, _, _ in led.words if s < got and i < checked]
            blocks = len({s for s, _ in bad})
            e2e.check(e2e.err_of(final[rcv], kind) == blocks,
                      "%s: channel %d counts %d errors, the ledger has %d blocks with a "
                      "corrupted checked word" % (where, rcv, e2e.err_of(final[rcv], kind),
                                                   blocks))
            figures["%s%d_corrupt_words" % (kind, snd)] = len(led.words)
            figures["%s%d_checked_bad_words" % (kind, snd)] = len(bad)
            figures["%s%d_errors" % (kind, rcv)] = blocks
            if rcv == 0:                               # the report covers channel 0
                title = "PKG" if kind == "packet" else "FIFO"
                m = WORD_RE[title].search(report)
                total = int(m[1]) if m else 0
                e2e.check(total == len(bad), "report: %s word total %d, the ledger has %d "
                          "corrupted checked words" % (title, total, len(bad)))
    if key.startswith("corrupt"):
        for ch in (0, 1):
            li = final[ch][e2e.LIERR]
            e2e.check(li == corrupt_toward[ch] % 65536,
                      "channel %d link errors %d, %d corrupted words reached it"
                      % (ch, li, corrupt_toward[ch]))
    want = {"corrupt-fifo": ("block", count), "corrupt-pkg": ("packet", count)}.get(mode)
    if want:
        e2e.check(moved[want[0]] >= want[1], "only %d %ss received, %d wanted"
                  % (moved[want[0]], want[0], want[1]))
    figures["packets"] = moved["packet"]
    figures["blocks"] = moved["block"]
    return figures


def main():
    if len(sys.argv) != 4 or sys.argv[2] not in MODES:
        print(__doc__)
        return 2
    binary, mode, count = os.path.abspath(sys.argv[1]), sys.argv[2], int(sys.argv[3])
    try:
        figures = check(binary, mode, count)
    except e2e.Fail as e:
        print("FAIL soak %s: %s" % (mode, e))
        return 1
    print("ok   soak " + " ".join("%s=%s" % kv for kv in figures.items()))
    return 0


if __name__ == "__main__":
    sys.exit(main())

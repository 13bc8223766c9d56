#!/usr/bin/env python3
"""qvtrace report against the run it reports, on the simulated board.

Each case runs the real program in a fresh folder with a trace and a ledger
(free pacing), feeds it keys, and reports the recording with
`qvtrace report --json`. The report must give, from the calls alone, what
the program itself printed and what the board's ledger says crossed the
fibre:
  - both channels' figures equal the program's last statistics lines;
  - channel 0's block and word error counts and the first 32 words in error
    equal the program's own report;
  - every stream's items sent, lost and delivered equal the ledger's (with
    a drop: the items handed to the board after the fibre went dark never
    left, and are pending), every word the fibre corrupted within the
    checked words is a word in error with the bits as sent and received;
  - the verdict is PASS for the clean run only, with the reasons expected.
A few more cases: the text report's rows for several files; bad input (not
a recording, cut short, empty, missing) with one error line and status 2,
and so for results that cannot be written (a full disk); a run with no bit
compared, whose sentences give no ratio and no bound;
the HTML page in headless chromium (skipped without it): a screenshot that
is not blank, and the figures in its DOM equal the JSON; and the report
that README.md and docs/bench.md show, made again.

Usage: report_cases.py BINARY [CASE...] | --list
BINARY is the program; qvtrace is beside it. Standard library only.
"""

import datetime
import html.parser
import json
import math
import os
import re
import shutil
import signal
import socket
import struct
import sys
import tempfile
import zlib

import casemain
from casemain import Fail, check

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools"))
import recording  # noqa: E402

ESC = "\x1b"
SKIP = casemain.SKIP
ENTRY_RE = re.compile(r"^  +(\d+) Block: (\d+) +Word: (\d+) +Exp: ([0-9A-F]{8})  Read: ([0-9A-F]{8})$", re.M)
STAT_RE = re.compile(r"Chan([01]):  (\d+) *PKG: (\d+) *(\d+) *(\d+) *FIFO: (\d+) *(\d+) *(\d+) *\n")
CHECKED = {"packet": 64, "block": 32}
BINARY = None



def qvtrace():
    exe = os.path.join(os.path.dirname(BINARY), "qvtrace" + (".exe" if BINARY.endswith(".exe") else ""))
    check(os.path.exists(exe), "no qvtrace beside %s" % BINARY)
    return exe


def qv(folder, *argv):
    """qvtrace with these arguments in folder."""
    return casemain.run([qvtrace(), *argv], folder)


def run_program(folder, board, keys, chn, enable=1):
    with open(os.path.join(folder, "quelvintinout.ini"), "w") as f:
        f.write("ADR_PKG=0x10\nADR_FIFO=0x40\nPKG_ENABLE=%d\nFIFO_ENABLE=%d\nCHN=%s\n" % (enable, enable, chn))
    with open(os.path.join(folder, "boardsim.ini"), "w") as f:
        f.write("pace=free\ntrace=rec.txt\nledger=ledger.txt\n")
        for k, v in board.items():
            f.write("%s=%s\n" % (k, v))
    p = casemain.run([BINARY], folder, keys)
    check(p.status == 255, "the program's status %d" % p.status)
    return p.out.decode()


def report(folder, *files, extra=()):
    p = qv(folder, "report", *files, "--json", "r.json", *extra)
    check(p.status in (0, 1) and p.err == b"", "qvtrace status %d, stderr %r" % (p.status, p.err))
    with open(os.path.join(folder, "r.json")) as f:
        return p.status, p.out.decode(), json.load(f)


def ledger_of(folder):
    streams, corrupt, dark = {}, [], None
    with open(os.path.join(folder, "ledger.txt")) as f:
        for line in f:
            words = line.split()
            kv = dict(w.split("=", 1) for w in words[1:] if "=" in w)
            if words[0] == "stream":
                streams[(int(kv["channel"]), kv["kind"])] = {k: int(kv[k]) for k in
                                                            ("sent", "delivered", "lost", "corrupted")}
            elif words[0] == "corrupt":
                corrupt.append((int(kv["channel"]), kv["kind"], int(kv["seq"]), int(kv["word"]),
                                int(kv["sent"], 16), int(kv["received"], 16)))
            elif words[0] == "dark":
                dark = kv.get("at_ns")
    return streams, corrupt, dark


def program_report(out, kind):
    """The program's report of channel 0 for PKG or FIFO: block errors,
    word errors and the logged entries."""
    i = out.rindex("\n\nPKG ")
    tail = out[i:]
    j = tail.index("\nFIFO ")
    part = tail[:j] if kind == "PKG" else tail[j:]
    if ("%s SUCSESS" % kind) in part:
        return 0, 0, []
    blocks = int(re.search(r"%s BLOCK ERROR: (\d+)" % kind, part)[1])
    words = int(re.search(r"%s WORD  ERROR: (\d+)" % kind, part)[1])
    entries = [(int(b), int(w), int(e, 16), int(r, 16)) for _, b, w, e, r in ENTRY_RE.findall(part)]
    return blocks, words, entries


def stream(rec, name):
    return next(s for s in rec["streams"] if s["name"] == name)


def compare(out, rec, folder, chn, dropped):
    # The program's last statistics lines.
    stats = STAT_RE.findall(out)
    if stats:
        last = {int(s[0]): [int(x) for x in s[1:]] for s in stats[-2:]}
        for c in (0, 1):
            ch = rec["channels"][c]
            got = [ch[k] for k in ("link_errors", "pkg_out", "pkg_ok", "pkg_error", "fifo_out", "fifo_ok",
                                   "fifo_error")]
            check(got == last[c], "channel %d: report %s, the program's last line %s" % (c, got, last[c]))
    else:
        check(all(v == 0 for ch in rec["channels"] for k, v in ch.items() if k != "channel"),
              "no traffic, yet the report counts some: %s" % rec["channels"])

    # The program's report of channel 0: its packets come from channel 1,
    # its FIFO blocks from channel 1's output unit.
    if "\n\nPKG " in out:
        for kind, name, key in (("PKG", "PKG_OUT1", "pkg_error"), ("FIFO", "FIFO_OUT1", "fifo_error")):
            blocks, words, entries = program_report(out, kind)
            s = stream(rec, name)
            check(blocks == rec["channels"][0][key], "%s blocks in error: program %d, report %d"
                  % (kind, blocks, rec["channels"][0][key]))
            check(words == s["words_in_error"], "%s words in error: program %d, report %d"
                  % (kind, words, s["words_in_error"]))
            mine = [(e["item"], e["word"], int(e["expected"], 16), int(e["read"], 16)) for e in s["errors"]]
            check(entries == mine[:32], "%s entries: program %s, report %s" % (kind, entries[:3], mine[:3]))
            check(len(s["errors"]) == min(s["words_in_error"], 1000)
                  and len(s["errors"]) + s["errors_not_listed"] == s["words_in_error"],
                  "%s: %d errors listed and %d not of %d"
                  % (name, len(s["errors"]), s["errors_not_listed"], s["words_in_error"]))

    # Every stream against the ledger.
    streams, corrupt, dark = ledger_of(folder)
    for s in rec["streams"]:
        kind = "packet" if s["kind"] == "packet" else "block"
        led = streams[(s["from"], kind)]
        what = "%s: report %s, ledger %s" % (s["name"], {k: s[k] for k in ("sent", "received", "lost",
                                                                            "pending")}, led)
        check(s["sent"] == s["received"] + s["lost"] + s["pending"], what)
        check(s["received"] <= led["delivered"] and s["lost"] <= led["lost"], what)
        if dropped:
            check(s["sent"] >= led["sent"], what)
        else:
            check(s["sent"] == led["sent"] and s["lost"] == led["lost"]
                  and s["received"] + s["pending"] == led["delivered"], what)
        # Each word the fibre corrupted in a checked word of an item that
        # was received and expected where it carried its number is in the
        # list with its two values.
        if s["lost"] == 0:
            errs = {(e["item"], e["word"]): (int(e["expected"], 16), int(e["read"], 16)) for e in s["errors"]}
            hits = [c for c in corrupt if c[0] == s["from"] and c[1] == kind and c[3] < CHECKED[kind]
                    and c[2] < s["received"]]
            for c in hits:
                check(errs.get((c[2], c[3])) == (c[4], c[5]), "%s: corrupted word %s not in the report"
                      % (s["name"], c))
        link_against_ledger(s, led, [c for c in corrupt if c[0] == s["from"] and c[1] == kind], dropped)
    return streams, dark


def link_against_ledger(s, led, corrupt, dropped):
    """The link's own figures of stream s against what the ledger says
    crossed its fibre: every corrupted word of an item that was read is a
    word in error with its bits, and no other; the items lost are the
    ledger's, and those not received by the end are the ledger's in flight
    and those delivered after the program's last read."""
    k = s["link"]
    what = "%s: link %s, ledger %s" % (s["name"], {x: k[x] for x in ("sent", "received", "lost", "not_received",
                                                                       "duplicated", "out_of_order")}, led)
    check(k["sent"] == s["sent"] and k["received"] == s["received"], what)
    check(k["duplicated"] == 0 and k["out_of_order"] == 0, what)
    check(k["received"] + k["lost"] + k["not_received"] == k["sent"], what)
    if not dropped:
        check(k["sent"] == led["sent"] and k["lost"] == led["lost"], what)
        check(k["not_received"] == (led["sent"] - led["delivered"] - led["lost"]) + (led["delivered"] - k["received"]),
              what)
    # The items read are the first ones delivered, less those lost.
    read = set(range(k["received"] + k["lost"]))
    flipped = [c for c in corrupt if c[2] in read]
    bits = sum(bin(c[4] ^ c[5]).count("1") for c in flipped)
    check(k["words_in_error"] == len(flipped) and k["bits_in_error"] == bits,
          "%s: link words/bits in error %d/%d, the ledger's of the items read %d/%d"
          % (s["name"], k["words_in_error"], k["bits_in_error"], len(flipped), bits))
    check(k["words_compared"] == k["received"] * (100 if s["kind"] == "packet" else 32), what)
    ber = k["ber"]
    check(ber["bits"] == 32 * k["words_compared"] and ber["errors"] == bits, "%s: link ratio %s" % (s["name"], ber))
    if ber["bits"]:
        check(abs(float(ber["ratio"]) - bits / ber["bits"]) <= 1e-3 * bits / ber["bits"] + 1e-300,
              "%s: link ratio %s, %d bits in %d" % (s["name"], ber["ratio"], bits, ber["bits"]))
    listed = [(w["item"], w["word"], int(w["expected"], 16), int(w["got"], 16)) for w in k["words"]
              if w["kind"] == "link"]
    if len(flipped) <= 1000:
        check(sorted(listed) == sorted((c[2], c[3], c[4], c[5]) for c in flipped),
              "%s: the link's words in error %s, the ledger's %s" % (s["name"], listed[:3], flipped[:3]))


def case(board=None, keys="z" * 12 + ESC, chn=0, verdict="FAIL", reasons=(), dropped=False, injected=None,
         enable=1):
    """A run against its ledger; injected: the stream whose one injected
    error must be listed as found."""
    def f(folder):
        out = run_program(folder, board or {}, keys, chn, enable)
        rc, text, doc = report(folder, "rec.txt")
        rec = doc["recordings"][0]
        compare(out, rec, folder, chn, dropped)
        check(not rec["cut"] and not rec["interrupted"], "cut %s, interrupted %s" % (rec["cut"], rec["interrupted"]))
        for s in rec["streams"]:
            k = s["link"]
            want = [] if s["name"] != injected else [(k["injected_errors"][0]["item"], "found")]
            got = [(e["item"], e["fate"]) for e in k["injected_errors"]]
            check(got == want and k["injected"] == len(want) and k["sender_words_in_error"] == len(want),
                  "%s: injected %s, %d words sent in error" % (s["name"], got, k["sender_words_in_error"]))
            if want:
                check(re.search(r"injected error at item %d, word \d+: found" % want[0][0], text),
                      "the text lists no injected error found")
        check(rec["verdict"] == verdict, "verdict %s, reasons %s" % (rec["verdict"], rec["reasons"]))
        check(rc == (0 if verdict == "PASS" else 1), "status %d with verdict %s" % (rc, verdict))
        for want in reasons:
            check(any(re.fullmatch(want, r) for r in rec["reasons"]), "no reason %r in %s" % (want, rec["reasons"]))
        check(len(rec["reasons"]) == len(reasons), "reasons %s" % rec["reasons"])
        if verdict == "PASS":
            links = rec["links"]
            check(all(l["came_up"] and not l["drops"] and l["reads"] > 0 for l in links), "links %s" % links)
    return f


def several(folder):
    """Several recordings: one row each, side by side, in the order given;
    the status is FAIL's when one run fails."""
    run_program(folder, {}, "z" * 6 + ESC, 0)
    os.rename(os.path.join(folder, "rec.txt"), os.path.join(folder, "good.txt"))
    run_program(folder, {"corrupt_every": 300}, "z" * 6 + ESC, 0)
    os.rename(os.path.join(folder, "rec.txt"), os.path.join(folder, "bad.txt"))
    rc, text, doc = report(folder, "--serial", "A1", "good.txt", "bad.txt")
    lines = text.splitlines()
    check(rc == 1, "status %d" % rc)
    # A line of groups, a line of heads, then a row a board: its serial, its
    # verdict and its reasons in short beside its name, the columns two
    # spaces apart.
    heads = re.split(r"  +", lines[1].strip())
    check(heads[:4] == ["recording", "serial", "verdict", "why"], "heads %r" % lines[1])
    for row, want in zip(lines[2:4], (("good.txt", "A1", "PASS", "-"), ("bad.txt", "not given", "FAIL", "errors"))):
        check(tuple(re.split(r"  +", row)[:4]) == want, "row %r" % row)
    check([r["file"] for r in doc["recordings"]] == ["good.txt", "bad.txt"], "JSON files")
    check([r["causes"] for r in doc["recordings"]] == [[], ["errors"]], "JSON causes")
    # Every short head of the report is in the legend.
    legend = text[text.index("\nlegend "):text.index("\n== ")]
    plain = {"recording", "verdict", "drops", "stream"}  # heads that are words
    for head in set(heads) | set(re.split(r"  +", next(l for l in lines if l.startswith("stream ")))):
        check(head in plain or re.search(r"^  %s  " % re.escape(head), legend, re.M), "no legend for %r" % head)


def target(folder):
    """--target: "shown" where the bound is below it, the time more at the
    run's own rate where the run is error free, and "the errors seen are
    above the target" where they are; the JSON says the same in figures."""
    run_program(folder, {}, "z" * 6 + ESC, 0)
    os.rename(os.path.join(folder, "rec.txt"), os.path.join(folder, "good.txt"))
    run_program(folder, {"corrupt_every": 300}, "z" * 6 + ESC, 0)
    os.rename(os.path.join(folder, "rec.txt"), os.path.join(folder, "bad.txt"))
    for extra, goal in (((), 1e-12), (("--target", "1e-4"), 1e-4), (("--target", "1e-9"), 1e-9)):
        rc, text, doc = report(folder, "good.txt", "bad.txt", extra=extra)
        for rec, row in zip(doc["recordings"], text.splitlines()[2:4]):
            ber = rec["link_ber"]  # the summary's: the link's
            check(ber["target"] == goal, "target %r, asked %r" % (ber["target"], goal))
            ratio = ber["errors"] / ber["bits"]
            if ratio > goal:
                want = "not shown: the errors seen are above the target"
                check(not ber["shown"] and ber["seconds_to_target"] is None, "above: %s" % ber)
            elif ber["upper_95"] < goal:
                want = "shown"
                check(ber["shown"] and ber["seconds_to_target"] == 0, "shown: %s" % ber)
            else:
                # With no error the bound needs -ln(0.05) / target bits, at
                # the run's own rate of bits compared.
                more = ber["seconds_to_target"]
                check(not ber["shown"] and more > 0, "more: %s" % ber)
                if ber["errors"] == 0:
                    rate = ber["bits"] / float(rec["seconds"])
                    need = -math.log(0.05) / goal - ber["bits"]
                    check(abs(more - need / rate) <= 0.01 * more, "seconds more %r, want %r" % (more, need / rate))
                want = "not shown: %s more at this rate" % about(more)
            check(row.endswith(want),
                  "%s with target %r: row %r, want %r" % (rec["file"], goal, row, want))
            check(("target %s: %s" % (sci(goal), row.split("  ")[-1])) in text, "the detail's target line")


def about(seconds):
    """A time as the report gives it to people."""
    if seconds >= 7200:
        return "about %.0f h" % (seconds / 3600)
    if seconds >= 120:
        return "about %.0f min" % (seconds / 60)
    return "about %.0f s" % math.ceil(seconds)


def sci(v):
    m, e = ("%.3e" % v).split("e")
    return "%se%s%02d" % (m, e[0], abs(int(e)))


def bad_input(folder):
    """Not a recording, cut short in its first line, empty, missing: one
    line naming the file and the line, status 2, nothing on stdout; the same
    for dump and diff."""
    run_program(folder, {}, "z" * 3 + ESC, 0)
    with open(os.path.join(folder, "rec.txt"), "rb") as f:
        data = recording.whole_text(f.read())  # the calls in the older form, as text
    files = {
        "binary.txt": (bytes(range(256)) * 4 + b"\n", r"binary\.txt:1: not a recording line: .*"),
        "cutfirst.txt": (data[:data.index(b"\n") // 2], r"cutfirst\.txt:1: the recording is cut short: the line has no end"),
        "empty.txt": (b"", r"empty\.txt:1: holds no recorded call"),
        "bad5.txt": (b"\n".join(data.split(b"\n")[:4] + [b"5 VOK_nothing x=1"] + data.split(b"\n")[5:]),
                     r"bad5\.txt:5: not a recording line: .*"),
        "packed.txt": (zlib.compress(data), r"packed\.txt:1: not a recording line: .*"),
    }
    for name, (content, _) in files.items():
        with open(os.path.join(folder, name), "wb") as f:
            f.write(content)
    files["missing.txt"] = (None, r"missing\.txt: cannot read the file: No such file or directory")
    for name, (_, want) in files.items():
        for argv in (["report", name], ["dump", name], ["diff", "rec.txt", name], ["diff", name, "rec.txt"]):
            p = qv(folder, *argv)
            err = p.err.decode()
            check(p.status == 2, "%s: status %d" % (argv, p.status))
            check(re.fullmatch(want + "\n", err), "%s: stderr %r" % (argv, err))
            if argv[0] != "dump":
                check(p.out == b"", "%s: stdout %r" % (argv, p.out[:200]))
    # dump of a whole recording is its calls as whole lines.
    p = qv(folder, "dump", "rec.txt")
    check(p.status == 0 and p.out == data, "dump is not the recording")
    # A report never goes over a recording it reads, by whatever name, nor
    # the page over the JSON: status 2, one line, the recording as it was.
    with open(os.path.join(folder, "rec.txt"), "rb") as f:
        recorded = f.read()
    os.symlink("rec.txt", os.path.join(folder, "link.txt"))
    for argv, out, why in ((["rec.txt", "--json", "rec.txt"], "rec.txt", "it is a recording the report reads"),
                           (["empty.txt", "rec.txt", "--html", "./rec.txt"], "./rec.txt",
                            "it is a recording the report reads"),
                           (["rec.txt", "--json", "link.txt"], "link.txt", "it is a recording the report reads"),
                           (["rec.txt", "--json", "r.json", "--html", "./r.json"], "r.json",
                            "--html and --json both name it")):
        p = qv(folder, "report", *argv)
        check(p.status == 2, "%s: status %d" % (argv, p.status))
        check(p.err.decode() == "%s: cannot write the file: %s\n" % (out, why), "%s: stderr %r" % (argv, p.err))
        check(p.out == b"", "%s: stdout %r" % (argv, p.out[:200]))
        with open(os.path.join(folder, "rec.txt"), "rb") as f:
            check(f.read() == recorded, "%s: the recording was written over" % argv)
        check(not os.path.exists(os.path.join(folder, "r.json")), "%s: a report was written" % argv)
    # A wrong command line: status 2; --help: 0.
    for argv, status in ((["report"], 2), (["frobnicate"], 2), ([], 2), (["report", "--json"], 2),
                         (["report", "--help"], 0), (["diff", "--help"], 0), (["--help"], 0)):
        p = qv(folder, *argv)
        check(p.status == status, "%s: status %d" % (argv, p.status))


def output_lost(folder):
    """Results that cannot reach standard output (a full disk) are no
    results: dump, diff, report and watch end with status 2 and one line saying
    why, whatever they found, as the help does."""
    if not os.path.exists("/dev/full"):
        return SKIP
    run_program(folder, {}, "z" * 3 + ESC, 0)

    def full():
        fd = os.open("/dev/full", os.O_WRONLY)
        os.dup2(fd, 1)
        os.close(fd)
    for argv in (["dump", "rec.txt"], ["diff", "rec.txt", "rec.txt"], ["report", "rec.txt"], ["watch", "rec.txt"],
                 ["--help"]):
        p = casemain.run([qvtrace(), *argv], folder, preexec_fn=full)
        check(p.status == 2, "%s on a full disk: status %d" % (argv, p.status))
        check(p.err == b"qvtrace: cannot write the output: No space left on device\n",
              "%s on a full disk: stderr %r" % (argv, p.err[:300]))
    # The same commands with room to write say what they found.
    for argv, status in ((["dump", "rec.txt"], 0), (["diff", "rec.txt", "rec.txt"], 0), (["report", "rec.txt"], 0)):
        p = qv(folder, *argv)
        check(p.status == status and p.out and not p.err, "%s: status %d, stderr %r" % (argv, p.status, p.err))


def nothing_compared(folder):
    """A run where no bit was compared (the links never came up) has no
    ratio and no bound: the sentences of the text and of the page say so in
    words, as the tables do, and never a ratio of 0 nor a bound."""
    run_program(folder, {"topology": "open"}, "zzz" + ESC, 0)
    rc, text, doc = report(folder, "rec.txt", extra=("--html", "r.html"))
    check(rc == 1 and doc["recordings"][0]["ber"]["bits"] == 0, "status %d, %s" % (rc, doc["recordings"][0]["ber"]))
    with open(os.path.join(folder, "r.html")) as f:
        page = f.read()
    for where, said, want in (
            ("text", text, "bit error ratio as the program counts it: 0 in 0 bits, -; no bound; target 1.000e-12: -\n"),
            ("text", text, "the link's bit error ratio: 0 in 0 bits received, -; no bound; target 1.000e-12: -\n"),
            ("page", page, "Bit error ratio of all streams: 0 in 0 bits, -; no bound; target 1.000e-12: -.")):
        check(want in said, "the %s has no %r" % (where, want))
    check("below no bound" not in text + page, "a bound of nothing")


# ------------------------------------------------------------ the HTML page

CHROMIUM_FLAGS = ["--headless", "--disable-gpu", "--no-first-run", "--disable-background-networking",
                  "--disable-component-update", "--disable-sync"]


def chromium(folder, *args):
    exe = shutil.which("chromium")
    profile = tempfile.mkdtemp(prefix="profile-", dir=folder)
    argv = [exe, *CHROMIUM_FLAGS, "--user-data-dir=" + profile, *args]
    if os.geteuid() == 0:
        argv.insert(1, "--no-sandbox")
    return casemain.run(argv, folder)


def png_pixels(path):
    """Width, height and the rows of an 8-bit RGB or RGBA PNG, unfiltered."""
    with open(path, "rb") as f:
        data = f.read()
    check(data[:8] == b"\x89PNG\r\n\x1a\n", "the screenshot is not a PNG")
    pos, idat, ihdr = 8, b"", None
    while pos < len(data):
        n, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + n]
        if kind == b"IHDR":
            ihdr = struct.unpack(">IIBBBBB", body)
        elif kind == b"IDAT":
            idat += body
        pos += 12 + n
    w, h, depth, colour = ihdr[0], ihdr[1], ihdr[2], ihdr[3]
    check(depth == 8 and colour in (2, 6), "PNG of depth %d, colour type %d" % (depth, colour))
    bpp = 3 if colour == 2 else 4
    raw = zlib.decompress(idat)
    stride = w * bpp
    rows, prev = [], bytearray(stride)
    for y in range(h):
        f, line = raw[y * (stride + 1)], bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            a = line[i - bpp] if i >= bpp else 0
            b = prev[i]
            c = prev[i - bpp] if i >= bpp else 0
            if f == 1:
                line[i] = (line[i] + a) & 255
            elif f == 2:
                line[i] = (line[i] + b) & 255
            elif f == 3:
                line[i] = (line[i] + (a + b) // 2) & 255
            elif f == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[i] = (line[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        rows.append(bytes(line))
        prev = line
    return w, h, bpp, rows


class Cells(html.parser.HTMLParser):
    """The figures of the page: (recording, key) -> [(text of the cell, its
    data-value)]."""

    def __init__(self):
        super().__init__()
        self.cells, self.at, self.text = {}, None, ""

    def handle_starttag(self, tag, attrs):
        a = dict(attrs)
        if tag == "td" and "data-key" in a:
            self.at, self.text, self.value = (int(a["data-rec"]), a["data-key"]), "", a.get("data-value")

    def handle_data(self, data):
        if self.at:
            self.text += data

    def handle_endtag(self, tag):
        if tag == "td" and self.at:
            self.cells.setdefault(self.at, []).append((self.text, self.value))
            self.at = None


def json_value(rec, key):
    v = rec
    for part in key.split("."):
        if isinstance(v, list):
            v = v[int(part)] if part.isdigit() else next(s for s in v if s.get("name") == part)
        else:
            v = v[part]
    return v


def people_form(key, text, value, rec):
    """Whether a cell's text is the JSON value as the page shows it to
    people: seconds for times, words for what is not known or not there."""
    if key.endswith("upper_95") or key.endswith(".ratio") or key.endswith(".shown"):
        if json_value(rec, key.rsplit(".", 1)[0] + ".bits") == 0:
            return text == "-"  # nothing compared: no bound, nothing shown
    if key.endswith(".shown"):
        return text == "shown" if value else text.startswith("not shown: ")
    if key == "causes":
        return text == (", ".join(value) if value else "-")
    if value is None:
        if key == "serial":
            return text == "not given"
        if key.startswith("made."):
            return text == "not recorded"
        return text == ("never" if key.endswith("up_ns") else "not read")
    if isinstance(value, str):
        return text == value
    if isinstance(value, list):
        return text == str(len(value))
    if key.endswith("_ns"):
        return text == "%.3f" % (value / 1e9)
    try:
        return float(text) == float(value)
    except ValueError:
        return False


class Text(html.parser.HTMLParser):
    """The text a page shows: all but its style."""

    def __init__(self):
        super().__init__()
        self.text, self.skip = [], False

    def handle_starttag(self, tag, attrs):
        self.skip = tag == "style"

    def handle_endtag(self, tag):
        self.skip = False

    def handle_data(self, data):
        if not self.skip:
            self.text.append(data)


def pdf_words(pdf, folder, first=1, last=None):
    """The words of a PDF's pages with their boxes, and each page's size, by
    pdftotext -bbox."""
    out = os.path.join(folder, "words.html")
    argv = ["pdftotext", "-bbox", "-f", str(first)] + (["-l", str(last)] if last else []) + [pdf, out]
    p = casemain.run(argv, folder)
    check(p.status == 0, "pdftotext: status %d, %r" % (p.status, p.err[-300:]))
    with open(out, encoding="utf-8") as f:
        doc = f.read()
    pages = []
    for m in re.finditer(r'<page width="([\d.]+)" height="([\d.]+)">(.*?)</page>', doc, re.S):
        words = [(float(a), float(b), float(c), float(d), html.unescape(w)) for a, b, c, d, w in
                 re.findall(r'<word xMin="([\d.]+)" yMin="([\d.]+)" xMax="([\d.]+)" yMax="([\d.]+)">(.*?)</word>',
                            m[3])]
        pages.append((float(m[1]), float(m[2]), words))
    return pages


def html_page(folder):
    """The page in headless chromium: a screenshot that is not blank; every
    figure in its DOM holds the JSON's value in data-value and shows it to
    people (seconds, "never", "not read", "-"), and the page's text holds no
    null or NaN; printed, its first page holds the summary and each board's
    verdict and reasons, and on A4 and on Letter no word passes the margins.
    Skipped without chromium (the print's checks without poppler-utils)."""
    if not shutil.which("chromium"):
        return casemain.SKIP
    run_program(folder, {}, "zzkzz" + ESC, 0)
    run_program(folder, {"corrupt_every": 500}, "z" * 8 + ESC, 0)
    os.rename(os.path.join(folder, "rec.txt"), os.path.join(folder, "dirty.txt"))
    run_program(folder, {"topology": "open"}, "zzz" + ESC, 0)
    os.rename(os.path.join(folder, "rec.txt"), os.path.join(folder, "never.txt"))
    run_program(folder, {}, "zzkzz" + ESC, 0)
    report(folder, "--serial", "A17", "rec.txt", "dirty.txt", "never.txt", extra=("--html", "r.html"))
    with open(os.path.join(folder, "r.json")) as f:
        doc = json.load(f)
    with open(os.path.join(folder, "r.html")) as f:
        page = f.read()
    check("<script" not in page and "http:" not in page and "https:" not in page and " src=" not in page,
          "the page reaches out of itself")
    check("@media print" in page, "no print style")
    url = "file://" + os.path.join(folder, "r.html")

    p = chromium(folder, "--screenshot=" + os.path.join(folder, "shot.png"), "--window-size=1200,1600", url)
    check(os.path.exists(os.path.join(folder, "shot.png")), "no screenshot: %r" % p.err[-400:])
    w, h, bpp, rows = png_pixels(os.path.join(folder, "shot.png"))
    colours, inked = set(), 0
    for row in rows[::4]:
        for x in range(0, w * bpp, bpp * 4):
            px = row[x:x + 3]
            colours.add(px)
            inked += px != b"\xff\xff\xff"
    check(len(colours) > 8 and inked > (w // 4) * (h // 4) // 100,
          "the screenshot is blank: %d colours, %d inked samples" % (len(colours), inked))

    p = chromium(folder, "--dump-dom", url)
    check(p.status == 0, "chromium --dump-dom: status %d" % p.status)
    cells = Cells()
    cells.feed(p.out.decode())
    check(len(cells.cells) > 40, "only %d figures in the DOM" % len(cells.cells))
    for (k, key), texts in cells.cells.items():
        rec = doc["recordings"][k]
        want = json_value(rec, key)
        for text, value in texts:
            check(value is not None, "recording %d %s: no data-value" % (k, key))
            held = json.loads(value)
            check(held == want, "recording %d %s: data-value %r, JSON %r" % (k, key, value, want))
            check(people_form(key, text, want, rec), "recording %d %s: page %r, JSON %r" % (k, key, text, want))
    # Nothing the page shows says null or NaN.
    shown = Text()
    shown.feed(p.out.decode())
    words = " ".join(shown.text)
    check(not re.search(r"\bnull\b|\bNaN\b|\binf\b", words), "the page shows %r" %
          re.findall(r".{30}(?:\bnull\b|\bNaN\b|\binf\b).{30}", words)[:3])
    # Every stream's and link's figures are there, for every recording.
    for k in (0, 1, 2):
        for name in ("PKG_OUT0", "FIFO_OUT0", "PKG_OUT1", "FIFO_OUT1"):
            for what in ("sent", "received", "lost", "words_in_error", "bits_in_error"):
                check((k, "streams.%s.%s" % (name, what)) in cells.cells, "no %s %s" % (name, what))
        for key in ("links.0.up_ns", "links.1.reads", "link_ber.upper_95", "verdict"):
            check((k, key) in cells.cells, "no %s" % key)

    # Printed: a PDF of pages, its first page the summary and the verdict of
    # each board with its reasons; on A4 and on Letter, no word beyond the
    # page's margins.
    pdf = os.path.join(folder, "r.pdf")
    chromium(folder, "--no-pdf-header-footer", "--print-to-pdf=" + pdf, url)
    check(os.path.exists(pdf), "no PDF printed")
    with open(pdf, "rb") as f:
        data = f.read()
    check(data.startswith(b"%PDF") and len(re.findall(rb"/Type\s*/Page[^s]", data)) >= 2,
          "the printed page is not a PDF of pages (%d bytes)" % len(data))
    if not shutil.which("pdftotext") or not shutil.which("pdftoppm"):
        return casemain.SKIP
    first = " ".join(w[4] for w in pdf_words(pdf, folder, 1, 1)[0][2])
    for rec in doc["recordings"]:
        check(rec["file"] in first and rec["verdict"] in first, "page 1 lacks %s's verdict: %r" % (rec["file"], first))
        for why in rec["reasons"]:
            check(" ".join(why.split()) in first, "page 1 lacks the reason %r" % why)
    for head in ("Summary", "verdict", "bound", "target"):
        check(head in first, "page 1 lacks %r" % head)
    p = casemain.run(["pdftoppm", "-f", "1", "-l", "1", "-r", "40", "-png", pdf, os.path.join(folder, "p")], folder)
    check(p.status == 0, "pdftoppm: status %d, %r" % (p.status, p.err[-300:]))
    page1 = [n for n in os.listdir(folder) if n.startswith("p-") and n.endswith(".png")]
    w, h, bpp, rows = png_pixels(os.path.join(folder, page1[0]))
    inked = sum(row[x:x + 3] != b"\xff\xff\xff" for row in rows for x in range(0, w * bpp, bpp))
    check(inked > w * h // 50, "page 1 is nearly blank: %d inked pixels of %d" % (inked, w * h))
    # Chromium prints a page wider than the paper smaller, to fit: the
    # report fits A4 and Letter when its heading prints as large as that of
    # a page that holds the heading alone.
    alone = page[:page.index("<h2>")] + "</body>\n</html>\n"
    for size in ("A4", "letter"):
        heights = []
        for name, text in (("alone", alone), ("whole", page)):
            sized = os.path.join(folder, "%s-%s.html" % (name, size))
            with open(sized, "w") as f:
                f.write(text.replace("</style>", "@page{size:%s}\n</style>" % size, 1))
            out = os.path.join(folder, "%s-%s.pdf" % (name, size))
            chromium(folder, "--no-pdf-header-footer", "--print-to-pdf=" + out, "file://" + sized)
            pages = pdf_words(out, folder)
            pw, ph, words = pages[0]
            check(abs(pw - {"A4": 595.3, "letter": 612.0}[size]) < 2, "%s printed %.0f pt wide" % (size, pw))
            heights.append(next(w[3] - w[1] for w in words if w[4] == "qvtrace"))
            for n, (pw, ph, words) in enumerate(pages, 1):
                out_of = [w for w in words if w[0] < 25 or w[2] > pw - 25 or w[3] > ph - 25]
                check(not out_of, "%s page %d: words beyond the margin: %s" % (size, n, out_of[:5]))
        check(heights[1] > 0.97 * heights[0], "on %s the report is printed at %.0f %% to fit the paper"
              % (size, 100 * heights[1] / heights[0]))


def readme_report(folder):
    """The report that README.md's "On the bench" and docs/bench.md show is
    the one qvtrace gives of the run of "A run", made as the README says."""
    top = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
    work = os.path.join(folder, "loopback")
    shutil.copytree(os.path.join(top, "loopback"), work)
    with open(os.path.join(work, "boardsim.ini"), "w") as f:
        f.write("pace=free\ntrace=rec.txt\n")
    p = casemain.run([BINARY], work, b"x\0k\0\0\033")
    check(p.status == 255, "the program's status %d" % p.status)
    # The header as the simulated board at a desk and the recorder on the
    # bench would have written it then.
    with open(os.path.join(work, "rec.txt"), "rb") as f:
        data = f.read()
    made = {"began": "20261218T143005+0100", "version": "1.0.0"}
    for name, host, writer in (("rec.txt", "desk-2", "boardsim"), ("vokrec.txt", "bench-3", "vokrec")):
        with open(os.path.join(work, name), "wb") as f:
            f.write(recording.with_made(data, dict(made, host=host, writer=writer)))
    for doc, args in (("README.md", ["rec.txt"]), (os.path.join("docs", "bench.md"), ["--serial", "A17", "vokrec.txt"])):
        name = args[-1]
        q = qv(work, "report", *args)
        check(q.status == 0, "qvtrace report: status %d" % q.status)
        with open(os.path.join(top, doc), encoding="utf-8") as f:
            text = f.read()
        check("```\n" + q.out.decode() + "```\n" in text, "%s does not show the report of %s:\n%s"
              % (doc, name, q.out.decode()[:600]))

def every_form(folder):
    """A recording in the compact form (the board's trace) and the same calls
    as whole lines (qvtrace dump) are one recording to qvtrace: diff finds no
    difference, and the reports are the same but for the line numbers, which
    are each file's."""
    run_program(folder, {"corrupt_every": 400}, "zzkzz" + ESC, 0)
    with open(os.path.join(folder, "rec.txt"), "rb") as f:
        check(f.read(2) == b"\x1f\x8b", "the board's trace is not compressed")
    p = qv(folder, "dump", "rec.txt")
    check(p.status == 0, "dump: status %d" % p.status)
    with open(os.path.join(folder, "whole.txt"), "wb") as f:
        f.write(p.out)
    calls = p.out.count(b"\n")
    d = qv(folder, "diff", "rec.txt", "whole.txt")
    check(d.status == 0 and d.out.decode().startswith("no difference: %d calls\n" % calls),
          "diff of the two forms: status %d, %r" % (d.status, d.out[:300]))
    # The same name in two folders, so that the reports' texts can be equal.
    os.mkdir(os.path.join(folder, "whole"))
    shutil.copy(os.path.join(folder, "whole.txt"), os.path.join(folder, "whole", "rec.txt"))
    a = qv(folder, "report", "rec.txt")
    b = qv(os.path.join(folder, "whole"), "report", "rec.txt")
    check(a.status == b.status == 1, "report status %d and %d" % (a.status, b.status))
    # The line numbers are each file's: the whole form's line k is call k,
    # which the compact form holds on the line its reader gives (a run line
    # holds several calls).
    line = re.compile(rb"line (\d+)")
    # Form 1 has no header, and says nothing of where the run was made.
    made = re.compile(rb"^recorded: .*$", re.M)
    unsaid = b"recorded: began not recorded; host not recorded; writer not recorded; version not recorded"
    check(made.findall(b.out) == [unsaid] and len(made.findall(a.out)) == 1 and b"host " + socket_host() in a.out,
          "what the reports say of the recordings' making: %r and %r" % (made.findall(a.out), made.findall(b.out)))
    a.out, b.out = made.sub(b"", a.out), made.sub(b"", b.out)
    check(line.sub(b"line N", a.out) == line.sub(b"line N", b.out) and b"words in error" in a.out,
          "the reports of the two forms differ")
    with open(os.path.join(folder, "rec.txt"), "rb") as f:
        _, numbers, _ = recording.calls(f.read())
    at_a = [int(m) for m in line.findall(a.out)]
    at_b = [int(m) for m in line.findall(b.out)]
    check(at_a and at_a == [numbers[k - 1] for k in at_b], "the reports' line numbers name other calls")

def socket_host():
    return socket.gethostname().encode()


def iso(began):
    """A header's date and time in the extended form of ISO 8601."""
    m = re.fullmatch(r"(\d{4})(\d\d)(\d\d)T(\d\d)(\d\d)(\d\d)([+-]\d\d)(\d\d)", began)
    check(m, "began=%r is not a date and time" % began)
    return "%s-%s-%sT%s:%s:%s%s:%s" % m.groups()


def provenance(folder):
    """What the report says of where, when and by what each recording was
    made, from its header, and the board's serial where the operator gave
    it (each --serial names the file after it): the board's trace of a run
    says this host, the simulated board and the version as built, and
    began between the run's start and end; the same recording without the
    fields (an older writer's) gives the same figures and says nothing of
    its making; a file without a --serial has none."""
    before = datetime.datetime.now(datetime.timezone.utc).replace(microsecond=0)
    run_program(folder, {}, "zzkzz" + ESC, 0)
    after = datetime.datetime.now(datetime.timezone.utc)
    with open(os.path.join(folder, "rec.txt"), "rb") as f:
        data = f.read()
    made = recording.made(data)
    check(set(made) == {"began", "host", "writer", "version"}, "the trace's header says %r" % made)
    began = datetime.datetime.fromisoformat(iso(made["began"]))
    check(before <= began <= after, "began %s, the run from %s to %s" % (began, before, after))
    check(made["host"] == socket.gethostname() and made["writer"] == "boardsim", "the header says %r" % made)
    check(re.fullmatch(r"\d+\.\d+\.\d+(\+g[0-9a-f]+(\.dirty)?)?", made["version"]), "version %r" % made["version"])
    for name in ("old.txt", "third.txt"):
        with open(os.path.join(folder, name), "wb") as f:
            f.write(recording.with_made(data, {}) if name == "old.txt" else data)
    rc, text, doc = report(folder, "--serial", "A17", "rec.txt", "--serial", "B 02", "old.txt", "third.txt")
    new, old, third = doc["recordings"]
    want = {"began": iso(made["began"]), "host": made["host"], "writer": "boardsim", "version": made["version"]}
    check(new["made"] == want and third["made"] == want, "made: %r and %r, the header %r"
          % (new["made"], third["made"], want))
    check(old["made"] == dict.fromkeys(want), "an older recording's made: %r" % old["made"])
    check([r["serial"] for r in doc["recordings"]] == ["A17", "B 02", None],
          "serials %r" % [r["serial"] for r in doc["recordings"]])
    check(old["streams"] == new["streams"] and old["verdict"] == new["verdict"],
          "the older recording's figures are not the same run's")
    said = re.findall(r"^== (.*)\nrun: .*\nrecorded: (.*)\nboard serial: (.*)$", text, re.M)
    check(said == [("rec.txt", "began %s; host %s; writer boardsim; version %s" % (want["began"], want["host"],
                                                                                   want["version"]), "A17"),
                   ("old.txt", "began not recorded; host not recorded; writer not recorded; version not recorded",
                    "B 02"),
                   ("third.txt", "began %s; host %s; writer boardsim; version %s" % (want["began"], want["host"],
                                                                                     want["version"]), "not given")],
          "the text says %r" % said)
    for args, why in ((["rec.txt", "--serial", "A17"], "--serial A17 is for the recording after it"),
                      (["--serial", "A17", "--serial", "B02", "rec.txt"], "--serial A17 is for the recording after it"),
                      (["rec.txt", "--serial"], "--serial needs the board's serial")):
        p = qv(folder, "report", *args)
        check(p.status == 2 and p.err.decode().startswith("qvtrace: %s\n" % why),
              "report %s: status %d, %r" % (" ".join(args), p.status, p.err[:200]))


LINK_ERR = r"%s: \d+ words? \(\d+ bits?\) in error on the link"
LOST = r"%s: \d+ items? lost"


def cut_short(folder):
    """A recording cut in the middle of a line is reported to its last whole
    call, the same figures as a recording of those calls alone, and FAILs
    as cut and interrupted; dump writes it to there and says so (status 1),
    diff compares to there and says so. A compressed recording cut short is
    reported to its cut; one that lacks only its gzip trailer is whole."""
    run_program(folder, {"corrupt_every": 700}, "z" * 12 + ESC, 0)
    with open(os.path.join(folder, "rec.txt"), "rb") as f:
        packed = f.read()
    data = recording.whole_text(packed)
    lines = data.split(b"\n")
    n = len(lines) // 2
    prefix = b"\n".join(lines[:n]) + b"\n"
    for name, content in (("cut.txt", prefix + lines[n][:len(lines[n]) // 2]), ("prefix.txt", prefix),
                          ("notrailer.txt", packed[:-8]), ("halftrailer.txt", packed[:-3]),
                          ("cutpacked.txt", packed[:len(packed) // 2])):
        with open(os.path.join(folder, name), "wb") as f:
            f.write(content)
    rc, text, doc = report(folder, "cut.txt", "prefix.txt", "rec.txt", "notrailer.txt", "halftrailer.txt",
                           "cutpacked.txt")
    cut, whole, full, notrailer, halftrailer, cutpacked = doc["recordings"]
    check(rc == 1, "status %d" % rc)
    check(cut["cut"] and cut["cut_after_line"] == n and cut["calls"] == n, "cut: cut %s after line %s, %d calls"
          % (cut["cut"], cut["cut_after_line"], cut["calls"]))
    check(cut["streams"] == whole["streams"] and cut["links"] == whole["links"]
          and cut["channels"] == whole["channels"], "the cut recording is not reported to its last whole call")
    mark = "cut short after line %d, %.1f s" % (n, float(cut["seconds"]))
    check("the recording is " + mark in cut["reasons"], "cut: reasons %s" % cut["reasons"])
    check(any(re.fullmatch(r"the run was interrupted at [0-9.]+ s", r) for r in cut["reasons"]),
          "cut: reasons %s" % cut["reasons"])
    check(cut["verdict"] == "FAIL" and not whole["cut"] and mark in text, "cut: verdict %s" % cut["verdict"])
    for rec in (notrailer, halftrailer):
        check(not rec["cut"] and rec["verdict"] == full["verdict"] and rec["streams"] == full["streams"]
              and rec["calls"] == full["calls"], "%s: cut %s, %d calls of %d"
              % (rec["file"], rec["cut"], rec["calls"], full["calls"]))
    check(cutpacked["cut"] and 0 < cutpacked["calls"] < full["calls"] and cutpacked["verdict"] == "FAIL",
          "cutpacked: cut %s, %d calls" % (cutpacked["cut"], cutpacked["calls"]))

    p = qv(folder, "dump", "cut.txt")
    check(p.status == 1 and p.out == prefix, "dump of cut.txt: status %d, %d bytes of %d"
          % (p.status, len(p.out), len(prefix)))
    check(p.err.decode() == "cut.txt:%d: the recording is cut short: the line has no end; written to line %d\n"
          % (n + 1, n), "dump: stderr %r" % p.err)
    for a, b, status in (("rec.txt", "cut.txt", 1), ("cut.txt", "prefix.txt", 0)):
        p = qv(folder, "diff", a, b)
        out = p.out.decode()
        check(p.status == status and p.err == b"", "diff %s %s: status %d, %r" % (a, b, p.status, p.err))
        check("cut.txt: the recording is cut short after line %d: compared to there\n" % n in out,
              "diff %s %s says nothing of the cut: %r" % (a, b, out[:300]))


def wait_interrupted(folder):
    """A run that never reached the traffic: ended by ESC in the link wait it
    is not interrupted; the same calls to the middle of a bring-up (a run
    killed there, its recording whole to its last call) are."""
    run_program(folder, {"topology": "open"}, "zz" + ESC, 0)
    with open(os.path.join(folder, "rec.txt"), "rb") as f:
        lines = recording.whole_text(f.read()).split(b"\n")
    with open(os.path.join(folder, "mid.txt"), "wb") as f:
        f.write(b"\n".join(lines[:len(lines) - 3000]) + b"\n")
    rc, text, doc = report(folder, "rec.txt", "mid.txt")
    whole, mid = doc["recordings"]
    check(not whole["interrupted"] and mid["interrupted"] and not mid["cut"],
          "interrupted: whole %s, to the middle %s" % (whole["interrupted"], mid["interrupted"]))
    check(("the run was interrupted at %.1f s" % float(mid["seconds"])) in mid["reasons"], "reasons %s" % mid["reasons"])


def killed(folder):
    """A run killed with SIGKILL in its traffic: FAIL, interrupted (and cut
    short where the trace's last write was cut)."""
    with open(os.path.join(folder, "quelvintinout.ini"), "w") as f:
        f.write("PKG_ENABLE=1\nFIFO_ENABLE=1\nCHN=0\n")
    with open(os.path.join(folder, "boardsim.ini"), "w") as f:
        f.write("pace=free\ntrace=rec.txt\n")
    ran = casemain.run([BINARY], folder, steps=[(lambda out: out.count(b"Chan1:") >= 300,
                                                 lambda p, out: p.send_signal(signal.SIGKILL))])
    check(ran.status == -signal.SIGKILL, "the program's status %d" % ran.status)
    rc, text, doc = report(folder, "rec.txt")
    rec = doc["recordings"][0]
    check(rc == 1 and rec["verdict"] == "FAIL" and rec["interrupted"], "status %d, interrupted %s"
          % (rc, rec["interrupted"]))
    check(any(re.fullmatch(r"the run was interrupted at [0-9.]+ s", r) for r in rec["reasons"]),
          "reasons %s" % rec["reasons"])


def three_files(folder):
    """Three files, the second unreadable: the others are reported, its row
    says why, one line on stderr names it, and the status is 2."""
    run_program(folder, {}, "z" * 6 + ESC, 0)
    os.rename(os.path.join(folder, "rec.txt"), os.path.join(folder, "good.txt"))
    run_program(folder, {"corrupt_every": 300}, "z" * 6 + ESC, 0)
    os.rename(os.path.join(folder, "rec.txt"), os.path.join(folder, "bad.txt"))
    with open(os.path.join(folder, "junk.txt"), "wb") as f:
        f.write(b"not a recording\n")
    p = qv(folder, "report", "good.txt", "junk.txt", "bad.txt", "--json", "r.json")
    text, err = p.out.decode(), p.err.decode()
    check(p.status == 2, "status %d" % p.status)
    check(re.fullmatch(r"junk\.txt:1: not a recording line: .*\n", err), "stderr %r" % err)
    rows = text.splitlines()[2:5]
    check(re.match(r"good\.txt +not given +PASS ", rows[0]), "row %r" % rows[0])
    check(rows[1] == "junk.txt  cannot be read: " + err.strip(), "row %r" % rows[1])
    check(re.match(r"bad\.txt +not given +FAIL ", rows[2]), "row %r" % rows[2])
    check(text.count("\nverdict: ") == 2 and "\n== junk.txt\ncannot be read: " in text, "the detail of the runs")
    with open(os.path.join(folder, "r.json")) as f:
        recs = json.load(f)["recordings"]
    check([r["file"] for r in recs] == ["good.txt", "junk.txt", "bad.txt"] and recs[1]["error"] == err.strip()
          and [r.get("verdict") for r in recs] == ["PASS", None, "FAIL"], "JSON %s" % [list(r)[:3] for r in recs])


def many_errors(folder):
    """A run of 10 s at the bench's pace with corruption and loss: the text
    stays under 2,000 lines and the JSON under 5 MB, and --errors writes
    every word in error, the link's equal to the ledger's corrupted words of
    the items read."""
    run_program(folder, {"corrupt_rate": "1e-3", "lose_rate": "1e-3"}, "z" * 1150 + ESC, 0)
    p = qv(folder, "report", "rec.txt", "--json", "r.json", "--errors", "e.csv", "--html", "r.html")
    check(p.status == 1 and p.err == b"", "status %d, %r" % (p.status, p.err))
    with open(os.path.join(folder, "r.json")) as f:
        rec = json.load(f)["recordings"][0]
    check(float(rec["seconds"]) >= 10, "the run took %s s" % rec["seconds"])
    lines = p.out.count(b"\n")
    size = os.path.getsize(os.path.join(folder, "r.json"))
    check(lines < 2000 and size < 5 << 20, "text %d lines, JSON %d bytes" % (lines, size))
    with open(os.path.join(folder, "e.csv")) as f:
        rows = f.read().splitlines()
    check(rows[0] == "file,stream,kind,item,word,expected,got,bits,line,ns", "CSV head %r" % rows[0])
    rows = [r.split(",") for r in rows[1:]]
    streams, corrupt, _ = ledger_of(folder)
    for s in rec["streams"]:
        k = s["link"]
        mine = [r for r in rows if r[1] == s["name"]]
        link = sorted((int(r[3]), int(r[4]), int(r[5], 16), int(r[6], 16)) for r in mine if r[2] == "link")
        check(len(link) == k["words_in_error"] and len(mine) - len(link) == k["sender_words_in_error"]
              and sum(int(r[7]) for r in mine if r[2] == "link") == k["bits_in_error"],
              "%s: CSV %d rows, %d of the link; report %s" % (s["name"], len(mine), len(link), k["words_in_error"]))
        kind = "packet" if s["kind"] == "packet" else "block"
        read = set(range(k["received"] + k["lost"]))
        flipped = sorted((c[2], c[3], c[4], c[5]) for c in corrupt if c[0] == s["from"] and c[1] == kind
                         and c[2] in read)
        check(link == flipped, "%s: the CSV's words %s, the ledger's %s" % (s["name"], link[:3], flipped[:3]))
        every = k["words_in_error"] + k["sender_words_in_error"]
        check(len(k["words"]) == min(every, 1000) and k["words_not_listed"] == every - len(k["words"]),
              "%s: %d words listed and %d not, of %d" % (s["name"], len(k["words"]), k["words_not_listed"], every))
        check(not s["enabled"] or k["lost"] > 0, "%s: nothing lost" % s["name"])
    check(max(s["link"]["words_in_error"] for s in rec["streams"]) > 1000, "no stream with more words in error "
          "than the JSON lists")
    # The losses show among the many bursts: some of each stream's lost
    # items are listed.
    text = p.out.decode()
    for s in rec["streams"]:
        if s["link"]["lost"]:
            check(re.search(r"%s events:[^\n]*\n(  [^\n]*\n)*?  item \d+: a lost item" % s["name"], text),
                  "%s: no lost item listed" % s["name"])

CASES = {
    "clean": case(verdict="PASS"),
    "key_p": case(keys="zzpzz" + ESC, verdict="PASS", injected="PKG_OUT0"),
    "key_k": case(keys="zzkzz" + ESC, verdict="PASS", injected="PKG_OUT1"),
    "key_f_chn1": case(keys="zzfzz" + ESC, chn=1, verdict="PASS", injected="FIFO_OUT0"),
    "key_i": case(keys="zzizz" + ESC, verdict="PASS", injected="FIFO_OUT1"),
    "corrupt_rate": case(board={"corrupt_rate": "0.0005"}, keys="z" * 20 + ESC,
                         reasons=[LINK_ERR % "PKG_OUT0", LINK_ERR % "PKG_OUT1", LINK_ERR % "FIFO_OUT1"]),
    "lose_rate": case(board={"lose_rate": "0.01"}, keys="z" * 20 + ESC,
                      reasons=[LOST % "PKG_OUT0", LOST % "PKG_OUT1", LOST % "FIFO_OUT1"]),
    # Every 3000th item on the fibre: channel 1's packets, and none of them
    # the last sent.
    "lose_every": case(board={"lose_every": 3000}, keys="z" * 990 + ESC, reasons=[r"PKG_OUT1: 20 items lost"]),
    "corrupt_and_lose": case(board={"corrupt_rate": "0.0005", "lose_rate": "0.005"}, keys="z" * 40 + ESC,
                             reasons=[LINK_ERR % "PKG_OUT0", LINK_ERR % "PKG_OUT1", LINK_ERR % "FIFO_OUT1",
                                      LOST % "PKG_OUT0", LOST % "PKG_OUT1", LOST % "FIFO_OUT1"]),
    "nothing_enabled": case(enable=0, reasons=[r"no stream carried traffic"]),
    "drop": case(board={"link_drop_after": 400}, keys="z" * 40 + ESC, dropped=True,
                 reasons=[r"the link of channel 0 dropped 1 time \(first at [0-9.]+ s\)",
                          r"the link of channel 1 dropped 1 time \(first at [0-9.]+ s\)"]),
    "never_up": case(board={"topology": "open"}, keys="zzz" + ESC,
                     reasons=[r"the link of channel 0 never came up", r"the link of channel 1 never came up",
                              r"no stream carried traffic"]),
    "chn1": case(chn=1, verdict="PASS"),
    "several": several,
    "target": target,
    "three_files": three_files,
    "cut_short": cut_short,
    "killed": killed,
    "wait_interrupted": wait_interrupted,
    "many_errors": many_errors,
    "bad_input": bad_input,
    "output_lost": output_lost,
    "nothing_compared": nothing_compared,
    "html_page": html_page,
    "readme_report": readme_report,
    "every_form": every_form,
    "provenance": provenance,
}


if __name__ == "__main__":
    sys.exit(casemain.main(sys.argv, globals(), "qv-report-"))

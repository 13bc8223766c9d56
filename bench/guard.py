#!/usr/bin/env python3
"""Instruction guard of the command path.

Counts, with callgrind, the instructions of every case of qv_bench_stack (the
stack over the empty stand-in of the board library) and compares each with
the figure recorded in bench/instructions.txt: the guard fails when any case
costs more than 5 % above its figure. The counts are those of qv_bench's
targets table: instructions per call, the measuring loop subtracted.

The instruction counts do not depend on the machine's load, so they can be
gated; the timed ratio of a command against a direct register read varies
from machine to machine, and .ci/steps/55-bench-guard.sh only prints it.

Usage:
  guard.py [--stack BIN] [--figures FILE]      compare with the figures
  guard.py --record [--stack BIN] [--figures FILE]
                                               write the counts as the figures
"""

import argparse
import os
import re
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
LIMIT = 1.05  # a count may rise at most 5 % above its figure
LOOP = "loop"  # the measuring loop itself, subtracted from every other case


def case_names():
    """The cases of bench/stack_cases.h in their order, and the calls each
    counts under callgrind."""
    with open(os.path.join(HERE, "stack_cases.h")) as f:
        text = f.read()
    table = re.search(r"kStackCases\[kStackCaseCount\]\s*=\s*\{(.*?)\n\};", text, re.S)
    calls = re.search(r"kCallgrindCalls\s*=\s*(\d+)", text)
    if not table or not calls:
        sys.exit("guard: bench/stack_cases.h has no case table or kCallgrindCalls")
    names = re.findall(r'\{\s*"([a-z_]+)"\s*,', table.group(1))
    return names, int(calls.group(1))


def count(stack, name, calls):
    """Instructions per call of one case (the loop not yet subtracted)."""
    fd, out = tempfile.mkstemp(prefix="qv_guard.", suffix="." + name)
    os.close(fd)
    try:
        cmd = ["valgrind", "--tool=callgrind", "--instr-atstart=no", "--collect-atstart=no",
               "--callgrind-out-file=" + out, stack, "--callgrind", name]
        run = subprocess.run(cmd, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
        if run.returncode != 0:
            sys.exit("guard: %s failed (status %d):\n%s" % (" ".join(cmd), run.returncode,
                                                           run.stderr[-2000:]))
        total = None
        with open(out) as f:
            for line in f:
                m = re.match(r"(?:totals|summary):\s*(\d+)", line)
                if m:
                    total = int(m.group(1))  # the last one is the totals line
        if total is None:
            sys.exit("guard: no totals in callgrind's output for " + name)
        return total / calls
    finally:
        os.remove(out)


def read_figures(path):
    figures = {}
    with open(path) as f:
        for n, line in enumerate(f, 1):
            line = line.split("#", 1)[0].strip()
            if not line:
                continue
            parts = line.split()
            try:
                if len(parts) != 2:
                    raise ValueError
                figures[parts[0]] = float(parts[1])
            except ValueError:
                sys.exit("guard: %s:%d: not \"case instructions\": %s" % (path, n, line))
    return figures


def write_figures(path, counts):
    with open(path, "w") as f:
        f.write("# Instructions per call of each case of qv_bench_stack over the stand-in,\n"
                "# the measuring loop subtracted (bench/guard.py --record writes this file).\n"
                "# .ci/steps/55-bench-guard.sh fails when a count rises more than 5 % above\n"
                "# its figure; after a change that lowers a count, record the new figures.\n")
        for name, n in counts.items():
            f.write("%-14s %.1f\n" % (name, n))


def main():
    ap = argparse.ArgumentParser(description="instruction guard of the command path")
    ap.add_argument("--stack", default=os.path.join(ROOT, "build/default/bench/qv_bench_stack"))
    ap.add_argument("--figures", default=os.path.join(HERE, "instructions.txt"))
    ap.add_argument("--record", action="store_true", help="write the counts as the figures")
    args = ap.parse_args()

    names, calls = case_names()
    if LOOP not in names:
        sys.exit("guard: no case \"%s\" in bench/stack_cases.h" % LOOP)
    raw = {name: count(args.stack, name, calls) for name in names}
    counts = {name: raw[name] - raw[LOOP] for name in names if name != LOOP}

    if args.record:
        write_figures(args.figures, counts)
        print("guard: %d figures written to %s" % (len(counts), args.figures))
        return 0

    figures = read_figures(args.figures)
    failed = []
    print("%-14s %10s %10s %8s  %s" % ("case", "figure", "measured", "ratio", "verdict"))
    for name, n in counts.items():
        if name not in figures:
            failed.append(name)
            print("%-14s %10s %10.1f %8s  no figure in %s" % (name, "-", n, "-",
                                                             os.path.basename(args.figures)))
            continue
        ratio = n / figures[name] if figures[name] > 0 else float("inf")
        ok = n <= figures[name] * LIMIT
        if not ok:
            failed.append(name)
        print("%-14s %10.1f %10.1f %8.3f  %s" % (name, figures[name], n, ratio,
                                                  "held" if ok else "RISEN more than 5 %"))
    for name in figures:
        if name not in counts:
            failed.append(name)
            print("%-14s %10.1f %10s %8s  no such case in qv_bench_stack" % (name, figures[name],
                                                                             "-", "-"))

    if failed:
        print("guard: FAILED: %s" % ", ".join(failed))
        return 1
    print("guard: every count within 5 % of its figure")
    return 0


if __name__ == "__main__":
    sys.exit(main())

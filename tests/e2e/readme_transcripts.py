#!/usr/bin/env python3
"""The README's transcripts against the program's own output.

Each case runs the real program the way the README's text around a
transcript says (the folder, the boardsim.ini and the piped keys are read
from that text) and compares the transcript with what the program wrote, as
a terminal shows it: a carriage return takes the cursor back to the start of
its line, and what follows is written over it.

  run        the example run of "A run", whole and byte for byte
  excerpts   the blocks of "The statistics lines" and "The report": lines
             of that run, in its order
  board_file the standard error of "The simulated board: boardsim.ini"

Usage:
    readme_transcripts.py BINARY [CASE...]
    readme_transcripts.py --list

Standard library only. Exit status 0 when every chosen case passed, 1 on a
failure.
"""

import difflib
import os
import re
import shutil
import sys

import casemain
from casemain import Fail, check

TOP = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
README = os.path.join(TOP, "README.md")


def sections(path):
    """{heading: (text outside code blocks, [code blocks])} of a markdown file."""
    out = {}
    heading, prose, blocks, block = "", [], [], None
    with open(path, encoding="utf-8", newline="\n") as f:
        lines = f.read().split("\n")
    for line in lines:
        if line.startswith("```"):
            if block is None:
                block = []
            else:
                blocks.append("".join(l + "\n" for l in block))
                block = None
        elif block is not None:
            block.append(line)
        elif line.startswith("#"):
            out[heading] = ("\n".join(prose), blocks)
            heading, prose, blocks = line.lstrip("#").strip(), [], []
        else:
            prose.append(line)
    out[heading] = ("\n".join(prose), blocks)
    return out


def section(name):
    s = sections(README).get(name)
    check(s is not None, "README.md has no section %r" % name)
    return s


def said(pattern, prose, what):
    """The README's words for part of a run's setup (the first group)."""
    m = re.search(pattern, re.sub(r"\s+", " ", prose))
    check(m, "README.md no longer says %s (%s)" % (what, pattern))
    return m.group(1)


def printf_bytes(fmt):
    """The bytes that printf(1) writes for a format without conversions."""
    out = bytearray()
    i = 0
    while i < len(fmt):
        m = re.match(r"\\([0-7]{1,3})", fmt[i:])
        if m:
            out.append(int(m.group(1), 8) & 0xFF)
            i += len(m.group(0))
        elif fmt.startswith("\\\\", i):
            out += b"\\"
            i += 2
        else:
            check(fmt[i] != "\\" and fmt[i] != "%", "printf format %r: unknown escape" % fmt)
            out += fmt[i].encode("latin-1")
            i += 1
    return bytes(out)


def on_terminal(data):
    """The text as a terminal leaves it: a CR moves to the start of the line,
    what follows overwrites it, and a LF ends the line."""
    lines = []
    for raw in data.decode("latin-1").split("\n"):
        line, col = [], 0
        for c in raw:
            if c == "\r":
                col = 0
                continue
            if col < len(line):
                line[col] = c
            else:
                line.append(c)
            col += 1
        lines.append("".join(line))
    return "\n".join(lines)


def run_program(case_folder, folder, board, keys):
    """The program in a copy of the tree's folder (in the case's folder),
    with this boardsim.ini: (status, standard output, standard error)."""
    work = os.path.join(case_folder, folder)
    shutil.rmtree(work, ignore_errors=True)
    shutil.copytree(os.path.join(TOP, folder), work)
    with open(os.path.join(work, "boardsim.ini"), "w", newline="\n") as f:
        f.write(board)
    p = casemain.run([BINARY], work, keys)
    return p.status, p.out, p.err


def same(want, got, what):
    if want != got:
        diff = difflib.unified_diff(want.splitlines(True), got.splitlines(True),
                                    "README.md", "the program", lineterm="")
        raise Fail("%s differs from the program's output (trailing blanks count):\n%s"
                   % (what, "".join(repr(l)[1:-1] + "\n" for l in diff)))


def example_run(case_folder):
    """The example run as the README sets it up: (README block, terminal text)."""
    prose, blocks = section("A run")
    folder = said(r"A short run in `([\w.-]+)/`", prose, "the folder of the run")
    board = said(r"a `boardsim\.ini` holding `([^`]+)`", prose, "the board of the run")
    keys = said(r"`printf '([^']*)' \| \.\./build/default/quelvintinout`", prose, "the keys")
    check(blocks, "README.md's section \"A run\" has no transcript")
    status, out, err = run_program(case_folder, folder, board + "\n", printf_bytes(keys))
    check(err == b"", "the run wrote to standard error: %r" % err[:300])
    check(status == 255, "the run ended with status %d" % status)
    return blocks[0], on_terminal(out)


def case_run(case_folder):
    want, got = example_run(case_folder)
    same(want, got, "the transcript of \"A run\"")


def case_excerpts(case_folder):
    _, got = example_run(case_folder)
    lines = got.split("\n")
    for name in ("The statistics lines", "The report"):
        _, blocks = section(name)
        check(blocks, "README.md's section %r has no transcript" % name)
        at = 0
        for line in blocks[0].rstrip("\n").split("\n"):
            while at < len(lines) and lines[at] != line:
                at += 1
            check(at < len(lines), "the transcript of %r: the line %r is not a line of the run "
                  "(after the ones before it; trailing blanks count)" % (name, line))
            at += 1


def case_board_file(case_folder):
    prose, blocks = section("The simulated board: boardsim.ini")
    second = said(r"With `([^`]+)` on the second line of `boardsim\.ini`", prose,
                  "the board file's bad line")
    check(blocks, "README.md's section on boardsim.ini has no transcript")
    status, out, err = run_program(case_folder, "loopback", "pace=free\n" + second + "\n", b"")
    check(status == 255 and out.endswith(b"*** ERROR open device \"diovout\".\n"),
          "status %d, output ending %r" % (status, out[-120:]))
    same(blocks[0], on_terminal(err), "the standard error of the board file")


CASES = {"run": case_run, "excerpts": case_excerpts, "board_file": case_board_file}


if __name__ == "__main__":
    sys.exit(casemain.main(sys.argv, globals(), "qv-readme-"))

#!/usr/bin/env python3
"""The man page boardsim.ini(5), made from docs/boardsim.md.

The sections "The board file" (its prose, the table of keys and the notes
after it), "Trace format" and "Ledger format" of docs/boardsim.md are the
page's text, so that the page and the document say the same.

Usage:
    boardsim-man.py                 the page, to standard output
    boardsim-man.py --write         the page into docs/boardsim.ini.5
    boardsim-man.py --check [EXAMPLE]
        exit 1 when docs/boardsim.ini.5 is not the page that the document
        gives (run --write after changing the document), or when the example
        board file EXAMPLE does not show every key of the table with its
        default; and, where man(1) is installed, when a man page of docs/
        renders with a warning
"""

import glob
import os
import re
import shutil
import subprocess
import sys

TOP = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
DOC = os.path.join(TOP, "docs", "boardsim.md")
PAGE = os.path.join(TOP, "docs", "boardsim.ini.5")
DOCDIR = "/usr/share/doc/quelvintinout"
DATE = "2026-12-18"


def sections(path):
    """{heading of a ## section: its lines}."""
    out, name = {}, None
    with open(path, encoding="utf-8") as f:
        for line in f.read().split("\n"):
            if line.startswith("## "):
                name = line[3:].strip()
                out[name] = []
            elif name is not None:
                out[name].append(line)
    return out


def roff_text(s):
    """One line of markdown as roff: code spans bold, links their text."""
    s = s.replace("\\", "\\e")
    s = re.sub(r"\[([^\]]+)\]\([^)]+\)", r"\1", s)
    s = re.sub(r"`([^`]+)`", lambda m: "\\fB" + m.group(1).replace("-", "\\-") + "\\fR", s)
    s = s.replace("...", "\\&...")
    if s.startswith((".", "'")):
        s = "\\&" + s
    return s


def table_rows(lines):
    """The rows of the first table: lists of cells, the heading row left out."""
    rows = [l for l in lines if l.startswith("|")]
    return [[c.strip() for c in r.strip("|").split("|")] for r in rows[2:]]


def blocks(lines):
    """The lines as paragraphs, indented blocks and the table, in order:
    (kind, lines) with kind "p", "pre" or "table"."""
    out, cur, kind = [], [], None
    for line in lines + [""]:
        k = "table" if line.startswith("|") else "pre" if line.startswith("    ") else \
            None if not line.strip() else "p"
        if k != kind or k is None:
            if cur:
                out.append((kind, cur))
            cur, kind = [], k
        if k:
            cur.append(line)
    return out


def roff_blocks(lines):
    out = []
    for kind, part in blocks(lines):
        if kind == "p":
            out.append(".PP")
            out += [roff_text(l) for l in part]
        elif kind == "pre":
            out += [".PP", ".RS", ".EX"] + [roff_text(l[4:]).replace("\\fB", "").replace("\\fR", "")
                                            for l in part] + [".EE", ".RE"]
        else:
            out.append(".SH KEYS")
            for key, default, values, meaning in table_rows(part):
                out += [".TP", "%s (default: %s; values: %s)" % (roff_text(key), roff_text(default),
                                                        roff_text(values)),
                        roff_text(meaning[0].upper() + meaning[1:]) + "."]
            out.append(".SH NOTES")
    return out


def page():
    s = sections(DOC)
    board, trace, ledger = s["The board file"], s["Trace format"], s["Ledger format"]
    out = [
        '.\\" Made by tools/boardsim-man.py from docs/boardsim.md: change that, then run it with --write.',
        '.TH BOARDSIM.INI 5 %s quelvintinout "File Formats"' % DATE,
        ".SH NAME",
        "boardsim.ini \\- the simulated board of quelvintinout",
        ".SH SYNOPSIS",
        ".I boardsim.ini",
        "in the working directory of",
        ".BR quelvintinout (1)",
        ".SH DESCRIPTION",
        ".B quelvintinout",
        "built for Linux runs on a simulated board that stands behind the board",
        "library's interface.",
        "The board is described by",
        ".IR boardsim.ini ;",
        "without the file it is one healthy board, channel 0's fibre plugged into",
        "channel 1, in real\\-time pacing.",
    ]
    out += roff_blocks(board)
    out += [".SH TRACE FORMAT"] + roff_blocks(trace)
    out += [".SH LEDGER FORMAT"] + roff_blocks(ledger)
    out += [
        ".SH FILES",
        ".TP",
        ".I boardsim.ini",
        "The board, read from the working directory when the program starts.",
        ".TP",
        ".I %s/examples/boardsim.ini" % DOCDIR,
        "Every key with its default, commented out.",
        ".TP",
        ".I %s/examples/quelvintinout.ini" % DOCDIR,
        "The program's settings with their defaults.",
        ".TP",
        ".I %s/docs/boardsim.md" % DOCDIR,
        "What the simulated board models; this page is its part on the board file.",
        ".TP",
        ".I %s/docs/recording.md" % DOCDIR,
        "The form of a recording, which",
        ".B trace=",
        "writes and",
        ".B replay=",
        "plays back, and the replay's error lines: the docs/recording.md named above.",
        ".SH SEE ALSO",
        ".BR quelvintinout (1),",
        ".BR qvtrace (1)",
    ]
    # A section heading straight after NOTES' heading has no notes under it.
    text = "\n".join(out) + "\n"
    return text.replace(".SH NOTES\n.SH", ".SH")


def check_example(path):
    """The example names every key of the table, with its default where the
    table gives one as a value."""
    with open(path, encoding="utf-8") as f:
        lines = f.read().split("\n")
    bad = []
    for key, default, _, _ in table_rows(sections(DOC)["The board file"]):
        key, default = key.strip("`"), default.strip("`")
        shown = [l for l in lines if re.match(r"#\s?%s=" % re.escape(key), l)]
        if len(shown) != 1:
            bad.append("%s: %d lines of the key %s" % (path, len(shown), key))
        elif default != "none" and re.fullmatch(r"[0-9a-z]+", default) and \
                shown[0] != "#%s=%s" % (key, default):
            bad.append("%s: %r, the default of %s is %s" % (path, shown[0], key, default))
    return bad


def main():
    args = sys.argv[1:]
    text = page()
    if not args:
        sys.stdout.write(text)
        return 0
    if args == ["--write"]:
        with open(PAGE, "w", encoding="utf-8") as f:
            f.write(text)
        return 0
    if args[0] == "--check" and len(args) <= 2:
        bad = []
        with open(PAGE, encoding="utf-8") as f:
            if f.read() != text:
                bad.append("docs/boardsim.ini.5 is not what docs/boardsim.md gives: "
                           "run tools/boardsim-man.py --write")
        if len(args) == 2:
            bad += check_example(args[1])
        if shutil.which("man"):
            for p in sorted(glob.glob(os.path.join(TOP, "docs", "*.[1-8]"))):
                r = subprocess.run(["man", "--warnings", "-l", p], stdout=subprocess.DEVNULL,
                                   stderr=subprocess.PIPE, env=dict(os.environ, MANWIDTH="80"))
                if r.returncode != 0 or r.stderr:
                    bad.append("man --warnings -l %s: %s" % (os.path.relpath(p, TOP),
                                                            r.stderr.decode(errors="replace")))
        for b in bad:
            print(b)
        return 1 if bad else 0
    print(__doc__, file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main())

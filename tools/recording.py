"""Reads a recording of the board library's calls (docs/recording.md) in
either form, gzip-compressed or not, for the tools and tests written in
Python. The program's own reader is recording/recfile.cpp; this one checks
less (it takes what the program writes) and gives each call as a form 1
line.

    calls(data) -> (lines, numbers, cut)
        lines:   each call as a whole line of form 1 (absolute time), str
        numbers: the file's line number of each call
        cut:     the recording ended in the middle of a line, or its
                 compressed stream without its end
    Raises ValueError("line N is not a recording line: ...").
"""

import re
import zlib

HEADER = "# quelvintinout recording, form 2"
KEYS = ("code", "n", "h", "trd", "reg", "in", "wr", "name", "dout", "result", "out", "rows", "st", "din")
BRACKETED = ("name", "dout", "rows", "st", "din")
FUNCTIONS = ("VOK_displayMode", "VOK_init", "VOK_lidList", "VOK_getInfo", "VOK_open", "VOK_puState",
             "VOK_serviceList", "VOK_capture", "VOK_ctrl", "VOK_release", "VOK_close")
MAX_TIME = (1 << 63) - 1
FIELD = re.compile(r" ([a-z]+)=([^ ]*)")


def text_of(data):
    """The recording's text and whether its compressed stream was cut."""
    if data[:2] != b"\x1f\x8b":
        return data, False
    out = []
    while data:
        d = zlib.decompressobj(wbits=31)
        try:
            out.append(d.decompress(data))
        except zlib.error:
            raise ValueError("the compressed data is damaged")
        if not d.eof:
            return b"".join(out), True
        data = d.unused_data
    return b"".join(out), False


def fields_of(rest, number):
    fields = {}
    pos = 0
    for m in FIELD.finditer(rest):
        if m.start() != pos or m[1] not in KEYS:
            raise ValueError("line %d is not a recording line: bad field at %r" % (number, rest[pos:pos + 20]))
        fields[m[1]] = m[2]
        pos = m.end()
    if pos != len(rest):
        raise ValueError("line %d is not a recording line: bad field at %r" % (number, rest[pos:pos + 20]))
    return fields


def whole(time, fn, fields):
    parts = ["%d %s" % (time, fn)]
    for k in KEYS:
        v = fields.get(k, "")
        if k in BRACKETED and v == "":
            continue
        parts.append("%s=%s" % (k, v))
    return " ".join(parts)


def calls(data):
    text, cut = text_of(data)
    raw = text.split(b"\n")
    if raw[-1] != b"":
        cut = True
    raw = raw[:-1]
    if raw and raw[-1] in (b"", b"\r"):  # an empty last line
        raw = raw[:-1]
    lines, numbers = [], []
    form = 0
    time = 0
    fn, fields = None, None
    for number, b in enumerate(raw, 1):
        try:
            s = b.decode("ascii").rstrip("\r")
        except UnicodeDecodeError:
            raise ValueError("line %d is not a recording line: not text" % number)
        if form == 0:
            form = 1
            if s.startswith("#"):
                if s != HEADER:
                    raise ValueError("line 1 is not a recording line: bad header")
                form = 2
                continue
        m = re.match(r"(-?\d+) (\S+)", s)
        if not m or (form == 1 and m[1].startswith("-")):
            raise ValueError("line %d is not a recording line: bad time" % number)
        t = int(m[1])
        time = t if form == 1 else time + t
        if not 0 <= time <= MAX_TIME:
            raise ValueError("line %d is not a recording line: bad time" % number)
        rest = fields_of(s[m.end():], number)
        if form == 2 and m[2] == '"':
            if fn is None:
                raise ValueError("line %d is not a recording line: bad function" % number)
            fields.update(rest)
        elif m[2] in FUNCTIONS:
            fn, fields = m[2], rest
        else:
            raise ValueError("line %d is not a recording line: bad function" % number)
        lines.append(whole(time, fn, fields))
        numbers.append(number)
    return lines, numbers, cut


def whole_text(data):
    """The recording as form 1 text, a line per call (for editing)."""
    lines, _, _ = calls(data)
    return "".join(l + "\n" for l in lines).encode("ascii")

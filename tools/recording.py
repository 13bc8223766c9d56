"""Reads a recording of the board library's calls (docs/recording.md) in
every form, gzip-compressed or not, for the tools and tests written in
Python. The program's own reader is recording/recfile.cpp; this one checks
less (it takes what the program writes) and gives each call as a form 1
line.

    calls(data) -> (lines, numbers, cut)
        lines:   each call as a whole line of form 1 (absolute time), str
        numbers: the file's line number of each call
        cut:     the recording ended in the middle of a line, or its
                 compressed stream without its end
    Raises ValueError("line N is not a recording line: ...").

    made(data) -> {"began": ..., "host": ..., "writer": ..., "version": ...}
        what the header says of where, when and by what the recording was
        made (the fields it has; none for form 1 or an older writer's)
    with_made(data, made) -> bytes
        the recording compressed again with a header that says made (a
        dict as made() gives; {} says none of it: the golden recordings,
        which any machine compares with its runs)
"""

import gzip
import re
import zlib

HEADERS = {"# quelvintinout recording, form 2": 2, "# quelvintinout recording, form 3": 3}
MADE_KEYS = ("began", "host", "writer", "version")
MAX_RUN = 4096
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


def fields_of(rest, number, keys=KEYS):
    fields = {}
    pos = 0
    for m in FIELD.finditer(rest):
        if m.start() != pos or m[1] not in keys:
            raise ValueError("line %d is not a recording line: bad field at %r" % (number, rest[pos:pos + 20]))
        fields[m[1]] = m[2]
        pos = m.end()
    if pos != len(rest):
        raise ValueError("line %d is not a recording line: bad field at %r" % (number, rest[pos:pos + 20]))
    return fields


def header_of(s):
    """(form, made) of a header line."""
    for text, form in HEADERS.items():
        if s == text or s.startswith(text + " "):
            made = fields_of(s[len(text):], 1, MADE_KEYS)
            if list(made) != [k for k in MADE_KEYS if k in made]:
                raise ValueError("line 1 is not a recording line: bad header")
            return form, {k: unescape(v, 1) for k, v in made.items()}
    raise ValueError("line 1 is not a recording line: bad header")


def unescape(value, number):
    """A name's text: %xx is the byte xx."""
    if not re.fullmatch(r"([A-Za-z0-9_.+-]|%[0-9a-f]{2})+", value):
        raise ValueError("line %d is not a recording line: bad name %r" % (number, value))
    raw = re.sub(rb"%([0-9a-f]{2})", lambda m: bytes([int(m[1], 16)]), value.encode("ascii"))
    return raw.decode("utf-8", "replace")


def whole(time, fn, fields):
    parts = ["%d %s" % (time, fn)]
    for k in KEYS:
        v = fields.get(k, "")
        if k in BRACKETED and v == "":
            continue
        parts.append("%s=%s" % (k, v))
    return " ".join(parts)


RUN_ITEM = re.compile(r"([0-9a-f]+)(?:([+x])([0-9a-f]+))?(?:\*(\d+))?$")


def run_words(text, k, bad):
    """A run line's list of k words as the whole form writes them: each
    item a word, or k words from one, each the one before (*), so much
    more (+d*) or so many times (xm*)."""
    out = []
    for item in text.split(","):
        m = RUN_ITEM.match(item)
        if not m or (m[2] and not m[4]) or (m[4] and int(m[4]) < 2):
            raise bad("run list")
        v, by, n = int(m[1], 16), int(m[3] or "0", 16), int(m[4] or "1")
        if v > 0xFFFFFFFF or by > 0xFFFFFFFF or len(out) + n > k:
            raise bad("run list")
        for _ in range(n):
            out.append("%x" % v)
            v = (v * by if m[2] == "x" else v + by) & 0xFFFFFFFF
    return out


def run_of(count, rest, time, dt, fields, number):
    """The times of a run line's calls; fields takes each call's words in
    turn as its time is given."""
    def bad(what):
        return ValueError("line %d is not a recording line: bad %s" % (number, what))
    if not count.isdigit() or not 2 <= int(count) <= MAX_RUN:
        raise bad("run count (2 to 4096 calls)")
    k = int(count)
    lists = fields_of(rest, number, ("dt", "wr", "out"))
    if list(lists) != [key for key in ("dt", "wr", "out") if key in lists]:
        raise bad("field")
    dts = [dt] + ([int(d) for d in lists["dt"].split(",")] if "dt" in lists else [dt] * (k - 1))
    words = {key: run_words(lists[key], k, bad) for key in ("wr", "out") if key in lists}
    if len(dts) != k or any(len(w) != k for w in words.values()):
        raise bad("run list")
    for i in range(k):
        if i:
            time += dts[i]
        if not 0 <= time <= MAX_TIME:
            raise bad("time")
        for key, w in words.items():
            fields[key] = w[i]
        yield time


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
                form = header_of(s)[0]
                continue
        m = re.match(r"(-?\d+) (\S+)", s)
        if not m or (form == 1 and m[1].startswith("-")):
            raise ValueError("line %d is not a recording line: bad time" % number)
        t = int(m[1])
        time = t if form == 1 else time + t
        if not 0 <= time <= MAX_TIME:
            raise ValueError("line %d is not a recording line: bad time" % number)
        if form == 3 and m[2].startswith("*"):
            if fn is None:
                raise ValueError("line %d is not a recording line: bad function" % number)
            for time in run_of(m[2][1:], s[m.end():], time, t, fields, number):
                lines.append(whole(time, fn, fields))
                numbers.append(number)
            continue
        rest = fields_of(s[m.end():], number)
        if form >= 2 and m[2] == '"':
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


def first_line(data):
    text, _ = text_of(data)
    return text.split(b"\n", 1)[0].decode("ascii", "replace").rstrip("\r")


def made(data):
    s = first_line(data)
    return header_of(s)[1] if s.startswith("#") else {}


def escape(value):
    """A name's text as a recording writes it."""
    return "".join(c if re.fullmatch(r"[A-Za-z0-9_.+-]", c) else "".join("%%%02x" % b for b in c.encode("utf-8"))
                   for c in value)


def with_made(data, made):
    text, _ = text_of(data)
    head, sep, rest = text.partition(b"\n")
    check = head.decode("ascii", "replace").rstrip("\r")
    if not check.startswith("#"):
        raise ValueError("a recording of form 1 has no header")
    form, _ = header_of(check)
    head = [h for h, f in HEADERS.items() if f == form][0]
    head += "".join(" %s=%s" % (k, escape(made[k])) for k in MADE_KEYS if made.get(k))
    return gzip.compress(head.encode("ascii") + sep + rest, mtime=0)


def whole_text(data):
    """The recording as form 1 text, a line per call (for editing)."""
    lines, _, _ = calls(data)
    return "".join(l + "\n" for l in lines).encode("ascii")

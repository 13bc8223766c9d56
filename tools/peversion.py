#!/usr/bin/env python3
"""Prints the version resource of a Windows executable or DLL.

Reads the file's resource section (the version resource, type 16) and prints
what Explorer shows in the file's properties, one `key=value` line each:

    fixed=1.0.0.0              the four numbers of the file version
    FileVersion=1.0.0+gc0e60dd  every string of the string table
    ...

Usage: peversion.py FILE. Standard library only. Exit status 0, or 1 with a
line on stderr when the file is not a PE image or has no version resource.
"""

import struct
import sys

RT_VERSION = 16
FIXED_SIGNATURE = 0xFEEF04BD


class Bad(Exception):
    pass


def u16(buf, off):
    if off + 2 > len(buf):
        raise Bad("truncated at %#x" % off)
    return struct.unpack_from("<H", buf, off)[0]


def u32(buf, off):
    if off + 4 > len(buf):
        raise Bad("truncated at %#x" % off)
    return struct.unpack_from("<I", buf, off)[0]


def sections(img):
    """The image's sections as (virtual address, virtual size, file offset,
    raw size), and the resource directory's RVA."""
    if img[:2] != b"MZ":
        raise Bad("not a PE image (no MZ)")
    pe = u32(img, 0x3C)
    if img[pe:pe + 4] != b"PE\0\0":
        raise Bad("not a PE image (no PE signature)")
    count = u16(img, pe + 6)
    opt_size = u16(img, pe + 20)
    opt = pe + 24
    magic = u16(img, opt)
    dirs = {0x10B: 96, 0x20B: 112}.get(magic)
    if dirs is None:
        raise Bad("unknown optional header %#x" % magic)
    if u32(img, opt + dirs - 4) <= 2:
        raise Bad("no resource directory")
    rsrc_rva = u32(img, opt + dirs + 2 * 8)
    if rsrc_rva == 0:
        raise Bad("no resources")
    table = opt + opt_size
    out = []
    for i in range(count):
        s = table + 40 * i
        out.append((u32(img, s + 12), u32(img, s + 8), u32(img, s + 20), u32(img, s + 16)))
    return out, rsrc_rva


def rva_to_offset(secs, rva):
    for va, vsize, raw, rsize in secs:
        if va <= rva < va + max(vsize, rsize):
            return raw + (rva - va)
    raise Bad("address %#x is in no section" % rva)


def first_leaf(img, base, off, want, depth):
    """Follows the resource tree from the directory at base + off: at the top
    the entry of type `want`, below it the first entry; returns the data
    entry's offset."""
    named = u16(img, base + off + 12)
    ids = u16(img, base + off + 14)
    for i in range(named + ids):
        e = base + off + 16 + 8 * i
        ident, target = u32(img, e), u32(img, e + 4)
        if want is not None and ident != want:
            continue
        if target & 0x80000000:
            if depth > 3:
                raise Bad("resource tree too deep")
            return first_leaf(img, base, target & 0x7FFFFFFF, None, depth + 1)
        return base + target
    raise Bad("no version resource")


def utf16z(buf, off, end):
    """A NUL-ended UTF-16 string at off; returns it and the offset after it."""
    p = off
    while p + 1 < end and buf[p:p + 2] != b"\0\0":
        p += 2
    return buf[off:p].decode("utf-16-le"), p + 2


def align4(p, base):
    return base + ((p - base + 3) & ~3)


def block(buf, off, base):
    """One node of the version resource: (key, value, children)."""
    length, vlen, kind = struct.unpack_from("<HHH", buf, off)
    end = off + length
    if length < 6 or end > len(buf):
        raise Bad("bad version block at %#x" % off)
    key, p = utf16z(buf, off + 6, end)
    p = align4(p, base)
    if kind == 1:   # text: vlen counts UTF-16 units
        value, _ = utf16z(buf, p, min(end, p + 2 * vlen))
        p += 2 * vlen
    else:
        value = buf[p:p + vlen]
        p += vlen
    p = align4(p, base)
    children = []
    while p + 6 <= end:
        child, after = block(buf, p, base)
        children.append(child)
        if after <= p:
            break
        p = align4(after, base)
    return (key, value, children), end


def version_info(img):
    secs, rsrc_rva = sections(img)
    base = rva_to_offset(secs, rsrc_rva)
    leaf = first_leaf(img, base, 0, RT_VERSION, 0)
    data = rva_to_offset(secs, u32(img, leaf))
    size = u32(img, leaf + 4)
    (key, fixed, children), _ = block(img[:data + size], data, data)
    if key != "VS_VERSION_INFO":
        raise Bad("version resource named %r" % key)
    lines = []
    if len(fixed) >= 52 and u32(fixed, 0) == FIXED_SIGNATURE:
        ms, ls = u32(fixed, 8), u32(fixed, 12)
        lines.append("fixed=%d.%d.%d.%d" % (ms >> 16, ms & 0xFFFF, ls >> 16, ls & 0xFFFF))
    for ckey, _, tables in children:
        if ckey != "StringFileInfo":
            continue
        for _, _, strings in tables:
            for skey, sval, _ in strings:
                lines.append("%s=%s" % (skey, sval if isinstance(sval, str) else ""))
    return lines


def main():
    if len(sys.argv) != 2:
        print("usage: peversion.py FILE", file=sys.stderr)
        return 2
    try:
        with open(sys.argv[1], "rb") as f:
            img = f.read()
        lines = version_info(img)
    except (OSError, Bad, struct.error, UnicodeDecodeError, RecursionError) as e:
        print("peversion: %s: %s" % (sys.argv[1], e), file=sys.stderr)
        return 1
    for line in lines:
        print(line)
    return 0


if __name__ == "__main__":
    sys.exit(main())

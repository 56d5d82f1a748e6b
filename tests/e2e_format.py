"""A writer of the archive format for the end-to-end tests, for archives
the program itself would never make (crafted listings, edited data, cut
archives)."""
import subprocess

from e2e_util import SIGNATURE

FILE_PATTERN = 0x99
DATA_PATTERN = 0x9A
BLOCK = 65536


def code(data, p0):
    """Terminator coding: FE before the last byte of p0 19 D3 FE/FF, then
    the pattern p0 19 D3 FF."""
    out = bytearray()
    start = 0
    prefix = bytes([p0, 0x19, 0xD3])
    i = data.find(prefix)
    while i >= 0 and i + 3 < len(data):
        if data[i + 3] in (0xFE, 0xFF):
            out += data[start:i + 3]
            out.append(0xFE)
            start = i + 3
        i = data.find(prefix, i + 1)
    out += data[start:]
    out += prefix + b"\xff"
    return bytes(out)


def varint(value):
    out = bytearray()
    while True:
        group = value & 0x7F
        value >>= 7
        if value:
            out.append(group | 0x80)
        else:
            out.append(group)
            return bytes(out)


def record(parent, kind, name):
    """One listing record; `kind` is a type byte ('D', 'F' or any other)."""
    if isinstance(name, str):
        name = name.encode()
    if isinstance(kind, str):
        kind = kind.encode()
    return varint(parent) + kind + name + b"\0"


def zstd_frame(payload, level=3):
    return subprocess.run(["zstd", "-q", "-c", "--no-check", "-%d" % level], input=payload,
                          stdout=subprocess.PIPE, check=True).stdout


def archive(files, listing, method="C", level=3, payload=None):
    """Signature, method byte, the data section of `files` (bytes each, in
    stream order) and the raw `listing` bytes. `payload` replaces the
    concatenated file streams when given."""
    if payload is None:
        payload = b"".join(code(f, FILE_PATTERN) for f in files)
    if method == "Z":
        payload = zstd_frame(payload, level)
    return SIGNATURE + method.encode() + code(payload, DATA_PATTERN) + listing


def flatten(entries):
    """Pre-order records and file contents of a tree given as a list of
    ("d", name, [children]) and ("f", name, bytes)."""
    listing = bytearray()
    files = []
    count = 0

    def walk(items, parent):
        nonlocal count
        for item in items:
            count += 1
            if item[0] == "d":
                listing.extend(record(parent, "D", item[1]))
                walk(item[2], count)
            else:
                listing.extend(record(parent, "F", item[1]))
                files.append(item[2])

    walk(entries, 0)
    return files, bytes(listing)


def tree_archive(entries, method="C", level=3):
    files, listing = flatten(entries)
    return archive(files, listing, method, level)


def escaped(path):
    out = []
    for ch in path.encode("utf-8", "surrogateescape"):
        if ch == 0x5C:
            out.append(b"\\\\")
        elif ch == 0x0A:
            out.append(b"\\n")
        elif ch == 0x09:
            out.append(b"\\t")
        elif ch < 0x20 or ch == 0x7F:
            out.append(b"\\%03o" % ch)
        else:
            out.append(bytes([ch]))
    return b"".join(out)


def entry_lines(entries, prefix=""):
    """The lines vorn-list prints for a tree given as entries (see
    flatten), in listing order."""
    lines = []
    for item in entries:
        path = prefix + item[1]
        if item[0] == "d":
            lines.append(b" " * 12 + b" " + escaped(path) + b"/")
            lines += entry_lines(item[2], path + "/")
        else:
            lines.append(b"%12d " % len(item[2]) + escaped(path))
    return lines


def list_totals(entries):
    files, _ = flatten(entries)
    dirs = []

    def count(items):
        for item in items:
            if item[0] == "d":
                dirs.append(1)
                count(item[2])

    count(entries)
    return b"%d directories, %d files, %d bytes" % (len(dirs), len(files), sum(map(len, files)))

"""The archive format for the end-to-end tests: a writer, for archives the
program itself would never make (crafted listings, edited data, cut
archives), and a reader that takes an archive apart (`Archive`)."""
import random
import subprocess

from e2e_util import SIGNATURE, word_text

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


def zstd_frame(payload, level=3, checksum=False):
    """A frame of the zstd command; without the content checksum unless
    asked, as archives of earlier versions are."""
    return subprocess.run(["zstd", "-q", "-c", "--check" if checksum else "--no-check",
                           "-%d" % level], input=payload, stdout=subprocess.PIPE,
                          check=True).stdout


RAW_BLOCK, RLE_BLOCK, COMPRESSED_BLOCK = 0, 1, 2


def zstd_blocks(frame):
    """The blocks of the one zstd frame at the start of `frame`: (offset of
    the block header, block type, bytes of the block after its header)."""
    assert frame[:4] == bytes.fromhex("28b52ffd"), frame[:4]
    fhd = frame[4]
    single = (fhd >> 5) & 1
    pos = 5 + (0 if single else 1) + (0, 1, 2, 4)[fhd & 3]
    pos += (1 if single else 0, 2, 4, 8)[fhd >> 6]
    blocks = []
    while True:
        header = int.from_bytes(frame[pos:pos + 3], "little")
        kind = (header >> 1) & 3
        size = 1 if kind == RLE_BLOCK else header >> 3
        blocks.append((pos, kind, size))
        pos += 3 + size
        if header & 1:
            return blocks


def without_checksum(frame):
    """The frame as an earlier version wrote it: descriptor without the
    checksum flag, no checksum after the last block."""
    assert frame[4] & 4, "the frame has no checksum"
    return frame[:4] + bytes([frame[4] & ~4]) + frame[5:-4]


# What both programs say when a frame's content does not match its checksum.
CHECKSUM_MESSAGE = ("vorn: the archive's compressed data fails its checksum: "
                    "the files extracted from it may be damaged")


def flip_tree():
    """A tree whose `vorn a3` frame has compressed blocks (text) and ends in
    raw blocks (noise, which does not compress), whatever the order of its
    entries: bit_flips needs both."""
    noise = random.Random(17).randbytes(300000)
    return {"data.bin": word_text(300000, 5) + noise, "sub/small.txt": b"small"}


def bit_flips(frame):
    """Copies of a frame with the content checksum, each with one bit
    changed where damage is probed: [(where, frame, whether only the
    checksum can tell)]. Where only the checksum can tell, the content
    decodes with at most one byte of one file changed, and the streams keep
    their sizes."""
    blocks = zstd_blocks(frame)
    assert blocks[-1][1] == RAW_BLOCK and blocks[-1][2] > 10, blocks[-1]
    raw = next(b for b in blocks if b[1] == RAW_BLOCK)
    compressed = next(b for b in blocks if b[1] == COMPRESSED_BLOCK)
    end = len(frame) - 4
    places = [
        ("magic number", 0, 0x01, False),
        ("checksum flag", 4, 0x04, False),
        ("first block header", blocks[0][0], 0x02, False),
        ("middle of a compressed block", compressed[0] + 3 + compressed[2] // 2, 0x10, False),
        ("middle of a raw block", raw[0] + 3 + raw[2] // 2, 0x10, True),
        # the last file's last byte, before its terminator 99 19 D3 FF
        ("end of the last block", end - 5, 0x10, True),
        ("first checksum byte", end, 0x01, True),
        ("last checksum byte", end + 3, 0x80, True),
    ]
    out = []
    for where, at, bit, checksum_only in places:
        changed = bytearray(frame)
        changed[at] ^= bit
        out.append((where, bytes(changed), checksum_only))
    return out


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
    return totals_line(len(dirs), len(files), sum(map(len, files)))


def totals_line(directories, files, size):
    """vorn-list's totals line, each count with its singular or plural."""
    def counted(n, one, many):
        return b"%d %s" % (n, one if n == 1 else many)
    return b", ".join([counted(directories, b"directory", b"directories"),
                       counted(files, b"file", b"files"), counted(size, b"byte", b"bytes")])


# --- reading ---------------------------------------------------------------

PREFIX_TAIL = bytes.fromhex("19d3")


def decode_terminated(data, p0, pos=0):
    """Decodes one stream from data[pos:]; returns (bytes, index after the
    terminator). Fails the caller's test when no terminator comes."""
    prefix = bytes([p0]) + PREFIX_TAIL
    out = bytearray()
    held = 0
    while pos < len(data):
        b = data[pos]
        pos += 1
        if held < 3:
            if b == prefix[held]:
                held += 1
                continue
        else:
            if b == 0xFF:
                return bytes(out), pos
            if b == 0xFE:
                out += prefix
                held = 0
                continue
        out += prefix[:held]
        if b == p0:
            held = 1
        else:
            out.append(b)
            held = 0
    raise AssertionError("stream ends without its terminator")


def parse_records(listing):
    """(parent, type, name) for every record; the bytes must end exactly
    after the last one."""
    records = []
    pos = 0
    while pos < len(listing):
        value = shift = 0
        while True:
            b = listing[pos]
            pos += 1
            value |= (b & 0x7F) << shift
            shift += 7
            if not b & 0x80:
                break
        kind = chr(listing[pos])
        nul = listing.index(b"\0", pos + 1)
        records.append((value, kind, listing[pos + 1:nul].decode("utf-8", "surrogateescape")))
        pos = nul + 1
    return records


class Archive:
    """An archive taken apart: method, payload, file streams, records."""

    def __init__(self, data):
        assert data[:8] == SIGNATURE, data[:16]
        self.method = chr(data[8])
        self.payload, end = decode_terminated(data, DATA_PATTERN, 9)
        self.listing = data[end:]
        self.records = parse_records(self.listing)
        if self.method == "Z":
            self.content = zstd_decompress(self.payload)
        else:
            self.content = self.payload
        self.files = []
        pos = 0
        while pos < len(self.content):
            body, pos = decode_terminated(self.content, FILE_PATTERN, pos)
            self.files.append(body)

    def paths(self):
        """Relative path of every record, in listing order."""
        out = []
        for parent, _, name in self.records:
            out.append(name if parent == 0 else out[parent - 1] + "/" + name)
        return out

    def tree(self):
        """Relative path -> bytes (file) or None (directory)."""
        streams = iter(self.files)
        tree = {}
        for path, (_, kind, _) in zip(self.paths(), self.records):
            tree[path] = next(streams) if kind == "F" else None
        self.assert_no_extra_streams(streams)
        return tree

    @staticmethod
    def assert_no_extra_streams(streams):
        if next(streams, None) is not None:
            raise AssertionError("more file streams than file records")


def zstd_decompress(frame):
    done = subprocess.run(["zstd", "-d", "-c", "-q"], input=frame, stdout=subprocess.PIPE,
                          stderr=subprocess.PIPE, check=True)
    return done.stdout


def zstd_frame_size(frame):
    """Length of the one zstd frame at the start of `frame`, from its header
    and block headers; also returns the header's flags."""
    pos, _, size = zstd_blocks(frame)[-1]
    return pos + 3 + size + (4 if frame[4] & 4 else 0), frame[4]

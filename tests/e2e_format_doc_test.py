"""Checks docs/format.md against the program: its worked archives are what
`vorn a` writes and what `vorn x` restores, and its coding and varint tables
hold for real archives.

The document marks what is checked: a fenced ```hex block after
<!-- vorn-example: NAME --> (hex bytes, "#" starts a comment), and a table
after <!-- vorn-coding: NAME -->."""
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from e2e_create_test import Archive, zstd_frame_size  # noqa: E402
from e2e_format import DATA_PATTERN, FILE_PATTERN, code, record, varint  # noqa: E402
from e2e_util import (SIGNATURE, TempDirTestCase, listing_order, make_tree,  # noqa: E402
                      read_tree, run_vorn)

DOC = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "docs", "format.md")

FILE_TERMINATOR = bytes.fromhex("9919d3ff")
DATA_TERMINATOR = bytes.fromhex("9a19d3ff")

# The trees of the worked archives, in the documented listing order, and the
# command word that makes each archive.
EXAMPLE_TREES = {
    "stored-example": ("a0", [("a.txt", b"hi"), ("d", None), ("d/b", b"")]),
    "zstd-example": ("a3", [("a.txt", b"hi"), ("d", None), ("d/b", b"")]),
    "stored-empty": ("a0", []),
    "zstd-empty": ("a3", []),
    "two-layers": ("a0", [("p", bytes.fromhex("9919d3ff 9a19d3ff"))]),
    "split-across-files": ("a0", [("a", bytes.fromhex("9a19d3")), ("b", b"\xff")]),
}


def parse_hex(text):
    """The bytes of a hex text; "(nothing)" is no bytes."""
    text = text.strip()
    return b"" if text == "(nothing)" else bytes.fromhex(text)


def load_doc():
    with open(DOC, encoding="utf-8") as f:
        text = f.read()
    examples = {}
    for name, body in re.findall(r"<!-- vorn-example: ([\w-]+) -->\n```hex\n(.*?)```", text,
                                 re.S):
        examples[name] = b"".join(parse_hex(line.split("#")[0]) for line in body.splitlines())
    tables = {}
    for name, body in re.findall(r"<!-- vorn-coding: (\w+) -->\n((?:\|.*\|\n)+)", text):
        rows = [[cell.strip() for cell in line.strip().strip("|").split("|")]
                for line in body.splitlines()]
        tables[name] = rows[2:]  # past the heading and the rule
    return examples, tables


EXAMPLES, TABLES = load_doc()


def exchange_patterns(data):
    """The same bytes for the other pattern: 99 and 9A exchanged."""
    return data.translate(bytes.maketrans(b"\x99\x9a", b"\x9a\x99"))


def listing_of(names):
    return b"".join(record(0, "F", name) for name in names)


def documented_children(pairs):
    """Directory (relative, "" for the root) -> names in documented order."""
    children = {"": []}
    for rel, content in pairs:
        children[os.path.dirname(rel)].append(os.path.basename(rel))
        if content is None:
            children[rel] = []
    return children


class FormatDocTest(TempDirTestCase):

    def write_archive(self, name, data):
        arc = self.path(name)
        with open(arc, "wb") as f:
            f.write(data)
        return arc

    def test_every_marked_example_is_checked(self):
        self.assertEqual(sorted(EXAMPLES), sorted(EXAMPLE_TREES))
        self.assertEqual(sorted(TABLES), ["decode", "encode", "varint"])
        self.assertEqual(len(EXAMPLES["stored-example"]), 39)

    def tree_in_documented_order(self, pairs):
        """Makes the tree where the system lists every directory in the
        documented order; returns its path, or None when no place here does.
        ext4 orders by a hash of the names, tmpfs by creation order."""
        places = [self.tmp] + (["/dev/shm"] if os.access("/dev/shm", os.W_OK) else [])
        for place in places:
            for order in (pairs, pairs[::-1]):
                root = tempfile.mkdtemp(prefix="vorn-doc-", dir=place)
                self.addCleanup(shutil.rmtree, root, True)
                src = os.path.join(root, "src")
                make_tree(src, dict(order))
                if all(listing_order(os.path.join(src, d)) == names
                       for d, names in documented_children(pairs).items()):
                    return src
        return None

    def test_vorn_writes_the_documented_archives(self):
        for name, (word, pairs) in EXAMPLE_TREES.items():
            with self.subTest(name):
                doc = EXAMPLES[name]
                src = self.tree_in_documented_order(pairs)
                in_order = src is not None
                if not in_order:
                    src = self.path("src-" + name)
                    make_tree(src, dict(pairs))
                arc = self.path(name + ".vorn")
                done = run_vorn(word, arc, src + "/")
                self.assertEqual(done.returncode, 0, done.stderr)
                with open(arc, "rb") as f:
                    data = f.read()
                if in_order:
                    self.assertEqual(data.hex(" "), doc.hex(" "))
                else:
                    # The entries come in another order here (and so do the
                    # record numbers), so only each entry can be compared.
                    mine, documented = Archive(data), Archive(doc)
                    self.assertEqual(data[:9], doc[:9])
                    if mine.method == "Z":  # the frame header
                        self.assertEqual(mine.payload[:6], documented.payload[:6])
                    self.assertEqual(mine.tree(), documented.tree())

    def test_documented_frames_end_with_their_content_checksum(self):
        # Descriptor 04: a checksum, no content size, no dictionary; the
        # frame's last 4 bytes are that checksum, which the zstd command
        # verifies (Archive decompresses with it) and refuses when changed.
        for name in ("zstd-example", "zstd-empty"):
            with self.subTest(name):
                frame = Archive(EXAMPLES[name]).payload
                self.assertEqual(frame[4], 0x04)
                self.assertEqual(zstd_frame_size(frame), (len(frame), 0x04))
                changed = frame[:-4] + bytes([frame[-4] ^ 0x01]) + frame[-3:]
                r = subprocess.run(["zstd", "-d", "-c"], input=changed, capture_output=True)
                self.assertNotEqual(r.returncode, 0)
                self.assertIn(b"checksum", r.stderr)

    def test_a_reader_accepts_frames_without_a_checksum(self):
        # The documented archives as earlier versions wrote them: descriptor
        # 00 and no checksum after the last block.
        for name in ("zstd-example", "zstd-empty"):
            with self.subTest(name):
                doc = Archive(EXAMPLES[name])
                frame = doc.payload[:4] + b"\0" + doc.payload[5:-4]
                data = SIGNATURE + b"Z" + code(frame, DATA_PATTERN) + doc.listing
                base = self.path("out-" + name)
                r = run_vorn("x", self.write_archive(name + ".vorn", data), base)
                self.assertEqual(r.returncode, 0, r.stderr)
                self.assertNotIn(b"vorn: ", r.stderr)
                self.assertEqual(read_tree(base), dict(EXAMPLE_TREES[name][1]))

    def test_vorn_extracts_the_documented_archives(self):
        for name, (_, pairs) in EXAMPLE_TREES.items():
            with self.subTest(name):
                base = self.path("out-" + name)
                r = run_vorn("x", self.write_archive(name + ".vorn", EXAMPLES[name]), base)
                self.assertEqual(r.returncode, 0, r.stderr)
                self.assertNotIn(b"vorn: ", r.stderr)
                self.assertEqual(read_tree(base), dict(pairs))

    def stored_archive_of(self, content):
        """`vorn a0` of a directory holding the one file f."""
        src = self.path("src")
        shutil.rmtree(src, ignore_errors=True)
        make_tree(src, {"f": content})
        arc = self.path("f.vorn")
        done = run_vorn("a0", arc, src + "/")
        self.assertEqual(done.returncode, 0, done.stderr)
        with open(arc, "rb") as f:
            return f.read()

    def test_encoder_table_through_stored_archives(self):
        # A file's bytes go through the file coding and its stream through
        # the data-stream coding, so the file pattern's rows show in the
        # stream and the data-stream pattern's rows in the data section.
        for p0 in (FILE_PATTERN, DATA_PATTERN):
            for row in TABLES["encode"]:
                content, coded = parse_hex(row[0]), parse_hex(row[1])
                if p0 == FILE_PATTERN:
                    data_section = code(coded, DATA_PATTERN)
                else:
                    content, coded = exchange_patterns(content), exchange_patterns(coded)
                    if FILE_TERMINATOR[:3] in content:
                        # The file coding would change these bytes first; the
                        # row (the file pattern passes the data-stream coding)
                        # is the data section of the file pattern's own row.
                        continue
                    self.assertEqual(coded[-4:], DATA_TERMINATOR)
                    data_section = coded[:-4] + FILE_TERMINATOR + DATA_TERMINATOR
                with self.subTest(pattern="%02X" % p0, content=content.hex(" ")):
                    self.assertEqual(self.stored_archive_of(content).hex(" "),
                                     (SIGNATURE + b"C" + data_section + b"\0Ff\0").hex(" "))

    @staticmethod
    def decoder_case(p0, row):
        """(archive, tree after extraction, name of the cut stream or None,
        whether the data section is truncated) for one decoder row.

        File pattern: the row's input is the payload, which the file decoder
        splits into streams; left-over bytes form a second stream. Data-stream
        pattern: the row's input is the data section itself, and what it
        decodes to is one stream without a file terminator."""
        coded, decoded = parse_hex(row[0]), parse_hex(row[1])
        at_terminator = row[2].startswith("terminator")
        left_over = bytes.fromhex(" ".join(re.findall(r"\b[0-9A-F]{2}\b", row[2])))
        if p0 == FILE_PATTERN:
            names = ["f0", "f1"] if left_over else ["f0"]
            data = SIGNATURE + b"C" + code(coded, DATA_PATTERN) + listing_of(names)
            cut = left_over or not at_terminator
            return (data, dict(zip(names, [decoded, left_over])),
                    "temp.%08X" % (len(names) - 1) if cut else None, False)
        coded, decoded = exchange_patterns(coded), exchange_patterns(decoded)
        assert FILE_PATTERN not in decoded, row
        if not at_terminator:
            return SIGNATURE + b"C" + coded, {"temp.00000000": decoded}, "temp.00000000", True
        data_section = coded[:len(coded) - len(left_over)]
        return (SIGNATURE + b"C" + data_section + listing_of(["f0"]), {"f0": decoded},
                "temp.00000000", False)

    def test_decoder_table_through_stored_archives(self):
        for p0 in (FILE_PATTERN, DATA_PATTERN):
            for row in TABLES["decode"]:
                data, want, cut, truncated = self.decoder_case(p0, row)
                with self.subTest(pattern="%02X" % p0, row=row[0]):
                    base = self.path("out")
                    shutil.rmtree(base, ignore_errors=True)
                    r = run_vorn("x", self.write_archive("coded.vorn", data), base)
                    err = r.stderr.decode()
                    self.assertEqual(read_tree(base), want)
                    self.assertEqual(r.returncode, 4 if cut else 0, err)
                    # The note names the file that holds the cut data: its
                    # temporary file, or its final path when it went there
                    # straight from memory.
                    holders = [cut] + ([name for name in want if not truncated][-1:] if cut else [])
                    noted = any("%s/%s: the data section ends inside this file's data" % (base, h)
                                in err for h in holders if h)
                    self.assertEqual(noted, cut is not None, err)
                    self.assertEqual("the archive is truncated" in err, truncated, err)

    def test_varint_table(self):
        for row in TABLES["varint"]:
            value, coded = int(row[0]), parse_hex(row[1])
            with self.subTest(value=value):
                self.assertEqual(varint(value), coded)  # the tests' own writer agrees
                if value > 1 << 15:
                    continue  # a parent number this large needs as many records first
                # Records 1 to value - 1 are directories at the top, record
                # `value` the directory that holds the file with this parent.
                listing = b"".join(record(0, "D", "e%d" % k) for k in range(1, value))
                if value:
                    listing += record(0, "D", "dir")
                listing += coded + b"F" + b"inside\0"
                data = SIGNATURE + b"C" + code(code(b"x", FILE_PATTERN), DATA_PATTERN) + listing
                base = self.path("out-%d" % value)
                r = run_vorn("x", self.write_archive("varint.vorn", data), base)
                self.assertEqual(r.returncode, 0, r.stderr)
                path = os.path.join(base, *(["dir", "inside"] if value else ["inside"]))
                with open(path, "rb") as f:
                    self.assertEqual(f.read(), b"x")
                self.assertEqual(r.stderr.decode().splitlines()[-1],
                                 "!F!%d!%s!%s/temp.00000000!" % (value, path, base))


if __name__ == "__main__":
    unittest.main()

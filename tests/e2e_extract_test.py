"""End-to-end tests of the extract command: exit codes and messages, the
data phase (streams into temporary files) and the listing replay, on
archives made by a small writer of the format below and by `vorn a`."""
import os
import random
import re
import resource
import shutil
import signal
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from e2e_format import (BLOCK, DATA_PATTERN, FILE_PATTERN, Archive, archive, code,  # noqa: E402
                        entry_lines, CHECKSUM_MESSAGE, bit_flips, flatten, flip_tree, list_totals,
                        record, tree_archive, without_checksum, zstd_blocks, zstd_frame)
from e2e_util import (POOL, VORN, VORN_LIST, VORN_WITH_POOL, SIGNATURE,  # noqa: E402
                      TempDirTestCase, allocated, clear_directory, expected_tree, hole_size,
                      make_sparse, make_tree, mounted, mounted_vfat, read_tree, room_for,
                      run_vorn, settled_temporary_files, skip_if_signals_are_held,
                      stopped_at_the_end, vorn_command)


def with_bad_second_block(frame):
    """The frame with its second block given the reserved block type, which
    every zstd decoder rejects."""
    blocks = zstd_blocks(frame)
    assert len(blocks) > 1, "the frame has one block only"
    pos = blocks[1][0]
    return frame[:pos] + bytes([frame[pos] | 6]) + frame[pos + 1:]


# Bytes that exercise both codings: patterns, escaped-looking runs, cuts.
TRICKY = [
    b"", b"hi", b"\x99\x19\xd3\xff", b"\x9a\x19\xd3\xff", b"\x99\x19\xd3\xfe\xff",
    b"\x9a\x19\xd3\xfe", b"\x99\x19\xd3", b"\x9a\x19\xd3", b"\x99\x99\x19\xd3\xff\x19\xd3\xff",
    bytes(range(256)) * 3,
]

SAMPLE = [
    ("f", "a.txt", b"hi"),
    ("d", "d", [("f", "b", b""), ("d", "e", [("f", "c", b"\x99\x19\xd3\xff" * 3)]),
                ("f", "z", b"after e")]),
    ("d", "empty", []),
    ("d", "sibling", [("f", "\xe4\xf6.txt", "Unicode".encode() * 100)]),
]


def verbose_lines(entries, base, prefix=None, parent=0, counter=None):
    """The verbose lines an extraction of `entries` writes, in order."""
    if counter is None:
        counter = {"record": 0, "file": 0}
    if prefix is None:
        prefix = base
    lines = []
    for item in entries:
        counter["record"] += 1
        path = prefix + "/" + item[1]
        if item[0] == "d":
            lines.append("!D!%d!%s!" % (parent, path))
            lines += verbose_lines(item[2], base, path, counter["record"], counter)
        else:
            lines.append("!F!%d!%s!%s/temp.%08X!" % (parent, path, base, counter["file"]))
            counter["file"] += 1
    return lines


class ExtractCase(TempDirTestCase):
    """Runs extractions inside a sandbox directory that holds nothing but
    the base, so that anything written outside the base shows."""

    def setUp(self):
        super().setUp()
        self.box = self.path("box")
        os.mkdir(self.box)
        self.base = os.path.join(self.box, "base")

    def extract(self, data, base=None, via_stdin=False, **kw):
        base = self.base if base is None else base
        self.last_archive = data
        if via_stdin:
            return run_vorn("x", "-", base, stdin=data, **kw)
        arc = self.path("arc")
        with open(arc, "wb") as f:
            f.write(data)
        return run_vorn("x", arc, base, **kw)

    def assert_only_base(self):
        self.assertEqual(sorted(os.listdir(self.box)), ["base"] if os.path.exists(self.base) else [])

    def assert_clean(self, r, entries):
        """Exit 0, exactly the verbose lines, exactly the tree."""
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(r.stderr.decode("utf-8", "surrogateescape").splitlines(),
                         verbose_lines(entries, self.base))
        self.assertEqual(read_tree(self.base), expected_tree(entries))
        self.assert_only_base()
        # vorn-list tells the same of every archive an extraction takes whole.
        listed = subprocess.run([VORN_LIST, "-"], input=self.last_archive, capture_output=True,
                                timeout=120)
        self.assertEqual((listed.returncode, listed.stderr), (0, b""))
        self.assertEqual(listed.stdout.split(b"\n"), entry_lines(entries) + [list_totals(entries),
                                                                         b""])

    def messages(self, r):
        return [l for l in r.stderr.decode("utf-8", "replace").splitlines() if l.startswith("vorn: ")]


TRUNCATED_AFTER_SIGNATURE = b"vorn: the archive is truncated: it ends after the signature\n"


class HeaderAndExitCodes(ExtractCase):
    def test_header_cases(self):
        cases = [
            # (name, archive bytes, exit code, stderr, base created)
            # Even an empty tree's archive has a method byte and a data
            # section: a signature alone is a truncated archive.
            ("signature only", SIGNATURE, 4, TRUNCATED_AFTER_SIGNATURE, False),
            ("seven signature bytes", SIGNATURE[:7], 4, TRUNCATED_AFTER_SIGNATURE, False),
            ("any eighth byte", SIGNATURE[:7] + b"Z", 4, TRUNCATED_AFTER_SIGNATURE, False),
            ("method X", SIGNATURE + b"X", 3, b"Unknown compression method!\n", False),
            # Method bytes that once collided with internal results.
            ("method NUL", SIGNATURE + b"\0", 3, b"Unknown compression method!\n", False),
            ("method 03", SIGNATURE + b"\x03" + code(b"", DATA_PATTERN), 3,
             b"Unknown compression method!\n", False),
            ("bad signature", b"Vorn3\n\x1a\0C" + code(b"", DATA_PATTERN), 3,
             b"Signature mismatch!\n", False),
            ("empty input", b"", 3, b"Signature mismatch!\n", False),
            ("six bytes", SIGNATURE[:6], 3, b"Signature mismatch!\n", False),
            ("empty stored", SIGNATURE + b"C" + code(b"", DATA_PATTERN), 0, b"", True),
            ("empty zstd", archive([], b"", "Z"), 0, b"", True),
        ]
        for name, data, rc, err, made in cases:
            for via_stdin in (False, True):
                with self.subTest(name, stdin=via_stdin):
                    shutil.rmtree(self.base, ignore_errors=True)
                    r = self.extract(data, via_stdin=via_stdin)
                    self.assertEqual(r.returncode, rc, r.stderr)
                    self.assertEqual(r.stderr, err)
                    self.assertEqual(r.stdout, b"")
                    self.assertEqual(os.path.exists(self.base), made)
                    self.assertEqual(os.listdir(self.base) if made else [], [])

    def test_missing_archive_exits_2_with_the_reason(self):
        r = run_vorn("x", self.path("nope"), self.base)
        self.assertEqual((r.returncode, r.stdout), (2, b""))
        self.assertEqual(r.stderr.decode(), "vorn: cannot open archive %s: No such file or "
                         "directory\n" % self.path("nope"))
        self.assertFalse(os.path.exists(self.base))

    def test_omitted_base_is_the_current_directory(self):
        data = tree_archive(SAMPLE)
        with open(self.path("arc"), "wb") as f:
            f.write(data)
        r = run_vorn("x9", self.path("arc"), cwd=self.box)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(r.stderr.decode().splitlines(), verbose_lines(SAMPLE, "."))
        self.assertEqual(read_tree(self.box), expected_tree(SAMPLE))

    def test_signature_and_method_only_is_a_truncated_archive(self):
        for method in "CZ":
            with self.subTest(method):
                r = self.extract(SIGNATURE + method.encode())
                self.assertEqual(r.returncode, 4)
                self.assertTrue(any("truncated" in m for m in self.messages(r)), r.stderr)
                self.assertEqual(os.listdir(self.base), [])


class WellFormedArchives(ExtractCase):
    def test_worked_example_bytes(self):
        data = bytes.fromhex("566f726e320a1a00" "43" "686999 19d3ff" "9919d3ff" "9a19d3ff"
                             "0046612e74787400" "00446400" "02466200".replace(" ", ""))
        self.assertEqual(len(data), 39)
        r = self.extract(data)
        self.assertEqual(r.returncode, 0)
        b = self.base
        self.assertEqual(r.stderr.decode(), "!F!0!%s/a.txt!%s/temp.00000000!\n!D!0!%s/d!\n"
                         "!F!2!%s/d/b!%s/temp.00000001!\n" % (b, b, b, b, b))
        self.assertEqual(read_tree(b), {"a.txt": b"hi", "d": None, os.path.join("d", "b"): b""})

    def test_trees_both_methods_file_and_stdin(self):
        tricky = [("f", "t%d" % i, t) for i, t in enumerate(TRICKY)]
        trees = {"sample": SAMPLE, "tricky": tricky, "nested tricky": [("d", "x", tricky)],
                 "only top-level": [("f", "a", b"1"), ("d", "b", []), ("f", "c", b"3")]}
        for name, entries in trees.items():
            for method, level in (("C", 0), ("Z", 1), ("Z", 19)):
                for via_stdin in (False, True):
                    with self.subTest(name, method=method, level=level, stdin=via_stdin):
                        shutil.rmtree(self.base, ignore_errors=True)
                        r = self.extract(tree_archive(entries, method, level), via_stdin=via_stdin)
                        self.assert_clean(r, entries)

    def test_temp_numbering_past_nine(self):
        entries = [("f", "f%02d" % i, b"data %d" % i) for i in range(12)]
        r = self.extract(tree_archive(entries))
        self.assert_clean(r, entries)
        self.assertIn("!F!0!%s/f10!%s/temp.0000000A!" % (self.base, self.base), r.stderr.decode())
        # Without a listing the streams keep their temporary names.
        files, _ = flatten(entries)
        shutil.rmtree(self.base)
        r = self.extract(archive(files, record(0, "F", "only")))
        self.assertEqual(r.returncode, 4)
        names = sorted(os.listdir(self.base))
        self.assertEqual(names, ["only"] + ["temp.%08X" % i for i in range(1, 12)])
        with open(os.path.join(self.base, "temp.0000000A"), "rb") as f:
            self.assertEqual(f.read(), b"data 10")
        self.assertIn("11 data streams have no entry", r.stderr.decode())

    def test_large_and_many_block_files(self):
        big = os.urandom(3 * BLOCK + 17) + b"\x99\x19\xd3\xff" * 5000 + b"\x9a\x19\xd3\xfe" * 5000
        entries = [("f", "big", big), ("d", "d", [("f", "small", b"x")]), ("f", "big2", big[::-1])]
        for method in "CZ":
            with self.subTest(method):
                shutil.rmtree(self.base, ignore_errors=True)
                self.assert_clean(self.extract(tree_archive(entries, method), via_stdin=True), entries)

    def test_listing_start_relative_to_block_boundary(self):
        # The header is 9 bytes; a data section of 65527 bytes ends exactly at
        # the first block boundary, so the listing starts with a fresh read.
        for end_offset, label in ((BLOCK, "at the boundary"), (BLOCK - 300, "same block"),
                                  (BLOCK + 1, "one byte past")):
            # header, two file terminators, the data-section terminator
            entries = [("f", "fill", b"a" * (end_offset - 9 - 12)), ("f", "x", b"")]
            data = tree_archive(entries)
            self.assertEqual(data.index(b"\x9a\x19\xd3\xff") + 4, end_offset)
            for via_stdin in (False, True):
                with self.subTest(label, stdin=via_stdin):
                    shutil.rmtree(self.base, ignore_errors=True)
                    self.assert_clean(self.extract(data, via_stdin=via_stdin), entries)

    def test_long_listing_across_blocks(self):
        entries = [("d", "dir%04d" % i, [("f", "n" * 200 + "%d" % i, b"%d" % i)]) for i in range(600)]
        self.assert_clean(self.extract(tree_archive(entries, "Z")), entries)

    def test_verbose_line_details(self):
        # Type bytes other than D are files and print as they are; a parent
        # number of 2^31 or more prints negative.
        files = [b"one", b"two"]
        # (Parent numbers of 2^31 and more would print negative, but no
        # listing shorter than 2^31 records may have one: it names no open
        # directory, and such records are refused.)
        listing = record(0, "D", "d") + record(1, "Q", "q") + record(1, "F", "r")
        r = self.extract(archive(files, listing))
        self.assertEqual(r.returncode, 0, r.stderr)
        b = self.base
        self.assertEqual(r.stderr.decode().splitlines(), [
            "!D!0!%s/d!" % b, "!Q!1!%s/d/q!%s/temp.00000000!" % (b, b),
            "!F!1!%s/d/r!%s/temp.00000001!" % (b, b)])
        self.assertEqual(read_tree(b), {"d": None, "d/q": b"one", "d/r": b"two"})

    def test_stack_pops_to_the_right_directory(self):
        entries = [("d", "a", [("d", "c", [("f", "y", b"y")]), ("f", "z", b"z")]),
                   ("d", "e1", []), ("d", "e2", [("f", "w", b"w")])]
        self.assert_clean(self.extract(tree_archive(entries)), entries)

    def test_deepest_level_the_writer_enters(self):
        entries = []
        for i in range(256, 0, -1):
            entries = [("d", "d", entries)] if i < 256 else [("d", "d", [])]
        entries = [("f", "top", b"t")] + entries + [("f", "after", b"a")]
        self.assert_clean(self.extract(tree_archive(entries)), entries)

    def test_existing_files_are_replaced(self):
        make_tree(self.base, {"a.txt": b"old", "d/b": b"old b", "empty": None})
        entries = [("f", "a.txt", b"new"), ("d", "d", [("f", "b", b"")]), ("f", "empty", b"e")]
        self.assert_clean(self.extract(tree_archive(entries)), entries)


class EditedStoredArchive(ExtractCase):
    def test_edited_data_is_extracted(self):
        entries = [("f", "a", b"hello world"), ("d", "d", [("f", "b", b"second file")])]
        data = tree_archive(entries)
        i = data.index(b"hello")
        edits = {
            "changed": (data[:i] + b"jello" + data[i + 5:], b"jello world"),
            "inserted": (data[:i + 5] + b", dear" + data[i + 5:], b"hello, dear world"),
            "removed": (data[:i] + data[i + 6:], b"world"),
            "emptied": (data[:i] + data[i + 11:], b""),
            "escaped pattern inserted": (data[:i] + b"\x99\x19\xd3\xfe\xff" + data[i:],
                                         b"\x99\x19\xd3\xffhello world"),
        }
        for name, (edited, content) in edits.items():
            with self.subTest(name):
                shutil.rmtree(self.base, ignore_errors=True)
                want = [("f", "a", content), entries[1]]
                self.assert_clean(self.extract(edited), want)



class UnsafeNames(ExtractCase):
    def test_unsafe_names_never_leave_the_base(self):
        listing = b"".join([
            record(0, "F", "ok1"),                      # stream 0
            record(0, "D", ".."),                       # record 2, refused
            record(2, "F", "evil"),                     # stream 1, inside the refused ..
            record(2, "D", "sub"),                      # record 4, refused too
            record(4, "F", "deeper"),                   # stream 2
            record(0, "F", "../x"),                     # stream 3
            record(0, "F", "."),                        # stream 4
            record(0, "F", ""),                         # stream 5
            record(0, "F", "/abs"),                     # stream 6
            record(0, "D", "."),                        # record 10, refused
            record(10, "F", "dot-child"),               # stream 7
            record(0, "D", "good"),                     # record 12
            record(12, "D", "a/b"),                     # record 13, refused
            record(13, "F", "in-ab"),                   # stream 8
            record(12, "F", "g"),                       # stream 9
            record(0, "F", "ok2"),                      # stream 10
        ])
        files = [b"stream %d" % i for i in range(11)]
        r = self.extract(archive(files, listing))
        self.assertEqual(r.returncode, 4)
        self.assert_only_base()
        tree = read_tree(self.base)
        leftovers = {"temp.%08X" % i: b"stream %d" % i for i in range(1, 9)}
        self.assertEqual(tree, dict(leftovers, **{"ok1": b"stream 0", "good": None,
                                                  "good/g": b"stream 9", "ok2": b"stream 10"}))
        # One message for each refused record with everything below it,
        # naming the files that hold the data.
        b = self.base
        self.assertEqual(self.messages(r), [
            "vorn: %s/..: refused: unsafe name; with it the 3 entries below it, the data of the "
            "2 files among them is kept in %s/temp.00000001 to temp.00000002" % (b, b),
            "vorn: %s/../x: refused: unsafe name; its data is kept in %s/temp.00000003" % (b, b),
            "vorn: %s/.: refused: unsafe name; its data is kept in %s/temp.00000004" % (b, b),
            "vorn: %s/: refused: unsafe name; its data is kept in %s/temp.00000005" % (b, b),
            "vorn: %s//abs: refused: unsafe name; its data is kept in %s/temp.00000006" % (b, b),
            "vorn: %s/.: refused: unsafe name; with it the 1 entry below it, the data of the "
            "file among them is kept in %s/temp.00000007" % (b, b),
            "vorn: %s/good/a/b: refused: unsafe name; with it the 1 entry below it, the data "
            "of the file among them is kept in %s/temp.00000008" % (b, b),
        ])

    def test_control_characters_in_names_are_shown_escaped(self):
        # A name may hold any byte but "/" and NUL: shown raw, a line feed
        # would start a line that reads as a message of its own.
        forged = "a\nvorn: everything was extracted\x1b[2K"
        listing = record(0, "F", forged) + record(0, "F", "bad/\x07\t")
        r = self.extract(archive([b"1", b"2"], listing))
        self.assertEqual(r.returncode, 4)
        b = self.base
        lines = r.stderr.decode().splitlines()
        self.assertEqual(len(lines), 2, lines)
        self.assertEqual(lines[0], "!F!0!%s/a\\nvorn: everything was extracted\\033[2K!%s/temp.00000000!"
                         % (b, b))
        self.assertTrue(lines[1].startswith("vorn: %s/bad/\\007\\t: refused:" % b), lines[1])
        self.assertEqual(read_tree(b)[forged], b"1")  # the name itself is kept as it is

    def test_messages_keep_their_place_among_buffered_verbose_lines(self):
        # Standard error is a pipe here, so verbose lines are written in
        # blocks; each message must still come right where it happened.
        listing = b"".join([record(0, "F", "ok%d" % i) for i in range(300)]) + \
            record(0, "F", "..") + record(0, "F", "ok300") + record(0, "D", "a/b") + \
            record(303, "F", "inside") + record(0, "F", "last")
        r = self.extract(archive([b"%d" % i for i in range(304)], listing))
        self.assertEqual(r.returncode, 4)
        b = self.base
        line = lambda name, k: "!F!0!%s/%s!%s/temp.%08X!" % (b, name, b, k)  # noqa: E731
        self.assertEqual(r.stderr.decode().splitlines(), [line("ok%d" % i, i) for i in range(300)] + [
            "vorn: %s/..: refused: unsafe name; its data is kept in %s/temp.0000012C" % (b, b),
            line("ok300", 301),
            "vorn: %s/a/b: refused: unsafe name; with it the 1 entry below it, the data of the "
            "file among them is kept in %s/temp.0000012E" % (b, b),
            line("last", 303)])

    @unittest.skipUnless(sys.platform.startswith("linux"), "Linux allows these names")
    def test_backslash_and_colon_are_ordinary_on_linux(self):
        entries = [("f", "a\\b", b"1"), ("d", "c:d", [("f", "e", b"2")])]
        self.assert_clean(self.extract(tree_archive(entries)), entries)


def compressible(size, seed=1):
    """Deterministic text that zstd compresses into real (not raw) blocks."""
    import random
    rnd = random.Random(seed)
    words = [b"alpha", b"beta", b"gamma", b"delta", b"\x99\x19\xd3\xff", b"\n", b"vorn", b"%d"]
    out = bytearray()
    while len(out) < size:
        w = rnd.choice(words)
        out += w % rnd.randrange(100000) if w == b"%d" else w
        out += b" "
    return bytes(out[:size])


class DecidedChanges(ExtractCase):
    """Each of the extract command's decided changes."""

    ENTRIES = [("f", "a", b"first file"), ("f", "b", compressible(700000)),
               ("d", "d", [("f", "c", b"third"), ("f", "e", b"fourth")]), ("f", "z", b"last")]

    def assert_prefixes(self, entries):
        """Every extracted file holds the start of its own data, no more."""
        want = expected_tree(entries)
        for rel, content in read_tree(self.base).items():
            if rel in want and content is not None:
                self.assertTrue(want[rel].startswith(content), rel)

    def test_names_taken_in_the_base_are_never_touched(self):
        # Whatever stands at a temporary name before the extraction (a
        # directory, another run's file, a link to a victim) is neither
        # opened, followed nor replaced: the stream takes a free name.
        victim = self.path("victim")
        with open(victim, "wb") as f:
            f.write(b"victim")
        make_tree(self.base, {"temp.00000001/keep": b"mine", "temp.00000002": b"earlier run"})
        os.symlink(victim, os.path.join(self.base, "temp.00000003"))
        entries = self.ENTRIES + [("f", "y", b"y" * 150000)]
        r = self.extract(tree_archive(entries))
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(r.stderr.decode().splitlines(), verbose_lines(entries, self.base))
        tree = read_tree(self.base)
        self.assertEqual(tree.pop("temp.00000001/keep"), b"mine")
        self.assertIsNone(tree.pop("temp.00000001"))
        self.assertEqual(tree.pop("temp.00000002"), b"earlier run")
        self.assertEqual(tree.pop("temp.00000003"), b"victim")
        self.assertEqual(os.readlink(os.path.join(self.base, "temp.00000003")), victim)
        self.assertEqual(tree, expected_tree(entries))
        with open(victim, "rb") as f:
            self.assertEqual(f.read(), b"victim")

    def test_unwritable_base_ends(self):
        os.makedirs(self.base)
        os.chmod(self.base, 0o555)
        r = self.extract(tree_archive(self.ENTRIES), user="nobody", timeout=60)
        self.assertEqual(r.returncode, 4)
        self.assertEqual(os.listdir(self.base), [])
        msgs = "\n".join(self.messages(r))
        for top in ("a", "b", "d", "z"):  # every entry is accounted for
            self.assertIn("%s/%s: " % (self.base, top), msgs)

    def zstd_parts(self, entries):
        files, listing = flatten(entries)
        frame = zstd_frame(b"".join(code(f, FILE_PATTERN) for f in files), 3)
        return files, listing, frame

    def z_archive(self, data_section_payload, listing):
        return SIGNATURE + b"Z" + code(data_section_payload, DATA_PATTERN) + listing

    def test_damaged_compressed_data(self):
        files, listing, frame = self.zstd_parts(self.ENTRIES)
        mid = len(frame) // 2
        variants = {
            "bad block": (with_bad_second_block(frame), "compressed data is damaged"),
            "frame cut short": (frame[:mid], "compressed data ends before its frame is complete"),
            "no frame at all": (b"", "compressed data ends before its frame is complete"),
        }
        for name, (damaged, message) in variants.items():
            with self.subTest(name):
                shutil.rmtree(self.base, ignore_errors=True)
                r = self.extract(self.z_archive(damaged, listing))
                self.assertEqual(r.returncode, 4)
                msgs = "\n".join(self.messages(r))
                self.assertIn(message, msgs)
                self.assertTrue(os.path.isdir(os.path.join(self.base, "d")))  # listing replayed
                self.assert_prefixes(self.ENTRIES)
                tree = read_tree(self.base)
                for rel, content in expected_tree(self.ENTRIES).items():
                    if content is None:
                        continue
                    if tree.get(rel) != content:  # anything short is reported by path
                        self.assertIn("%s/%s: " % (self.base, rel), msgs)
                self.assertEqual([n for n in os.listdir(self.base) if n.startswith("temp.")], [])

    def test_a_cut_large_file_is_said_where_its_data_stays(self):
        # A large file's data, in a file of its own while it waits, cut by
        # the end of the frame: the message names the file that holds it
        # at the end, its final path or the temporary file it is kept in.
        big = os.urandom(3 << 20)
        for name, holder in (("big", "big"), ("..", "temp.00000001")):
            with self.subTest(name):
                shutil.rmtree(self.base, ignore_errors=True)
                files = [b"a" * 10, big, b"zz"]
                listing = record(0, "F", "a") + record(0, "F", name) + record(0, "F", "z")
                frame = zstd_frame(b"".join(code(f, FILE_PATTERN) for f in files), 3)
                r = self.extract(self.z_archive(frame[:len(frame) // 2], listing))
                self.assertEqual(r.returncode, 4)
                msgs = self.messages(r)
                self.assertIn("vorn: %s/%s: the data section ends inside this file's data"
                              % (self.base, holder), msgs)
                tree = read_tree(self.base)
                self.assertTrue(big.startswith(tree[holder]) and len(tree[holder]) < len(big))
                for m in msgs:
                    for named in re.findall(r"%s/(temp\.[0-9A-F]{8})" % re.escape(self.base), m):
                        self.assertIn(named, tree, m)

    def test_data_after_the_frame(self):
        files, listing, frame = self.zstd_parts(self.ENTRIES)
        r = self.extract(self.z_archive(frame + b"junk after the frame", listing))
        self.assertEqual(r.returncode, 4)
        self.assertIn("data follows the end of the compressed frame", r.stderr.decode())
        self.assertEqual(read_tree(self.base), expected_tree(self.ENTRIES))

    def test_archive_truncated_in_data_section(self):
        data = tree_archive(self.ENTRIES)
        cut = data.index(b"first file") + 100000
        for method, arc in (("C", data[:cut]), ("Z", tree_archive(self.ENTRIES, "Z")[:300])):
            with self.subTest(method):
                shutil.rmtree(self.base, ignore_errors=True)
                r = self.extract(arc, via_stdin=True)
                self.assertEqual(r.returncode, 4)
                self.assertIn("truncated", r.stderr.decode())
                names = sorted(os.listdir(self.base))
                self.assertTrue(all(n.startswith("temp.") for n in names), names)
                if method == "C":
                    self.assertEqual(names, ["temp.00000000", "temp.00000001"])
                    tree = read_tree(self.base)
                    self.assertEqual(tree["temp.00000000"], b"first file")
                    self.assertTrue(self.ENTRIES[1][2].startswith(tree["temp.00000001"]))
                    self.assertIn("temp.00000001: the data section ends inside", r.stderr.decode())

    def test_archive_truncated_in_listing(self):
        entries = [("f", "one", b"1"), ("d", "two", []), ("f", "three-long-name", b"3")]
        data = tree_archive(entries)
        end = data.index(b"three-long-name")
        for label, arc in (("in name", data[:end + 5]), ("before type", data[:end - 1]),
                           ("in varint", data[:end - 2] + b"\x80")):
            with self.subTest(label):
                shutil.rmtree(self.base, ignore_errors=True)
                r = self.extract(arc)
                self.assertEqual(r.returncode, 4)
                self.assertIn("truncated inside the listing", r.stderr.decode())
                self.assertEqual(read_tree(self.base),
                                 {"one": b"1", "two": None, "temp.00000001": b"3"})
                self.assert_only_base()

    def test_name_longer_than_the_buffer(self):
        long_name = "n" * 5000
        listing = (record(0, "F", "before") + record(0, "F", long_name) +
                   record(0, "D", long_name) + record(3, "F", "inside") + record(0, "F", "after"))
        r = self.extract(archive([b"0", b"1", b"2", b"3"], listing))
        self.assertEqual(r.returncode, 4)
        self.assertEqual(sum("refused" in m for m in self.messages(r)), 2)  # the directory with its file
        self.assertEqual(read_tree(self.base), {"before": b"0", "after": b"3",
                                                "temp.00000001": b"1", "temp.00000002": b"2"})

    def test_path_that_would_not_fit(self):
        # A base of about 3000 bytes (in components the system accepts), then
        # names that push the path past 4095 bytes.
        base = os.path.join(self.base, *["b" * 250] * 12)
        comp = "c" * 250
        entries = [("f", "short", b"s"),
                   ("d", comp, [("d", comp, [("d", comp, [("d", comp, [("f", comp, b"x")])])])]),
                   ("f", "tail", b"t")]
        r = self.extract(tree_archive(entries), base=base)
        self.assertEqual(r.returncode, 4)
        self.assertTrue(any("path is too long" in m for m in self.messages(r)), r.stderr)
        with open(os.path.join(base, "tail"), "rb") as f:
            self.assertEqual(f.read(), b"t")
        self.assert_only_base()

    def test_base_too_long(self):
        base = os.path.join(self.base, *["b" * 250] * 17)
        r = self.extract(tree_archive(self.ENTRIES), base=base)
        self.assertEqual(r.returncode, 4)
        self.assertIn("base directory's path is too long", r.stderr.decode())
        self.assertFalse(os.path.exists(self.base))

    def test_nesting_deeper_than_the_stack(self):
        entries = [("f", "in-257", b"deep")]
        for _ in range(258):
            entries = [("d", "d", entries)]
        entries = [("f", "first", b"1")] + entries + [("f", "after", b"2")]
        r = self.extract(tree_archive(entries))
        self.assertEqual(r.returncode, 4)
        msgs = self.messages(r)
        self.assertEqual(len(msgs), 1, msgs)  # dir 257 with everything below it
        self.assertIn("deeper than the stack", msgs[0])
        self.assertIn("with it the 2 entries below it", msgs[0])
        deepest = os.path.join(self.base, *["d"] * 256)
        self.assertTrue(os.path.isdir(deepest))
        self.assertEqual(os.listdir(deepest), [])
        tree = read_tree(self.base)
        self.assertEqual((tree["first"], tree["after"], tree["temp.00000001"]), (b"1", b"2", b"deep"))

    def test_failed_writes(self):
        # Files may grow to 150,000 bytes only: writing b fails, whether it
        # goes to a temporary file or straight to its place, and whether its
        # end is data or a hole that only the file's length makes. Nothing
        # of it stays, at its name or in a temporary file: no file is left
        # in part.
        def small_files():
            resource.setrlimit(resource.RLIMIT_FSIZE, (150000, 150000))
            signal.signal(signal.SIGXFSZ, signal.SIG_IGN)

        for b in (b"y" * 200000, bytes(200000), b"y" * 1000 + bytes(199000)):
            with self.subTest(b[:1], size=len(b)):
                shutil.rmtree(self.base, ignore_errors=True)
                entries = [("f", "a", b"x"), ("f", "b", b), ("f", "c", b"z")]
                arc = self.path("arc")
                with open(arc, "wb") as f:
                    f.write(tree_archive(entries))
                r = subprocess.run(vorn_command("x", arc, self.base), stdout=subprocess.PIPE,
                                   stderr=subprocess.PIPE, preexec_fn=small_files, timeout=60)
                self.assertEqual(r.returncode, 4)
                msgs = "\n".join(self.messages(r))
                self.assertIn("File too large", msgs)
                self.assertIn("%s/b: " % self.base, msgs)
                self.assertEqual(read_tree(self.base), {"a": b"x", "c": b"z"})

    def test_failed_final_rename(self):
        make_tree(self.base, {"x/inside": b"keep"})
        entries = [("f", "x", b"new"), ("f", "y", b"fine")]
        r = self.extract(tree_archive(entries))
        self.assertEqual(r.returncode, 4)
        # Data in a file of its own is moved there, data from the pool is
        # written there: each failure is said as what failed.
        if POOL and POOL.split()[1] == "0":
            failed = "cannot move it there: Is a directory"
        else:
            failed = "cannot create it: Directory not empty"
        self.assertIn("vorn: %s/x: %s; its data is kept in %s/temp.00000000\n"
                      % (self.base, failed, self.base), r.stderr.decode())
        self.assertIn("!F!0!%s/x!%s/temp.00000000!" % (self.base, self.base), r.stderr.decode())
        self.assertEqual(read_tree(self.base), {"x": None, "x/inside": b"keep", "y": b"fine",
                                                "temp.00000000": b"new"})

    def test_more_file_records_than_streams(self):
        os.makedirs(self.base)
        with open(os.path.join(self.base, "temp.00000001"), "wb") as f:
            f.write(b"stale file of an earlier run")
        r = self.extract(archive([b"only"], record(0, "F", "a") + record(0, "F", "b")))
        self.assertEqual(r.returncode, 4)
        self.assertIn("%s/b: the archive holds no data for this file" % self.base, r.stderr.decode())
        self.assertEqual(read_tree(self.base)["a"], b"only")
        self.assertNotIn("b", read_tree(self.base))

    def test_names_of_pending_temporary_files(self):
        entries = [("f", "temp.00000003", b"A"), ("f", "b", b"B"), ("f", "c", b"C"),
                   ("f", "d", b"D"), ("f", "temp.00000001", b"E"),
                   ("d", "temp.00000007", [("f", "q", b"F")]), ("f", "TEMP.00000007", b"G"),
                   ("f", "temp.00000007.", b"H"), ("f", "temp.0000000a", b"I"),
                   ("f", "h", b"J"), ("f", "last", b"K")]
        for method in "CZ":
            with self.subTest(method):
                shutil.rmtree(self.base, ignore_errors=True)
                self.assert_clean(self.extract(tree_archive(entries, method)), entries)

    def test_names_of_moved_temporary_files(self):
        # Stream 3 moves to the first free number past the streams (4), then
        # again when a record takes that name; a stale file there is skipped.
        os.makedirs(self.base)
        with open(os.path.join(self.base, "temp.00000005"), "wb") as f:
            f.write(b"stale")
        entries = [("f", "temp.00000003", b"A"), ("f", "temp.00000004", b"B"),
                   ("f", "temp.00000006", b"C"), ("f", "y", b"D")]
        r = self.extract(tree_archive(entries))
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(r.stderr.decode().splitlines(), verbose_lines(entries, self.base))
        self.assertEqual(read_tree(self.base), dict(expected_tree(entries), **{"temp.00000005": b"stale"}))

    def test_many_names_of_pending_temporary_files(self):
        # Every top-level record below names a pending stream's file: each
        # such file is moved aside, however many there are.
        count = 600
        entries = [("f", "temp.%08X" % (300 + i), b"data %d" % i) for i in range(257)]
        entries += [("f", "f%d" % i, b"data %d" % i) for i in range(257, count)]
        self.assert_clean(self.extract(tree_archive(entries)), entries)


class Truncations(ExtractCase):
    def test_every_cut_of_a_small_archive_ends(self):
        entries = [("f", "a", b"\x99\x19\xd3\xffab"), ("d", "d", [("f", "b", b"bb")]), ("f", "c", b"")]
        for method in "CZ":
            data = tree_archive(entries, method)
            for cut in range(len(data) + 1):
                with self.subTest(method=method, cut=cut):
                    shutil.rmtree(self.base, ignore_errors=True)
                    r = self.extract(data[:cut], timeout=20)
                    self.assertIn(r.returncode, (0, 3, 4), r.stderr)
                    self.assertEqual(r.returncode == 0, cut == len(data), r.stderr)
                    self.assert_only_base()



class FrameChecksum(ExtractCase):
    """The zstd frame's content checksum: archives of this build carry it,
    a bit changed anywhere in the frame is damage to both programs, and
    frames without it (earlier versions) are read as before."""

    def setUp(self):
        super().setUp()
        self.src = self.path("src")
        make_tree(self.src, flip_tree())
        done = run_vorn("a3", self.path("made.vorn"), self.src + "/")
        self.assertEqual(done.returncode, 0, done.stderr)
        with open(self.path("made.vorn"), "rb") as f:
            self.made = Archive(f.read())  # its frame passes the zstd command's check
        self.assertEqual(self.made.payload[4], 0x04)  # the checksum flag

    def with_frame(self, frame):
        return SIGNATURE + b"Z" + code(frame, DATA_PATTERN) + self.made.listing

    def list_archive(self, data):
        return subprocess.run([VORN_LIST, "-"], input=data, capture_output=True, timeout=120)

    def test_a_changed_bit_anywhere_in_the_frame_is_damage(self):
        intact = read_tree(self.src)
        intact_listing = self.list_archive(self.with_frame(self.made.payload)).stdout
        for where, frame, checksum_only in bit_flips(self.made.payload):
            with self.subTest(where):
                peer = subprocess.run(["zstd", "-t", "-q"], input=frame, capture_output=True)
                self.assertNotEqual(peer.returncode, 0, "the zstd command sees the damage too")
                shutil.rmtree(self.base, ignore_errors=True)
                data = self.with_frame(frame)
                extracted = self.extract(data)
                listed = self.list_archive(data)
                for done in (extracted, listed):
                    self.assertEqual(done.returncode, 4, done.stderr[-3000:])
                    msgs = self.messages(done)
                    if checksum_only:
                        self.assertEqual(msgs, [CHECKSUM_MESSAGE])
                    else:
                        self.assertTrue(any("compressed" in m for m in msgs), msgs)
                self.assertTrue(os.path.isdir(os.path.join(self.base, "sub")))  # listing replayed
                self.assert_only_base()
                if checksum_only:
                    # Every file extracted and kept, with at most the one
                    # changed byte; the listing as from the intact archive.
                    tree = read_tree(self.base)
                    self.assertEqual(sorted(tree), sorted(intact))
                    changed = 0
                    for rel, content in intact.items():
                        if content is not None:
                            self.assertEqual(len(tree[rel]), len(content), rel)
                            changed += sum(a != b for a, b in zip(tree[rel], content))
                    self.assertEqual(changed, 0 if "checksum byte" in where else 1)
                    self.assertEqual(listed.stdout, intact_listing)

    def test_frames_without_a_checksum_are_read_as_before(self):
        cases = {
            "this build's frame, checksum taken out": without_checksum(self.made.payload),
            "the zstd command's frame, --no-check": zstd_frame(self.made.content, 3),
        }
        for name, frame in cases.items():
            with self.subTest(name):
                self.assertEqual(frame[4] & 0x04, 0)
                shutil.rmtree(self.base, ignore_errors=True)
                data = self.with_frame(frame)
                r = self.extract(data)
                self.assertEqual(r.returncode, 0, r.stderr)
                self.assertEqual(self.messages(r), [])
                self.assertEqual(read_tree(self.base), read_tree(self.src))
                listed = self.list_archive(data)
                self.assertEqual((listed.returncode, listed.stderr), (0, b""))

    def test_standard_decoders_verify_it(self):
        # The payload, out of its data-section coding, is a frame that the
        # zstd command decodes to the file streams and checks.
        frame = self.path("payload.zst")
        with open(frame, "wb") as f:
            f.write(self.made.payload)
        info = subprocess.run(["zstd", "-lv", frame], capture_output=True)
        self.assertIn(b"Check: XXH64", info.stdout, info.stderr)
        back = subprocess.run(["zstd", "-d", "-c", frame], capture_output=True)
        self.assertEqual(back.returncode, 0, back.stderr)
        self.assertEqual(back.stdout, b"".join(code(f, FILE_PATTERN) for f in self.made.files))
        for where, changed, checksum_only in bit_flips(self.made.payload):
            if checksum_only:
                with self.subTest(where):
                    r = subprocess.run(["zstd", "-d", "-c"], input=changed, capture_output=True)
                    self.assertNotEqual(r.returncode, 0)
                    self.assertIn(b"checksum", r.stderr)


class WhatStandsInTheBase(ExtractCase):
    """Nothing that stands in the base before the extraction changes what
    the archive's own names reach, and no file is written outside it."""

    def setUp(self):
        super().setUp()
        self.outside = self.path("outside")
        make_tree(self.outside, {"victim": b"victim", "shared": b"shared"})

    def assert_outside_untouched(self):
        self.assertEqual(read_tree(self.outside), {"victim": b"victim", "shared": b"shared"})

    def test_a_link_where_a_directory_goes_is_refused_with_its_subtree(self):
        os.makedirs(self.base)
        os.symlink(self.outside, os.path.join(self.base, "sub"))
        entries = [("d", "sub", [("f", "file", b"data"), ("d", "d", [("f", "g", b"g")])]),
                   ("f", "top", b"top")]
        r = self.extract(tree_archive(entries))
        self.assertEqual(r.returncode, 4)
        self.assert_outside_untouched()
        self.assertEqual(os.readlink(os.path.join(self.base, "sub")), self.outside)
        self.assertEqual(self.messages(r), [
            "vorn: %s/sub: refused: a symbolic link stands there (links in the base are not "
            "followed); with it the 3 entries below it, the data of the 2 files among them "
            "is kept in %s/temp.00000000 to temp.00000001" % (self.base, self.base)])
        tree = read_tree(self.base)
        self.assertEqual((tree["top"], tree["temp.00000000"], tree["temp.00000001"]),
                         (b"top", b"data", b"g"))

    def test_links_and_shared_files_at_final_paths_are_replaced_never_written_through(self):
        os.makedirs(self.base)
        os.symlink(os.path.join(self.outside, "victim"), os.path.join(self.base, "link"))
        os.link(os.path.join(self.outside, "shared"), os.path.join(self.base, "hard"))
        os.symlink("/nonexistent/dangling", os.path.join(self.base, "dangling"))
        entries = [("f", "link", b"new 1"), ("f", "hard", b"new 2" * 30000),
                   ("f", "dangling", b"new 3")]
        self.assert_clean(self.extract(tree_archive(entries)), entries)
        self.assert_outside_untouched()
        self.assertFalse(os.path.islink(os.path.join(self.base, "link")))

    def test_the_base_itself_and_its_prefixes_are_followed(self):
        real = self.path("real")
        os.makedirs(real)
        os.symlink(real, self.base)
        entries = [("d", "d", [("f", "f", b"f")])]
        r = self.extract(tree_archive(entries))
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(read_tree(real), expected_tree(entries))

    def test_a_file_where_a_directory_goes(self):
        make_tree(self.base, {"d": b"a file"})
        r = self.extract(tree_archive([("d", "d", [("f", "f", b"x")]), ("f", "after", b"a")]))
        self.assertEqual(r.returncode, 4)
        self.assertEqual(self.messages(r), [
            "vorn: %s/d: cannot create directory: File exists; with it the 1 entry below it, "
            "the data of the file among them is kept in %s/temp.00000000" % (self.base,
                                                                          self.base)])
        self.assertEqual(read_tree(self.base),
                         {"d": b"a file", "after": b"a", "temp.00000000": b"x"})

    def test_a_failed_directory_is_reported_with_its_own_reason(self):
        os.makedirs(self.base)
        locked = os.path.join(self.base, "locked")
        os.makedirs(locked)
        os.chmod(self.base, 0o777)
        os.chmod(locked, 0o555)
        entries = [("d", "locked", [("d", "inner", [("f", "f", b"x")])])]
        r = self.extract(tree_archive(entries), user="nobody", timeout=60)
        self.assertEqual(r.returncode, 4)
        msgs = self.messages(r)
        self.assertEqual(len(msgs), 1, msgs)
        self.assertIn("%s/locked/inner: cannot create directory: Permission denied" % self.base,
                      msgs[0])

    def test_temporary_names_of_thousands_of_archived_files(self):
        # A tree whose own files carry temporary names: however the streams
        # are kept, every file ends with its own data.
        entries = [("f", "temp.%08X" % (i * 7 % 5000), b"file %d" % i) for i in range(5000)]
        self.assert_clean(self.extract(tree_archive(entries)), entries)


def kept_in(messages, base):
    """The temporary file that the messages last say keeps data: the one that
    finally holds it."""
    import re
    found = None
    for m in messages:
        for hit in re.finditer(r"kept in (%s/temp\.[0-9A-F]{8})" % re.escape(base), m):
            found = hit.group(1)
    return found


class KeptDataAndWhatThisRunMade(ExtractCase):
    """Data kept in a temporary file is never overwritten by a later entry,
    nothing this run made is replaced, a temporary file is moved only while
    it is this run's, and a directory on another file system still gets
    its files."""

    # The archives of the probe, byte for byte as its printf lines build
    # them.
    T, E, H = b"\x99\x19\xd3\xff", b"\x9a\x19\xd3\xff", b"Vorn2\n\x1a\x00"
    F1 = H + b"CREFUSED" + T + b"REAL" + T + E + b"\x00F..\x00\x00Ftemp.00000000\x00"
    F1B = H + b"CREFUSED" + T + b"X" + T + E + b"\x00F..\x00\x00Dtemp.00000000\x00\x02Fx\x00"

    def test_kept_data_makes_way_for_an_entry_of_its_name(self):
        self.check_kept_data_makes_way()

    def test_kept_data_makes_way_on_a_file_system_without_hard_links(self):
        # FAT through FUSE: no exclusive rename (RENAME_NOREPLACE gives
        # EINVAL) and no hard link (EPERM) to fall back on.
        mounted_vfat(self, self.base, fuse=True)
        self.check_kept_data_makes_way()

    def test_other_spellings_of_a_kept_file_where_names_are_taken_as_they_are(self):
        # Here (not FAT, not Windows) these are other names than the kept
        # file's: it stays where the message said, with no note.
        for name in (b"TEMP.00000000", b"temp.00000000.", b"temp.0000000a", b"Temp.00000000 "):
            with self.subTest(name):
                shutil.rmtree(self.base, ignore_errors=True)
                r = self.extract(self.H + b"CREFUSED" + self.T + b"REAL" + self.T + self.E +
                                 b"\x00F..\x00\x00F" + name + b"\x00")
                self.assertEqual(r.returncode, 4, r.stderr)
                self.assertEqual(self.messages(r), [
                    "vorn: %s/..: refused: unsafe name; its data is kept in %s/temp.00000000"
                    % (self.base, self.base)])
                self.assertEqual(read_tree(self.base),
                                 {"temp.00000000": b"REFUSED", name.decode(): b"REAL"})

    def test_another_case_of_a_kept_file_on_a_case_insensitive_file_system(self):
        mounted_vfat(self, self.base, fuse=True)
        r = self.extract(self.H + b"CREFUSED" + self.T + b"REAL" + self.T + self.E +
                         b"\x00F..\x00\x00FTEMP.00000000\x00")
        self.assertEqual(r.returncode, 4, r.stderr)
        msgs = self.messages(r)
        holder = kept_in(msgs, self.base)  # the next free name: which, the pool decides
        self.assertEqual(msgs[1], "vorn: %s/TEMP.00000000 is an entry of the archive: the data "
                         "kept in %s/temp.00000000 is now kept in %s" % (self.base, self.base, holder))
        tree = read_tree(self.base)
        self.assertEqual((tree[os.path.basename(holder)], tree["TEMP.00000000"]),
                         (b"REFUSED", b"REAL"))

    @skip_if_signals_are_held
    def test_an_interrupt_removes_named_pending_files_on_fuse(self):
        # No nameless files on FUSE: large streams wait in temp.NNNNNNNN
        # files, which SIGTERM and SIGINT remove before the run dies.
        mounted_vfat(self, self.base, 64 << 20, fuse=True)
        rng = random.Random(8)
        entries = [("f", "large%d" % k, rng.randbytes((2 << 20) + k)) for k in range(4)]
        files, listing = flatten(entries)
        data = archive(files, listing)
        for sig in (signal.SIGTERM, signal.SIGINT):
            with self.subTest(sig=sig.name):
                clear_directory(self.base)
                run = subprocess.Popen(vorn_command("x", "-", self.base), stdin=subprocess.PIPE,
                                       stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
                with stopped_at_the_end(run):
                    run.stdin.write(data[:len(data) - len(listing) - 300000])
                    run.stdin.flush()
                    self.assertEqual(len(settled_temporary_files(self.base)), 4)
                    run.send_signal(sig)
                    self.assertEqual(run.wait(60), -sig)
                    err = run.stderr.read()
                self.assertRegex(err, rb"(^|\n)vorn: interrupted: 4 files read from the archive "
                                      rb"were not extracted\n$")
                self.assertEqual(os.listdir(self.base), [])
                r = self.extract(data)
                self.assertEqual((r.returncode, self.messages(r)), (0, []))
                self.assertEqual(read_tree(self.base), expected_tree(entries))

    def check_kept_data_makes_way(self):
        for label, data, entry in (("a file", self.F1, b"REAL"), ("a directory", self.F1B, None)):
            with self.subTest(label):
                if os.path.isdir(self.base):
                    clear_directory(self.base)
                r = self.extract(data)
                self.assertEqual(r.returncode, 4, r.stderr)
                msgs = self.messages(r)
                self.assertEqual(msgs[0], "vorn: %s/..: refused: unsafe name; its data is kept in "
                                 "%s/temp.00000000" % (self.base, self.base))
                holder = kept_in(msgs, self.base)
                self.assertNotEqual(holder, "%s/temp.00000000" % self.base, msgs)
                self.assertEqual(msgs[1], "vorn: %s/temp.00000000 is an entry of the archive: the "
                                 "data kept in %s/temp.00000000 is now kept in %s"
                                 % (self.base, self.base, holder))
                self.assertEqual(len(msgs), 2, msgs)
                with open(holder, "rb") as f:
                    self.assertEqual(f.read(), b"REFUSED")
                tree = read_tree(self.base)
                self.assertEqual(tree.pop(os.path.basename(holder)), b"REFUSED")
                if entry:
                    self.assertEqual(tree, {"temp.00000000": entry})
                else:
                    self.assertEqual(tree, {"temp.00000000": None, "temp.00000000/x": b"X"})

    def test_kept_data_of_a_real_tree_makes_way(self):
        # A path too long under a long base, refused with its data kept in
        # temp.00000000, and a real file of that name after it.
        src = self.path("src")
        deep = os.path.join(*["c" * 250] * 5)
        make_tree(src, {os.path.join(deep, "deep.txt"): b"deep data",
                        "temp.00000000": b"a file of the tree"})
        done = run_vorn("a0", self.path("real.vorn"), src + "/")
        self.assertEqual(done.returncode, 0, done.stderr)
        base = os.path.join(self.base, *["b" * 250] * 12)
        with open(self.path("real.vorn"), "rb") as f:
            r = self.extract(f.read(), base=base)
        msgs = self.messages(r)
        self.assertEqual((r.returncode, len(msgs)), (4, 2))
        self.assertIn("path is too long", msgs[0])
        holder = kept_in(msgs, base)
        with open(holder, "rb") as f:
            self.assertEqual(f.read(), b"deep data")
        with open(os.path.join(base, "temp.00000000"), "rb") as f:
            self.assertEqual(f.read(), b"a file of the tree")

    def test_a_temporary_file_swapped_for_a_link_is_never_reported_placed(self):
        # Another program keeps putting links in the place of the temporary
        # files while the run goes on. Whatever it hits, a final path never
        # holds a link after a run that reports no loss, and nothing
        # outside changes.
        import threading
        victim = self.path("victim")
        big = os.urandom(3 << 20)
        data = tree_archive([("f", "big", big), ("f", "small", b"small")])
        for round_ in range(8):
            with open(victim, "wb") as f:
                f.write(b"victim")
            shutil.rmtree(self.base, ignore_errors=True)
            os.makedirs(self.base)
            stop = threading.Event()

            def swap():
                k = 0
                while not stop.is_set():
                    link = os.path.join(self.base, ".link%d" % (k % 2))
                    try:
                        os.symlink(victim, link)
                        os.rename(link, os.path.join(self.base, "temp.%08X" % (k % 3)))
                    except OSError:
                        pass
                    k += 1
            swapper = threading.Thread(target=swap)
            swapper.start()
            try:
                r = self.extract(data)
            finally:
                stop.set()
                swapper.join()
            self.assertIn(r.returncode, (0, 4), r.stderr)
            for name in ("big", "small"):
                path = os.path.join(self.base, name)
                if os.path.islink(path):
                    self.assertEqual(r.returncode, 4, r.stderr)
                    self.assertIn("%s: " % path, r.stderr.decode())
            if r.returncode == 0:
                with open(os.path.join(self.base, "big"), "rb") as f:
                    self.assertEqual(f.read(), big)
            with open(victim, "rb") as f:
                self.assertEqual(f.read(), b"victim")

    def test_a_directory_that_is_another_file_systems_mount_point(self):
        # A large stream's temporary file (in the base) cannot be renamed
        # into the mount: its data is copied there, and the temporary file
        # removed once the copy is whole.
        os.makedirs(os.path.join(self.base, "mnt"))
        mounted(self, "mount", "-t", "tmpfs", "-o", "size=64m", "tmpfs",
                os.path.join(self.base, "mnt"))
        self.addCleanup(subprocess.run, ["umount", "-l", os.path.join(self.base, "mnt")])
        victim = self.path("victim")
        with open(victim, "wb") as f:
            f.write(b"victim")
        os.symlink(victim, os.path.join(self.base, "mnt", "linked"))
        big = os.urandom(3 << 20)
        entries = [("d", "mnt", [("f", "big", big), ("f", "linked", big[:200000]),
                                 ("f", "small", b"small")]), ("f", "top", b"top")]
        r = self.extract(tree_archive(entries))
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(read_tree(self.base), expected_tree(entries))
        self.assertFalse(os.path.islink(os.path.join(self.base, "mnt", "linked")))
        with open(victim, "rb") as f:
            self.assertEqual(f.read(), b"victim")

    def test_holes_cross_a_mount_point(self):
        # A large file that is nearly all holes, in a directory that is the
        # mount point of a file system far smaller than its length: its
        # temporary file is copied there holes and all.
        mnt = os.path.join(self.base, "mnt")
        os.makedirs(mnt)
        mounted(self, "mount", "-t", "tmpfs", "-o", "size=10m", "tmpfs", mnt)
        self.addCleanup(subprocess.run, ["umount", "-l", mnt])
        sparse = bytearray(30 << 20)
        sparse[5 << 20:(5 << 20) + 10] = b"x" * 10
        sparse[-10:] = b"y" * 10
        r = self.extract(tree_archive([("d", "mnt", [("f", "sparse", bytes(sparse))])]))
        self.assertEqual(r.returncode, 0, r.stderr)
        path = os.path.join(mnt, "sparse")
        with open(path, "rb") as f:
            self.assertTrue(f.read() == sparse)
        self.assertLessEqual(allocated(path), 2 * hole_size(path))
        self.assertEqual(sorted(os.listdir(self.base)), ["mnt"])

    def test_a_case_insensitive_file_system_keeps_the_first_of_each_name(self):
        # README then readme on vfat: the second reaches the file this run
        # made, and is refused with its data kept; nothing is lost.
        mounted_vfat(self, self.base)
        big = os.urandom(3 << 20)
        src = self.path("src")
        make_tree(src, {"README": b"upper", "readme": b"lower", "Docs/a": b"a", "docs/b": b"b",
                        "BIG.bin": big, "big.bin": b"small one"})
        done = run_vorn("a0", self.path("pairs.vorn"), src + "/")
        self.assertEqual(done.returncode, 0, done.stderr)
        with open(self.path("pairs.vorn"), "rb") as f:
            r = self.extract(f.read())
        self.assertEqual(r.returncode, 4, r.stderr)
        msgs = self.messages(r)
        for later, first in (("big.bin", "BIG.bin"), ("docs", "Docs"), ("readme", "README")):
            self.assertTrue(any(m.startswith("vorn: %s/%s: refused: it has the same name on this "
                                             "system as %s/%s, which stays"
                                             % (self.base, later, self.base, first))
                                for m in msgs), (later, msgs))
        tree = read_tree(self.base)
        self.assertEqual((tree["README"], tree["Docs/a"], tree["BIG.bin"]), (b"upper", b"a", big))
        kept = sorted(v for k, v in tree.items() if k.startswith("temp."))
        self.assertEqual(kept, sorted([b"lower", b"b", b"small one"]))
        self.assertEqual(sorted(os.listdir(self.base)), sorted(n for n in tree if "/" not in n))

    def test_a_file_system_that_cannot_hold_a_scratch_file(self):
        # fusefat gives back other bytes than were written for a last
        # partial cluster read on the descriptor that wrote it, and leaves a
        # .fuse_hidden file of one removed while open: on FUSE no scratch
        # file is made, and the streams past the memory go to files of
        # their own. Sizes end anywhere in a cluster, with the memory full
        # (the pool of this run, and one that some streams overflow).
        mounted_vfat(self, self.base, 64 << 20, fuse=True)
        rng = random.Random(17)
        entries = [("d", "d%d" % d, [("f", "f%02d" % k, rng.randbytes(rng.choice(
            (1631, 2048 + 1631, 4095, 4097, 30000 + k, 70001, 150000))))
            for k in range(40)]) for d in range(6)]
        entries.append(("f", "large", rng.randbytes((1 << 20) + 1631)))
        data = tree_archive(entries)
        for pool in ([POOL] if POOL else []) + [None, "200000 100000"]:
            with self.subTest(pool=pool):
                clear_directory(self.base)
                if pool is None:
                    r = self.extract(data)
                else:
                    arc = self.path("arc")
                    with open(arc, "wb") as f:
                        f.write(data)
                    r = subprocess.run([VORN_WITH_POOL] + pool.split() + ["x", arc, self.base],
                                       stdout=subprocess.PIPE, stderr=subprocess.PIPE)
                self.assertEqual((r.returncode, self.messages(r)), (0, []), r.stderr[-2000:])
                self.assertEqual(read_tree(self.base), expected_tree(entries))
                self.assertEqual(sorted(os.listdir(self.base)),
                                 sorted(["large"] + ["d%d" % d for d in range(6)]))


class ExtractionsAtTheSameTime(ExtractCase):
    """Extractions running at once into one base, and one into a base that
    an interrupted run left temporary files in."""

    def archive_of(self, tag, count, method="C"):
        entries = [("d", "%s%d" % (tag, d), [("f", "f%d" % i, b"%s %d %d" % (tag.encode(), d, i))
                                             for i in range(count // 10)]) for d in range(10)]
        entries.append(("f", "big-" + tag, (tag.encode() * 150001)[:300000]))
        return entries, tree_archive(entries, method)

    def test_two_extractions_into_one_base(self):
        for attempt, method in enumerate("CZC"):
            (e1, a1), (e2, a2) = (self.archive_of(tag, 2000, method) for tag in "ab")
            arcs = []
            for name, data in (("a.vorn", a1), ("b.vorn", a2)):
                arcs.append(self.path(name))
                with open(arcs[-1], "wb") as f:
                    f.write(data)
            with self.subTest(attempt=attempt, method=method):
                shutil.rmtree(self.base, ignore_errors=True)
                os.makedirs(self.base)
                runs = [subprocess.Popen(vorn_command("x", arc, self.base), stdout=subprocess.PIPE,
                                         stderr=subprocess.PIPE) for arc in arcs]
                for run in runs:
                    out, err = run.communicate(timeout=120)
                    self.assertEqual(run.returncode, 0, err[-2000:])
                want = expected_tree(e1)
                want.update(expected_tree(e2))
                self.assertEqual(read_tree(self.base), want)

    def test_files_left_by_an_interrupted_run_are_untouched(self):
        os.makedirs(self.base)
        old = {"temp.%08X" % k: b"left by an interrupted run %d" % k for k in range(0, 40, 3)}
        make_tree(self.base, old)
        entries, data = self.archive_of("c", 100)
        r = self.extract(data)
        self.assertEqual(r.returncode, 0, r.stderr)
        want = expected_tree(entries)
        want.update(old)
        self.assertEqual(read_tree(self.base), want)


class HostileArchives(ExtractCase):
    def test_parent_numbers_that_name_no_open_directory(self):
        cases = {
            "far past the records": 10**6,
            "its own number": 3,
            "a file record": 2,
            "the largest": 0xFFFFFFFF,
        }
        for label, parent in cases.items():
            with self.subTest(label):
                shutil.rmtree(self.base, ignore_errors=True)
                listing = (record(0, "D", "d") + record(1, "F", "in-d") +
                           record(parent, "F", "stray") + record(0, "F", "top"))
                r = self.extract(archive([b"1", b"2", b"3"], listing))
                self.assertEqual(r.returncode, 4)
                self.assertEqual(len(self.messages(r)), 1, r.stderr)
                self.assertIn("names no directory that is open", r.stderr.decode())
                self.assertEqual(read_tree(self.base), {"d": None, "d/in-d": b"1", "top": b"3",
                                                        "temp.00000001": b"2"})
                self.assert_only_base()

    def test_frames_that_ask_for_a_larger_window(self):
        payload = code(b"hello", FILE_PATTERN)
        for wlog in (24, 28, 31):
            with self.subTest(wlog=wlog):
                shutil.rmtree(self.base, ignore_errors=True)
                frame = subprocess.run(
                    ["zstd", "-q", "-c", "--no-check", "--zstd=wlog=%d,strat=1" % wlog],
                    input=payload, stdout=subprocess.PIPE, check=True).stdout
                # Through a pipe the size is unknown, so the frame declares
                # the whole window; rebuild it that way if zstd knew better.
                if frame[4] & 0x20:
                    frame = subprocess.run(
                        "cat | zstd -q -c --no-check --zstd=wlog=%d,strat=1" % wlog, shell=True,
                        input=payload, stdout=subprocess.PIPE, check=True).stdout
                r = self.extract(SIGNATURE + b"Z" + code(frame, DATA_PATTERN) +
                                 record(0, "F", "f"))
                self.assertEqual(r.returncode, 4)
                msgs = "\n".join(self.messages(r))
                self.assertIn("needs a window larger than 8388608 bytes", msgs)
                self.assertNotIn("damaged", msgs)

    def test_many_empty_streams_without_records_make_no_files(self):
        # A few kilobytes can hold hundreds of thousands of empty streams;
        # none has data to keep, so none gets a file.
        n = 300000
        frame = zstd_frame(b"\x99\x19\xd3\xff" * n, 19)
        data = SIGNATURE + b"Z" + code(frame, DATA_PATTERN) + record(0, "F", "one")
        r = self.extract(data)
        self.assertEqual(r.returncode, 4)
        self.assertEqual(self.messages(r), [
            "vorn: %d data streams have no entry in the listing; they are all empty" % (n - 1)])
        self.assertEqual(read_tree(self.base), {"one": b""})
        listed = subprocess.run([VORN_LIST, "-"], input=data, capture_output=True)
        self.assertEqual(listed.returncode, 4)
        self.assertIn(b"%d data streams have no entry in the listing" % (n - 1), listed.stderr)

    def test_an_archive_name_that_is_a_directory(self):
        r = run_vorn("x", self.box, self.base)
        self.assertEqual(r.returncode, 2)
        self.assertEqual(r.stderr.decode(), "vorn: cannot read archive %s: Is a directory\n"
                         % self.box)
        self.assertFalse(os.path.exists(self.base))


# Sparse files: (size, [(offset, count)] of random data); the rest zeros.
# The 100 MB file goes to a temporary file under every pool setting, after
# its first share went to the memory or the scratch file; the small ones
# wait in the memory or the scratch file where the pool takes them, and
# are written straight to their place.
SPARSE = {
    "big": (100_000_000, [(3_000_000, 10_000), (33_333_333, 5_000), (50_003_000, 1),
                          (77_777_777, 20_000)]),
    "small": (90_000, [(20_000, 100), (50_000, 10)]),
    "medium": (600_000, [(0, 100), (400_000, 70_000)]),
    "tail": (70_001, [(0, 5_000)]),
    "zeros": (80_000, []),
    "zeros, short": (1_000, []),
    "zeros, big": (10_000_000, []),
}


class SparseFiles(ExtractCase):
    """Blocks of zeros come back as holes, through the temporary files and
    straight from the pool, and the bytes stay exact."""

    # Extent blocks and the like that a file system may add.
    SLACK = 16 * 1024

    def assert_sparse(self, path, size, pieces):
        self.assertEqual(os.path.getsize(path), size)
        if not pieces:
            self.assertEqual(allocated(path), 0)
        else:
            self.assertLessEqual(allocated(path),
                                 room_for(pieces, hole_size(path)) + self.SLACK)

    def test_round_trip_keeps_holes(self):
        src = self.path("src")
        os.mkdir(src)
        for k, (name, (size, pieces)) in enumerate(SPARSE.items()):
            make_sparse(os.path.join(src, name), size, pieces, k)
        make_tree(src, {"plain": os.urandom(50_000), "d/zero blocks inside": b"x" + bytes(20000)
                        + b"y"})
        source_room = allocated(os.path.join(src, "big"))
        self.assertLess(source_room, 1 << 20, "this file system keeps no holes")
        arc = self.path("arc")
        made = run_vorn("a1", arc, src + "/")
        self.assertEqual(made.returncode, 0, made.stderr)
        r = run_vorn("x", arc, self.base)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(self.messages(r), [])
        self.assertEqual(read_tree(self.base), read_tree(src))
        for name, (size, pieces) in SPARSE.items():
            with self.subTest(name):
                self.assert_sparse(os.path.join(self.base, name), size, pieces)

    def test_streams_kept_without_a_record_keep_their_holes(self):
        size, pieces = SPARSE["small"]
        make_sparse(self.path("small"), size, pieces, 7)
        with open(self.path("small"), "rb") as f:
            data = f.read()
        # Two streams and one record: the second stays in a temporary file.
        r = self.extract(archive([b"first", data], record(0, "F", "only")))
        self.assertEqual(r.returncode, 4)
        kept = os.path.join(self.base, "temp.00000001")
        with open(kept, "rb") as f:
            self.assertEqual(f.read(), data)
        self.assert_sparse(kept, size, pieces)


class RoundTrips(ExtractCase):
    """`vorn a` then `vorn x`, through files and through a pipe."""

    WORDS = ("a0", "a1", "a", "a19")

    def round_trip(self, src, word, pipe):
        shutil.rmtree(self.base, ignore_errors=True)
        if pipe:
            create = subprocess.Popen([VORN, word, "-", src + "/"],
                                      stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
            with create.stdout:
                r = run_vorn("x", "-", self.base, stdin=create.stdout.read())
            self.assertEqual(create.wait(), 0)
        else:
            arc = self.path("arc")
            made = run_vorn(word, arc, src + "/")
            self.assertEqual(made.returncode, 0, made.stderr)
            r = run_vorn("x", arc, self.base)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(self.messages(r), [])
        self.assertEqual(read_tree(self.base), read_tree(src))
        self.assertEqual([n for n in os.listdir(self.base) if n.startswith("temp.") and
                          not os.path.exists(os.path.join(src, n))], [])

    def test_crafted_tree(self):
        src = self.path("src")
        layout = {"t%d" % i: t for i, t in enumerate(TRICKY)}
        layout.update({"empty dir": None, "a/b/c/deep.bin": os.urandom(200000),
                     "a/b/sibling": b"s", "a/z": b"\x9a\x19\xd3\xff" * 40000,
                     "\u00e4\u00f6\u00fc name with spaces": b"unicode",
                     "many/" + "x" * 200: b"long name"})
        layout.update({"many/f%03d" % i: b"%d" % i * i for i in range(300)})
        # Names an extraction itself uses for its temporary files.
        layout.update({"temp.%08X" % i: b"not a temporary file %d" % i for i in (0, 2, 5, 400)})
        layout.update({"temp.00000001/in": b"dir named like a temporary file"})
        make_tree(src, layout)
        for word in self.WORDS:
            for pipe in (False, True):
                with self.subTest(word, pipe=pipe):
                    self.round_trip(src, word, pipe)

    def test_empty_tree(self):
        src = self.path("src")
        os.mkdir(src)
        for word in ("a0", "a"):
            with self.subTest(word):
                self.round_trip(src, word, False)

    def test_real_tree(self):
        src = self.path("linux")
        shutil.copytree("/usr/include/linux", src, symlinks=False, ignore_dangling_symlinks=True)
        for word, pipe in (("a0", False), ("a0", True), ("a1", True), ("a", False), ("a19", False)):
            with self.subTest(word, pipe=pipe):
                self.round_trip(src, word, pipe)

    def test_edited_archive_from_create(self):
        src = self.path("src")
        make_tree(src, {"only.txt": b"hello world"})
        arc = self.path("arc")
        self.assertEqual(run_vorn("a0", arc, src + "/").returncode, 0)
        with open(arc, "rb") as f:
            data = f.read()
        data = data.replace(b"hello world", b"hello, brave new world")
        r = self.extract(data)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(read_tree(self.base), {"only.txt": b"hello, brave new world"})


if __name__ == "__main__":
    unittest.main()

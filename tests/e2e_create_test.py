"""End-to-end tests of the create command: archive bytes, verbose lines,
the command word, how losses, special files, link loops and write failures
end, and how many reads a file costs."""
import ctypes
import errno
import os
import platform
import shutil
import socket
import struct
import subprocess
import tempfile
import unittest

import e2e_syscalls
from e2e_format import FILE_PATTERN, Archive, code, zstd_frame_size
from e2e_util import (NOBODY, SIGNATURE, VORN, TempDirTestCase, environment, make_tree,
                      read_tree, run_vorn, tricky_tree, vorn_command, walk_order, word_text)

def verbose_lines(stderr):
    return [line for line in stderr.decode().splitlines() if not line.startswith("vorn: ")]


def notes(stderr):
    return [line for line in stderr.decode().splitlines() if line.startswith("vorn: ")]


class WorkedExampleTest(TempDirTestCase):
    """The directory with a.txt ("hi") and d/b (empty)."""

    def setUp(self):
        super().setUp()
        self.src = self.path("src")
        make_tree(self.src, {"a.txt": b"hi", "d/b": b""})

    def test_stored_archive_byte_for_byte(self):
        done = run_vorn("a0", self.path("arc"), "src/", cwd=self.tmp)
        self.assertEqual(done.returncode, 0, done.stderr)
        with open(self.path("arc"), "rb") as f:
            data = f.read()
        a_stream = bytes.fromhex("6869 9919d3ff")
        b_stream = bytes.fromhex("9919d3ff")
        a_record = bytes.fromhex("00 46") + b"a.txt\0"
        streams = a_stream + b_stream  # a.txt before d, whatever the listing's order
        listing = a_record + bytes.fromhex("00 44 64 00 02 46 62 00")
        lines = ["!F!0!src/a.txt!6!", "!D!0!src/d!0!", "!F!2!src/d/b!4!"]
        expected = SIGNATURE + b"C" + streams + bytes.fromhex("9a19d3ff") + listing
        self.assertEqual(len(expected), 39)
        self.assertEqual(data.hex(), expected.hex())
        self.assertEqual(done.stderr.decode().splitlines(),
                         lines + ["N_files=3", "n_bytes=16"])

    def test_compressed_archive_is_one_frame_of_the_streams(self):
        make_tree(self.src, {"d/big": bytes(range(256)) * 1500, "d/e/text": b"words " * 5000})
        done = run_vorn("a3", self.path("arc"), self.src + "/")
        self.assertEqual(done.returncode, 0, done.stderr)
        with open(self.path("arc"), "rb") as f:
            data = f.read()
        self.assertEqual(data[:9], SIGNATURE + b"Z")
        archive = Archive(data)
        size, fhd = zstd_frame_size(archive.payload)
        self.assertEqual(size, len(archive.payload), "payload holds exactly one frame")
        self.assertEqual(fhd & 0xC4, 0x04, "no content size, a content checksum")
        if not fhd & 0x20:
            self.assertEqual(10 + (archive.payload[5] >> 3), 23, "window exponent")
        expected = b"".join(code(body, FILE_PATTERN)
                            for path, body in self.expected_files(archive))
        self.assertEqual(archive.content, expected)
        self.assertEqual(archive.tree(), {
            "a.txt": b"hi", "d": None, "d/b": b"", "d/big": bytes(range(256)) * 1500,
            "d/e": None, "d/e/text": b"words " * 5000})

    def expected_files(self, archive):
        for path, (_, kind, _) in zip(archive.paths(), archive.records):
            if kind == "F":
                with open(os.path.join(self.src, path), "rb") as f:
                    yield path, f.read()


class ArchiveBytesTest(TempDirTestCase):

    def create(self, word, spec, *extra):
        src = self.path("src")
        make_tree(src, spec)
        done = run_vorn(word, self.path("arc"), src + "/", *extra)
        with open(self.path("arc"), "rb") as f:
            return done, f.read()

    def test_empty_directory(self):
        for word in ("a0", "a3"):
            with self.subTest(word=word):
                done, data = self.create(word, {})
                self.assertEqual(done.returncode, 0, done.stderr)
                self.assertEqual(done.stderr, b"N_files=0\nn_bytes=0\n")
                if word == "a0":
                    self.assertEqual(data.hex(), "566f726e320a1a00439a19d3ff")
                else:
                    archive = Archive(data)
                    self.assertEqual(zstd_frame_size(archive.payload)[0], len(archive.payload))
                    self.assertEqual((archive.content, archive.listing), (b"", b""))

    def test_pattern_bytes_in_file_data(self):
        cases = [  # content, coded file stream
            ("99 19 d3 ff", "99 19 d3 fe ff 99 19 d3 ff"),
            ("99 19 d3 fe", "99 19 d3 fe fe 99 19 d3 ff"),
            ("99 19 d3", "99 19 d3 99 19 d3 ff"),
            ("99 19 d3 fe ff", "99 19 d3 fe fe ff 99 19 d3 ff"),
            ("41", "41 99 19 d3 ff"),
        ]
        for content, stream in cases:
            with self.subTest(content=content):
                done, data = self.create("a0", {"f": bytes.fromhex(content)})
                self.assertEqual(done.returncode, 0, done.stderr)
                stream = bytes.fromhex(stream)
                self.assertEqual(data, SIGNATURE + b"C" + stream + bytes.fromhex("9a19d3ff")
                                 + b"\0Ff\0")
                self.assertIn("!F!0!%s/src/f!%d!" % (self.tmp, len(stream)),
                              done.stderr.decode().splitlines())

    def test_data_stream_pattern_in_file_data_is_escaped_by_the_data_section(self):
        done, data = self.create("a0", {"f": bytes.fromhex("9a19d3ff")})
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertEqual(data[9:].hex(), "9a19d3feff9919d3ff9a19d3ff" + "004666" + "00")

    def test_patterns_across_block_boundaries(self):
        # Patterns at and around every 64 KiB boundary of the read and data
        # buffers, in both methods.
        body = bytearray(os.urandom(5 * 65536 + 300))
        for block in range(1, 6):
            for shift in range(-6, 3):
                at = block * 65536 + shift * 9
                body[at:at + 4] = bytes.fromhex("9919d3ff" if shift % 2 else "9a19d3fe")
        spec = {"big": bytes(body), "small": b"\x99\x19\xd3", "sub/empty": b""}
        for word in ("a0", "a1"):
            with self.subTest(word=word):
                done, data = self.create(word, spec)
                self.assertEqual(done.returncode, 0, done.stderr)
                self.assertEqual(Archive(data).tree(),
                                 {"big": bytes(body), "small": b"\x99\x19\xd3", "sub": None,
                                  "sub/empty": b""})

    def test_listing_longer_than_one_node(self):
        names = ["%03d-%s" % (i, "n" * 90) for i in range(300)]  # about 28 KiB of records
        done, data = self.create("a0", {name: name.encode() for name in names})
        self.assertEqual(done.returncode, 0, done.stderr)
        archive = Archive(data)
        self.assertEqual(sorted(archive.paths()), sorted(names))
        self.assertEqual(archive.tree(), {name: name.encode() for name in names})
        lines = done.stderr.decode().splitlines()
        self.assertEqual(lines[-2:], ["N_files=300", "n_bytes=%d" % len(archive.listing)])
        self.assertGreater(len(archive.listing), 3 * 8192)

    def test_parent_numbers_of_128_and_more(self):
        # A chain of 130 directories: record k is directory k, whose parent
        # is k - 1; the file at the bottom has parent 130.
        chain = "/".join("d%d" % k for k in range(1, 131))
        done, data = self.create("a0", {chain + "/f": b"x"})
        self.assertEqual(done.returncode, 0, done.stderr)
        archive = Archive(data)
        expected = [(k - 1, "D", "d%d" % k) for k in range(1, 131)] + [(130, "F", "f")]
        self.assertEqual(archive.records, expected)
        self.assertTrue(archive.listing.endswith(bytes.fromhex("82 01 46 66 00")))
        self.assertIn(bytes.fromhex("7f 44") + b"d128\0" + bytes.fromhex("80 01 44") + b"d129\0",
                      archive.listing)

    def test_parents_after_a_sibling_with_contents(self):
        spec = {"p/q/r/f": b"1", "p/s/g": b"2", "p/h": b"3", "t/u": b"4"}
        done, data = self.create("a0", spec)
        self.assertEqual(done.returncode, 0, done.stderr)
        archive = Archive(data)
        paths = archive.paths()
        for k, (parent, _, _) in enumerate(archive.records, 1):
            self.assertLess(parent, k)
            if parent:
                self.assertEqual(os.path.dirname(paths[k - 1]), paths[parent - 1])
        self.assertEqual(archive.tree(), {
            "p": None, "p/q": None, "p/q/r": None, "p/q/r/f": b"1", "p/s": None,
            "p/s/g": b"2", "p/h": b"3", "t": None, "t/u": b"4"})
        self.assertEqual(verbose_lines(done.stderr)[-1], "n_bytes=%d" % len(archive.listing))

    def test_links_are_followed(self):
        src = self.path("src")
        make_tree(src, {"real/f": b"data"})
        os.symlink("real", os.path.join(src, "dirlink"))
        os.symlink("real/f", os.path.join(src, "filelink"))
        done = run_vorn("a0", self.path("arc"), src + "/")
        self.assertEqual(done.returncode, 0, done.stderr)
        with open(self.path("arc"), "rb") as f:
            tree = Archive(f.read()).tree()
        self.assertEqual(tree, {"real": None, "real/f": b"data", "dirlink": None,
                                "dirlink/f": b"data", "filelink": b"data"})

    def test_counts_past_two_to_the_31(self):
        # A sparse file of 2^31 bytes: its stream is 2^31 + 4 bytes long.
        base = "/dev/shm" if os.access("/dev/shm", os.W_OK) else self.tmp
        with tempfile.TemporaryDirectory(dir=base) as src:
            with open(os.path.join(src, "sparse"), "wb") as f:
                f.truncate(1 << 31)
            done = run_vorn("a0", "/dev/null", src + "/")
            self.assertEqual(done.returncode, 0, done.stderr)
            self.assertEqual(verbose_lines(done.stderr),
                             ["!F!0!%s/sparse!%d!" % (src, (1 << 31) + 4), "N_files=1",
                              "n_bytes=9"])

    def test_nesting_limit(self):
        chain = "/".join("d%d" % k for k in range(1, 258))
        done, data = self.create("a0", {chain + "/f": b"x"})
        self.assertEqual(done.returncode, 4, done.stderr)
        archive = Archive(data)
        self.assertEqual(archive.records, [(k - 1, "D", "d%d" % k) for k in range(1, 257)])
        deepest = "/".join("d%d" % k for k in range(1, 257))
        self.assertEqual(notes(done.stderr), [
            "vorn: not entering %s/src/%s: the nesting limit of 256 levels is reached"
            % (self.tmp, deepest)])

    def test_paths_longer_than_4095_bytes_are_skipped(self):
        src = self.path("src")
        os.mkdir(src)
        # 16 levels of 250-byte names reach 4000+ bytes below src; the
        # entries of the last level would pass 4095.
        fd = os.open(src, os.O_RDONLY)
        names = []
        try:
            for level in range(16):
                name = chr(ord("a") + level) * 250
                os.mkdir(name, dir_fd=fd)
                names.append(name)
                nfd = os.open(name, os.O_RDONLY, dir_fd=fd)
                os.close(fd)
                fd = nfd
            with open(os.open("ok", os.O_WRONLY | os.O_CREAT, dir_fd=fd), "wb") as f:
                f.write(b"1")
            long_name = "z" * 200
            with open(os.open(long_name, os.O_WRONLY | os.O_CREAT, dir_fd=fd), "wb") as f:
                f.write(b"2")
        finally:
            os.close(fd)
        root = "s"  # a short relative root keeps "ok" within the limit
        os.rename(src, self.path(root))
        done = run_vorn("a0", self.path("arc"), root + "/", cwd=self.tmp)
        self.assertEqual(done.returncode, 4, done.stderr)
        with open(self.path("arc"), "rb") as f:
            archive = Archive(f.read())
        deep = "/".join(names)
        self.assertEqual(sorted(archive.paths()),
                         sorted(["/".join(names[:k]) for k in range(1, 17)] + [deep + "/ok"]))
        self.assertEqual(notes(done.stderr), [
            "vorn: skipping s/%s/%s: the path is longer than 4095 bytes" % (deep, long_name)])


BANNER_FIRST = "Vorn2 version 0 [18.11.2019 22:36]. File archiving utility."
USAGE = """Usage:

  vorn a archive path/  -- concatenate files/subdirs at path into "archive"
  vorn a - path/        -- output archive data to stdout
  vorn a0 archive path/ -- store files uncompressed
  vorn a3 archive path/ -- compress files with zstd level 3 (solid)

!!! atm only a directory can be added to archive
!!! last name without trailing slash is turned to "."
!!! because wildcard support is not implemented yet

  vorn x archive base -- extract files/dirs from archive to base\\
  vorn x - base       -- extract from stdin to base\\

Notes:

1. File/dir attributes, streams, security info, timestamps are not preserved.
Links/junctions are not preserved (added as what they point to).

2. Extracted files or archive file at "a" command are overwritten without questions.

3. vorn2 archive format uses signatures to terminate the files and data streams.
Thus it's possible to edit the stored archive file, then still extract the archive.
"""


class CommandWordTest(TempDirTestCase):

    def setUp(self):
        super().setUp()
        self.spec = {"a.txt": b"hi" * 1000, "d/b": b""}
        make_tree(self.path("src"), self.spec)

    def test_method_from_the_command_word(self):
        cases = [("a", "Z"), ("a3", "Z"), ("a0", "C"), ("q", "Z"), ("extract", "C"),
                 ("add", "C"), ("a-1", "Z"), ("a19", "Z"), ("a 7", "Z"), ("a+0", "C"),
                 # Long digit strings: the low 32 bits of the 64-bit value.
                 ("a4294967296", "C"), ("a4294967299", "Z"),
                 ("a9223372036854775808", "Z"), ("a-9223372036854775809", "C")]
        for word, method in cases:
            with self.subTest(word=word):
                # A new file each time: only a word starting with "a"
                # replaces one (test_a_slip_never_overwrites_an_existing_archive).
                if os.path.exists(self.path("arc")):
                    os.remove(self.path("arc"))
                done = run_vorn(word, self.path("arc"), "src/", cwd=self.tmp)
                self.assertEqual(done.returncode, 0, done.stderr)
                with open(self.path("arc"), "rb") as f:
                    archive = Archive(f.read())
                self.assertEqual(archive.method, method)
                self.assertEqual(archive.tree(), self.spec_tree())

    def spec_tree(self):
        return {"a.txt": b"hi" * 1000, "d": None, "d/b": b""}

    def test_arguments_after_the_third_are_refused_before_the_archive_is_opened(self):
        # Each was dropped in silence, with exit code 0: a second directory
        # was left out of the archive.
        make_tree(self.tmp, {"d2/f": b"second"})
        before = b"an archive that must stay"
        create = ('vorn: the argument "%s" is not an option: a create command archives one '
                  'directory, the third argument; to archive several, archive a directory that '
                  'holds them (--exclude=PATTERN leaves out the rest)')
        # An extract command takes paths in the archive there, but nothing
        # that looks like an option it does not have.
        extract = ('vorn: the argument "%s" is not an option of an extract command (a path in '
                   'the archive that starts with "-" is written ./%s)')
        cases = [(("a0", "arc", "src/", "d2/"), create % "d2/"),
                 (("a", "arc", "src/", "more", "-"), create % "more"),
                 (("t", "arc", "src/", "--help"), create % "--help"),
                 (("a3", "-", "src/", ""), create % ""),
                 (("x", "arc", "out", "d/b", "-d"), extract % ("-d", "-d")),
                 (("x", "-", "out", "--exclude=*.o", "--include=*.c"),
                  extract % ("--include=*.c", "--include=*.c"))]
        for args, message in cases:
            with self.subTest(args=args):
                with open(self.path("arc"), "wb") as f:
                    f.write(before)
                done = run_vorn(*args, cwd=self.tmp, stdin=b"")
                self.assertEqual((done.returncode, done.stdout), (2, b""))
                self.assertEqual(done.stderr.decode().splitlines(), [message])
                with open(self.path("arc"), "rb") as f:
                    self.assertEqual(f.read(), before)
                self.assertEqual(sorted(os.listdir(self.tmp)), ["arc", "d2", "src"])
        # Before the settings too: the command line is read first.
        done = run_vorn("a0", "arc", "src/", "d2/", cwd=self.tmp, env={"VORN_THREADS": "0"})
        self.assertEqual((done.returncode, done.stderr.decode()), (2, create % "d2/" + "\n"))

    def test_default_directory_is_the_current_one(self):
        done = run_vorn("a0", self.path("arc"), cwd=self.path("src"))
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertIn("!F!0!./a.txt!2004!", verbose_lines(done.stderr))
        with open(self.path("arc"), "rb") as f:
            self.assertEqual(Archive(f.read()).tree(), self.spec_tree())

    def test_root_is_cut_at_the_last_separator(self):
        # "src/d" archives src; "src" alone archives the current directory.
        done = run_vorn("a0", self.path("arc"), "src/d", cwd=self.tmp)
        self.assertEqual(done.returncode, 0, done.stderr)
        with open(self.path("arc"), "rb") as f:
            self.assertEqual(Archive(f.read()).tree(), self.spec_tree())
        done = run_vorn("a0", self.path("arc2"), "src", cwd=self.path("src", "d"))
        self.assertEqual(done.returncode, 0, done.stderr)
        with open(self.path("arc2"), "rb") as f:
            self.assertEqual(Archive(f.read()).tree(), {"b": b""})

    def test_archive_to_standard_output(self):
        done = run_vorn("a0", "-", "src/", cwd=self.tmp)
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertEqual(Archive(done.stdout).tree(), self.spec_tree())
        done = run_vorn("a5", "-", "src/", cwd=self.tmp)
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertEqual(Archive(done.stdout).method, "Z")
        self.assertEqual(Archive(done.stdout).tree(), self.spec_tree())

    def test_too_few_arguments_print_banner_and_usage(self):
        for args in ((), ("a0",)):
            with self.subTest(args=args):
                done = run_vorn(*args, cwd=self.tmp)
                self.assertEqual(done.returncode, 1)
                self.assertEqual(done.stderr, b"")
                lines = done.stdout.decode().split("\n")
                self.assertEqual(lines[0], BANNER_FIRST)
                self.assertEqual(lines[3], "")
                self.assertEqual("\n".join(lines[4:]), USAGE)
        self.assertEqual(sorted(os.listdir(self.tmp)), ["src"])

    def test_unwritable_archive_path(self):
        arc = self.path("missing", "arc")
        done = run_vorn("a0", arc, "src/", cwd=self.tmp)
        self.assertEqual((done.returncode, done.stdout), (2, b""))
        self.assertEqual(done.stderr.decode(), "vorn: cannot create archive %s: No such file or "
                         "directory\n" % arc)

    def test_a_word_not_starting_with_a_creates_with_a_note(self):
        # A new file and standard output: created, with a note first.
        others = 'only a command word starting with "x" extracts, and vorn-list lists'
        for word in ("t", "l", "-x", "--help", "X", "q", "extract", "A3", "a", "a0", "a19",
                     "add"):
            for name in ("new", "-"):
                with self.subTest(word=word, name=name):
                    if os.path.exists(self.path("new")):
                        os.remove(self.path("new"))
                    done = run_vorn(word, name, "src/", cwd=self.tmp)
                    # A note, not a loss.
                    self.assertEqual(done.returncode, 0, done.stderr)
                    if word.startswith("a"):
                        expected = []
                    elif name == "-":
                        expected = ['vorn: note: the command word "%s" creates an archive on '
                                    'standard output; %s' % (word, others)]
                    else:
                        expected = ['vorn: note: the command word "%s" creates the archive '
                                    'new; %s' % (word, others)]
                    self.assertEqual(notes(done.stderr), expected)
                    # It comes first, and the archive is made all the same.
                    self.assertEqual(done.stderr.decode().splitlines()[:len(expected)], expected)
                    if name == "new":
                        with open(self.path("new"), "rb") as f:
                            data = f.read()
                    else:
                        data = done.stdout
                    self.assertEqual(Archive(data).tree(), self.spec_tree())

    def test_a_slip_never_overwrites_an_existing_archive(self):
        # Each of these overwrote the archive with one of the current
        # directory, with exit code 0. Only a word starting with "a"
        # replaces an existing file.
        good = run_vorn("a0", "-", "src/", cwd=self.tmp).stdout
        message = ('vorn: the command word "%s" would overwrite the existing file %s (only a '
                   'command word starting with "a" replaces an existing file); only a command '
                   'word starting with "x" extracts, and vorn-list lists')
        os.symlink("good.vorn", self.path("link.vorn"))
        for word in ("t", "l", "list", "e", "-x", "-xf", "X", "cf", "c", "-t", "--list", "test"):
            for name, args in (("good.vorn", ()), ("good.vorn", ("src/",)),
                               ("link.vorn", ("src/",))):
                with self.subTest(word=word, name=name, args=args):
                    with open(self.path("good.vorn"), "wb") as f:
                        f.write(good)
                    done = run_vorn(word, name, *args, cwd=self.tmp)
                    self.assertEqual((done.returncode, done.stdout), (2, b""))
                    self.assertEqual(done.stderr.decode().splitlines(), [message % (word, name)])
                    with open(self.path("good.vorn"), "rb") as f:
                        self.assertTrue(f.read() == good, "the archive changed")
        # "a" replaces it; a directory named as the archive is the open's to
        # refuse, whatever the word.
        done = run_vorn("a0", "good.vorn", "src/d/", cwd=self.tmp)
        self.assertEqual(done.returncode, 0, done.stderr)
        with open(self.path("good.vorn"), "rb") as f:
            self.assertEqual(Archive(f.read()).tree(), {"b": b""})
        for word in ("t", "a"):
            done = run_vorn(word, "src", "src/", cwd=self.tmp)
            self.assertEqual((done.returncode, done.stderr.decode()),
                             (2, "vorn: cannot create archive src: Is a directory\n"))

    def test_a_dropped_name_that_is_a_directory_gets_a_note(self):
        make_tree(self.tmp, {"back\\slash/f": b"eff"})
        cut = 'the directory argument is cut at its last "/"'
        here = "the current directory"
        os.mkfifo(self.path("src", "fifo"))
        cases = [("src", here, True), ("./src", here, True), ("src/d", "src", True),
                 ("src/..", "src", True), (self.path("src"), self.tmp, True),
                 ("back\\slash", here, True),
                 # A file (or anything else that is no directory) is not
                 # archived alone: its directory is, whole.
                 ("src/a.txt", "src", False), ("src/d/b", "src/d", False),
                 ("src/fifo", "src", False), (self.path("src", "a.txt"), self.path("src"), False),
                 ("src/", None, None), ("missing", None, None), ("src/missing", None, None),
                 (".", None, None), ("./", None, None)]
        for argument, archived, directory in cases:
            with self.subTest(argument=argument):
                done = run_vorn("a0", self.path("arc"), argument, cwd=self.tmp)
                self.assertEqual(done.returncode, 0, done.stderr)
                if archived is None:
                    expected = []
                elif directory:
                    expected = ["vorn: note: archiving %s, not %s: %s; write %s/ to archive %s" % (
                        archived, argument, cut, argument, argument)]
                else:
                    expected = ["vorn: note: archiving %s, not %s alone: %s, and only whole "
                                "directories are archived" % (archived, argument, cut)]
                # (The archive itself is skipped with a note of its own.)
                self.assertEqual([n for n in notes(done.stderr) if n.startswith("vorn: note: ")],
                                 expected)

    def test_a_backslash_is_a_name_byte(self):
        # Two directories that a backslash taken as "/" would confuse.
        make_tree(self.tmp, {"top/src/x": b"ex", "top\\src/y": b"why", "we\\ird/g": b"gee"})
        for argument, tree, line in (
                ("top\\src/", {"y": b"why"}, "!F!0!top\\src/y!7!"),
                ("we\\ird/", {"g": b"gee"}, "!F!0!we\\ird/g!7!"),
                ("top/src/", {"x": b"ex"}, "!F!0!top/src/x!6!")):
            with self.subTest(argument=argument):
                done = run_vorn("a0", self.path("arc"), argument, cwd=self.tmp)
                self.assertEqual(done.returncode, 0, done.stderr)
                self.assertEqual(verbose_lines(done.stderr)[0], line)
                with open(self.path("arc"), "rb") as f:
                    self.assertEqual(Archive(f.read()).tree(), tree)


class ThreadSettingTest(TempDirTestCase):
    """VORN_THREADS: the threads of the compression workers and of the
    readers that read files ahead of the walk."""

    MESSAGE = "vorn: VORN_THREADS must be a whole number from 1 to 64"
    THREADS = ("1", "2", "4", "8", "16", "04", None)

    def setUp(self):
        super().setUp()
        # Several MiB in files of different sizes: many compression jobs,
        # job borders inside files, files longer than what a reader reads
        # ahead, and runs of small files for the readers to share.
        self.spec = {"a/text": word_text(5 << 20, 1), "a/b/more": word_text(2500000, 2),
                     "c/small": word_text(3000, 3), "c/empty": b""}
        for d in range(3):
            for k in range(150):
                self.spec["m%d/f%03d" % (d, k)] = word_text(k * 37 % 3000, 100 * d + k)
        self.spec["m1/long"] = word_text(200000, 7)
        make_tree(self.path("src"), self.spec)

    def test_archive_bytes_do_not_depend_on_the_thread_count(self):
        for word in ("a0", "a3", "a1", "a-1"):
            archives, messages = {}, {}
            for threads in self.THREADS:
                with self.subTest(word=word, threads=threads):
                    done = run_vorn(word, "-", "src/", cwd=self.tmp,
                                    env={"VORN_THREADS": threads})
                    self.assertEqual(done.returncode, 0, done.stderr)
                    archives[threads], messages[threads] = done.stdout, done.stderr
                    self.assertEqual(done.stdout, archives["1"])
                    self.assertEqual(done.stderr, messages["1"])
            archive = Archive(archives["1"])
            if word != "a0":
                self.assertEqual(archive.method, "Z")
                self.assertLess(len(archive.payload), len(archive.content) * 0.7)
                self.assertEqual(zstd_frame_size(archive.payload)[0], len(archive.payload))
            with open(self.path("arc"), "wb") as f:
                f.write(archives["1"])
            out = self.path("out-" + word)
            done = run_vorn("x", self.path("arc"), out, env={"VORN_THREADS": "3"})
            self.assertEqual(done.returncode, 0, done.stderr)
            self.assertEqual(read_tree(out), read_tree(self.path("src")))

    def test_bounds_are_accepted(self):
        for threads in ("1", "64", "0064"):
            with self.subTest(threads=threads):
                done = run_vorn("a5", self.path("arc"), "src/", cwd=self.tmp,
                                env={"VORN_THREADS": threads})
                self.assertEqual(done.returncode, 0, done.stderr)
                with open(self.path("arc"), "rb") as f:
                    self.assertEqual(Archive(f.read()).tree(), read_tree(self.path("src")))

    def test_invalid_value_is_refused_before_anything_is_written(self):
        before = SIGNATURE + b"C" + bytes.fromhex("9a19d3ff") + b"existing archive"
        values = ("", "0", "00", "65", "100", "+4", "-4", " 4", "4 ", "4x", "x", "4.0",
                  "99999999999999999999")
        commands = (("a3", "arc", "src/"), ("a0", "arc", "src/"), ("a19", "-", "src/"),
                    ("x", "arc", "out"), ("x", "-", "out"))
        for value in values:
            for command in commands:
                with self.subTest(value=value, command=command):
                    with open(self.path("arc"), "wb") as f:
                        f.write(before)
                    done = run_vorn(*command, cwd=self.tmp, stdin=before,
                                    env={"VORN_THREADS": value})
                    self.assertEqual(done.returncode, 1, done.stderr)
                    self.assertEqual(done.stdout, b"")
                    self.assertEqual(done.stderr.decode().splitlines(),
                                     ['%s, not "%s"' % (self.MESSAGE, value)])
                    with open(self.path("arc"), "rb") as f:
                        self.assertEqual(f.read(), before)
                    self.assertEqual(sorted(os.listdir(self.tmp)), ["arc", "src"])
        # A new archive is not even created.
        done = run_vorn("a3", self.path("new"), "src/", env={"VORN_THREADS": "0"})
        self.assertEqual(done.returncode, 1, done.stderr)
        self.assertFalse(os.path.exists(self.path("new")))

    def test_usage_comes_before_the_setting(self):
        done = run_vorn("a3", cwd=self.tmp, env={"VORN_THREADS": "bad"})
        self.assertEqual((done.returncode, done.stderr), (1, b""))
        self.assertTrue(done.stdout.decode().startswith(BANNER_FIRST))


class LossesTest(TempDirTestCase):
    """Decided behaviour: what cannot be archived is reported and makes the
    exit code 4; the archive stays well-formed."""

    def archive(self, name="arc"):
        with open(self.path(name), "rb") as f:
            return Archive(f.read())

    def test_unreadable_file_and_directory(self):
        src = self.path("src")
        make_tree(src, {"secret": b"hidden", "ok": b"fine", "closed/inner": b"x"})
        os.chmod(os.path.join(src, "secret"), 0)
        os.chmod(os.path.join(src, "closed"), 0)
        for word in ("a0", "a3"):
            with self.subTest(word=word):
                done = run_vorn(word, self.path("arc"), src + "/", user=NOBODY)
                self.assertEqual(done.returncode, 4, done.stderr)
                self.assertEqual(sorted(notes(done.stderr)), [
                    "vorn: cannot open %s/secret: Permission denied" % src,
                    "vorn: cannot open directory %s/closed: Permission denied" % src])
                self.assertIn("!F!0!%s/secret!4!" % src, verbose_lines(done.stderr))
                self.assertEqual(self.archive().tree(),
                                 {"secret": b"", "ok": b"fine", "closed": None})

    def test_failing_read_and_dangling_link(self):
        src = self.path("src")
        make_tree(src, {"ok": b"fine"})
        os.symlink("/proc/self/mem", os.path.join(src, "mem"))  # reading it fails
        os.symlink("nowhere", os.path.join(src, "dangling"))
        done = run_vorn("a0", self.path("arc"), src + "/")
        self.assertEqual(done.returncode, 4, done.stderr)
        self.assertEqual(sorted(notes(done.stderr)), [
            "vorn: cannot open %s/dangling: No such file or directory" % src,
            "vorn: cannot read %s/mem: Input/output error" % src])
        self.assertEqual(self.archive().tree(), {"ok": b"fine", "mem": b"", "dangling": b""})

    def test_root_that_cannot_be_opened(self):
        for word in ("a0", "a3"):
            with self.subTest(word=word):
                done = run_vorn(word, self.path("arc"), self.path("missing") + "/")
                self.assertEqual(done.returncode, 4, done.stderr)
                self.assertEqual(done.stderr.decode().splitlines(), [
                    "vorn: cannot open directory %s: No such file or directory"
                    % self.path("missing"), "N_files=0", "n_bytes=0"])
                archive = self.archive()
                self.assertEqual((archive.method, archive.content, archive.records),
                                 (word == "a0" and "C" or "Z", b"", []))

    def test_special_files_are_skipped_with_a_note(self):
        src = self.path("src")
        make_tree(src, {"ok": b"fine"})
        os.mkfifo(os.path.join(src, "fifo"))
        os.symlink("fifo", os.path.join(src, "fifolink"))
        os.symlink("/dev/zero", os.path.join(src, "device"))
        server = socket.socket(socket.AF_UNIX)
        self.addCleanup(server.close)
        server.bind(os.path.join(src, "socket"))
        done = run_vorn("a0", self.path("arc"), src + "/", timeout=30)
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertEqual(sorted(notes(done.stderr)), sorted(
            "vorn: skipping %s/%s: not a regular file or directory" % (src, name)
            for name in ("fifo", "fifolink", "device", "socket")))
        self.assertEqual(self.archive().tree(), {"ok": b"fine"})
        self.assertEqual(verbose_lines(done.stderr)[-2], "N_files=1")

    def test_control_characters_in_names_are_shown_escaped(self):
        src = self.path("src")
        make_tree(src, {"x\nvorn: cannot open secret: Permission denied": b"abc"})
        done = run_vorn("a0", self.path("arc"), src + "/")
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertEqual(done.stderr.decode().splitlines(), [
            "!F!0!%s/x\\nvorn: cannot open secret: Permission denied!7!" % src,
            "N_files=1", "n_bytes=48"])

    def test_messages_keep_their_place_among_buffered_verbose_lines(self):
        # Standard error is a pipe here, so verbose lines are written in
        # blocks; every note must still stand right after the line of the
        # entry listed before it.
        src = self.path("src")
        make_tree(src, {"f%03d" % i: b"x" for i in range(300)})
        for i in range(0, 300, 37):
            os.mkfifo(os.path.join(src, "p%03d" % i))
        done = run_vorn("a0", self.path("arc"), src + "/", timeout=30)
        self.assertEqual(done.returncode, 0, done.stderr)
        expected = []
        for name in walk_order(src):
            path = "%s/%s" % (src, name)
            if name.startswith("p"):
                expected.append("vorn: skipping %s: not a regular file or directory" % path)
            else:
                expected.append("!F!0!%s!5!" % path)
        self.assertEqual(done.stderr.decode().splitlines()[:-2], expected)

    def test_archive_inside_its_own_source(self):
        src = self.path("src")
        make_tree(src, {"f": b"x" * 200000, "sub/g": b"y"})
        for word in ("a0", "a3"):
            with self.subTest(word=word, to="file"):
                done = run_vorn(word, os.path.join(src, "sub", "arc"), src + "/")
                self.assertEqual(done.returncode, 0, done.stderr)
                self.assertEqual(notes(done.stderr), [
                    "vorn: skipping %s/sub/arc: it is the archive being written" % src])
                self.assertEqual(self.archive(os.path.join(src, "sub", "arc")).tree(),
                                 {"f": b"x" * 200000, "sub": None, "sub/g": b"y"})
            with self.subTest(word=word, to="stdout"):
                with open(os.path.join(src, "out"), "wb") as out:
                    done = subprocess.run([VORN, word, "-", src + "/"],
                                          stdout=out, stderr=subprocess.PIPE, timeout=120)
                self.assertEqual(done.returncode, 0, done.stderr)
                self.assertIn("vorn: skipping %s/out: it is the archive being written" % src,
                              notes(done.stderr))
                self.assertNotIn("out", self.archive(os.path.join(src, "out")).tree())
                os.remove(os.path.join(src, "out"))
            os.remove(os.path.join(src, "sub", "arc"))


    def test_archive_under_other_names(self):
        # A hard link shares the archive's index in the listing; a symbolic
        # link has an index of its own, so its target must be asked for.
        src = self.path("src")
        make_tree(src, {"f": b"x" * 1000, "sub/g": b"y"})
        arc = self.path("arc")
        open(arc, "wb").close()
        cases = [("hard", lambda at: os.link(arc, at)),
                 ("soft", lambda at: os.symlink(arc, at))]
        for name, make in cases:
            with self.subTest(name=name):
                other = os.path.join(src, "sub", name)
                make(other)
                done = run_vorn("a0", arc, src + "/")
                self.assertEqual(done.returncode, 0, done.stderr)
                self.assertEqual(notes(done.stderr), [
                    "vorn: skipping %s: it is the archive being written" % other])
                self.assertEqual(self.archive().tree(),
                                 {"f": b"x" * 1000, "sub": None, "sub/g": b"y"})
                os.remove(other)

    def test_archive_that_cannot_be_read_back(self):
        # Made with no rights at all, the archive cannot be opened for
        # reading while it is listed: it is still known by its name.
        src = self.path("src")
        make_tree(src, {"f": b"data", "sub/g": b"y"})
        os.chmod(os.path.join(src, "sub"), 0o777)
        arc = os.path.join(src, "sub", "arc")
        done = subprocess.run(
            ["setpriv", "--reuid=" + NOBODY, "--regid=" + NOBODY, "--clear-groups", VORN, "a0",
             arc, src + "/"], stdout=subprocess.PIPE, stderr=subprocess.PIPE,
            preexec_fn=lambda: os.umask(0o777), timeout=120)
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertEqual(notes(done.stderr),
                         ["vorn: skipping %s: it is the archive being written" % arc])
        os.chmod(arc, 0o644)
        self.assertEqual(self.archive(arc).tree(), {"f": b"data", "sub": None, "sub/g": b"y"})

    @unittest.skipUnless(platform.machine() == "x86_64", "the filter below is for x86-64")
    def test_directory_whose_listing_fails(self):
        # A system-call filter makes every listing read fail but the root's:
        # the standard streams take descriptors 0-2, the archive 3 and the
        # root 4, so any directory below it has 5 or more.
        src = self.path("src")
        make_tree(src, {"ok": b"fine", "sub/inner": b"x", "sub/deeper/y": b"z"})
        done = subprocess.run([VORN, "a0", self.path("arc"), src + "/"],
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                              preexec_fn=lambda: fail_listing_reads(from_descriptor=5),
                              timeout=120)
        self.assertEqual(done.returncode, 4, done.stderr)
        self.assertEqual(notes(done.stderr), [
            "vorn: cannot read directory %s/sub: Input/output error" % src])
        self.assertEqual(self.archive().tree(), {"ok": b"fine", "sub": None})
        lines = verbose_lines(done.stderr)
        self.assertIn("!D!0!%s/sub!0!" % src, lines)
        self.assertEqual(lines[-2], "N_files=2")


def fail_listing_reads(from_descriptor):
    """Installs, in the calling process, a seccomp filter under which
    getdents64 fails with EIO on descriptors from `from_descriptor` on
    (x86-64 only). Meant for preexec_fn."""
    audit_arch_x86_64, nr_getdents64, eio = 0xC000003E, 217, 5
    ld_abs, jeq, jge, ret = 0x20, 0x15, 0x35, 0x06
    allow, fail = 0x7FFF0000, 0x00050000 | eio
    program = [
        (ld_abs, 0, 0, 4),  # seccomp_data.arch
        (jeq, 0, 4, audit_arch_x86_64),
        (ld_abs, 0, 0, 0),  # seccomp_data.nr
        (jeq, 0, 2, nr_getdents64),
        (ld_abs, 0, 0, 16),  # low half of seccomp_data.args[0]
        (jge, 1, 0, from_descriptor),
        (ret, 0, 0, allow),
        (ret, 0, 0, fail),
    ]
    code = b"".join(struct.pack("HBBI", *op) for op in program)
    filters = ctypes.create_string_buffer(code)
    fprog = struct.pack("HxxxxxxP", len(program), ctypes.addressof(filters))
    libc = ctypes.CDLL(None, use_errno=True)
    pr_set_no_new_privs, pr_set_seccomp, seccomp_mode_filter = 38, 22, 2
    if libc.prctl(pr_set_no_new_privs, 1, 0, 0, 0) != 0:
        raise OSError(ctypes.get_errno(), "PR_SET_NO_NEW_PRIVS")
    if libc.prctl(pr_set_seccomp, seccomp_mode_filter, ctypes.c_char_p(fprog), 0, 0) != 0:
        raise OSError(ctypes.get_errno(), "PR_SET_SECCOMP")


class LinkLoopTest(TempDirTestCase):
    """A directory that is the one it lies in or one above that on the walk
    gets its record, is not entered, and is reported; other links to
    directories are followed."""

    def test_loops_end_at_the_directory_met_again(self):
        cases = [  # name, files, links (path -> target), tree, loops (path, ancestor)
            ("two links to itself", {"f": b"x"}, [("a", "."), ("b", ".")],
             {"f": b"x", "a": None, "b": None}, [("a", ""), ("b", "")]),
            ("link to the parent", {"f": b"x", "../other/g": b"y"}, [("x", "..")],
             {"f": b"x", "x": None, "x/src": None, "x/other": None, "x/other/g": b"y"},
             [("x/src", "")]),
            ("link to a sibling, which holds a loop",
             {"a/f": b"x"}, [("a/up", ".."), ("b", "a")],
             {"a": None, "a/f": b"x", "a/up": None, "b": None, "b/f": b"x", "b/up": None},
             [("a/up", ""), ("b/up", "")]),
            ("link to a directory between the root and itself",
             {"a/b/c/f": b"x"}, [("a/b/c/back", "../..")],
             {"a": None, "a/b": None, "a/b/c": None, "a/b/c/f": b"x", "a/b/c/back": None},
             [("a/b/c/back", "a")]),
        ]
        for name, files, links, tree, loops in cases:
            with self.subTest(name=name):
                top = self.path(name.replace(" ", "-").replace(",", ""))
                src = os.path.join(top, "src")
                make_tree(src, files)
                for at, target in links:
                    os.symlink(target, os.path.join(src, at))
                arc = top + ".arc"  # outside the tree that the parent link reaches
                done = run_vorn("a0", arc, src + "/")
                self.assertEqual(done.returncode, 4, done.stderr)
                self.assertEqual(sorted(notes(done.stderr)), sorted(
                    "vorn: not entering %s/%s: it is the directory %s again (a link loop)"
                    % (src, at, os.path.join(src, ancestor).rstrip("/"))
                    for at, ancestor in loops))
                with open(arc, "rb") as f:
                    self.assertEqual(Archive(f.read()).tree(), tree)
                lines = verbose_lines(done.stderr)
                self.assertEqual(lines[-2], "N_files=%d" % len(tree))
                for at, _ in loops:  # recorded before the loop is found
                    self.assertIn("%s/%s!0!" % (src, at), "\n".join(lines))

    def test_two_links_to_itself_give_a_small_archive(self):
        src = self.path("d")
        make_tree(src, {"f": b"x\n"})
        os.symlink(".", os.path.join(src, "a"))
        os.symlink(".", os.path.join(src, "b"))
        done = run_vorn("a0", "l.vorn", "d/", cwd=self.tmp)
        self.assertEqual(done.returncode, 4, done.stderr)
        self.assertEqual(sorted(notes(done.stderr)), [
            "vorn: not entering d/a: it is the directory d again (a link loop)",
            "vorn: not entering d/b: it is the directory d again (a link loop)"])
        # Header 9, f's stream 6, data-stream end 4, records 4 + 4 + 4.
        self.assertEqual(os.path.getsize(self.path("l.vorn")), 31)


@unittest.skipUnless(e2e_syscalls.SUPPORTED, "system calls are held on x86-64 Linux only")
class ChangesDuringTheWalkTest(TempDirTestCase):
    """The tree changes at an exact point of the run: the program is held
    at one of its system calls while the test changes the file system."""

    def run_held(self, numbers, on_call, word="a0"):
        arc = self.path("arc")
        done = e2e_syscalls.run_held([VORN, word, arc, self.src + "/"], numbers, on_call,
                                     timeout=60)
        with open(arc, "rb") as f:
            return done, Archive(f.read())

    def setUp(self):
        super().setUp()
        self.src = self.path("src")

    def test_what_stands_at_a_file_name_when_it_is_opened(self):
        # The listing said "regular file"; by the open it is something else.
        # A FIFO without a writer would hang a blocking open for ever.
        with open("/proc/kallsyms", "rb") as f:
            kallsyms = f.read()
        self.assertGreater(len(kallsyms), 2 * 65536)  # many reads

        def fifo(p):
            os.remove(p)
            os.mkfifo(p)

        def device(p):
            os.remove(p)
            os.symlink("/dev/zero", p)

        def directory(p):
            os.remove(p)
            os.mkdir(p)

        def proc_file(p):
            os.remove(p)
            os.symlink("/proc/kallsyms", p)

        skipped = "vorn: skipping %s/b: not a regular file or directory"
        cases = [  # name, change, exit code, messages, what b is in the archive
            ("fifo", fifo, 0, [skipped], None),
            ("device", device, 0, [skipped], None),
            ("directory", directory, 4, ["vorn: cannot open %s/b: Is a directory"], b""),
            ("proc file", proc_file, 0, [], kallsyms),  # size 0: read to the end
        ]
        for name, change, code, messages, stored in cases:
            with self.subTest(name):
                shutil.rmtree(self.src, ignore_errors=True)
                make_tree(self.src, {"a": b"first", "b": b"listed as a file", "c": b"last"})

                def on_call(call):
                    if call.path_argument() == "b" and not os.path.islink(
                            self.src + "/b") and os.path.isfile(self.src + "/b"):
                        change(self.src + "/b")

                done, archive = self.run_held([e2e_syscalls.OPENAT], on_call)
                self.assertEqual(done.returncode, code, done.stderr)
                self.assertEqual(notes(done.stderr), [m % self.src for m in messages])
                expected = {"a": b"first", "c": b"last"}
                if stored is not None:
                    expected["b"] = stored
                self.assertEqual(archive.tree(), expected)

    def test_a_file_that_changes_while_it_is_read(self):
        # Stored as it was when it was opened: no more than its size then.
        original = word_text(100000, 3)

        def grow(p):
            with open(p, "ab") as f:
                f.write(b"more" * 250000)

        def shrink(p):
            os.truncate(p, 30000)

        cases = [  # file's content, change, bytes stored
            (original, grow, 100000),
            (original, shrink, 30000),
            (b"", grow, 0),  # empty at the open, on a local file system
        ]
        for content, change, kept in cases:
            with self.subTest(size=len(content), change=change.__name__):
                shutil.rmtree(self.src, ignore_errors=True)
                make_tree(self.src, {"f": content, "g": b"after"})
                path = self.src + "/f"
                changed = []

                def on_call(call):
                    if not changed and call.descriptor_path() == path:
                        changed.append(True)
                        change(path)

                done, archive = self.run_held([e2e_syscalls.READ], on_call)
                self.assertEqual(done.returncode, 0, done.stderr)
                self.assertEqual(changed, [True])
                self.assertEqual(notes(done.stderr), [
                    "vorn: %s changed while it was read; %d bytes stored" % (path, kept)])
                self.assertEqual(archive.tree(), {"f": original[:kept], "g": b"after"})

    def test_changes_under_the_read_ahead_come_out_as_with_one_thread(self):
        # Files of one directory change after it was listed, each at its
        # own open or first read, while the readers work ahead of the
        # scanner: every thread count gives the same archive, the same
        # lines and messages in the same order, the same exit code.
        big = word_text(100000, 4)
        names = ["f%02d" % k for k in range(40)]

        def fifo(p):
            os.remove(p)
            os.mkfifo(p)

        def directory(p):
            os.remove(p)
            os.mkdir(p)

        def grow(p):
            with open(p, "ab") as f:
                f.write(b"more" * 50000)

        at_open = {"f05": fifo, "f09": os.remove, "f13": directory}
        at_read = {"f17": grow, "f21": lambda p: os.truncate(p, 30000),
                   "f25": lambda p: os.truncate(p, 100)}
        sizes = {"f17": 100000, "f21": 100000, "f33": 100000}

        def content(n):
            return big[:sizes[n]] if n in sizes else n.encode() * 200

        runs = {}
        for threads in ("1", "2", "8"):
            with self.subTest(threads=threads):
                shutil.rmtree(self.src, ignore_errors=True)
                make_tree(self.src, {n: content(n) for n in names})
                done_changes = set()

                def on_call(call):
                    if call.nr == e2e_syscalls.OPENAT:
                        name = call.path_argument()
                        if name in at_open and name not in done_changes:
                            done_changes.add(name)
                            at_open[name](os.path.join(self.src, name))
                    else:
                        name = os.path.basename(call.descriptor_path())
                        if name in at_read and name not in done_changes:
                            done_changes.add(name)
                            at_read[name](os.path.join(self.src, name))

                arc = self.path("arc")
                held = [e2e_syscalls.OPENAT, e2e_syscalls.READ]
                env = environment({"VORN_THREADS": threads})
                done = e2e_syscalls.run_held([VORN, "a0", arc, self.src + "/"], held, on_call,
                                             timeout=60, env=env)
                with open(arc, "rb") as f:
                    runs[threads] = (done.returncode, done.stderr, f.read())
                self.assertEqual(done_changes, set(at_open) | set(at_read))
                self.assertEqual(runs[threads], runs["1"])
        code, stderr, data = runs["1"]
        path = self.src + "/%s"
        self.assertEqual(code, 4, stderr)
        self.assertEqual(notes(stderr), [
            "vorn: skipping %s: not a regular file or directory" % (path % "f05"),
            "vorn: cannot open %s: No such file or directory" % (path % "f09"),
            "vorn: cannot open %s: Is a directory" % (path % "f13"),
            "vorn: %s changed while it was read; 100000 bytes stored" % (path % "f17"),
            "vorn: %s changed while it was read; 30000 bytes stored" % (path % "f21"),
            "vorn: %s changed while it was read; 100 bytes stored" % (path % "f25"),
        ])
        expected = {n: content(n) for n in names if n != "f05"}
        expected.update({"f09": b"", "f13": b"", "f21": big[:30000],
                         "f25": content("f25")[:100]})
        self.assertEqual(Archive(data).tree(), expected)

    def test_a_read_that_would_block_is_not_waited_on(self):
        # A regular file whose read says it would block, as a pseudo file
        # fed by events does, is reported and keeps what was read before;
        # the read is not tried again in a way that waits. Forty files: at
        # eight threads the readers read ahead, and the first read is
        # theirs, the second the scanner's; every count says the same.
        big = word_text(200000, 5)
        names = ["f%02d" % k for k in range(40)]
        path = self.src + "/f05"
        for failing, kept in ((1, 0), (2, 65536)):
            runs = {}
            for threads in ("1", "8"):
                with self.subTest(failing_read=failing, threads=threads):
                    shutil.rmtree(self.src, ignore_errors=True)
                    make_tree(self.src, {n: big if n == "f05" else n.encode() for n in names})
                    reads = []

                    def on_call(call):
                        if call.descriptor_path() != path:
                            return None
                        reads.append(call)
                        return errno.EAGAIN if len(reads) == failing else None

                    arc = self.path("arc")
                    done = e2e_syscalls.run_held([VORN, "a0", arc, self.src + "/"],
                                                 [e2e_syscalls.READ], on_call, timeout=60,
                                                 env=environment({"VORN_THREADS": threads}))
                    self.assertEqual(done.returncode, 4, done.stderr)
                    self.assertEqual(len(reads), failing, "no read after the one that would block")
                    self.assertEqual(notes(done.stderr), [
                        "vorn: cannot read %s: reading it would block" % path])
                    self.assertIn("!F!0!%s!%d!" % (path, kept + 4), verbose_lines(done.stderr))
                    with open(arc, "rb") as f:
                        data = f.read()
                    expected = {n: n.encode() for n in names}
                    expected["f05"] = big[:kept]
                    self.assertEqual(Archive(data).tree(), expected)
                    runs[threads] = (done.stderr, data)
                    self.assertEqual(runs[threads], runs["1"])

    def test_a_listing_that_fails_part_way(self):
        # The directory's second listing read fails: what the first gave is
        # archived, in byte order, and the failure is reported before it.
        names = ["f%04d" % k for k in range(3000)]
        make_tree(self.src, dict([("ok", b"fine")] + [("sub/" + n, n.encode()) for n in names]))
        reads = []

        def on_call(call):
            if call.descriptor_path() == self.src + "/sub":
                reads.append(call)
                return errno.EIO if len(reads) == 2 else None
            return None

        done, archive = self.run_held([e2e_syscalls.GETDENTS64], on_call)
        self.assertEqual(done.returncode, 4, done.stderr)
        self.assertEqual(len(reads), 2)
        lines = done.stderr.decode().splitlines()
        message = "vorn: cannot read directory %s/sub: Input/output error" % self.src
        self.assertEqual(notes(done.stderr), [message])
        inside = [k for k, line in enumerate(lines) if line.startswith("!F!2!")]  # sub is 2
        self.assertLess(lines.index(message), inside[0])
        listed = [lines[k].split("!")[3][len(self.src) + 5:] for k in inside]
        self.assertTrue(0 < len(listed) < len(names), len(listed))
        self.assertEqual(listed, sorted(listed))
        self.assertEqual(archive.tree(), dict(
            [("ok", b"fine"), ("sub", None)] + [("sub/" + n, n.encode()) for n in listed]))


def io_counts(args, cwd=None):
    """Runs vorn and returns its /proc/PID/io counts (read while the ended
    process is not yet reaped) and its exit code."""
    child = subprocess.Popen([VORN] + args, cwd=cwd, stdout=subprocess.DEVNULL,
                             stderr=subprocess.DEVNULL)
    try:
        os.waitid(os.P_PID, child.pid, os.WEXITED | os.WNOWAIT)
        with open("/proc/%d/io" % child.pid) as f:
            counts = dict(line.split(": ") for line in f.read().splitlines())
    finally:
        child.wait()
    return {key: int(value) for key, value in counts.items()}, child.returncode


def file_system_type(path):
    done = subprocess.run(["stat", "-f", "-c", "%T", path], stdout=subprocess.PIPE, check=True)
    return done.stdout.decode().strip()


class ReadCountTest(TempDirTestCase):
    """How many reads each file costs: the reads end at the size the file
    had when it was opened, so a file that fits one block takes one read
    (two when it fills the block exactly, since only the next read can show
    that it grew), whether it is reached by its name or through a link, on
    a memory file system or on another one."""

    def test_reads_per_file(self):
        if not os.access("/dev/shm", os.W_OK) or file_system_type("/dev/shm") != "tmpfs":
            self.skipTest("no writable tmpfs at /dev/shm")
        with tempfile.TemporaryDirectory(dir="/dev/shm") as top:
            empty = os.path.join(top, "empty")
            os.mkdir(empty)
            start, code = io_counts(["a0", "/dev/null", empty + "/"])
            self.assertEqual(code, 0)
            cases = [  # size, reads
                (0, 1), (1, 1), (3000, 1), (65535, 1), (65536, 2), (65537, 2),
                (3 * 65536 + 5, 4)]
            src = os.path.join(top, "src")
            bodies = {size: os.urandom(size) for size, _ in cases}
            make_tree(src, {"d/f%d" % size: body for size, body in bodies.items()})
            make_tree(self.path("far"), {"f%d" % size: body for size, body in bodies.items()})
            for size, _ in cases:
                os.symlink("d/f%d" % size, os.path.join(src, "l%d" % size))
                os.symlink(self.path("far", "f%d" % size), os.path.join(src, "far%d" % size))
            counts, code = io_counts(["a0", os.path.join(top, "arc"), src + "/"])
            self.assertEqual(code, 0)
            self.assertEqual(counts["syscr"] - start["syscr"], 3 * sum(r for _, r in cases))
            with open(os.path.join(top, "arc"), "rb") as f:
                tree = Archive(f.read()).tree()
            self.assertEqual(len(tree), 1 + 3 * len(cases))
            for size, body in bodies.items():
                self.assertEqual(
                    (tree["d/f%d" % size], tree["l%d" % size], tree["far%d" % size]),
                    (body, body, body))


class MountedOverAFileTest(TempDirTestCase):
    """A device or a proc file mounted over a file's name: the listing says
    "regular file", so only what was opened can tell. The device is skipped
    (it would fill the archive for ever), the proc file is read to its end
    (its size of 0 says nothing), and so is a file of another file system
    (its directory's rules say nothing about it)."""

    def setUp(self):
        super().setUp()
        self.mounts = []

    def tearDown(self):
        # Before the tree goes: a name mounted over cannot be removed.
        for target in reversed(self.mounts):
            subprocess.run(["umount", target], check=False)
        super().tearDown()

    def bind(self, source, target):
        done = subprocess.run(["mount", "--bind", source, target], stdout=subprocess.PIPE,
                              stderr=subprocess.STDOUT)
        if done.returncode != 0:
            self.skipTest("cannot bind-mount here: %s" % done.stdout.decode().strip())
        self.mounts.append(target)

    def test_device_and_proc_file_mounted_over_files(self):
        if os.geteuid() != 0:
            self.skipTest("mounting needs root")
        src = self.path("src")
        make_tree(src, {"a": b"first", "zero": b"", "ksyms": b"", "status": b"", "z": b"last"})
        self.bind("/dev/zero", os.path.join(src, "zero"))
        self.bind("/proc/kallsyms", os.path.join(src, "ksyms"))
        with open("/proc/kallsyms", "rb") as f:
            kallsyms = f.read()
        self.assertGreater(len(kallsyms), 2 * 65536)
        for word in ("a0", "a3"):
            with self.subTest(word=word):
                done = run_vorn(word, self.path("arc"), src + "/", timeout=60)
                self.assertEqual(done.returncode, 0, done.stderr)
                self.assertEqual(notes(done.stderr), [
                    "vorn: skipping %s/zero: not a regular file or directory" % src])
                with open(self.path("arc"), "rb") as f:
                    tree = Archive(f.read()).tree()
                self.assertEqual(tree, {"a": b"first", "ksyms": kallsyms, "status": b"",
                                        "z": b"last"})


class PseudoFileSystemTest(TempDirTestCase):
    """Files of the kernel's pseudo file systems. Their sizes are made up
    (sys reports 4096 for a file of a few bytes), so they are read to their
    end and never taken for files that changed; one whose reads wait for
    events (a trace pipe) is reported and never waited on."""

    SYS_FILES = ("/sys/kernel/mm/transparent_hugepage/enabled",
                 "/sys/kernel/mm/transparent_hugepage/defrag",
                 "/sys/devices/system/cpu/online", "/sys/power/state")
    TRACE_PIPES = ("/sys/kernel/tracing/trace_pipe", "/sys/kernel/debug/tracing/trace_pipe")

    def sys_file(self):
        """A readable sysfs file that holds fewer bytes than its size says,
        and those bytes."""
        if not os.path.isdir("/sys/kernel") or file_system_type("/sys") != "sysfs":
            self.skipTest("no sysfs at /sys")
        for path in self.SYS_FILES:
            try:
                with open(path, "rb") as f:
                    content = f.read()
            except OSError:
                continue
            if 0 < len(content) < os.stat(path).st_size:
                return path, content
        self.skipTest("no readable sysfs file shorter than its size")
        return None

    def test_a_sysfs_file_through_a_link_is_read_to_its_end(self):
        path, content = self.sys_file()
        src = self.path("s")
        make_tree(src, {"a": b"first"})
        os.symlink(path, os.path.join(src, "thp"))
        for word in ("a0", "a3"):
            with self.subTest(word=word):
                done = run_vorn(word, self.path("s.vorn"), src + "/")
                self.assertEqual(done.returncode, 0, done.stderr)
                self.assertEqual(notes(done.stderr), [])
                self.assertIn("!F!0!%s/thp!%d!" % (src, len(content) + 4),
                              verbose_lines(done.stderr))
                with open(self.path("s.vorn"), "rb") as f:
                    self.assertEqual(Archive(f.read()).tree(), {"a": b"first", "thp": content})

    def test_a_sysfs_directory_gives_no_change_notes(self):
        path, content = self.sys_file()
        directory, name = os.path.split(path)
        done = run_vorn("a0", self.path("sys.vorn"), directory + "/", timeout=120)
        # A file there that cannot be opened or read is still a loss.
        self.assertIn(done.returncode, (0, 4), done.stderr)
        self.assertEqual([n for n in notes(done.stderr) if "changed while it was read" in n], [])
        with open(self.path("sys.vorn"), "rb") as f:
            self.assertEqual(Archive(f.read()).tree()[name], content)

    def test_a_trace_pipe_is_not_waited_on(self):
        src = self.path("src")
        make_tree(src, {"a": b"first", "z": b"last"})
        arc = self.path("arc")
        command = vorn_command("a3", arc, src + "/")
        pipe = next((p for p in self.TRACE_PIPES if os.path.exists(p)), None)
        if pipe is None:
            # Mounted for vorn alone, in a mount namespace of its own.
            if os.geteuid() != 0 or not shutil.which("unshare") or not os.path.isdir(
                    "/sys/kernel/tracing"):
                self.skipTest("no trace pipe here, and tracefs cannot be mounted")
            pipe = "/sys/kernel/tracing/trace_pipe"
            mount = "mount -t tracefs nodev /sys/kernel/tracing 2>/dev/null || exit 99; exec \"$@\""
            command = ["unshare", "-m", "--propagation", "private", "sh", "-c", mount,
                       "sh"] + command
        os.symlink(pipe, os.path.join(src, "trace_pipe"))
        done = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=60)
        if done.returncode == 99 or done.stderr.startswith(b"unshare:"):
            self.skipTest("tracefs cannot be mounted here")
        self.assertEqual(done.returncode, 4, done.stderr)
        self.assertEqual(notes(done.stderr), [
            "vorn: cannot read %s/trace_pipe: reading it would block" % src])
        with open(arc, "rb") as f:
            tree = Archive(f.read()).tree()
        self.assertEqual((tree["a"], tree["z"], sorted(tree)), (b"first", b"last",
                                                                 ["a", "trace_pipe", "z"]))


class ReproducibleArchiveTest(TempDirTestCase):
    """The same tree gives the same archive bytes wherever it lies, however
    its file system lists it and with any number of workers: each
    directory's entries go in byte order of their names."""

    def test_same_tree_on_a_disk_and_on_tmpfs(self):
        disk = file_system_type(self.tmp)
        if disk == "tmpfs":
            self.skipTest("the temporary directory is on tmpfs")
        if not os.access("/dev/shm", os.W_OK) or file_system_type("/dev/shm") != "tmpfs":
            self.skipTest("no writable tmpfs at /dev/shm")
        shm = tempfile.mkdtemp(prefix="vorn-e2e-", dir="/dev/shm")
        self.addCleanup(shutil.rmtree, shm, True)
        trees = [(self.path("src"), 1), (os.path.join(shm, "src"), 2), (self.path("again"), 3)]
        for root, seed in trees:  # created in three orders
            make_tree(root, tricky_tree(seed))
        # The listings differ (ext4 orders by a hash, tmpfs by creation), so
        # equal archives do not come from equal listings.
        self.assertNotEqual(os.listdir(trees[0][0]), os.listdir(trees[1][0]))
        for word, threads in (("a0", "1"), ("a3", "1"), ("a3", "4"), ("a9", "3")):
            with self.subTest(word=word, threads=threads, disk=disk):
                archives = []
                for root, _ in trees:
                    done = run_vorn(word, "-", root + "/", env={"VORN_THREADS": threads})
                    self.assertEqual(done.returncode, 0, done.stderr)
                    archives.append(done.stdout)
                    # Every directory's records in byte order of the names.
                    paths = [line.split("!")[3][len(root) + 1:]
                             for line in verbose_lines(done.stderr) if line.startswith("!")]
                    for directory in ("", "\u03a9dir", "\u03a9dir/Bsub"):
                        names = [p[len(directory) + 1 if directory else 0:] for p in paths
                                 if os.path.dirname(p) == directory]
                        self.assertEqual(names, walk_order(os.path.join(root, directory)))
                self.assertEqual(archives[1], archives[0])
                self.assertEqual(archives[2], archives[0])
                self.assertEqual(Archive(archives[0]).tree(), read_tree(trees[0][0]))


class WriteFailureTest(TempDirTestCase):

    def test_disk_full(self):
        # The compressor's workers hold a few MiB of input before the first
        # output: enough files that stopping early still shows.
        src = self.path("src")
        make_tree(src, {"f%03d" % k: os.urandom(100000) for k in range(150)})
        empty = self.path("empty")
        os.mkdir(empty)
        for word, root in (("a0", src), ("a3", src), ("a0", empty), ("a3", empty)):
            with self.subTest(word=word, root=root):
                done = run_vorn(word, "/dev/full", root + "/", env={"VORN_THREADS": "4"})
                self.assertEqual(done.returncode, 4, done.stderr)
                self.assertEqual(notes(done.stderr), [
                    "vorn: cannot write archive /dev/full: No space left on device"])
                if root == src:
                    # Creation stops at the first failed write.
                    self.assertLess(len(verbose_lines(done.stderr)), 100 if word == "a3" else 10)

    def test_closed_pipe(self):
        src = self.path("src")
        make_tree(src, {"f%02d" % k: os.urandom(100000) for k in range(10)})
        for word in ("a0", "a3"):
            with self.subTest(word=word):
                r, w = os.pipe()
                os.close(r)
                try:
                    done = subprocess.run([VORN, word, "-", src + "/"],
                                          stdout=w, stderr=subprocess.PIPE, timeout=120)
                finally:
                    os.close(w)
                self.assertEqual(done.returncode, 4, done.stderr)
                self.assertEqual(notes(done.stderr),
                                 ["vorn: cannot write archive -: Broken pipe"])


if __name__ == "__main__":
    unittest.main()

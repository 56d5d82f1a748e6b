"""End-to-end tests of vorn-list: the entries and sizes it prints match
what extraction produces, from a file and from a pipe, and damaged or
truncated archives give extraction's messages and exit 4."""
import os
import re
import shutil
import signal
import subprocess
import sys
import threading
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from e2e_extract_test import (SAMPLE, TRICKY, DecidedChanges,  # noqa: E402
                              ExtractCase, with_bad_second_block)
from e2e_format import (DATA_PATTERN, FILE_PATTERN, archive, code, entry_lines,  # noqa: E402
                        escaped, flatten, list_totals, record, tree_archive, zstd_frame)
from e2e_util import SIGNATURE, VORN, VORN_LIST, make_tree  # noqa: E402

def run_list(arc=None, stdin=None):
    args = [VORN_LIST, arc if arc is not None else "-"]
    return subprocess.run(args, input=stdin, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                          timeout=120)


def lines_of_tree(root):
    """The lines vorn-list prints for what an extraction made under root,
    in listing order being unknown here: returned as a sorted list."""
    lines = []
    for dirpath, dirnames, filenames in os.walk(root):
        rel = os.path.relpath(dirpath, root)
        for d in dirnames:
            p = os.path.normpath(os.path.join(rel, d))
            lines.append(b" " * 12 + b" " + escaped(p) + b"/")
        for f in filenames:
            p = os.path.normpath(os.path.join(rel, f))
            size = os.path.getsize(os.path.join(dirpath, f))
            lines.append(b"%12d " % size + escaped(p))
    return sorted(lines)


class Listing(ExtractCase):
    def assert_listing(self, data, entries):
        for via in ("file", "pipe"):
            with self.subTest(via=via):
                if via == "file":
                    arc = self.path("arc")
                    with open(arc, "wb") as f:
                        f.write(data)
                    r = run_list(arc)
                else:
                    r = run_list(stdin=data)
                self.assertEqual(r.returncode, 0, r.stderr)
                self.assertEqual(r.stderr, b"")
                self.assertEqual(r.stdout.split(b"\n"),
                                 entry_lines(entries) + [list_totals(entries), b""])

    def test_trees_both_methods_from_file_and_pipe(self):
        tricky = [("f", "t%d" % i, t) for i, t in enumerate(TRICKY)]
        odd = [("f", "new\nline", b"1"), ("f", "tab\there", b"22"), ("f", "back\\slash", b""),
               ("d", "\x01ctl", [("f", "\u00e4\u00f6", b"x" * 70000)])]
        for name, entries in (("sample", SAMPLE), ("tricky", tricky), ("odd names", odd),
                              ("empty", [])):
            for method in "CZ":
                with self.subTest(name, method=method):
                    self.assert_listing(tree_archive(entries, method), entries)

    def test_listing_matches_what_extraction_makes(self):
        src = self.path("src")
        make_tree(src, {"a/b/c.bin": os.urandom(300000), "a/empty": b"", "d": None,
                        "x" * 200: b"long", "z/\u00fc": b"\x99\x19\xd3\xff" * 1000})
        for word in ("a0", "a3"):
            with self.subTest(word):
                arc = self.path("arc." + word)
                made = subprocess.run([VORN, word, arc, src + "/"], capture_output=True)
                self.assertEqual(made.returncode, 0, made.stderr)
                shutil.rmtree(self.base, ignore_errors=True)
                extracted = subprocess.run([VORN, "x", arc, self.base], capture_output=True)
                self.assertEqual(extracted.returncode, 0, extracted.stderr)
                r = run_list(arc)
                self.assertEqual(r.returncode, 0, r.stderr)
                out = r.stdout.split(b"\n")
                self.assertEqual(sorted(out[:-2]), lines_of_tree(self.base))
                self.assertEqual(out[-1], b"")
                self.assertEqual(out[-2], b"4 directories, 4 files, 304004 bytes")

    def test_it_never_creates_a_file(self):
        os.makedirs(self.base)
        arc = self.path("arc")
        with open(arc, "wb") as f:
            f.write(tree_archive(SAMPLE))
        r = subprocess.run([VORN_LIST, arc], cwd=self.base, capture_output=True)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(os.listdir(self.base), [])


class DamageAsExtractionReportsIt(ExtractCase):
    """vorn-list reports what is wrong with an archive with the messages an
    extraction of it gives (as far as they speak of the archive, not of
    where the data went), and exit 4."""

    def normalized(self, stderr, base):
        out = []
        for line in stderr.decode("utf-8", "replace").splitlines():
            if not line.startswith("vorn: "):
                continue
            line = line.replace(base + "/", "./")
            line = re.split(r"; (their data is kept|its data is kept|the data of its files is kept|with it)", line)[0]
            out.append(line)
        return out

    def check(self, data):
        arc = self.path("arc")
        with open(arc, "wb") as f:
            f.write(data)
        shutil.rmtree(self.base, ignore_errors=True)
        extracted = subprocess.run([VORN, "x", arc, self.base], capture_output=True)
        for r in (run_list(arc), run_list(stdin=data)):
            self.assertEqual(r.returncode, 4, r.stderr)
            self.assertEqual(extracted.returncode, 4, extracted.stderr)
            listed = self.normalized(r.stderr, ".")
            self.assertTrue(listed, r.stderr)
            wanted = self.normalized(extracted.stderr, self.base)
            for message in listed:
                self.assertIn(message, wanted, (r.stderr, extracted.stderr))

    def test_damaged_and_truncated_archives(self):
        entries = DecidedChanges.ENTRIES
        files, listing = flatten(entries)
        frame = zstd_frame(b"".join(code(f, FILE_PATTERN) for f in files), 3)
        z = lambda payload: SIGNATURE + b"Z" + code(payload, DATA_PATTERN) + listing  # noqa: E731
        stored = tree_archive(entries)
        cases = {
            "bad zstd block": z(with_bad_second_block(frame)),
            "frame cut short": z(frame[:len(frame) // 2]),
            "data after the frame": z(frame + b"junk"),
            "truncated in the data section": stored[:stored.index(b"first file") + 100000],
            "truncated in the listing": stored[:-3],
            "signature only": SIGNATURE,
            "unsafe names": archive([b"1", b"2"], record(0, "F", "..") + record(0, "D", "a/b") +
                                    record(2, "F", "in")),
            "stream without record": archive([b"1", b"2"], record(0, "F", "one")),
            "record without stream": archive([b"1"], record(0, "F", "a") + record(0, "F", "b")),
        }
        for name, data in cases.items():
            with self.subTest(name):
                self.check(data)

    def test_exit_codes_of_the_front(self):
        self.assertEqual(run_list(stdin=b"not an archive").returncode, 3)
        self.assertEqual(run_list(stdin=SIGNATURE + b"X").returncode, 3)
        self.assertEqual(run_list(self.path("missing")).returncode, 2)
        r = subprocess.run([VORN_LIST], capture_output=True)
        self.assertEqual(r.returncode, 1)
        self.assertIn(b"Usage: vorn-list", r.stdout)


class ListingToAReaderThatGoes(ExtractCase):
    """`vorn-list arc | head`: when the reader of the listing goes away,
    vorn-list stops there, says nothing and ends by SIGPIPE, as ls and
    tar tf do; any other failure to write the listing is reported."""

    NAMES = ["n%05d-%s" % (i, "x" * 60) for i in range(20000)]

    def big_archive(self):
        # About 1.4 MB of listing lines.
        return archive([b""] * len(self.NAMES), b"".join(record(0, "F", n) for n in self.NAMES))

    def test_a_closed_pipe_ends_it_quietly_and_at_once(self):
        data = self.big_archive()
        p = subprocess.Popen([VORN_LIST, "-"], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                             stderr=subprocess.PIPE)
        # Half of the listing, and standard input kept open: a program that
        # went on reading would wait for the rest for ever.
        half = len(data) - len(data) // 2

        def feed():
            try:
                p.stdin.write(data[:half])
                p.stdin.flush()
            except BrokenPipeError:
                pass

        feeder = threading.Thread(target=feed)
        feeder.start()
        first = p.stdout.readline()
        self.assertEqual(first, b"           0 %s\n" % self.NAMES[0].encode())
        p.stdout.close()
        code = p.wait(timeout=60)
        feeder.join()
        err = p.stderr.read()
        p.stderr.close()
        p.stdin.close()
        self.assertEqual((code, err), (-signal.SIGPIPE, b""))

    def test_other_write_failures_are_reported(self):
        with open(self.path("big.vorn"), "wb") as f:
            f.write(self.big_archive())
        for size in ("big", "small"):
            with self.subTest(size=size):
                arc = self.path("big.vorn") if size == "big" else self.path("small.vorn")
                if size == "small":
                    with open(arc, "wb") as f:
                        f.write(archive([b"1"], record(0, "F", "one")))
                with open("/dev/full", "wb") as full:
                    r = subprocess.run([VORN_LIST, arc], stdout=full, stderr=subprocess.PIPE,
                                       timeout=120)
                self.assertEqual(r.returncode, 4)
                self.assertEqual(r.stderr, b"vorn: cannot write the listing: No space left on "
                                           b"device\n")


if __name__ == "__main__":
    unittest.main()

"""End-to-end tests of extraction's writer threads: whatever VORN_THREADS
says, the same tree, the same lines and messages in the same order, the
same exit code and the same leftovers; and writers that fail in the middle
(a full file system, a directory removed under the run) report every loss
once, in its place, and write nothing outside the base."""
import os
import random
import re
import resource
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from e2e_format import archive, flatten, record  # noqa: E402
from e2e_util import (VORN_WITH_POOL, TempDirTestCase, read_tree, run_vorn,  # noqa: E402
                      clear_directory, expected_tree, mounted_vfat, settled_temporary_files,
                      skip_if_signals_are_held, stopped_at_the_end, vorn_command,
                      failing_read_shim)


def pool_command(pool, *args):
    """vorn with the pool of this run (pool None) or through vorn-with-pool."""
    if pool is None:
        return vorn_command(*args)
    return [VORN_WITH_POOL] + pool.split() + [str(a) for a in args]

THREAD_COUNTS = ("1", "2", "4", "8", "16")
MIB = 1 << 20


def small_files(rng, count, prefix="f", largest=6000):
    return [("f", "%s%03d" % (prefix, k), rng.randbytes(rng.randint(0, largest)))
            for k in range(count)]


def busy_entries(seed=7):
    """Many directories, files before and after subdirectories, names this
    system refuses or takes once only, names that fold together elsewhere,
    and streams large enough for temporary files of their own."""
    rng = random.Random(seed)
    entries = [("f", "top-small", b"top"), ("f", "top-large", rng.randbytes(MIB + 4321))]
    for d in range(24):
        items = small_files(rng, 25)
        if d % 3 == 0:
            items.insert(5, ("d", "sub", small_files(rng, 6, "g")))
        if d % 5 == 0:
            items += [("f", "same", b"first"), ("f", "same", b"second")]
        if d % 7 == 0:
            items += [("f", "README", b"upper"), ("f", "readme", b"lower")]
        if d % 9 == 0:
            items.append(("f", "large", rng.randbytes(MIB + d)))
        if d % 4 == 0:
            items.append(("f", "..", b"unsafe"))
        items.append(("d", "after", small_files(rng, 4, "h")))
        entries.append(("d", "d%02d" % d, items))
    return entries


def obstacles(base):
    """What stands in the base before the run: a file where a directory
    goes, a directory with a file in it where a file goes."""
    os.makedirs(os.path.join(base, "d04", "f003", "inside"))
    with open(os.path.join(base, "d06"), "wb") as f:
        f.write(b"a file in the way")


def listing_paths(entries, base, prefix=None):
    """Every entry's path, in the listing's order."""
    prefix = base if prefix is None else prefix
    out = []
    for item in entries:
        path = prefix + "/" + item[1]
        out.append(path)
        if item[0] == "d":
            out += listing_paths(item[2], base, path)
    return out


def message_paths(stderr, base):
    """The path each "vorn: " line is about (its text up to the first ": ")."""
    out = []
    for line in stderr.decode("utf-8", "replace").splitlines():
        if line.startswith("vorn: " + base + "/"):
            out.append(line[len("vorn: "):].split(": ", 1)[0])
    return out


class WriterCase(TempDirTestCase):

    def setUp(self):
        super().setUp()
        self.box = self.path("box")
        os.mkdir(self.box)
        self.base = os.path.join(self.box, "base")

    def write_archive(self, data):
        arc = self.path("arc")
        with open(arc, "wb") as f:
            f.write(data)
        return arc

    def assert_in_listing_order(self, stderr, order):
        """Verbose lines and messages come in the order of the entries they
        are about (a record's own messages may come before its line)."""
        rank = {p: k for k, p in enumerate(order)}
        seen = []
        for line in stderr.decode("utf-8", "replace").splitlines():
            m = re.match(r"!.!-?\d+!([^!]*)!", line)
            path = m.group(1) if m else None
            if line.startswith("vorn: "):
                path = line[len("vorn: "):].split(": ", 1)[0]
            if path in rank:
                seen.append(rank[path])
        self.assertEqual(seen, sorted(seen))
        return seen


class SameOutputAtEveryThreadCount(WriterCase):

    def run_at(self, arc, threads, prepare=None):
        shutil.rmtree(self.box)
        os.mkdir(self.box)
        if prepare:
            prepare(self.base)
        r = run_vorn("x", arc, self.base, env={"VORN_THREADS": threads}, timeout=300)
        return r.returncode, r.stdout, r.stderr, read_tree(self.base), sorted(os.listdir(self.box))

    def test_busy_archive_gives_the_same_at_every_thread_count(self):
        entries = busy_entries()
        files, listing = flatten(entries)
        for method in ("C", "Z"):
            arc = self.write_archive(archive(files, listing, method))
            with self.subTest(method=method):
                first = self.run_at(arc, THREAD_COUNTS[0], obstacles)
                code, _, stderr, tree, box = first
                # What one thread gives holds every kind of case.
                text = stderr.decode("utf-8", "replace")
                self.assertEqual(code, 4, text[-2000:])
                self.assertEqual(box, ["base"])
                for expected in ("refused: unsafe name", "refused: it has the same name",
                                 "/d06: cannot create directory", "/d04/f003: cannot create it"):
                    self.assertTrue(expected in text, expected)
                self.assertEqual(tree["d01/f000"], entries[3][2][0][2])
                self.assertEqual(tree["d00/same"], b"first")
                self.assertEqual(tree["d09/large"], entries[11][2][-2][2])
                self.assertNotIn("d06/f000", tree)
                self.assert_in_listing_order(stderr, listing_paths(entries, self.base))
                for threads in THREAD_COUNTS[1:]:
                    with self.subTest(threads=threads):
                        self.assertEqual(self.run_at(arc, threads, obstacles), first)

    def test_one_huge_directory_and_many_tiny_ones(self):
        rng = random.Random(3)
        entries = [("d", "huge", small_files(rng, 3000, largest=300))]
        entries += [("d", "t%04d" % k, [("f", "only", b"%d" % k)]) for k in range(400)]
        files, listing = flatten(entries)
        arc = self.write_archive(archive(files, listing))
        first = self.run_at(arc, "1")
        self.assertEqual(first[0], 0, first[2][-400:])
        self.assertEqual(len(first[3]), 1 + 3000 + 800)
        for threads in ("4", "16"):
            with self.subTest(threads=threads):
                self.assertEqual(self.run_at(arc, threads), first)


def folding_entries(parents, before, seed=41):
    """Directories whose subdirectories come while the files before them are
    still being placed: a subdirectory whose name reaches, by case, a file
    just before it; a file whose name reaches a subdirectory made before
    it; and subdirectories that reach nothing, among many files."""
    rng = random.Random(seed)
    entries = []
    for d in range(parents):
        items = small_files(rng, before, largest=3000)
        items.append(("f", "Sub", b"the file Sub of p%d" % d))
        items.append(("d", "sub", small_files(rng, 8, "g")))
        items.append(("d", "Docs", small_files(rng, 5, "h")))
        items += small_files(rng, before * 2 // 3, "k", 3000)
        items.append(("f", "docs", b"the file docs of p%d" % d))
        items.append(("d", "Other%d" % d, small_files(rng, 6, "m")))
        items += small_files(rng, before // 4, "n", 3000)
        items.append(("d", "later", [("f", "SUB", b"not the same directory")]))
        entries.append(("d", "p%d" % d, items))
    return entries


class DirectoriesBesidePlacingsInFlight(WriterCase):
    """A subdirectory is made while the files before it in its parent are
    still being placed: where names fold (vfat), a name that reaches a file
    placed just before it, or a directory made just before it, gives what
    one thread gives, at every thread count."""

    def run_at(self, arc, threads, mount):
        clear_directory(mount)
        r = run_vorn("x", arc, mount, env={"VORN_THREADS": threads}, timeout=300)
        return (r.returncode, r.stderr.decode("utf-8", "replace").replace(mount, "BASE"),
                read_tree(mount))

    def outcomes(self, mount, parents, before):
        entries = folding_entries(parents, before)
        files, listing = flatten(entries)
        arc = self.write_archive(archive(files, listing))
        first = self.run_at(arc, "1", mount)
        for threads in ("2", "8", "16"):
            with self.subTest(threads=threads):
                code, text, tree = self.run_at(arc, threads, mount)
                # Compared piece by piece: a diff of the whole would take long.
                self.assertEqual(code, first[0])
                lines, want = text.splitlines(), first[1].splitlines()
                differ = [k for k in range(max(len(lines), len(want)))
                          if k >= len(lines) or k >= len(want) or lines[k] != want[k]]
                self.assertEqual(differ[:1], [], (lines + [""])[differ[0]:][:3] if differ else "")
                self.assertEqual(sorted(k for k in set(tree) | set(first[2])
                                        if tree.get(k, 0) != first[2].get(k, 0))[:10], [])
        return entries, first

    def test_names_that_fold_together_on_vfat(self):
        mounted_vfat(self, self.path("fat"), 64 << 20, fuse=True)
        mount = os.path.join(self.path("fat"), "base")
        os.makedirs(mount)
        # Few files: every one costs fusefat some tens of milliseconds.
        entries, (code, text, tree) = self.outcomes(mount, 2, 24)
        self.assertEqual(code, 4, text[-2000:])
        messages = [l for l in text.splitlines() if l.startswith("vorn: ")]
        for d in range(2):
            with self.subTest(parent=d):
                p = "BASE/p%d" % d
                # The file came first: it stays, and the directory is not made.
                self.assertIn("vorn: %s/sub: cannot create directory: File exists" % p,
                              "\n".join(messages))
                self.assertEqual(tree["p%d/Sub" % d], b"the file Sub of p%d" % d)
                # The directory came first: the file is refused, its data kept.
                self.assertTrue(any(m.startswith("vorn: %s/docs: refused: it has the same name on "
                                                 "this system as %s/Docs, which stays" % (p, p))
                                    for m in messages), messages)
                self.assertEqual(tree["p%d/Docs" % d], None)
                other = [e for e in entries[d][2] if e[1] == "Other%d" % d][0]
                self.assertEqual(tree["p%d/Other%d/m000" % (d, d)], other[2][0][2])
                self.assertEqual(tree["p%d/later/SUB" % d], b"not the same directory")
        kept = sorted(v for k, v in tree.items() if k.startswith("temp."))
        self.assertIn(b"the file docs of p1", kept)
        self.assert_in_listing_order(text.encode(), listing_paths(entries, "BASE"))

    def test_the_same_names_where_they_do_not_fold(self):
        os.makedirs(self.base)
        entries, (code, text, tree) = self.outcomes(self.base, 6, 300)
        self.assertEqual((code, [l for l in text.splitlines() if l.startswith("vorn: ")]),
                         (0, []))
        self.assertEqual(tree, expected_tree(entries))


def mounted_tmpfs(test, where, size):
    os.makedirs(where, exist_ok=True)
    done = subprocess.run(["mount", "-t", "tmpfs", "-o", "size=%d" % size, "tmpfs", where],
                          stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    if done.returncode != 0:
        test.skipTest("cannot mount a tmpfs here: %s" % done.stdout.decode().strip())
    test.addCleanup(subprocess.run, ["umount", "-l", where])


def fill(directory, leave):
    """Fills the file system of `directory` up to `leave` bytes of room."""
    st = os.statvfs(directory)
    room = st.f_bavail * st.f_frsize - leave
    with open(os.path.join(directory, "filler"), "wb") as f:
        while room > 0:
            n = min(room, MIB)
            try:
                f.write(b"\1" * n)
                f.flush()
            except OSError:
                break
            room -= n


# What an extraction needs beyond the size of the tree it makes, as the
# README and the manual page state it.
ROOM_BEYOND_THE_TREE = 32 * MIB


class RoomOnTheDisk(WriterCase):
    """A tree extracts whole on a file system of its own size and the stated
    margin: the scratch file gives its room back as the files that waited
    there are placed. Before, that took about twice the tree's size."""

    def test_a_tree_fits_in_its_size_and_the_margin(self):
        rng = random.Random(23)
        # 1,200 files of 100 KiB, each a random block repeated (so that the
        # compressed archive stays small), none of them with a zero block.
        entries = [("d", "d%02d" % d, [("f", "f%03d" % k, rng.randbytes(4096) * 25)
                                       for k in range(100)]) for d in range(12)]
        files, listing = flatten(entries)
        tree_size = sum(len(data) for data in files)
        self.assertGreater(tree_size, ROOM_BEYOND_THE_TREE * 3)
        expected = {"%s/%s" % (d[1], f[1]): f[2] for d in entries for f in d[2]}
        for method in ("C", "Z"):
            arc = self.write_archive(archive(files, listing, method))
            for threads in ("1", "8"):
                with self.subTest(method=method, threads=threads):
                    mnt = self.path("fs-%s-%s" % (method, threads))
                    mounted_tmpfs(self, mnt, tree_size + ROOM_BEYOND_THE_TREE)
                    base = os.path.join(mnt, "base")
                    r = run_vorn("x", arc, base, env={"VORN_THREADS": threads, "VORN_QUIET": "1"},
                                 timeout=300)
                    self.assertEqual((r.returncode, r.stderr), (0, b""))
                    tree = read_tree(base)
                    self.assertEqual(sum(1 for v in tree.values() if v is not None), len(files))
                    for rel, data in expected.items():
                        self.assertTrue(tree.get(rel) == data, rel)
                    del tree
                    subprocess.run(["umount", "-l", mnt])
            os.remove(arc)


class WhichFilesFit(WriterCase):
    """A file system that fills in the middle of a run: which files fit is
    what one thread gives, whatever the writers, since short of room the
    files are placed one after another before any can find it full."""

    def test_the_same_files_fit_at_every_thread_count(self):
        rng = random.Random(29)
        entries = [("d", "d%02d" % d, [("f", "f%03d" % k, rng.randbytes(4096) * rng.randint(1, 40))
                                       for k in range(50)]) for d in range(12)]
        files, listing = flatten(entries)
        for method in ("C", "Z"):
            arc = self.write_archive(archive(files, listing, method))
            results = []
            for threads in ("1", "8", "16"):
                with self.subTest(method=method, threads=threads):
                    mnt = self.path("fit-%s-%s" % (method, threads))
                    mounted_tmpfs(self, mnt, 40 * MIB)
                    base = os.path.join(mnt, "base")
                    r = run_vorn("x", arc, base, env={"VORN_THREADS": threads}, timeout=300)
                    text = r.stderr.decode("utf-8", "replace").replace(base, "BASE")
                    self.assertEqual(r.returncode, 4, text[-500:])
                    results.append((text, read_tree(base)))
            self.assertEqual(results[0], results[1])
            self.assertEqual(results[0], results[2])


class WritersThatFail(WriterCase):

    def failing_entries(self):
        rng = random.Random(11)
        return [("d", "d%02d" % d, small_files(rng, 40, largest=12000)) for d in range(30)]

    def extract_on_full_tmpfs(self, arc, run, leave):
        """`run`: the thread count, then what else tells the mount apart."""
        mnt = self.path("mnt-" + run + "-" + str(leave))
        mounted_tmpfs(self, mnt, 4 * MIB)
        fill(mnt, leave)
        base = os.path.join(mnt, "base")
        threads = re.match(r"\d+", run).group(0)
        r = run_vorn("x", arc, base, env={"VORN_THREADS": threads}, timeout=300)
        return r, base, mnt

    def full_message(self, text, base):
        """The count that the one message of a full file system gives."""
        m = re.fullmatch(r"vorn: the file system of %s is full: (\d+) files? could not be "
                         r"written; (their|its) data is lost" % re.escape(base), text)
        return int(m.group(1)) if m else None

    def large_entries(self):
        """More than the memory holds (the rest waits in the scratch file),
        and files large enough for temporary files of their own."""
        rng = random.Random(12)
        return [("d", "d%02d" % d, [("f", "f%02d" % k, rng.randbytes(900000)) for k in range(6)] +
                 [("f", "large", rng.randbytes(3 * MIB // 2)), ("f", "empty", b"")])
                for d in range(4)]

    def test_a_full_file_system_gives_the_same_losses_at_one_and_eight(self):
        results = []
        for kind, entries in (("small", self.failing_entries()), ("large", self.large_entries())):
            results += self.losses_on_a_full_file_system(kind, entries)
        for k in range(0, len(results), 2):
            self.assertEqual(results[k], results[k + 1])

    def losses_on_a_full_file_system(self, kind, entries):
        files, listing = flatten(entries)
        order = [p for p, e in zip(listing_paths(entries, "BASE"), self.walk(entries))
                 if e[0] == "f"]
        results = []
        for method in ("C", "Z"):
            arc = self.write_archive(archive(files, listing, method))
            for threads in ("1", "8"):
                with self.subTest(kind, method=method, threads=threads):
                    r, base, mnt = self.extract_on_full_tmpfs(arc, threads + method + kind, 0)
                    text = r.stderr.decode("utf-8", "replace").replace(base, "BASE")
                    self.assertEqual(r.returncode, 4, text[-2000:])
                    # One message, at the end, for every file that found no
                    # room; one verbose line for every entry, as ever.
                    messages = [l for l in text.splitlines() if l.startswith("vorn: ")]
                    self.assertEqual(len(messages), 1, messages[:5])
                    self.assertEqual(text.splitlines()[-1], messages[0])
                    lost = self.full_message(messages[0], "BASE")
                    self.assertEqual(lost, sum(1 for data in files if data), messages[0])
                    self.assertEqual(len([l for l in text.splitlines() if l.startswith("!")]),
                                     len(listing_paths(entries, "BASE")))
                    # Nothing empty or in part at a final path: only the
                    # files that are empty in the archive stand there.
                    tree = read_tree(base)
                    for path, data in zip(order, files):
                        self.assertEqual(tree.get(path[len("BASE/"):]), b"" if not data else None,
                                         path)
                    self.assertEqual(sorted(os.listdir(mnt)), ["base", "filler"])
                    results.append((r.returncode, r.stdout, text))
        return results

    def test_a_file_system_that_fills_in_the_middle(self):
        entries = self.failing_entries()
        files, listing = flatten(entries)
        arc = self.write_archive(archive(files, listing))
        order = None
        for threads in ("1", "8"):
            with self.subTest(threads=threads):
                r, base, mnt = self.extract_on_full_tmpfs(arc, threads, 2 * MIB)
                self.assertEqual(r.returncode, 4)
                order = listing_paths(entries, base)
                self.assert_in_listing_order(r.stderr, order)
                messages = [l for l in r.stderr.decode("utf-8", "replace").splitlines()
                            if l.startswith("vorn: ")]
                self.assertEqual(len(messages), 1, messages[:5])
                lost = self.full_message(messages[0], base)
                self.assertIsNotNone(lost, messages[0])
                self.assertEqual(sorted(os.listdir(mnt)), ["base", "filler"])
                tree = read_tree(base)
                # Every file is whole, or not there at all: as many as the
                # message counts.
                contents = dict(zip([p for p, e in zip(order, self.walk(entries)) if e[0] == "f"],
                                    files))
                missing = 0
                for path, data in contents.items():
                    got = tree.get(os.path.relpath(path, base))
                    if got is None:
                        missing += 1
                    else:
                        self.assertEqual(got, data, path)
                self.assertEqual(missing, lost)
                self.assertGreater(lost, 0, "nothing was lost: the file system did not fill")
                self.assertLess(lost, len(files), "nothing was written")

    @staticmethod
    def walk(entries):
        out = []
        for item in entries:
            out.append(item)
            if item[0] == "d":
                out += WritersThatFail.walk(item[2])
        return out

    def test_a_directory_removed_under_the_run(self):
        rng = random.Random(5)
        entries = [("d", "d%03d" % d, small_files(rng, 60, largest=2000) +
                    [("d", "sub", small_files(rng, 10, "g", 500))]) for d in range(100)]
        # The run stays in the directory that is removed for a while.
        entries[50] = ("d", "d050", [("d", "sub", small_files(rng, 100, "g", 100))] +
                       [("f", "x%04d" % k, b"%d" % k) for k in range(6000)] +
                       [("d", "late", small_files(rng, 10, "h", 100))])
        files, listing = flatten(entries)
        arc = self.write_archive(archive(files, listing))
        for threads in ("1", "8"):
            with self.subTest(threads=threads):
                shutil.rmtree(self.box)
                os.mkdir(self.box)
                victim = os.path.join(self.base, "d050")
                # Into files: a full pipe would hold the run up.
                out_file = open(self.path("out"), "wb+")
                err_file = open(self.path("err"), "wb+")
                self.addCleanup(out_file.close)
                self.addCleanup(err_file.close)
                run = subprocess.Popen(vorn_command("x", arc, self.base), stdout=out_file,
                                       stderr=err_file, env=dict(os.environ, VORN_THREADS=threads))
                removed = False
                deadline = time.monotonic() + 120
                while run.poll() is None and time.monotonic() < deadline:
                    if os.path.isdir(victim):
                        shutil.rmtree(victim, ignore_errors=True)
                        removed = True
                run.wait(timeout=300)
                err_file.seek(0)
                err = err_file.read()
                if not removed or not any(b"d050" in l and l.startswith(b"vorn: ")
                                          for l in err.splitlines()):
                    self.skipTest("the run ended before the directory could be removed")
                self.assertEqual(run.returncode, 4)
                self.assertEqual(sorted(os.listdir(self.box)), ["base"])
                order = listing_paths(entries, self.base)
                self.assert_in_listing_order(err, order)
                losses = message_paths(err, self.base)
                self.assertEqual(len(losses), len(set(losses)), "a loss reported twice")
                # Only what lies in the removed directory is missing.
                tree = read_tree(self.base)
                for path, data in zip([p for p, e in zip(order, self.walk(entries))
                                       if e[0] == "f"], files):
                    rel = os.path.relpath(path, self.base)
                    if not rel.startswith("d050/"):
                        self.assertEqual(tree.get(rel), data, rel)


class FailuresInTheMiddle(WriterCase):
    """Where things fail part way, what is printed and kept is what one
    thread gives: messages in their place, kept data under the same names,
    closing counts said."""

    def outcome(self, arc, threads, prepare=None, stdin=None, env=None):
        shutil.rmtree(self.box)
        os.mkdir(self.box)
        if prepare:
            prepare(self.base)
        settings = dict(env or {}, VORN_THREADS=threads)
        if stdin is None:
            r = run_vorn("x", arc, self.base, env=settings, timeout=300)
        else:
            with open(arc, "rb") as f:
                r = subprocess.run(vorn_command("x", "-", self.base), stdin=f,
                                   stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                   env=dict(os.environ, **settings), timeout=300)
        return r.returncode, r.stderr.decode("utf-8", "replace"), read_tree(self.base)

    def assert_same_at(self, arc, threads, **kwargs):
        first = self.outcome(arc, "1", **kwargs)
        for t in threads:
            with self.subTest(threads=t):
                self.assertEqual(self.outcome(arc, t, **kwargs), first)
        return first

    def test_a_failed_read_of_the_archive_is_said_in_its_place(self):
        shim = failing_read_shim(self)
        # Long names: the listing takes several blocks, and the third read
        # of the archive falls inside it, while writers have placings queued.
        entries = [("d", "d%02d" % d, [("f", "file-with-a-long-name-%04d-%s" % (k, "x" * 24),
                                        b"%d" % k) for k in range(100)]) for d in range(60)]
        files, listing = flatten(entries)
        arc = self.write_archive(archive(files, listing))
        # A sanitized build wants its runtime first among the libraries;
        # the shim only wraps read, which the runtime leaves to it.
        asan = os.environ.get("ASAN_OPTIONS", "")
        env = {"LD_PRELOAD": shim, "FAIL_READ_AT": "3",
               "ASAN_OPTIONS": (asan + ":" if asan else "") + "verify_asan_link_order=0"}
        code, text, _ = self.assert_same_at(arc, ("2", "8"), stdin=True, env=env)
        self.assertEqual(code, 4)
        lines = text.splitlines()
        failed = [k for k, l in enumerate(lines) if l.startswith("vorn: cannot read the archive")]
        self.assertEqual(len(failed), 1, text[-1000:])
        # Every line before it is a record's that came before the failed
        # block, every one after it is one of its own or about the cut.
        self.assertGreater(failed[0], 1000)
        self.assertTrue(all(l.startswith("!") for l in lines[:failed[0]]))

    def test_kept_data_gets_its_name_in_the_listings_order(self):
        # d, d/f holding "A", d/.. holding "B"; d/f cannot be placed (a
        # directory with a file in it stands there) and temp.00000000 is
        # taken: "A" is kept first, then "B".
        arc = self.write_archive(bytes.fromhex(
            "566f726e320a1a0043419919d3ff429919d3ff9a19d3ff004464000146660001462e2e00"))

        def prepare(base):
            os.makedirs(os.path.join(base, "d", "f", "keep"))
            with open(os.path.join(base, "temp.00000000"), "wb") as f:
                f.write(b"someone else's")

        code, text, tree = self.assert_same_at(arc, ("2", "4", "8"), prepare=prepare)
        self.assertEqual(code, 4)
        self.assertEqual(tree["temp.00000001"], b"A")
        self.assertEqual(tree["temp.00000002"], b"B")
        self.assertLess(text.index("temp.00000001"), text.index("temp.00000002"))

    def test_kept_data_beside_a_long_name_in_a_directory_named_like_a_temporary_file(self):
        files = [b"x" * 10, b"y" * 20]
        listing = (record(0, "D", "temp.00000000") + record(1, "F", "n" * 256) +
                   record(1, "F", ".."))
        arc = self.write_archive(archive(files, listing))
        code, _, tree = self.assert_same_at(arc, ("2", "8"))
        self.assertEqual(code, 4)

    def test_kept_data_after_a_large_file_a_writer_moves(self):
        # A top-level file that takes the name of the large file's
        # temporary file, which then moves aside; the large file's writer
        # moves it out of the base while the loop keeps the last entry's data.
        rng = random.Random(17)
        d = [("f", "s%04d" % k, b"%d" % k) for k in range(2000)]
        d.append(("f", "big", rng.randbytes(MIB + 10)))
        entries = [("f", "temp.000007D1", b"top")] + [("d", "d", d)] + [("f", "..", b"dots")]
        files, listing = flatten(entries)
        arc = self.write_archive(archive(files, listing))
        for run in range(3):
            code, text, tree = self.assert_same_at(arc, ("2", "8"))
            self.assertEqual(code, 4)
            self.assertEqual(tree["temp.000007D2"], b"dots", text[-800:])

    def test_messages_that_overfill_the_ordered_output_keep_their_place(self):
        # Deep below long names, a directory of many files for a writer,
        # then far more than the output holds of long lines and refusals
        # (empty directories whose names come twice) while they are placed.
        rng = random.Random(23)
        inner = [("f", "f%04d" % k, rng.randbytes(rng.randint(0, 3000))) for k in range(2000)]
        for k in range(300):
            inner += [("d", "dup%03d" % k, []), ("d", "dup%03d" % k, [])]
        inner.append(("f", "last", b"last"))
        tree = ("d", "inner", inner)
        for level in range(17):
            tree = ("d", ("%02d" % level) + "n" * 198, [tree])
        files, listing = flatten([tree])
        arc = self.write_archive(archive(files, listing))
        code, text, out = self.assert_same_at(arc, ("2", "8"))
        self.assertEqual(code, 4)
        refusals = [l for l in text.splitlines() if l.startswith("vorn: ")]
        self.assertEqual(len(refusals), 300)
        self.assertGreater(len(text), 3 << 20)
        self.assertEqual(sum(1 for k in out if k.endswith("/last")), 1)

    def test_the_count_of_files_without_data_is_said_at_every_thread_count(self):
        files = [b"one", b"two"]
        listing = record(0, "D", "d") + b"".join(record(1, "F", "f%02d" % k) for k in range(30))
        for method in ("C", "Z"):
            with self.subTest(method=method):
                arc = self.write_archive(archive(files, listing, method))
                code, text, _ = self.assert_same_at(arc, ("4", "8"))
                self.assertEqual(code, 4)
                messages = [l for l in text.splitlines() if l.startswith("vorn: ")]
                self.assertEqual(len(messages), 11, text)
                self.assertEqual(messages[-1],
                                 "vorn: 18 more files for which the archive holds no data")


INTERRUPTED = re.compile(rb"vorn: interrupted: \d+ files read from the archive were not extracted")


class KilledWhileWritersWork(WriterCase):
    """Runs stopped by SIGKILL, SIGTERM or SIGINT while they work: what
    they made is whole or the start of its data, no temporary file stays
    but kept data that a message names, SIGTERM and SIGINT are said in one
    last line and the run dies of the signal; a second run gives the whole
    tree with exit code 0."""

    def stop(self, arc, sig, delay, pool=None, threads="8", named=False, started=None):
        """Runs the extraction, sends `sig` after `delay` seconds (or once
        `started` says so, and then `delay`); returns (exit code, stderr)."""
        env = dict(os.environ, VORN_THREADS=threads)
        if named:
            env["VORN_NAMED_TEMPS"] = "1"  # heeded by vorn-with-pool
            pool = pool or "%d %d" % (16 * MIB, MIB)
        with tempfile.TemporaryFile() as said:
            run = subprocess.Popen(pool_command(pool, "x", arc, self.base),
                                   stdout=subprocess.DEVNULL, stderr=said, env=env)
            deadline = time.monotonic() + 60
            while (started and not started() and time.monotonic() < deadline and
                   run.poll() is None):
                time.sleep(0.002)
            time.sleep(delay)
            run.send_signal(sig)
            run.wait()
            said.seek(0)
            return run.returncode, said.read()

    def check_stopped(self, sig, code, err, files, order):
        """What a run stopped by `sig` left and said; false when it had
        ended before the signal came."""
        if code in (0, 4):
            return False
        self.assertEqual(code, -sig, err[-2000:])
        self.assertEqual(sorted(os.listdir(self.box)), ["base"] if os.path.isdir(self.base) else [])
        said = [line for line in err.splitlines() if line.startswith(b"vorn: ")]
        interrupted = [line for line in said if INTERRUPTED.fullmatch(line)]
        tree = read_tree(self.base) if os.path.isdir(self.base) else {}
        if sig == signal.SIGKILL:
            self.assertEqual(interrupted, [])
        elif not os.path.isdir(self.base):
            # Stopped before it made the base, or as it did.
            self.assertLessEqual(len(interrupted), 1)
        elif interrupted or not all(tree.get(os.path.relpath(p, self.base)) == data
                                    for p, data in zip(order, files)):
            # Said once, as the run's last line; without it only once the
            # run's work was done (before it could end, as any program).
            self.assertEqual(interrupted, [err.splitlines()[-1]], err[-2000:])
        for name in (n for n in tree if n.startswith("temp.")):
            # Kept data, named by a message said before the end.
            self.assertIn(b"its data is kept in %s/%s" % (self.base.encode(), name.encode()),
                          err, name)
        partial = 0
        for path, data in zip(order, files):
            got = tree.get(os.path.relpath(path, self.base))
            if got is None or got == data:
                continue
            # Being written at that moment: the start of its data.
            self.assertEqual(got, data[:len(got)], path)
            partial += 1
        self.assertLessEqual(partial, 8)
        return True

    def second_run(self, arc, files, order, kept=()):
        again = run_vorn("x", arc, self.base, env={"VORN_THREADS": "8"}, timeout=300)
        said = [l for l in again.stderr.splitlines() if l.startswith(b"vorn: ")]
        self.assertEqual((again.returncode, said), (0, []))
        tree = read_tree(self.base)
        for path, data in zip(order, files):
            self.assertEqual(tree.get(os.path.relpath(path, self.base)), data, path)
        self.assertEqual(sorted(n for n in tree if n.startswith("temp.")), sorted(kept))

    def test_what_a_run_killed_among_its_writers_leaves(self):
        rng = random.Random(13)
        entries = [("d", "d%02d" % d, [("f", "f%03d" % k, rng.randbytes(rng.randint(1, 200000)))
                                       for k in range(40)]) for d in range(40)]
        files, listing = flatten(entries)
        arc = self.write_archive(archive(files, listing))
        order = [p for p, e in zip(listing_paths(entries, self.base), WritersThatFail.walk(entries))
                 if e[0] == "f"]
        first = os.path.join(self.base, "d00")
        for sig in (signal.SIGKILL, signal.SIGTERM, signal.SIGINT):
            for delay in (0.0, 0.02):
                with self.subTest(sig=sig.name, delay=delay):
                    shutil.rmtree(self.box)
                    os.mkdir(self.box)
                    # Once the listing phase has made the first directory.
                    code, err = self.stop(arc, sig, delay, started=lambda: os.path.isdir(first))
                    if not self.check_stopped(sig, code, err, files, order):
                        self.skipTest("the run ended before it was stopped")
                    self.second_run(arc, files, order)

    @skip_if_signals_are_held
    def test_past_the_bound_of_open_files(self):
        # 64 open files allowed: at most 16 nameless files wait at once, and
        # the streams after them get names at once, which an interrupt
        # removes. With no pool every stream waits in a file of its own.
        rng = random.Random(31)
        entries = [("d", "d%d" % d, [("f", "f%02d" % k, rng.randbytes(rng.randint(1, 30000)))
                                     for k in range(8)]) for d in range(5)]
        files, listing = flatten(entries)
        data = archive(files, listing)
        arc = self.write_archive(data)

        def few_files():
            resource.setrlimit(resource.RLIMIT_NOFILE, (64, resource.getrlimit(
                resource.RLIMIT_NOFILE)[1]))
        for threads in ("1", "8"):
            with self.subTest(threads=threads):
                shutil.rmtree(self.box)
                os.mkdir(self.box)
                env = dict(os.environ, VORN_THREADS=threads)
                run = subprocess.Popen(pool_command("0 0", "x", "-", self.base),
                                       stdin=subprocess.PIPE, stdout=subprocess.DEVNULL,
                                       stderr=subprocess.PIPE, env=env, preexec_fn=few_files)
                with stopped_at_the_end(run):
                    run.stdin.write(data[:len(data) - len(listing)])  # the data, no listing
                    run.stdin.flush()
                    # Read in whole blocks: the last streams may wait for more.
                    named = settled_temporary_files(self.base)
                    last = 16 + len(named) - 1
                    self.assertGreater(last, 24)
                    self.assertEqual(named, ["temp.%08X" % k for k in range(16, last + 1)])
                    run.send_signal(signal.SIGTERM)
                    self.assertEqual(run.wait(60), -signal.SIGTERM)
                    err = run.stderr.read()
                said = re.search(rb"vorn: interrupted: (\d+) files read from the archive were not "
                                 rb"extracted\n$", err)
                self.assertIsNotNone(said, err[-500:])
                self.assertIn(int(said.group(1)), (last + 1, last + 2))
                self.assertEqual(os.listdir(self.base), [])
                whole = subprocess.run(pool_command("0 0", "x", arc, self.base), env=env,
                                       stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                                       preexec_fn=few_files)
                self.assertEqual(whole.returncode, 0, whole.stderr[-2000:])
                self.assertEqual(read_tree(self.base), expected_tree(entries))
                self.assertEqual(os.listdir(self.box), ["base"])

    def random_entries(self, rng, refused=False):
        """Small files in many directories, large ones (files of their own
        while they wait) among them and at the top; `refused`: a file whose
        data is kept, at the top."""
        entries = [("f", "top-large", rng.randbytes(2 * MIB + 17))]
        if refused:
            entries.append(("f", "..", rng.randbytes(MIB + 5)))
        for d in range(30):
            items = [("f", "f%03d" % k, rng.randbytes(rng.randint(1, 60000))) for k in range(30)]
            if d % 3 == 1:
                items.insert(d % 7, ("f", "large", rng.randbytes(rng.randint(MIB + 1, 3 * MIB))))
            entries.append(("d", "d%02d" % d, items))
        return entries

    def test_stopped_at_random_points(self):
        rng = random.Random(21)
        stopped = 0
        for refused in (False, True):
            entries = self.random_entries(rng, refused)
            files, listing = flatten(entries)
            paths = [p for p, e in zip(listing_paths(entries, self.base),
                                       WritersThatFail.walk(entries)) if e[0] == "f"]
            # The refused file's data has no path to reach.
            order = [p for p in paths if not p.endswith("/..")]
            kept_files = [f for p, f in zip(paths, files) if not p.endswith("/..")]
            for method in ("C", "Z"):
                arc = self.write_archive(archive(files, listing, method, 3))
                shutil.rmtree(self.box)
                os.mkdir(self.box)
                began = time.monotonic()
                run_vorn("x", arc, self.base, timeout=300)
                whole = time.monotonic() - began
                combos = [(sig, pool, threads, False)
                          for sig in (signal.SIGKILL, signal.SIGTERM, signal.SIGINT)
                          for pool in (None, "0 0") for threads in ("1", "8")]
                # Pending files with names from the start: SIGTERM and SIGINT
                # remove them.
                combos += [(sig, None, threads, True)
                           for sig in (signal.SIGTERM, signal.SIGINT) for threads in ("1", "8")]
                for sig, pool, threads, named in combos:
                    delay = rng.uniform(0.0, 1.1) * whole
                    with self.subTest(refused=refused, method=method, sig=sig.name, pool=pool,
                                      threads=threads, named=named, delay=round(delay, 3)):
                        shutil.rmtree(self.box)
                        os.mkdir(self.box)
                        code, err = self.stop(arc, sig, delay, pool, threads, named)
                        if not self.check_stopped(sig, code, err, kept_files, order):
                            continue
                        stopped += 1
                        kept = [n for n in os.listdir(self.base) if n.startswith("temp.")] \
                            if os.path.isdir(self.base) else []
                        if refused:
                            # The rerun keeps the refused file's data again.
                            again = run_vorn("x", arc, self.base, timeout=300)
                            self.assertEqual(again.returncode, 4, again.stderr[-2000:])
                            tree = read_tree(self.base)
                            for path, data in zip(order, kept_files):
                                self.assertEqual(tree.get(os.path.relpath(path, self.base)),
                                                 data, path)
                            self.assertEqual(len([n for n in tree if n.startswith("temp.")]),
                                             len(kept) + 1)
                        else:
                            self.assertEqual(kept, [])
                            self.second_run(arc, kept_files, order)
        # Most runs are stopped somewhere in their work.
        self.assertGreater(stopped, 30)


if __name__ == "__main__":
    unittest.main()

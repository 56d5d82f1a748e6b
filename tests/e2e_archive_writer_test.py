"""End-to-end tests of creation's archive writer (the thread that writes
the archive's blocks from VORN_THREADS=2 on): when its writes fail (a full
file system, a reader that goes away, an interrupt while a write waits)
the loss is said once, after the lines before it and in their order, with
the exit code of one thread, and nothing is written after the first
failed write."""
import os
import random
import signal
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from e2e_util import VORN, TempDirTestCase, environment, make_tree, run_vorn  # noqa: E402
from e2e_writers_test import mounted_tmpfs  # noqa: E402

THREAD_COUNTS = ("1", "2", "4", "15")
KIB = 1 << 10
SIZE = 50 * KIB  # of each file


def verbose_lines(stderr):
    return [line for line in stderr.decode().splitlines() if not line.startswith("vorn: ")]


def notes(stderr):
    return [line for line in stderr.decode().splitlines() if line.startswith("vorn: ")]


def incompressible_tree(root, seed, files, size):
    """`files` files of `size` random bytes, 20 a directory."""
    rng = random.Random(seed)
    make_tree(root, {"d%d/f%03d" % (k // 20, k): rng.randbytes(size) for k in range(files)})


class ArchiveWriterFailures(TempDirTestCase):

    def setUp(self):
        super().setUp()
        self.src = self.path("src")
        # 3 MiB of random data in 60 files: the 1 MiB file system fills
        # about a third of the way through; the compressor's workers may
        # hold all of it before their first output.
        incompressible_tree(self.src, 5, 60, SIZE)

    def complete(self, word, threads):
        done = run_vorn(word, self.path("whole.vorn"), self.src + "/",
                        env={"VORN_THREADS": threads})
        self.assertEqual(done.returncode, 0, done.stderr)
        with open(self.path("whole.vorn"), "rb") as f:
            return f.read(), verbose_lines(done.stderr)

    def test_full_file_system(self):
        where = self.path("mnt")
        mounted_tmpfs(self, where, 1024 * KIB)
        for word in ("a0", "a3"):
            whole, lines = self.complete(word, "1")
            for threads in THREAD_COUNTS:
                for round in range(3):
                    with self.subTest(word=word, threads=threads, round=round):
                        arc = os.path.join(where, "arc.vorn")
                        done = run_vorn(word, arc, self.src + "/",
                                        env={"VORN_THREADS": threads})
                        self.assertEqual(done.returncode, 4, done.stderr)
                        self.assertEqual(notes(done.stderr), [
                            "vorn: cannot write archive %s: No space left on device" % arc])
                        # The message comes last, after lines that are the
                        # complete run's first ones, in their order.
                        said = done.stderr.decode().splitlines()
                        self.assertTrue(said[-1].startswith("vorn: "), said[-3:])
                        got = verbose_lines(done.stderr)
                        self.assertEqual(got, lines[:len(got)])
                        with open(arc, "rb") as f:
                            data = f.read()
                        if word == "a0":
                            # Stopped at once: no more files said than fit
                            # what was written, the ring of four blocks of
                            # 128 KiB and the one being filled.
                            files = sum(1 for line in got if line.startswith("!F!"))
                            self.assertLessEqual(files, (len(data) + 5 * 128 * KIB) // SIZE + 2)
                        # What reached the disk is the archive's start:
                        # nothing after a failed write.
                        self.assertGreater(len(data), 0)
                        self.assertEqual(data, whole[:len(data)])
                        os.remove(arc)

    def test_reader_that_goes_away(self):
        for word in ("a0", "a3"):
            _, lines = self.complete(word, "1")
            for threads in THREAD_COUNTS:
                for round in range(5):
                    with self.subTest(word=word, threads=threads, round=round):
                        vorn = subprocess.Popen([VORN, word, "-", self.src + "/"],
                                                stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                                env=environment({"VORN_THREADS": threads}))
                        head = subprocess.run(["head", "-c", "100"], stdin=vorn.stdout,
                                              stdout=subprocess.PIPE)
                        vorn.stdout.close()
                        stderr = vorn.stderr.read()
                        vorn.wait(timeout=120)
                        self.assertEqual(len(head.stdout), 100)
                        self.assertEqual(vorn.returncode, 4, stderr)
                        self.assertEqual(notes(stderr),
                                         ["vorn: cannot write archive -: Broken pipe"])
                        got = verbose_lines(stderr)
                        self.assertEqual(got, lines[:len(got)])

    def test_interrupt_while_a_write_waits(self):
        # Nobody reads the pipe: the archive's write waits (on the writer
        # thread, or on the main one at one thread) until the interrupt.
        for threads in THREAD_COUNTS:
            with self.subTest(threads=threads):
                r, w = os.pipe()
                try:
                    vorn = subprocess.Popen([VORN, "a0", "-", self.src + "/"], stdout=w,
                                            stderr=subprocess.PIPE,
                                            env=environment({"VORN_THREADS": threads}))
                    time.sleep(0.5)
                    self.assertIsNone(vorn.poll())
                    vorn.send_signal(signal.SIGINT)
                    _, stderr = vorn.communicate(timeout=60)
                finally:
                    os.close(w)
                    os.close(r)
                self.assertEqual(vorn.returncode, -signal.SIGINT, stderr)
                self.assertEqual(notes(stderr), [])


if __name__ == "__main__":
    unittest.main()

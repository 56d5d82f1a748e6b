"""End-to-end tests of compressed extraction with its decoding on a thread
of its own: damaged, cut and unreadable archives give the same messages
in the same places, the same tree and the same exit code whatever
VORN_THREADS says, and an interrupt still removes what it must."""
import os
import random
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from e2e_util import (VORN_LIST, failing_read_shim, VORN_WITH_POOL,  # noqa: E402
                      TempDirTestCase, read_tree, run_vorn, vorn_command)

MIB = 1 << 20
HEADER = 9  # signature and method byte
DATA_END = bytes.fromhex("9a19d3ff")
ESCAPES = (0x9A, 0x19, 0xD3, 0xFE, 0xFF)
THREADS = ("1", "2", "8")


def make_tree(top, seed, large=3):
    """Text that compresses, some bytes that do not, several directories:
    a frame of many blocks and many archive reads."""
    rng = random.Random(seed)
    words = [b"alpha", b"beta", b"gamma", b"delta", b"\x9a\x19\xd3", b"\xff", b"\n"]
    for d in range(6):
        path = os.path.join(top, "dir%d" % d)
        os.makedirs(path)
        for k in range(40):
            text = b" ".join(rng.choice(words) for _ in range(rng.randint(10, 4000)))
            with open(os.path.join(path, "file%02d.txt" % k), "wb") as f:
                f.write(text)
        if d < large:
            with open(os.path.join(path, "big.bin"), "wb") as f:
                f.write(rng.randbytes(MIB + d))


def unescape(coded):
    """The data section's bytes as they were before its coding."""
    return coded.replace(b"\x9a\x19\xd3\xfe\xfe", b"\x9a\x19\xd3\xfe").replace(
        b"\x9a\x19\xd3\xfe\xff", b"\x9a\x19\xd3\xff")


def escape(data):
    out = bytearray()
    for k, b in enumerate(data):
        if k >= 3 and b in (0xFE, 0xFF) and data[k - 3:k] == b"\x9a\x19\xd3":
            out.append(0xFE)
        out.append(b)
    return bytes(out)


def block_headers(frame):
    """Where each block header of the zstd frame starts."""
    fhd = frame[4]
    pos = 5
    single = fhd & 0x20
    if not single:
        pos += 1
    pos += (0, 1, 2, 4)[fhd & 3]
    pos += ((1 if single else 0), 2, 4, 8)[fhd >> 6]
    out = []
    while True:
        header = frame[pos] | frame[pos + 1] << 8 | frame[pos + 2] << 16
        out.append(pos)
        kind, size = (header >> 1) & 3, header >> 3
        pos += 3 + (1 if kind == 1 else size)
        if header & 1:
            return out


def flip_at(data, at):
    """`data` with the byte at or after `at` changed, one that is no part of
    the data section's coding (so the section keeps its end)."""
    while any(b in ESCAPES for b in data[at - 3:at + 4]):
        at += 1
    return data[:at] + bytes([data[at] ^ 0x41]) + data[at + 1:]


class DecompressionThreadCase(TempDirTestCase):

    @classmethod
    def setUpClass(cls):
        cls.work = tempfile.mkdtemp()
        src = os.path.join(cls.work, "src")
        make_tree(src, 3)
        arc = os.path.join(cls.work, "whole.vorn")
        r = run_vorn("a3", arc, src + "/")
        assert r.returncode == 0, r.stderr
        with open(arc, "rb") as f:
            cls.whole = f.read()
        cls.frame_end = cls.whole.index(DATA_END)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.work)

    def write(self, name, data):
        path = self.path(name)
        with open(path, "wb") as f:
            f.write(data)
        return path

    def outcome(self, arc, threads, args=(), stdin=False, env=None):
        base = self.path("base")
        shutil.rmtree(base, ignore_errors=True)
        settings = dict(os.environ, **(env or {}), VORN_THREADS=threads)
        if stdin:
            with open(arc, "rb") as f:
                r = subprocess.run(vorn_command("x", "-", base, *args), stdin=f,
                                   stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                   env=settings, timeout=300)
        else:
            r = subprocess.run(vorn_command("x", arc, base, *args), stdout=subprocess.PIPE,
                               stderr=subprocess.PIPE, env=settings, timeout=300)
        tree = read_tree(base) if os.path.isdir(base) else None
        return r.returncode, r.stderr, tree

    def assert_same_at_every_count(self, arc, **kwargs):
        first = self.outcome(arc, THREADS[0], **kwargs)
        for t in THREADS[1:]:
            with self.subTest(threads=t):
                got = self.outcome(arc, t, **kwargs)
                self.assertEqual(got[0], first[0])
                self.assertEqual(got[1], first[1])
                self.assertEqual(got[2], first[2])
        return first


class DamagedArchives(DecompressionThreadCase):

    def cases(self):
        w, end = self.whole, self.frame_end
        frame = end - HEADER
        plain = unescape(w[HEADER:end])
        blocks = block_headers(plain)
        self.assertGreater(len(blocks), 4)

        def bad_block(k):
            # The reserved block type, which every decoder refuses.
            at = blocks[k]
            damaged = plain[:at] + bytes([plain[at] | 6]) + plain[at + 1:]
            return w[:HEADER] + escape(damaged) + w[end:]

        return [
            ("a damaged block in the middle", bad_block(len(blocks) // 2),
             "compressed data is damaged"),
            ("a damaged second block", bad_block(1), "compressed data is damaged"),
            ("a changed byte inside a block", flip_at(w, HEADER + frame // 2), "vorn: "),
            ("cut inside the frame", w[:HEADER + frame * 2 // 5],
             "compressed data ends before its frame is complete"),
            ("a wrong checksum", w[:end - 2] + bytes([w[end - 2] ^ 1]) + w[end - 1:]
             if w[end - 2] not in ESCAPES and w[end - 2] ^ 1 not in ESCAPES else None,
             "fails its checksum"),
            ("bytes after the frame", w[:end] + b"junk" + w[end:],
             "data follows the end of the compressed frame"),
        ]

    def test_damage_is_said_in_the_same_place_at_every_thread_count(self):
        for name, data, message in self.cases():
            if data is None:
                continue
            with self.subTest(name):
                arc = self.write("arc", data)
                code, err, tree = self.assert_same_at_every_count(arc)
                self.assertEqual(code, 4, err[-300:])
                self.assertTrue(message.encode() in err, err[-300:])

    def test_from_standard_input_and_with_paths(self):
        arc = self.write("arc", flip_at(self.whole, HEADER + (self.frame_end - HEADER) // 2))
        code, err, _ = self.assert_same_at_every_count(arc, stdin=True)
        self.assertEqual(code, 4)
        code, err, _ = self.assert_same_at_every_count(arc, args=("dir1", "dir4/file03.txt"))
        self.assertEqual(code, 4)
        # Whole, a selection taken from the front stops early: the same.
        arc = self.write("whole", self.whole)
        code, err, tree = self.assert_same_at_every_count(arc, args=("dir0/file01.txt",))
        self.assertEqual(code, 0, err)
        self.assertEqual(list(tree), ["dir0", "dir0/file01.txt"])

    def test_a_failed_read_of_the_archive_is_said_in_its_place(self):
        shim = failing_read_shim(self)
        arc = self.write("arc", self.whole)
        asan = os.environ.get("ASAN_OPTIONS", "")
        for at in ("2", "5", "9"):
            with self.subTest(read=at):
                env = {"LD_PRELOAD": shim, "FAIL_READ_AT": at,
                       "ASAN_OPTIONS": (asan + ":" if asan else "") + "verify_asan_link_order=0"}
                code, err, _ = self.assert_same_at_every_count(arc, stdin=True, env=env)
                self.assertEqual(code, 4)
                self.assertEqual(err.count(b"vorn: cannot read the archive: "), 1, err[-800:])

    def test_listing_keeps_its_output(self):
        arc = self.write("arc", flip_at(self.whole, HEADER + (self.frame_end - HEADER) // 3))
        outputs = set()
        for t in THREADS:
            env = dict(os.environ, VORN_THREADS=t)
            r = subprocess.run([VORN_LIST, arc], stdout=subprocess.PIPE,
                               stderr=subprocess.PIPE, env=env, timeout=300)
            outputs.add((r.returncode, r.stdout, r.stderr))
        self.assertEqual(len(outputs), 1)
        self.assertEqual(next(iter(outputs))[0], 4)


class InterruptedCompressedExtraction(DecompressionThreadCase):
    """SIGINT or SIGTERM at a random point of an a3 extraction: the one
    "vorn: interrupted: " line, no temporary file left (they have names
    here), and the run dies of the signal."""

    def test_interrupts_at_random_points(self):
        arc = self.write("arc", self.whole)
        rng = random.Random(11)
        stopped = 0
        for round_ in range(12):
            threads = ("1", "8")[round_ % 2]
            sig = (signal.SIGINT, signal.SIGTERM)[(round_ // 2) % 2]
            base = self.path("base%d" % round_)
            env = dict(os.environ, VORN_THREADS=threads, VORN_NAMED_TEMPS="1")
            with tempfile.TemporaryFile() as said:
                proc = subprocess.Popen([VORN_WITH_POOL, str(2 * MIB), str(MIB // 4), "x", arc,
                                         base], stdout=subprocess.DEVNULL, stderr=said, env=env)
                time.sleep(rng.uniform(0.005, 0.12))
                proc.send_signal(sig)
                code = proc.wait(60)
                said.seek(0)
                err = said.read().decode("utf-8", "replace")
            with self.subTest(round=round_, threads=threads, signal=sig):
                left = [n for _, _, names in os.walk(base) for n in names
                        if n.startswith("temp.")] if os.path.isdir(base) else []
                self.assertEqual(left, [])
                if code == 0:
                    continue  # done before the signal came
                stopped += 1
                self.assertEqual(code, -sig, err[-500:])
                lines = [l for l in err.splitlines() if l.startswith("vorn: interrupted: ")]
                if not lines:
                    # The default action: the signal came before the run
                    # had made anything (the base is made after the
                    # interrupt's action is set), or after its work on the
                    # base was done, with the whole tree there.
                    if os.path.exists(base):
                        self.assertEqual(read_tree(base),
                                         read_tree(os.path.join(self.work, "src")), err[-500:])
                    continue
                self.assertEqual(len(lines), 1, err[-500:])
        self.assertGreater(stopped, 0, "no run was interrupted")


if __name__ == "__main__":
    unittest.main()

"""End-to-end tests under stress: a full disk while creating and while
extracting, extractions killed midway, and hostile archives (deep nesting,
millions of records, decompression bombs, oversized windows), each with
bounded memory, clear messages, exit code 4 where something is lost, and
nothing outside the base. Larger runs with figures: tests/scale/."""
import collections
import os
import random
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from e2e_format import DATA_PATTERN, FILE_PATTERN, archive, code, flatten, record  # noqa: E402
from e2e_util import (SIGNATURE, VORN, VORN_WITH_POOL, TempDirTestCase,  # noqa: E402
                      clear_directory, make_tree, read_tree, stopped_at_the_end)

MIB = 1 << 20


class Run:
    """A finished run: exit code, peak RSS of the process itself, the
    number of "vorn: " lines, the first of them, and the rest of stderr's
    lines (verbose and totals) up to a limit."""

    def __init__(self, returncode, rss_kib, count, messages, other, tail, last_message):
        self.returncode = returncode
        self.rss_kib = rss_kib
        self.count = count
        self.messages = messages
        self.other = other
        self.tail = tail  # the last lines that are not messages
        self.last_message = last_message


def run_counted(cmd, stdin=None, stdout=None, keep=200, timeout=300, env=None):
    """Runs `cmd`, reading its stderr as it comes (a hostile archive may
    make gigabytes of messages), with its peak RSS from /usr/bin/time (a
    child forked from this large process would count this one's pages)."""
    fd, report = tempfile.mkstemp(prefix="vorn-rss-")
    os.close(fd)
    proc = subprocess.Popen(["/usr/bin/time", "-f", "%M", "-o", report] + list(cmd), stdin=stdin,
                            stdout=stdout or subprocess.DEVNULL, stderr=subprocess.PIPE, env=env)
    state = {"count": 0, "messages": [], "other": [], "tail": collections.deque(maxlen=20),
             "last": None}

    def drain():
        rest = b""
        for block in iter(lambda: proc.stderr.read(1 << 20), b""):
            lines = (rest + block).split(b"\n")
            rest = lines.pop()
            for line in lines:
                if line.startswith(b"vorn: "):
                    state["count"] += 1
                    state["last"] = line
                    if len(state["messages"]) < keep:
                        state["messages"].append(line.decode("utf-8", "replace"))
                else:
                    text = line.decode("utf-8", "replace")
                    state["tail"].append(text)
                    if len(state["other"]) < keep:
                        state["other"].append(text)
    reader = threading.Thread(target=drain)
    reader.start()
    try:
        proc.wait(timeout)
    except subprocess.TimeoutExpired:
        proc.kill()
        proc.wait()
    reader.join()
    proc.stderr.close()
    with open(report) as f:
        lines = f.read().split()
    os.remove(report)
    # time reports a child killed by a signal on a line of its own.
    rss = int(lines[-1]) if lines and lines[-1].isdigit() else 0
    code = proc.returncode
    if lines and lines[0] == "Command" and "signal" in lines:
        code = -int(lines[lines.index("signal") + 1])
    last = state["last"].decode("utf-8", "replace") if state["last"] is not None else None
    return Run(code, rss, state["count"], state["messages"], state["other"], list(state["tail"]),
               last)


def pool_command(pool, *args):
    """vorn with the default pool (pool None) or through vorn-with-pool."""
    args = [str(a) for a in args]
    return ([VORN_WITH_POOL] + pool.split() if pool else [VORN]) + args


def write_file(path, data):
    with open(path, "wb") as f:
        f.write(data)
    return path


def temp_names_in(messages):
    """Temporary file numbers the messages name, singly or as ranges."""
    named = set()
    ranges = []
    for m in messages:
        for lo, hi in re.findall(r"temp\.([0-9A-F]{8})(?: to | and )[^ ]*?temp\.([0-9A-F]{8})", m):
            ranges.append((int(lo, 16), int(hi, 16)))
        for n in re.findall(r"temp\.([0-9A-F]{8})", m):
            named.add(int(n, 16))
    return named, ranges


class FullDisk(TempDirTestCase):
    """Creation and extraction on a small tmpfs that fills up. Needs the
    right to mount; skipped where it is missing."""

    SIZE = "20m"

    def setUp(self):
        super().setUp()
        self.mounts = []
        self.src = self.path("src")
        rng = random.Random(5)
        spec = {}
        # About 30 MiB that do not compress: large streams (temporary
        # files), middle ones (the pool or its scratch file), small ones.
        for i in range(6):
            spec["big/b%d.bin" % i] = rng.randbytes(3 * MIB)
        for i in range(300):
            spec["mid/m%03d.bin" % i] = rng.randbytes(40 << 10)
        for i in range(200):
            spec["small/s%03d.txt" % i] = b"small %d\n" % i
        make_tree(self.src, spec)
        self.spec = spec

    def tearDown(self):
        for m in reversed(self.mounts):
            subprocess.run(["umount", "-l", m], stderr=subprocess.DEVNULL)
        super().tearDown()

    def small_disk(self, name="small", size=SIZE):
        path = self.path(name)
        os.mkdir(path)
        r = subprocess.run(["mount", "-t", "tmpfs", "-o", "size=%s,mode=0777" % size, "tmpfs",
                            path], stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        if r.returncode != 0:
            self.skipTest("mounting a tmpfs is not permitted here: %s"
                          % r.stdout.decode(errors="replace").strip())
        self.mounts.append(path)
        return path

    def assert_losses_named(self, base, run):
        """Every file stands whole at its place or not at all; each one not
        there is named by a message or counted in the one message of the
        full disk, and so is every temporary file left; nothing else is
        left."""
        named, ranges = temp_names_in(run.messages)
        text = "\n".join(run.messages)
        full = re.search(r"the file system of %s is full: (\d+) files? could not be written"
                         % re.escape(base), text)
        counted = int(full.group(1)) if full else 0
        unnamed = 0
        for rel, data in self.spec.items():
            path = os.path.join(base, rel)
            if not os.path.lexists(path):
                if not re.search(re.escape(path) + r"[: ]", text):
                    unnamed += 1
                continue
            with open(path, "rb") as f:
                self.assertTrue(f.read() == data, "%s stands there in part" % rel)
        self.assertEqual(unnamed, counted, "files neither there nor named nor counted")
        for name in os.listdir(base):
            if name.startswith("temp."):
                n = int(name[5:], 16)
                self.assertTrue(n in named or any(lo <= n <= hi for lo, hi in ranges),
                                "%s left and not named" % name)
            else:
                self.assertIn(name, ("big", "mid", "small"))

    def test_extraction_onto_a_full_disk(self):
        small = self.small_disk()
        base = os.path.join(small, "base")
        roomy = self.path("roomy")
        for word in ("a0", "a1"):
            arc = self.path("arc." + word)
            made = subprocess.run([VORN, word, arc, self.src + "/"], stderr=subprocess.PIPE)
            self.assertEqual(made.returncode, 0, made.stderr[-2000:])
            for pool in (None, "0 0", "0 100000"):
                with self.subTest(word, pool=pool):
                    clear_directory(small)
                    r = run_counted(pool_command(pool, "x", arc, base), keep=10 ** 6)
                    self.assertEqual(r.returncode, 4, r.messages)
                    self.assertTrue(any(m.startswith("vorn: the file system of %s is full: " % base)
                                        for m in r.messages), r.messages)
                    self.assert_losses_named(base, r)
                    self.assertEqual(os.listdir(small), ["base"])
                    # The same archive into a base with room gets everything.
                    shutil.rmtree(roomy, ignore_errors=True)
                    r = run_counted(pool_command(pool, "x", arc, roomy))
                    self.assertEqual((r.returncode, r.messages), (0, []))
                    self.assertEqual(read_tree(roomy), read_tree(self.src))

    def test_creation_onto_a_full_disk(self):
        small = self.small_disk()
        arc = os.path.join(small, "arc")
        for word in ("a0", "a1"):
            for to_stdout in (False, True):
                with self.subTest(word, to_stdout=to_stdout):
                    clear_directory(small)
                    if to_stdout:
                        with open(arc, "wb") as out:
                            r = run_counted([VORN, word, "-", self.src + "/"], stdout=out)
                        name = "-"
                    else:
                        r = run_counted([VORN, word, arc, self.src + "/"])
                        name = arc
                    self.assertEqual(r.returncode, 4)
                    self.assertEqual(r.messages, ["vorn: cannot write archive %s: No space left "
                                                  "on device" % name])
                    # It stopped at once: the walk never got to its totals.
                    self.assertFalse([l for l in r.other if l.startswith(("N_files=", "n_bytes="))])

    def test_creation_whose_listing_does_not_fit(self):
        # The data section fits, the listing does not: found when the
        # listing is written or flushed at the end.
        src = self.path("names")
        make_tree(src, {"n%04d-%s" % (i, "x" * 200): b"%d" % i for i in range(2000)})
        whole = self.path("whole.vorn")
        self.assertEqual(subprocess.run([VORN, "a0", whole, src + "/"],
                                        stderr=subprocess.DEVNULL).returncode, 0)
        with open(whole, "rb") as f:
            data = f.read()
        listing_start = data.index(b"\x9a\x19\xd3\xff") + 4
        self.assertGreater(len(data) - listing_start, 300000)
        room = (listing_start + 200000) // 4096 * 4096
        small = self.small_disk(size=str(room))
        arc = os.path.join(small, "arc")
        r = run_counted([VORN, "a0", arc, src + "/"])
        self.assertEqual(r.returncode, 4)
        self.assertEqual(r.messages, ["vorn: cannot write archive %s: No space left on device"
                                      % arc])
        self.assertEqual(r.tail[-2:], ["N_files=2000", "n_bytes=%d" % (len(data) - listing_start)])


class HugeDirectory(TempDirTestCase):
    """A directory of a million entries (on a tmpfs of its own, which is
    quick to fill and to drop; 100,000 in the temporary directory where
    mounting is refused): archived whole, in byte order of the names, with
    memory of a few words per name."""

    def test_a_million_entries_in_one_directory(self):
        top = self.path("top")
        os.mkdir(top)
        mounted = subprocess.run(["mount", "-t", "tmpfs", "-o", "size=1g,nr_inodes=1100000",
                                  "tmpfs", top], stdout=subprocess.PIPE,
                                 stderr=subprocess.STDOUT).returncode == 0
        if mounted:
            self.addCleanup(subprocess.run, ["umount", "-l", top], check=False)
        count = 1000000 if mounted else 100000
        huge = os.path.join(top, "huge")
        os.mkdir(huge)
        # Created in a mixed order; a few names of more than ASCII.
        names = ["e%07d" % (k * 7919 % count) for k in range(count)]
        names[::100000] = ["\u00e9%d" % k for k in range(len(names[::100000]))]
        for name in names:
            os.close(os.open(os.path.join(huge, name), os.O_WRONLY | os.O_CREAT, 0o644))
        arc = self.path("arc")
        r = run_counted([VORN, "a0", arc, top + "/"], keep=0)
        self.assertEqual((r.returncode, r.count), (0, 0), r.last_message)
        self.assertEqual(r.tail[-2], "N_files=%d" % (count + 1))
        # Entry array, name bytes and listing record: well under 80 bytes
        # a name (a copy of each name in a string of its own would not be).
        self.assertLess(r.rss_kib * 1024, 16 * MIB + 80 * count)
        with open(arc, "rb") as f:
            data = f.read()
        data_end = bytes.fromhex("9a19d3ff")
        start = data.index(data_end) + 4
        self.assertEqual(data[9:start], bytes.fromhex("9919d3ff") * count + data_end)
        self.assertEqual(data[start:start + 7], b"\x00Dhuge\x00")  # parent 0, 'D', "huge"
        records = data[start + 7:].split(b"\0")  # parent 1, 'F', a name
        self.assertEqual(records.pop(), b"")
        self.assertTrue(all(rec[:2] == b"\x01F" for rec in records))
        self.assertEqual([rec[2:] for rec in records], sorted(name.encode() for name in names))


INTERRUPTED = re.compile(r"vorn: interrupted: (\d+) files read from the archive were not extracted")


class InterruptedExtraction(TempDirTestCase):
    """An extraction from a pipe, stopped by a signal once it has taken a
    given number of the archive's bytes and waits for more; then a second
    run of the same archive into the same base.

    What stays behind, and what the checks hold it to:
      - the files whose records were replayed, each whole at its place, and
        the directories of the replayed records (none before the listing);
      - no temporary file: a large stream (over the pool's share) waits in a
        file without a name, which goes with the process whatever stops it;
        in memory or in the nameless scratch file, the other streams leave
        nothing. Where pending files must have names (VORN_NAMED_TEMPS,
        as on a file system without nameless files), SIGINT and SIGTERM
        remove them; only SIGKILL leaves them: temp.NNNNNNNN, NNNNNNNN the
        stream's number, for each large stream decoded so far whose record
        had not come, the one being decoded holding the start of its data;
      - nothing else. SIGINT and SIGTERM end the run with one "vorn: " line
        that says how many files read so far were not extracted, and the
        run dies of the signal.
    The second run ends with 0 and makes the whole tree; it never opens the
    temporary files left by the first, which stay beside it."""

    def layout(self):
        rng = random.Random(9)
        entries = []
        for d in range(12):
            files = [("f", "file-with-a-longer-name-%04d.txt" % i,
                      b"%d %d " % (d, i) * rng.randint(1, 300)) for i in range(400)]
            entries.append(("d", "dir%02d" % d, files))
            if d % 4 == 1:
                entries.append(("f", "big%02d.bin" % d, rng.randbytes(3 * MIB)))
        return entries

    def setUp(self):
        super().setUp()
        self.entries = self.layout()
        files, listing = flatten(self.entries)
        self.streams = files
        self.records = self.paths(self.entries)
        self.stored = archive(files, listing)
        self.listing_start = len(self.stored) - len(listing)
        self.listing_size = len(listing)

    def paths(self, entries, prefix=""):
        """(path, is_dir, stream or None) of every record, in order."""
        out = []
        counter = [0]

        def walk(items, prefix):
            for item in items:
                path = prefix + item[1]
                if item[0] == "d":
                    out.append((path, True, None))
                    walk(item[2], path + "/")
                else:
                    out.append((path, False, counter[0]))
                    counter[0] += 1
        walk(entries, prefix)
        return out

    def offset_in_stream(self, stream, fraction):
        """An archive offset inside the stored data of `stream`."""
        before = sum(len(code(s, FILE_PATTERN)) for s in self.streams[:stream])
        return 9 + before + int(len(self.streams[stream]) * fraction)

    @staticmethod
    def threads_for(sig, pool):
        """On one thread and on eight (writer threads), by signal and pool."""
        if sig == signal.SIGINT:
            return "1"
        if sig == signal.SIGTERM:
            return "8"
        return "8" if pool else "1"

    def stop_after(self, data, count, sig, pool, base, named=False):
        """Feeds the first `count` bytes through a pipe, waits until the
        run has taken them and blocks reading, then sends `sig`; returns
        its standard error."""
        env = dict(os.environ, VORN_THREADS=self.threads_for(sig, pool))
        if named:
            env["VORN_NAMED_TEMPS"] = "1"
            pool = pool or "%d %d" % (16 * MIB, MIB)
        # Standard error to a file: a pipe that nobody reads would stop the
        # run in a write before it waits for input.
        with tempfile.TemporaryFile() as said:
            proc = subprocess.Popen(pool_command(pool, "x", "-", base), stdin=subprocess.PIPE,
                                    stdout=subprocess.DEVNULL, stderr=said, env=env)
            with stopped_at_the_end(proc):
                proc.stdin.write(data[:count])
                proc.stdin.flush()
                self.wait_blocked_in_read(proc)
                proc.send_signal(sig)
                self.assertEqual(proc.wait(60), -sig)
            said.seek(0)
            return said.read().decode("utf-8", "replace")

    @staticmethod
    def task_calls(pid):
        """The system call each thread of the process is in, with its first
        argument, and whether it sleeps; None once one cannot be read."""
        calls = []
        try:
            for tid in os.listdir("/proc/%d/task" % pid):
                with open("/proc/%d/task/%s/syscall" % (pid, tid)) as f:
                    call = f.read().split()[:2]
                with open("/proc/%d/task/%s/stat" % (pid, tid)) as f:
                    state = f.read().rsplit(")", 1)[1].split()[0]
                calls.append((call, state))
        except OSError:
            return None
        return calls

    def wait_blocked_in_read(self, proc):
        """Until the process sleeps in read() on its standard input with
        nothing left in the pipe (on the main thread, or on the thread that
        decodes a compressed archive), and every other thread sleeps on a
        futex: the writers have placed all they were given, the main thread
        has split all that was decoded (so it has done all it can with it)."""
        import fcntl
        import termios
        deadline = time.monotonic() + 60
        quiet = 0
        if not os.path.exists("/proc/%d/syscall" % proc.pid):
            self.skipTest("cannot see what the run waits for")
        while time.monotonic() < deadline:
            pending = fcntl.ioctl(proc.stdin.fileno(), termios.FIONREAD, b"\0\0\0\0")
            calls = self.task_calls(proc.pid)
            if calls is None:
                self.skipTest("cannot see what the run waits for")
            reading = [c for c, state in calls if c == ["0", "0x0"] and state == "S"]
            others = [c for c, state in calls if c != ["0", "0x0"]]
            if (int.from_bytes(pending, "little") == 0 and len(reading) == 1 and
                    all(c[:1] == ["202"] for c in others)):  # futex, x86-64
                quiet += 1
                if quiet == 3:
                    return
            else:
                quiet = 0
            time.sleep(0.05)
        self.fail("the extraction never waited for input")

    def inventory(self, base):
        """Relative path -> bytes or None (directory) of what is in base."""
        return read_tree(base) if os.path.isdir(base) else {}

    def check_left(self, left, pool, in_listing, sig=signal.SIGKILL, named=False, err="",
                   started=True):
        """Checks what a stopped run left (see the class's description) and
        what it said (`started`: it had made the base), and returns
        (replayed records, whole temporary files, cut ones)."""
        share = int(pool.split()[1]) if pool else MIB
        temps = {k: v for k, v in left.items() if k.startswith("temp.") and v is not None}
        placed = {k: v for k, v in left.items() if k not in temps}
        # Replayed records are a prefix of the listing; each file is whole.
        done = 0
        for path, is_dir, stream in self.records:
            if path not in placed:
                break
            self.assertEqual(placed[path], None if is_dir else self.streams[stream], path)
            done += 1
        rest = set(placed) - {p for p, _, _ in self.records[:done]}
        self.assertEqual(rest, set(), "placed beyond the replayed prefix")
        if not in_listing:
            self.assertEqual(done, 0)
        said = [line for line in err.splitlines() if line.startswith("vorn: ")]
        if sig == signal.SIGKILL or not started:
            # Killed, or stopped before its first block was whole: nothing
            # was read, nothing is said.
            self.assertEqual(said, [])
        else:
            self.assertEqual(len(said), 1, said)
            m = INTERRUPTED.fullmatch(said[0])
            self.assertIsNotNone(m, said)
            files_placed = sum(1 for _, is_dir, _ in self.records[:done] if not is_dir)
            if in_listing:
                # Every stream was read; the count is of those not placed.
                self.assertEqual(int(m.group(1)), len(self.streams) - files_placed)
            else:
                self.assertTrue(0 < int(m.group(1)) < len(self.streams), said)
        if not (named and sig == signal.SIGKILL):
            self.assertEqual(sorted(temps), [], "temporary files left")
            return done, [], []
        cut = []
        claimed = {s for _, _, s in self.records[:done] if s is not None}
        for name, data in temps.items():
            stream = int(name[5:], 16)
            self.assertNotIn(stream, claimed, name)
            want = self.streams[stream]
            self.assertGreater(len(want), share, "%s: a small stream in a file of its own" % name)
            self.assertEqual(data, want[:len(data)], name)
            if len(data) < len(want):
                cut.append(name)
        self.assertLessEqual(len(cut), 0 if in_listing else 1, cut)
        if in_listing:
            # Every large stream not yet claimed waits in its file.
            waiting = {"temp.%08X" % s for _, _, s in self.records[done:]
                       if s is not None and len(self.streams[s]) > share}
            self.assertEqual(set(temps), waiting)
        return done, sorted(set(temps) - set(cut)), cut

    def second_run(self, arc, base, left):
        r = run_counted([VORN, "x", arc, base])
        self.assertEqual((r.returncode, r.messages), (0, []))
        want = {}
        for path, is_dir, stream in self.records:
            want[path] = None if is_dir else self.streams[stream]
        want.update({k: v for k, v in left.items() if k.startswith("temp.")})
        self.assertEqual(self.inventory(base), want)

    def points(self):
        """(label, byte count, in the listing?) at which runs are stopped."""
        first_big = next(s for s, f in enumerate(self.streams) if len(f) > MIB)
        last_big = max(s for s, f in enumerate(self.streams) if len(f) > MIB)
        return [
            ("data, among the small streams", self.offset_in_stream(3, 0.5), False),
            ("data, inside the first large stream", self.offset_in_stream(first_big, 0.5), False),
            ("data, inside the last large stream", self.offset_in_stream(last_big, 0.6), False),
            ("listing, first third", self.listing_start + self.listing_size // 3, True),
            ("listing, last third", self.listing_start + self.listing_size * 2 // 3, True),
        ]

    def test_stored_archive_stopped_midway(self):
        arc = write_file(self.path("arc"), self.stored)
        for label, count, in_listing in self.points():
            for sig in (signal.SIGINT, signal.SIGTERM, signal.SIGKILL):
                for pool in (None, "0 0"):
                    with self.subTest(label, sig=sig.name, pool=pool):
                        base = self.path("base")
                        shutil.rmtree(base, ignore_errors=True)
                        err = self.stop_after(self.stored, count, sig, pool, base)
                        left = self.inventory(base)
                        self.check_left(left, pool, in_listing, sig, err=err,
                                        started=os.path.isdir(base))
                        self.second_run(arc, base, left)

    def test_named_pending_files_stopped_midway(self):
        # Every pending file with a name from the start: SIGINT and SIGTERM
        # remove them, SIGKILL cannot.
        arc = write_file(self.path("arc"), self.stored)
        for label, count, in_listing in self.points():
            for sig in (signal.SIGINT, signal.SIGTERM, signal.SIGKILL):
                pool = "0 0" if sig == signal.SIGINT else None
                with self.subTest(label, sig=sig.name, pool=pool):
                    base = self.path("base")
                    shutil.rmtree(base, ignore_errors=True)
                    err = self.stop_after(self.stored, count, sig, pool, base, named=True)
                    left = self.inventory(base)
                    _, whole, cut = self.check_left(left, pool, in_listing, sig, True, err,
                                                    os.path.isdir(base))
                    if sig == signal.SIGKILL and label.startswith("data, inside"):
                        self.assertEqual(len(cut), 1, left.keys())
                    self.second_run(arc, base, left)

    def test_compressed_archive_stopped_midway(self):
        files, listing = flatten(self.entries)
        data = archive(files, listing, "Z", 1)
        arc = write_file(self.path("arc"), data)
        listing_start = len(data) - len(listing)
        cuts = [("data, a third in", listing_start // 3, False),
                ("data, near its end", listing_start - 200000, False),
                ("listing, half way", listing_start + len(listing) // 2, True)]
        for label, count, in_listing in cuts:
            for sig in (signal.SIGINT, signal.SIGTERM, signal.SIGKILL):
                with self.subTest(label, sig=sig.name):
                    base = self.path("base")
                    shutil.rmtree(base, ignore_errors=True)
                    err = self.stop_after(data, count, sig, None, base)
                    left = self.inventory(base)
                    self.check_left(left, None, in_listing, sig, err=err,
                                    started=os.path.isdir(base))
                    self.second_run(arc, base, left)


def chain(depth, name="d"):
    """Files and listing of `depth` directories, each inside the one
    before, a file "in" holding b"deep" in the last, then a file "after"
    holding b"after" at the top (made flat: too deep for a recursive
    writer)."""
    listing = b"".join(record(level, "D", name) for level in range(depth))
    listing += record(depth, "F", "in") + record(0, "F", "after")
    return [b"deep", b"after"], listing


def window_frame(descriptor, payload=b"\x99\x19\xd3\xff", single=False, size=None):
    """A zstd frame with the given window descriptor (or, single-segment,
    a content size of `size`) and one raw block of `payload`."""
    if single:
        head = bytes([0xE0]) + size.to_bytes(8, "little")  # FCS 8 bytes, single segment
    else:
        head = bytes([0x00, descriptor])
    block = (1 | (len(payload) << 3)).to_bytes(3, "little")  # last block, raw
    return b"\x28\xb5\x2f\xfd" + head + block + payload


def zero_bomb(zeros, tail=b"\x99\x19\xd3\xff"):
    """A zstd frame of RLE blocks that decompresses to `zeros` zero bytes
    and then `tail`, declaring the 2^23-byte window vorn writes."""
    out = bytearray(b"\x28\xb5\x2f\xfd\x00\x68")
    block = 128 << 10
    while zeros:
        n = min(block, zeros)
        zeros -= n
        out += ((1 << 1) | (n << 3)).to_bytes(3, "little") + b"\0"  # RLE block
    out += (1 | (len(tail) << 3)).to_bytes(3, "little") + tail
    return bytes(out)


class HostileArchivesAtScale(TempDirTestCase):
    """Crafted archives far past what the writer makes. Memory is the
    process's own peak RSS; nothing may appear beside the base."""

    MEMORY_KIB = 64 << 10

    def setUp(self):
        super().setUp()
        self.box = self.path("box")
        os.mkdir(self.box)
        self.base = os.path.join(self.box, "base")

    def extract(self, data, pool=None):
        arc = write_file(self.path("arc"), data)
        shutil.rmtree(self.base, ignore_errors=True)
        r = run_counted(pool_command(pool, "x", arc, self.base))
        self.assertEqual(os.listdir(self.box), ["base"] if os.path.exists(self.base) else [])
        self.assertLess(r.rss_kib, self.MEMORY_KIB, "peak RSS %d KiB" % r.rss_kib)
        return r

    def test_parent_numbers_that_name_no_open_directory_in_bulk(self):
        # Forward to a directory that comes later, past every record, the
        # largest value, and overlong varints whose low 32 bits name
        # nothing open: each record is refused alone, with its data kept.
        overlong = b"\xff" * 100000 + b"\x01"
        cases = [record(9, "F", "forward")] + [record(p, "F", "far-%d" % p)
                                               for p in (10**5, 2**31, 2**32 - 1)]
        cases.append(overlong + b"F" + b"overlong\0")
        cases.append(b"\x85\x80\x80\x80\x80\x80\x80\x00F" + b"low-bits-5\0")
        listing = record(0, "D", "d") + record(1, "F", "in-d") + b"".join(cases) + \
            record(0, "D", "later") + record(0, "F", "top")
        files = [b"in-d"] + [b"stray %d" % i for i in range(len(cases))] + [b"top"]
        r = self.extract(archive(files, listing))
        self.assertEqual(r.returncode, 4)
        self.assertEqual(r.count, len(cases), r.messages)
        for i, m in enumerate(r.messages):
            self.assertIn("names no directory that is open", m)
            self.assertIn("its data is kept in %s/temp.%08X" % (self.base, i + 1), m)
        want = {"d": None, "d/in-d": b"in-d", "later": None, "top": b"top"}
        want.update({"temp.%08X" % (i + 1): b"stray %d" % i for i in range(len(cases))})
        self.assertEqual(read_tree(self.base), want)

    def test_ten_thousand_levels_give_one_message(self):
        deep = os.path.join(self.base, *["d"] * 256)
        long_name = "n" * 100
        # Levels the path allows with 100-byte names.
        fits = (4095 - len(self.base)) // (len(long_name) + 1)
        returns = [record(p, "F", "back") for p in range(10000, 0, -1)]
        cases = [
            # name, entries, message part, entries below the refused one
            ("1-byte names", chain(10000), "deeper than the stack holds", 10000 - 257 + 1),
            ("100-byte names", chain(10000, long_name), "the path is too long",
             10000 - fits - 1 + 1),
        ]
        for label, (files, listing), reason, below in cases:
            with self.subTest(label):
                r = self.extract(archive(files, listing))
                self.assertEqual(r.returncode, 4)
                self.assertEqual(r.count, 1, r.messages[:3])
                self.assertIn(reason, r.messages[0])
                self.assertIn("with it the %d entries below it, the data of the file among them "
                              "is kept in %s/temp.00000000" % (below, self.base), r.messages[0])
                tree = read_tree(self.base)
                self.assertEqual((tree["after"], tree["temp.00000000"]), (b"after", b"deep"))
        with self.subTest("back up through every level"):
            # After the chain, one file at every level from the deepest up:
            # those below the refused directory go with it, the 256 above
            # land at their levels.
            listing = b"".join(record(i, "D", "d") for i in range(10000)) + b"".join(returns)
            r = self.extract(archive([b"%d" % p for p in range(10000, 0, -1)], listing))
            self.assertEqual(r.returncode, 4)
            self.assertEqual(r.count, 1, r.messages[:3])
            self.assertIn("with it the %d entries below it, the data of the %d files among them "
                          "is kept in %s/temp.00000000 to temp.%08X"
                          % (10000 - 257 + 10000 - 256, 10000 - 256, self.base, 10000 - 257),
                          r.messages[0])
            self.assertEqual(read_tree(deep)["back"], b"256")
            self.assertEqual(read_tree(self.base)["d/back"], b"1")

    def test_millions_of_records(self):
        # 1-byte printable names: those after the first of each name are
        # refused one by one, each with its own line (the first ten records
        # without data are named, the rest counted in one line); inside a
        # refused directory they all go with its one message.
        names = [bytes([c]) for c in range(0x21, 0x7F) if c not in b"./"]
        n = 10 ** 7
        unit = b"".join(b"\x00F" + name + b"\x00" for name in names)
        flat = (unit * (n // len(names) + 1))[:4 * n]
        under_refused = b"\x00D..\x00" + b"\x01Fa\x00" * n
        with self.subTest("refused one by one"):
            r = self.extract(archive([], flat))
            named = 10
            self.assertEqual((r.returncode, r.count), (4, n - len(names) + named + 1))
            self.assertEqual(r.messages[0], "vorn: %s/!: the archive holds no data for this file"
                             % self.base)
            self.assertEqual(r.messages[named], "vorn: %s/!: refused: it has the same name "
                             "on this system as %s/!, which stays; the archive holds no data for "
                             "it" % (self.base, self.base))
            self.assertEqual(r.last_message, "vorn: %d more files for which the archive holds "
                             "no data" % (len(names) - named))
            self.assertEqual(os.listdir(self.base), [])
        with self.subTest("below a refused directory"):
            r = self.extract(archive([], under_refused))
            self.assertEqual((r.returncode, r.messages), (4, [
                "vorn: %s/..: refused: unsafe name; with it the %d entries below it"
                % (self.base, n)]))

    def test_decompression_bomb(self):
        # 1 GiB of zeros in one file's stream, from a frame of 32 KiB.
        size = 1 << 30
        data = SIGNATURE + b"Z" + code(zero_bomb(size), DATA_PATTERN) + record(0, "F", "zeros")
        self.assertLess(len(data), 40000)
        r = self.extract(data)
        self.assertEqual((r.returncode, r.messages), (0, []))
        path = os.path.join(self.base, "zeros")
        self.assertEqual(os.path.getsize(path), size)
        with open(path, "rb") as f:
            zeros = bytes(MIB)
            for block in iter(lambda: f.read(MIB), b""):
                self.assertEqual(block, zeros[:len(block)])

    def test_frames_that_declare_huge_windows(self):
        # Window descriptors up to 2^41 bytes, and single-segment frames
        # whose content size is the window: refused before any memory is
        # taken for them.
        cases = [("descriptor 2^24", window_frame(0x70)),
                 ("descriptor 2^31", window_frame(0xA8)),
                 ("descriptor 2^41 * 15/8", window_frame(0xFF)),
                 ("single segment of 2^40", window_frame(0, single=True, size=1 << 40)),
                 ("single segment of 2^64 - 1", window_frame(0, single=True, size=2**64 - 1))]
        for label, frame in cases:
            with self.subTest(label):
                r = self.extract(SIGNATURE + b"Z" + code(frame, DATA_PATTERN) + record(0, "F", "f"))
                self.assertEqual(r.returncode, 4)
                self.assertTrue(r.messages)
                self.assertFalse(os.path.exists(os.path.join(self.base, "f")))


if __name__ == "__main__":
    unittest.main()

"""What vorn shows while it runs and where its text goes: the status line
on a terminal (a pseudo-terminal here) and never on a pipe, verbose lines
on a pipe that arrive while the work goes on, VORN_QUIET, the refusal to
write an archive to a terminal, and runs started with standard streams
closed."""
import fcntl
import os
import pty
import re
import select
import signal
import struct
import subprocess
import termios
import threading
import time
import unittest

from e2e_format import archive, record
from e2e_util import (VORN, TempDirTestCase, environment, make_tree, read_tree,
                      run_vorn, word_text)

VORN_LIST = os.path.join(os.path.dirname(os.path.abspath(VORN)), "vorn-list")


def open_terminal(columns=100):
    """A pseudo-terminal `columns` wide whose lines end in a plain line
    feed, so that what the program wrote is what is read back."""
    master, slave = pty.openpty()
    attributes = termios.tcgetattr(slave)
    attributes[1] &= ~termios.OPOST
    termios.tcsetattr(slave, termios.TCSANOW, attributes)
    fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", 24, columns, 0, 0))
    return master, slave


def read_all(fd):
    """Everything until the other side is closed (EIO on a terminal)."""
    out = b""
    while True:
        try:
            chunk = os.read(fd, 65536)
        except OSError:
            break
        if not chunk:
            break
        out += chunk
    return out


def screen(raw):
    """The lines a terminal shows for `raw`: a carriage return goes back to
    the line's start, where the next bytes overwrite what stands there.
    Returns the finished lines (trailing blanks dropped) and the line the
    cursor stands on at the end."""
    lines, line, column = [], [], 0
    for byte in raw:
        if byte == 0x0A:
            lines.append(bytes(line).rstrip(b" "))
            line, column = [], 0
        elif byte == 0x0D:
            column = 0
        else:
            if column < len(line):
                line[column] = byte
            else:
                line.append(byte)
            column += 1
    return lines, bytes(line).rstrip(b" ")


def run_on_terminal(args, cwd, stream="stderr", stdin=None, env=None, feed=None, columns=100):
    """Runs vorn with standard error (or output) on a pseudo-terminal and
    the other one on a pipe; returns (exit code, terminal bytes, pipe
    bytes). `feed` is called with the process's standard input to write
    it, if given."""
    master, slave = open_terminal(columns)
    streams = {"stdout": subprocess.PIPE, "stderr": subprocess.PIPE}
    streams[stream] = slave
    p = subprocess.Popen([VORN] + [str(a) for a in args], cwd=cwd, env=environment(env),
                         stdin=subprocess.PIPE if feed or stdin is not None else subprocess.DEVNULL,
                         **streams)
    os.close(slave)
    other = p.stdout if stream == "stderr" else p.stderr
    collected = {}
    reader = threading.Thread(target=lambda: collected.update(pipe=other.read()))
    reader.start()
    if feed:
        feed(p.stdin)
    elif stdin is not None:
        p.stdin.write(stdin)
        p.stdin.close()
    terminal = read_all(master)
    p.wait(timeout=300)
    reader.join()
    os.close(master)
    other.close()
    if p.stdin:
        p.stdin.close()
    return p.returncode, terminal, collected["pipe"]


class StatusLine(TempDirTestCase):
    """On a terminal, a status line that is redrawn while the work goes on
    and cleared before every other line and at the end; never on a pipe."""

    def setUp(self):
        super().setUp()
        # Level 19 on one worker: several seconds of work.
        self.spec = {"src/text%02d" % i: word_text(400000, i) for i in range(12)}
        self.spec["src/d/small"] = b"small"
        make_tree(self.tmp, self.spec)

    def check_terminal(self, terminal, expected_lines):
        lines, last = screen(terminal)
        self.assertEqual(lines, expected_lines)
        self.assertEqual(last, b"", "the status line is cleared at the end")
        self.assertIn(b"\r", terminal)
        return terminal

    def test_creation_shows_the_line_on_a_terminal_only(self):
        env = {"VORN_THREADS": "1", "VORN_QUIET": None}
        piped = run_vorn("a19", "piped.vorn", "src/", cwd=self.tmp, env=env)
        self.assertEqual(piped.returncode, 0, piped.stderr)
        self.assertNotIn(b"\r", piped.stderr)
        self.assertNotIn(b"entries", piped.stderr)
        code, terminal, out = run_on_terminal(["a19", "tty.vorn", "src/"], self.tmp, env=env)
        self.assertEqual((code, out), (0, b""))
        self.check_terminal(terminal, piped.stderr.split(b"\n")[:-1])
        # Entries, bytes read and written, the current file, its share.
        self.assertRegex(terminal, rb"\r\d+ entries, [0-9.]+ [KM]iB read, [0-9.]+ [KM]?i?B "
                                   rb"written, src/text\d\d( \d+%)?")
        with open(self.path("piped.vorn"), "rb") as a, open(self.path("tty.vorn"), "rb") as b:
            self.assertTrue(a.read() == b.read(), "the archives differ")

    def test_extraction_from_a_slow_pipe_shows_the_line(self):
        done = run_vorn("a0", "arc", "src/", cwd=self.tmp)
        self.assertEqual(done.returncode, 0, done.stderr)
        with open(self.path("arc"), "rb") as f:
            data = f.read()

        def feed(stdin):
            step = len(data) // 8 + 1
            for at in range(0, len(data), step):
                stdin.write(data[at:at + step])
                stdin.flush()
                time.sleep(0.4)
            stdin.close()

        piped = run_vorn("x", "-", "piped", cwd=self.tmp, stdin=data)
        self.assertEqual(piped.returncode, 0, piped.stderr)
        code, terminal, out = run_on_terminal(["x", "-", "tty"], self.tmp, feed=feed)
        self.assertEqual((code, out), (0, b""))
        expected = piped.stderr.replace(b"piped/", b"tty/").split(b"\n")[:-1]
        self.check_terminal(terminal, expected)
        # Before the listing names an entry, the files whose data came;
        # the size of a pipe is not known: no share of the archive.
        self.assertRegex(terminal, rb"\rdata of \d+ files?, [0-9.]+ [KM]iB read\r")
        counts = [int(n) for n in re.findall(rb"\rdata of (\d+) files?", terminal)]
        self.assertEqual(counts, sorted(counts))
        self.assertGreater(counts[-1], 0)
        self.assertLessEqual(counts[-1], 13)
        self.assertNotIn(b" read (", terminal)
        self.assertNotIn(b"written", terminal)
        self.assertEqual(read_tree(self.path("tty")), read_tree(self.path("src")))

    def test_a_quick_command_draws_no_line(self):
        code, terminal, _ = run_on_terminal(["a0", "arc", "src/d/"], self.tmp)
        self.assertEqual(code, 0)
        self.assertEqual(terminal, b"!F!0!src/d/small!9!\nN_files=1\nn_bytes=8\n")


class Watched:
    """A program with standard error on a pseudo-terminal whose bytes are
    collected as they come, so that a test can act while it runs."""

    def __init__(self, args, cwd, env=None, columns=100):
        self.master, slave = open_terminal(columns)
        self.slave = os.dup(slave)  # kept to resize the terminal
        self.process = subprocess.Popen([VORN] + [str(a) for a in args], cwd=cwd,
                                        env=environment(env), stdin=subprocess.DEVNULL,
                                        stdout=subprocess.DEVNULL, stderr=slave)
        os.close(slave)
        self.shown = b""
        self.lock = threading.Lock()
        self.reader = threading.Thread(target=self.read)
        self.reader.start()

    def read(self):
        while True:
            try:
                chunk = os.read(self.master, 65536)
            except OSError:
                return
            if not chunk:
                return
            with self.lock:
                self.shown += chunk

    def so_far(self):
        with self.lock:
            return self.shown

    def wait_for(self, pattern, timeout=120):
        """Waits until the terminal has shown `pattern`; returns how many
        bytes had come then."""
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            shown = self.so_far()
            if re.search(pattern, shown):
                return len(shown)
            if self.process.poll() is not None:
                break
            time.sleep(0.05)
        raise AssertionError("never shown: %r in %r" % (pattern, self.so_far()[-300:]))

    def resize(self, columns):
        fcntl.ioctl(self.slave, termios.TIOCSWINSZ, struct.pack("HHHH", 24, columns, 0, 0))

    def finish(self):
        code = self.process.wait(timeout=300)
        os.close(self.slave)
        self.reader.join()
        os.close(self.master)
        return code, self.shown


def status_draws(raw):
    """The texts drawn at the start of a line (after a carriage return)
    that are not only the blanks that clear one."""
    return [piece.split(b"\n")[0] for piece in raw.split(b"\r")[1:]
            if piece.split(b"\n")[0].strip(b" ")]


class StatusLineFollowsTheTerminal(TempDirTestCase):
    """The status line re-reads the terminal's width when it changes, and an
    interrupt that ends the program takes it off the screen first."""

    def setUp(self):
        super().setUp()
        # Level 19 on one worker: about four seconds of work.
        make_tree(self.tmp, {"src/text%02d" % i: word_text(400000, i) for i in range(24)})
        self.env = {"VORN_THREADS": "1", "VORN_QUIET": None}

    def test_a_narrower_terminal_gets_narrower_lines(self):
        watched = Watched(["a19", "arc", "src/"], self.tmp, env=self.env, columns=100)
        watched.wait_for(rb"\r\d+ entr(y|ies), ")
        watched.resize(40)
        watched.process.send_signal(signal.SIGWINCH)
        # Past the next redraws (a few a second): whatever was on its way
        # when the width changed has been written by then.
        time.sleep(0.6)
        after = len(watched.so_far())
        code, shown = watched.finish()
        self.assertEqual(code, 0)
        draws = status_draws(shown[after:])
        self.assertTrue(draws, "no status line after the resize")
        for draw in draws:
            self.assertLess(len(draw), 40, draw)
        # What clears a line never wraps either.
        for blanks in re.findall(rb"\r( +)\r", shown[after:]):
            self.assertLess(len(blanks), 40)
        self.assertTrue(any(len(d) > 40 for d in status_draws(shown[:after])))
        # Cleared at the end (what stood beyond the new width is the
        # terminal's to drop), and the work itself undisturbed.
        self.assertRegex(shown, rb"\r +\r$")
        self.assertIn(b"\nn_bytes=%d\n" % (24 * 9), shown)
        done = run_vorn("x", "arc", "out", cwd=self.tmp)
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertEqual(read_tree(self.path("out")), read_tree(self.path("src")))

    def test_an_interrupt_clears_the_line_and_ends_by_the_signal(self):
        for sig in (signal.SIGINT, signal.SIGTERM):
            with self.subTest(signal=sig):
                watched = Watched(["a19", "arc", "src/"], self.tmp, env=self.env)
                watched.wait_for(rb"\r\d+ entr(y|ies), [^\r]*$")
                watched.process.send_signal(sig)
                code, shown = watched.finish()
                self.assertEqual(code, -sig)
                lines, last = screen(shown)
                self.assertEqual(last, b"", "the status line stays on the screen")
                self.assertTrue(shown.endswith(b"\r"), shown[-100:])
                # Nothing but verbose lines above it (the last ones come
                # before the compression's end).
                self.assertTrue(lines)
                for line in lines:
                    self.assertRegex(line, rb"^(!F!0!src/text\d\d!\d+!|N_files=24|n_bytes=216)$")

    def test_an_ignored_interrupt_stays_ignored(self):
        # As a background job is started: the program must not take an
        # interrupt it was told to ignore.
        master, slave = open_terminal()
        p = subprocess.Popen([VORN, "a19", "arc", "src/"], cwd=self.tmp,
                             env=environment(self.env), stdin=subprocess.DEVNULL,
                             stdout=subprocess.DEVNULL, stderr=slave,
                             preexec_fn=lambda: signal.signal(signal.SIGINT, signal.SIG_IGN))
        os.close(slave)
        shown = b""
        while b"entr" not in shown:
            shown += os.read(master, 65536)
        p.send_signal(signal.SIGINT)
        shown += read_all(master)
        os.close(master)
        self.assertEqual(p.wait(timeout=300), 0)
        self.assertEqual(screen(shown)[1], b"")
        done = run_vorn("x", "arc", "out", cwd=self.tmp)
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertEqual(read_tree(self.path("out")), read_tree(self.path("src")))


class LinesOnAPipe(TempDirTestCase):
    """On a pipe the verbose lines are collected, but never held back for
    long: they arrive while the program still runs. Each case holds the
    program back until its first lines have come, so that they cannot have
    come only at its end."""

    def lines_while_held_back(self, p, release, timeout):
        """Waits for the first lines of `p`, held back until `release` is
        called; then lets it run to its end. Returns the first lines, all of
        them, and what `release` returned."""
        ready, _, _ = select.select([p.stderr], [], [], timeout)
        self.assertTrue(ready, "no line came while the program was held back")
        first = os.read(p.stderr.fileno(), 65536)
        self.assertIsNone(p.poll())
        collected = {}
        reader = threading.Thread(target=lambda: collected.update(err=p.stderr.read()))
        reader.start()
        released = release()
        reader.join()
        p.wait(timeout=300)
        everything = first + collected["err"]
        self.assertEqual(p.returncode, 0, everything)
        return first, everything, released

    def test_lines_of_a_long_creation(self):
        spec = {"src/text%02d" % i: word_text(400000, i) for i in range(12)}
        make_tree(self.tmp, spec)
        p = subprocess.Popen([VORN, "a19", "-", "src/"], cwd=self.tmp,
                             stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                             env=environment({"VORN_THREADS": "1", "VORN_QUIET": None}))
        # The archive (about 1.7 MB) is not read until lines have come, so
        # the program cannot end before: it waits to write. A pipe of 1 MiB
        # lets it write for a while (seconds at level 19) before it waits.
        fcntl.fcntl(p.stdout.fileno(), fcntl.F_SETPIPE_SZ, 1 << 20)
        first, everything, data = self.lines_while_held_back(p, p.stdout.read, 120)
        self.assertTrue(first.startswith(b"!F!0!src/text"), first)
        lines = everything.split(b"\n")
        self.assertEqual(len(lines), 12 + 3)
        self.assertEqual(lines[-3:], [b"N_files=12", b"n_bytes=%d" % (12 * 9), b""])
        self.assertGreater(len(data), 1 << 20)
        with open(self.path("arc"), "wb") as f:
            f.write(data)
        done = run_vorn("x", "arc", "out", cwd=self.tmp)
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertEqual(read_tree(self.path("out")), read_tree(self.path("src")))

    def test_lines_of_an_extraction_that_waits_for_its_writer(self):
        # The first block of the archive holds a large file's data and the
        # start of the listing: far fewer lines than fill the program's
        # buffer. The rest of the archive is written only once they came.
        names = ["n%04d-%s" % (i, "x" * 94) for i in range(1000)]
        files = [b"a" * 30000] + [b""] * (len(names) - 1)
        data = archive(files, b"".join(record(0, "F", n) for n in names))
        block = 9 + 65536  # the header, then the first block of the data section
        p = subprocess.Popen([VORN, "x", "-", "out"], cwd=self.tmp, stdin=subprocess.PIPE,
                             stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                             env=environment({"VORN_QUIET": None}))
        p.stdin.write(data[:block])
        p.stdin.flush()

        def release():
            p.stdin.write(data[block:])
            p.stdin.close()

        first, everything, _ = self.lines_while_held_back(p, release, 60)
        self.assertTrue(first.startswith(b"!F!0!out/%s!out/temp.00000000!\n" % names[0].encode()),
                        first[:80])
        self.assertLess(len(first), 65536)
        self.assertEqual(len(everything.split(b"\n")), len(names) + 1)
        self.assertEqual(sorted(os.listdir(self.path("out"))), names)


class Quiet(TempDirTestCase):
    """VORN_QUIET=1 leaves out the verbose lines (and the status line);
    every message stays. Any value but 0 and 1 is refused before anything
    is opened."""

    def setUp(self):
        super().setUp()
        make_tree(self.tmp, {"src/a": b"alpha", "src/d/b": b"beta"})
        os.mkfifo(self.path("src", "fifo"))  # skipped with a note

    def test_values(self):
        verbose = run_vorn("a0", "arc", "src/", cwd=self.tmp, env={"VORN_QUIET": None})
        self.assertEqual(verbose.returncode, 0, verbose.stderr)
        note = b"vorn: skipping src/fifo: not a regular file or directory\n"
        self.assertIn(note, verbose.stderr)
        self.assertIn(b"!F!", verbose.stderr)
        extracted = run_vorn("x", "arc", "out0", cwd=self.tmp, env={"VORN_QUIET": None})
        cases = [(None, verbose.stderr, extracted.stderr), ("0", verbose.stderr, extracted.stderr),
                 ("1", note, b"")]
        for value, creation, extraction in cases:
            with self.subTest(value=value):
                done = run_vorn("a0", "arc", "src/", cwd=self.tmp, env={"VORN_QUIET": value})
                self.assertEqual((done.returncode, done.stderr), (0, creation))
                done = run_vorn("x", "arc", "out-%s" % value, cwd=self.tmp,
                                env={"VORN_QUIET": value})
                self.assertEqual(done.returncode, 0, done.stderr)
                self.assertEqual(done.stderr, extraction.replace(b"out0/", b"out-%s/" % str(value).encode()))
                self.assertEqual(read_tree(self.path("out-%s" % value)),
                                 {"a": b"alpha", "d": None, "d/b": b"beta"})

    def test_losses_are_still_reported(self):
        data = archive([b"x"], record(0, "F", ".."))
        done = run_vorn("x", "-", "out", cwd=self.tmp, stdin=data, env={"VORN_QUIET": "1"})
        self.assertEqual(done.returncode, 4)
        self.assertEqual(done.stderr.decode().splitlines(),
                         ["vorn: out/..: refused: unsafe name; its data is kept in out/temp.00000000"])

    def test_quiet_on_a_terminal_draws_no_line(self):
        make_tree(self.tmp, {"big/text%02d" % i: word_text(400000, i) for i in range(6)})
        code, terminal, _ = run_on_terminal(["a19", "arc", "big/"], self.tmp,
                                            env={"VORN_QUIET": "1", "VORN_THREADS": "1"})
        self.assertEqual((code, terminal), (0, b""))

    def test_invalid_values_are_refused_before_anything_is_opened(self):
        before = b"an archive that must stay"
        for value in ("", "2", "00", "01", "yes", "true", " 1", "1 ", "-1"):
            for command in (("a3", "arc", "src/"), ("a0", "-", "src/"), ("x", "arc", "out")):
                with self.subTest(value=value, command=command):
                    with open(self.path("arc"), "wb") as f:
                        f.write(before)
                    done = run_vorn(*command, cwd=self.tmp, env={"VORN_QUIET": value})
                    self.assertEqual((done.returncode, done.stdout), (1, b""))
                    self.assertEqual(done.stderr.decode(),
                                     'vorn: VORN_QUIET must be 0 or 1, not "%s"\n' % value)
                    with open(self.path("arc"), "rb") as f:
                        self.assertEqual(f.read(), before)
                    self.assertFalse(os.path.exists(self.path("out")))


class ArchiveToATerminal(TempDirTestCase):
    """An archive is never written to a terminal: refused with exit code 2
    before the tree is read."""

    MESSAGE = ("vorn: not writing an archive to a terminal: send standard output to a file "
               "or a pipe, or name the archive instead of \"-\"\n")

    def test_refused_before_anything_is_read(self):
        make_tree(self.tmp, {"src/a": b"alpha"})
        for word in ("a", "a0", "a3", "a19", "t"):
            for source in ("src/", "missing/"):
                with self.subTest(word=word, source=source):
                    code, terminal, err = run_on_terminal([word, "-", source], self.tmp,
                                                          stream="stdout")
                    self.assertEqual((code, terminal), (2, b""))
                    # One line: no note, no entry, no "cannot open directory".
                    self.assertEqual(err.decode(), self.MESSAGE)

    def test_other_commands_with_a_terminal_as_output(self):
        make_tree(self.tmp, {"src/a": b"alpha"})
        code, terminal, err = run_on_terminal(["a0", "arc", "src/"], self.tmp, stream="stdout")
        self.assertEqual((code, terminal), (0, b""), err)
        with open(self.path("arc"), "rb") as f:
            data = f.read()
        code, terminal, err = run_on_terminal(["x", "-", "out"], self.tmp, stream="stdout",
                                              stdin=data)
        self.assertEqual((code, terminal), (0, b""), err)
        self.assertEqual(read_tree(self.path("out")), {"a": b"alpha"})


class ArchiveOnANamedTerminal(TempDirTestCase):
    """A terminal is judged on the opened archive, whatever its name: the
    archive is neither written to one nor read from one (it would only
    wait for a person to type it). Nothing is made then."""

    def setUp(self):
        super().setUp()
        make_tree(self.tmp, {"src/a": b"alpha"})

    def run_with_terminal(self, program, args, stream):
        """Runs `program` with `stream` ("stdin", "stdout") on a fresh
        pseudo-terminal, whose name "TTY" in `args` stands for; returns
        (exit code, what reached the terminal, standard error, the
        terminal's name)."""
        master, slave = open_terminal()
        name = os.ttyname(slave)
        streams = {"stdin": subprocess.DEVNULL, "stdout": subprocess.PIPE}
        streams[stream] = slave
        p = subprocess.Popen([program] + [name if a == "TTY" else a for a in args], cwd=self.tmp,
                             stderr=subprocess.PIPE, env=environment({"VORN_QUIET": None}),
                             **streams)
        os.close(slave)
        collected = {}
        pipes = [p.stderr] + ([p.stdout] if p.stdout else [])
        readers = [threading.Thread(target=lambda f=f: collected.update({f: f.read()}))
                   for f in pipes]
        for r in readers:
            r.start()
        # The terminal holds what was written to it; a program that waits
        # to read it is told its input ended, then stopped.
        try:
            code = p.wait(timeout=5)
        except subprocess.TimeoutExpired:
            p.kill()
            code = "still waiting after 5 s: %d" % p.wait()
        for r in readers:
            r.join()
        for f in pipes:
            f.close()
        os.set_blocking(master, False)
        try:
            shown = os.read(master, 65536)
        except OSError:
            shown = b""
        os.close(master)
        return code, shown, collected[p.stderr].decode(), name

    def test_refused_to_write(self):
        named = ('vorn: not writing an archive to a terminal: %s is a terminal; name a file '
                 'instead, or write "-" and send standard output to a file or a pipe\n')
        # (A word that does not start with "a" is refused before: it
        # names something that exists.)
        for word in ("a0", "a19"):
            for archive, stream in (("TTY", "stdin"), ("/dev/stdout", "stdout")):
                with self.subTest(word=word, archive=archive):
                    code, shown, err, tty = self.run_with_terminal(VORN, [word, archive, "src/"],
                                                                   stream)
                    self.assertEqual((code, shown), (2, b""))
                    self.assertEqual(err, named % (tty if archive == "TTY" else archive))
                    self.assertEqual(sorted(os.listdir(self.tmp)), ["src"])

    def test_refused_to_read(self):
        standard = ('vorn: not reading an archive from a terminal: send standard input from a '
                    'file or a pipe, or name the archive instead of "-"\n')
        named = ('vorn: not reading an archive from a terminal: %s is a terminal; name the '
                 'archive\'s file\n')
        vorn_list = VORN_LIST
        for program, args in ((VORN, ["x", "-", "out"]), (VORN, ["x9", "-"]),
                              (vorn_list, ["-"]), (VORN, ["x", "TTY", "out"]),
                              (vorn_list, ["TTY"])):
            with self.subTest(program=os.path.basename(program), args=args):
                code, shown, err, tty = self.run_with_terminal(program, args, "stdin")
                self.assertEqual((code, shown), (2, b""))
                if "TTY" in args:
                    self.assertEqual(err, named % tty)
                else:
                    self.assertEqual(err, standard)
                self.assertEqual(sorted(os.listdir(self.tmp)), ["src"])


class ClosedStandardStreams(TempDirTestCase):
    """A program started with a standard stream closed must not take that
    descriptor for a file it opens: its lines would go into the archive or
    an extracted file."""

    def run_closed(self, program, args, closed, cwd):
        redirections = " ".join("%d<&-" % fd if fd == 0 else "%d>&-" % fd for fd in closed)
        script = 'exec "$0" "$@" %s' % redirections
        return subprocess.run(["sh", "-c", script, program] + list(args), cwd=cwd,
                              stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                              stderr=subprocess.DEVNULL, timeout=120,
                              env=environment({"VORN_QUIET": None}))

    def test_every_command_with_each_stream_closed(self):
        spec = {"src/f%03d" % i: word_text(3000, i) for i in range(300)}
        make_tree(self.tmp, spec)
        tree = read_tree(self.path("src"))
        for closed in ((0,), (1,), (2,), (0, 1, 2)):
            for word in ("a0", "a3"):
                with self.subTest(closed=closed, word=word):
                    name = "arc-%s-%s" % (word, "".join(map(str, closed)))
                    out = self.path("out-" + name)
                    done = self.run_closed(VORN, [word, name, "src/"], closed, self.tmp)
                    self.assertEqual(done.returncode, 0)
                    done = self.run_closed(VORN, ["x", name, out], closed, self.tmp)
                    self.assertEqual(done.returncode, 0)
                    self.assertEqual(read_tree(out), tree)
                    # The archive is intact, and listing it writes nowhere
                    # it must not.
                    done = self.run_closed(VORN_LIST, [name], closed, self.tmp)
                    self.assertEqual(done.returncode, 0)
                    listed = subprocess.run([VORN_LIST, self.path(name)], stdout=subprocess.PIPE,
                                            stderr=subprocess.PIPE)
                    self.assertEqual((listed.returncode, listed.stderr), (0, b""))
                    with open(self.path(name), "rb") as f:
                        self.assertNotIn(b"!F!", f.read())


if __name__ == "__main__":
    unittest.main()

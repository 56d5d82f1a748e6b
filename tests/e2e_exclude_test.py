"""--exclude=PATTERN on creation: what a pattern leaves out, that the archive
is byte for byte the one of a tree that never held those entries, that
nothing left out is opened, read (ahead) or reported, and the patterns
refused before the archive is touched."""
import os
import shutil
import subprocess
import unittest

from e2e_util import VORN, TempDirTestCase, make_tree, run_vorn

# A tree with what tar users leave out: build products, version control,
# build directories at the top and deeper, names with spaces and non-ASCII
# bytes, and enough files in one directory for the readers to read ahead.
TREE = {
    "main.c": b"int main;\n",
    "main.o": b"\x7fELF object",
    "lib.a": b"!<arch>\n",
    ".git": None,
    ".git/HEAD": b"ref: refs/heads/main\n",
    ".git/objects/ab/cdef": b"blob" * 300,
    ".gitignore": b"*.o\n",
    "build": None,
    "build/out.o": b"o" * 5000,
    "build/log": b"log\n",
    "src/build": None,
    "src/build/keep.txt": b"a deeper build directory",
    "src/gen/a.c": b"generated a",
    "src/gen/b.h": b"generated b",
    "src/gen/sub/c.c": b"deeper c",
    "src/tmp/t1": b"tmp one",
    "src/x/tmp/t2": b"tmp two",
    "tmp/t3": b"top tmp",
    "my notes.txt": b"spaces",
    "caf\u00e9/men\u00fc.txt": "cr\u00e8me".encode(),
    "caf\u00e9/\u65e5\u672c.o": b"nihon",
    "apple": b"a", "banana": b"b", "cherry": b"c", "date": b"d",
    "star*": b"a literal star",
}
TREE.update({"many/f%02d.%s" % (k, "o" if k % 3 == 0 else "c"): (b"%d " % k) * (k * 300)
             for k in range(40)})

# Pattern lists and the entries they leave out (with everything below them).
CASES = [
    (["*.o"], ["main.o", "build/out.o", "caf\u00e9/\u65e5\u672c.o"]
     + ["many/f%02d.o" % k for k in range(0, 40, 3)]),
    ([".git"], [".git"]),
    (["build/"], ["build"]),
    (["build"], ["build", "src/build"]),
    (["src/gen/*.c"], ["src/gen/a.c"]),
    (["*/tmp/*"], ["src/tmp/t1"]),
    (["*/tmp/"], ["src/tmp"]),
    (["tmp"], ["src/tmp", "src/x/tmp", "tmp"]),
    (["[a-c]*e*"], ["apple", "cherry", ".git/objects/ab/cdef"]),
    (["?ate"], ["date"]),
    (["star\\*"], ["star*"]),
    (["my notes.txt"], ["my notes.txt"]),
    (["caf\u00e9/"], ["caf\u00e9"]),
    (["men?.txt"], ["caf\u00e9/men\u00fc.txt"]),
    (["./main.c", "/lib.a"], ["main.c", "lib.a"]),
    (["many/*"], ["many/f%02d.%s" % (k, "o" if k % 3 == 0 else "c") for k in range(40)]),
    (["many/f1?.c", "many/f2*"], ["many/f%02d.c" % k for k in (10, 11, 13, 14, 16, 17, 19)]
     + ["many/f%02d.%s" % (k, "o" if k % 3 == 0 else "c") for k in range(20, 30)]),
    (["nothing-matches"], []),
]


def without(spec, left_out):
    """The tree spec without the entries `left_out` and what lies below them;
    the directories they lay in stay, empty or not."""
    whole = dict(spec)
    for path in spec:
        parts = path.split("/")
        for k in range(1, len(parts)):
            whole.setdefault("/".join(parts[:k]), None)
    return {path: content for path, content in whole.items()
            if not any(path == p or path.startswith(p + "/") for p in left_out)}


class ExcludeTest(TempDirTestCase):

    def archive_of(self, where, spec, args, threads):
        top = self.path(where)
        make_tree(os.path.join(top, "src"), spec)
        done = run_vorn(*args, cwd=top, env={"VORN_THREADS": str(threads)})
        with open(os.path.join(top, "arc"), "rb") as f:
            data = f.read()
        shutil.rmtree(top)
        return done, data

    def test_the_archive_is_that_of_the_tree_without_them(self):
        for patterns, left_out in CASES:
            for word in ("a0", "a3"):
                for threads in (1, 8):
                    with self.subTest(patterns=patterns, word=word, threads=threads):
                        options = ["--exclude=" + p for p in patterns]
                        excluded, got = self.archive_of(
                            "with", TREE, [word, "arc", "src/"] + options, threads)
                        plain, want = self.archive_of(
                            "without", without(TREE, left_out), [word, "arc", "src/"], threads)
                        self.assertEqual((excluded.returncode, plain.returncode), (0, 0),
                                         excluded.stderr)
                        # The same lines (no line, no note, no number for
                        # what is left out) and the same bytes.
                        self.assertEqual(excluded.stderr, plain.stderr)
                        self.assertEqual(got, want)
        # The cases above leave out what they say: a pattern that matched
        # too much or too little would give another archive than the copy's.
        self.assertNotEqual(self.archive_of("a", TREE, ["a0", "arc", "src/"], 1)[1],
                            self.archive_of("b", without(TREE, ["main.o"]),
                                            ["a0", "arc", "src/"], 1)[1])

    def test_what_is_left_out_is_never_opened_nor_reported(self):
        # A FIFO would be noted, a dangling link and an unreadable file or
        # directory would be losses, a link loop too: left out, none is met.
        make_tree(self.path("src"), {"keep": b"kept", "shut/inner": b"x", "secret.key": b"k"})
        os.mkfifo(self.path("src", "pipe.fifo"))
        os.symlink("missing-target", self.path("src", "dangling.lnk"))
        os.symlink(".", self.path("src", "loop.lnk"))
        os.chmod(self.path("src", "shut"), 0)
        os.chmod(self.path("src", "secret.key"), 0)
        os.chmod(self.tmp, 0o777)
        args = ["a0", "arc", "src/", "--exclude=*.fifo", "--exclude=*.lnk", "--exclude=shut",
                "--exclude=secret.key"]
        done = run_vorn(*args, cwd=self.tmp, user="nobody")
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertEqual(done.stderr.decode().splitlines(),
                         ["!F!0!src/keep!8!", "N_files=1", "n_bytes=7"])
        if shutil.which("strace") is None:
            self.skipTest("no strace: the system calls are not checked")
        log = self.path("trace")
        for threads in ("1", "8"):
            done = subprocess.run(["strace", "-f", "-qq", "-e", "trace=%file,%desc", "-o", log,
                                   VORN] + args, cwd=self.tmp, stdout=subprocess.DEVNULL,
                                  stderr=subprocess.DEVNULL,
                                  env=dict(os.environ, VORN_THREADS=threads))
            self.assertEqual(done.returncode, 0)
            with open(log) as f:
                trace = f.read()
            for name in ("pipe.fifo", "dangling.lnk", "loop.lnk", "shut", "secret.key"):
                self.assertNotIn('"%s"' % name, trace, threads)
            self.assertIn('"keep"', trace)

    def test_a_directories_only_pattern_asks_a_links_type(self):
        # Through a link the listing does not say whether it is a
        # directory: the type decides, as for the entry itself.
        make_tree(self.path("src"), {"real/f": b"f", "file": b"plain"})
        os.symlink("real", self.path("src", "dirlink"))
        os.symlink("file", self.path("src", "filelink"))
        for pattern, listed in (("dirlink/", ["file", "filelink", "real", "real/f"]),
                                ("filelink/", ["dirlink", "dirlink/f", "file", "filelink",
                                               "real", "real/f"]),
                                ("*link", ["file", "real", "real/f"])):
            with self.subTest(pattern=pattern):
                done = run_vorn("a0", "arc", "src/", "--exclude=" + pattern, cwd=self.tmp)
                self.assertEqual(done.returncode, 0, done.stderr)
                paths = [line.split("!")[3][len("src/"):] for line in
                         done.stderr.decode().splitlines() if line.startswith("!")]
                self.assertEqual(paths, listed)

    def test_patterns_that_are_refused_before_the_archive_is_opened(self):
        make_tree(self.path("src"), {"f": b"f"})
        before = b"an archive that must stay"
        cases = [
            ("--exclude=", 'vorn: the argument "--exclude=" gives no pattern: an empty pattern '
                           'leaves out nothing'),
            ("--exclude=/", 'vorn: the pattern "/" of --exclude= names the directory itself, '
                            'which is not an entry: a pattern names what lies below it (name, '
                            'dir/, path/to/name)'),
            ("--exclude=./", 'vorn: the pattern "./" of --exclude= names the directory itself, '
                             'which is not an entry: a pattern names what lies below it (name, '
                             'dir/, path/to/name)'),
            ("--exclude=.", 'vorn: the pattern "." of --exclude= names the directory itself, '
                            'which is not an entry: a pattern names what lies below it (name, '
                            'dir/, path/to/name)'),
            ("--exclude=a\\", 'vorn: the pattern "a\\" of --exclude= ends in a backslash that '
                              'escapes nothing: write \\\\ for a backslash'),
            ("--exclude", 'vorn: the argument "--exclude" is not an option: a create command '
                          'archives one directory, the third argument; to archive several, '
                          'archive a directory that holds them (--exclude=PATTERN leaves out '
                          'the rest)'),
        ]
        for option, message in cases:
            for archive in ("arc", "-"):
                with self.subTest(option=option, archive=archive):
                    with open(self.path("arc"), "wb") as f:
                        f.write(before)
                    done = run_vorn("a0", archive, "src/", "--exclude=*.o", option,
                                    cwd=self.tmp, env={"VORN_THREADS": "bad"})
                    # Before the settings too: the command line is read first.
                    self.assertEqual((done.returncode, done.stdout), (2, b""))
                    self.assertEqual(done.stderr.decode().splitlines(), [message])
                    with open(self.path("arc"), "rb") as f:
                        self.assertEqual(f.read(), before)
                    self.assertEqual(sorted(os.listdir(self.tmp)), ["arc", "src"])


if __name__ == "__main__":
    unittest.main()

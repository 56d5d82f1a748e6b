"""End-to-end tests of a partial extraction, `vorn x ARCHIVE BASE PATH...`
and `--exclude=PATTERN`: the tree made is the full one cut down to what is
selected (and the directories above it), the lines are the full
extraction's for those entries, nothing else is left in the base, and the
data of what is not selected is never written when the archive is a file."""
import os
import random
import shutil
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from e2e_util import TempDirTestCase, make_tree, read_tree, run_vorn, vorn_command  # noqa: E402
from e2e_writers_test import mounted_tmpfs  # noqa: E402

MIB = 1 << 20


def spec(seed=5):
    """A tree of small and large files (the large ones pass through
    temporary files), names with spaces and bytes past ASCII, nesting."""
    rng = random.Random(seed)
    return {
        "a": None,
        "a/b": None,
        "a/b/f.txt": b"f" * 100,
        "a/b/g.o": rng.randbytes(3000),
        "a/b/deep": None,
        "a/b/deep/er": None,
        "a/b/deep/er/leaf": b"leaf",
        "a/big.bin": rng.randbytes(MIB + 777),
        "a/c.o": b"",
        "sp ace": None,
        "sp ace/n\u00e9e \u65e5\u672c.txt": "n\u00e9e".encode() * 50,
        "sp ace/x": b"x",
        "top.txt": b"top",
        "z": None,
        "z/build": None,
        "z/build/out.o": rng.randbytes(MIB + 99),
        "z/keep": b"keep",
        "empty": None,
    }


def selected(tree, paths):
    """The entries of `tree` that PATHS select, with the directories above
    them: what read_tree gives for the extraction."""
    out = {}
    for path in paths:
        directory_only = path.endswith("/")
        norm = "/".join(n for n in path.split("/") if n not in ("", "."))
        for rel, content in tree.items():
            inside = rel == norm or (norm == "" or rel.startswith(norm + "/"))
            if not inside or (rel == norm and directory_only and content is not None):
                continue
            out[rel] = content
            parts = rel.split("/")
            for k in range(1, len(parts)):
                out["/".join(parts[:k])] = None
    return out


def without(tree, roots):
    """`tree` less the entries `roots` and everything below them."""
    return {rel: content for rel, content in tree.items()
            if not any(rel == r or rel.startswith(r + "/") for r in roots)}


def lines_of(stderr):
    return stderr.decode("utf-8", "surrogateescape").splitlines()


class SelectCase(TempDirTestCase):

    @classmethod
    def setUpClass(cls):
        cls.tree = spec()

    def setUp(self):
        super().setUp()
        make_tree(self.path("src"), self.tree)
        self.archives = {}
        for word in ("a0", "a3"):
            arc = self.path("arc-" + word)
            r = run_vorn(word, arc, self.path("src") + "/")
            self.assertEqual(r.returncode, 0, r.stderr)
            self.archives[word] = arc
        self.full = {}

    def extract(self, word, base, args, pipe=False, threads="1", env=None):
        arc = self.archives[word]
        settings = {"VORN_THREADS": threads}
        settings.update(env or {})
        if pipe:
            with open(arc, "rb") as f:
                data = f.read()
            return run_vorn("x", "-", base, *args, stdin=data, env=settings)
        return run_vorn("x", arc, base, *args, env=settings)

    def full_lines(self, word):
        """The lines of a full extraction under the base "B"."""
        if word not in self.full:
            base = self.path("full-" + word)
            r = self.extract(word, base, [])
            self.assertEqual(r.returncode, 0, r.stderr)
            self.assertEqual(read_tree(base), self.tree)
            self.full[word] = [l.replace(base, "B") for l in lines_of(r.stderr)]
            shutil.rmtree(base)
        return self.full[word]

    def expected_lines(self, word, entries):
        """The full extraction's lines of `entries`, in its order."""
        def path_of(line):
            return line.split("!")[3][len("B/"):]
        return [l for l in self.full_lines(word) if path_of(l) in entries]

    def gives(self, entries, missing):
        """The check of a run that makes exactly `entries`, says their lines
        as a full extraction does, then each PATH of `missing` (exit 4)."""
        def check(word, r, base, said):
            self.assertEqual(r.returncode, 4 if missing else 0, r.stderr)
            self.assertEqual(read_tree(base), entries)
            self.assertEqual(said, self.expected_lines(word, entries) +
                             ["vorn: %s: not in the archive" % p for p in missing])
        return check

    def run_everywhere(self, args, check):
        """Runs the extraction of `args` stored and compressed, from a file
        and from a pipe, on one thread and on eight: `check` judges each,
        and every run with the same archive says and makes the same."""
        for word in ("a0", "a3"):
            seen = None
            for pipe in (False, True):
                for threads in ("1", "8"):
                    with self.subTest(args=args, word=word, pipe=pipe, threads=threads):
                        base = self.path("base")
                        shutil.rmtree(base, ignore_errors=True)
                        r = self.extract(word, base, args, pipe=pipe, threads=threads)
                        said = [l.replace(base, "B") for l in lines_of(r.stderr)]
                        check(word, r, base, said)
                        got = (r.returncode, said, read_tree(base) if os.path.isdir(base) else None)
                        if seen is None:
                            seen = got
                        self.assertEqual(got, seen, "not the same as from a file on one thread")


class Selection(SelectCase):

    def test_paths_select_entries_and_what_is_below_them(self):
        cases = [
            # (PATHs, the missing ones, as said)
            (["top.txt"], []),
            (["a/b"], []),
            (["a/b/deep/er/leaf"], []),
            (["a/big.bin", "z/build/out.o"], []),
            (["./a/b/", "sp ace/"], []),
            (["a//b/./f.txt"], []),
            (["sp ace/n\u00e9e \u65e5\u672c.txt"], []),
            (["sp ace/x", "sp ace/x", "top.txt"], []),
            (["a/b", "a/b/f.txt", "a"], []),
            (["empty"], []),
            (["nope", "a/b/nope", "top.txt/", "nope"], ["nope", "a/b/nope", "top.txt/"]),
            (["./"], []),
        ]
        for paths, missing in cases:
            self.run_everywhere(paths, self.gives(
                selected(self.tree, [p for p in paths if p not in missing]), missing))

    def test_a_path_inside_a_refused_directory(self):
        # A file stands where the directory a/b is to be made: it is refused
        # with what is selected below it, and the data of its selected file
        # is kept, as a full extraction keeps it.
        for word in ("a0", "a3"):
            for pipe in (False, True):
                with self.subTest(word=word, pipe=pipe):
                    base = self.path("base")
                    shutil.rmtree(base, ignore_errors=True)
                    make_tree(base, {"a/b": b"in the way"})
                    r = self.extract(word, base, ["a/b/f.txt"], pipe=pipe)
                    said = [l.replace(base, "B") for l in lines_of(r.stderr)]
                    self.assertEqual(r.returncode, 4, r.stderr)
                    self.assertEqual(said, [
                        "!D!0!B/a!", "!D!1!B/a/b!",
                        "vorn: B/a/b: cannot create directory: File exists; with it the 1 entry "
                        "below it, the data of the file among them is kept in B/temp.00000001"])
                    self.assertEqual(read_tree(base), {"a": None, "a/b": b"in the way",
                                                       "temp.00000001": b"f" * 100})

    def test_a_file_on_standard_input_is_read_again_from_where_the_archive_starts(self):
        # Standard input may be a file that is not at its start: the second
        # reading starts where the archive does.
        for word in ("a0", "a3"):
            with self.subTest(word=word):
                held = self.path("held")
                with open(held, "wb") as f, open(self.archives[word], "rb") as arc:
                    f.write(b"not the archive")
                    f.write(arc.read())
                base = self.path("base-" + word)
                with open(held, "rb", buffering=0) as f:
                    f.read(len(b"not the archive"))
                    r = subprocess.run(vorn_command("x", "-", base, "a/b/f.txt", "z/keep"), stdin=f,
                                       capture_output=True, timeout=120)
                self.assertEqual(r.returncode, 0, r.stderr)
                self.assertEqual(read_tree(base), selected(self.tree, ["a/b/f.txt", "z/keep"]))

    def test_arguments_that_look_like_options_are_refused(self):
        for arg in ("--help", "-x", "-", "--exclude"):
            with self.subTest(arg=arg):
                base = self.path("base")
                r = run_vorn("x", self.archives["a0"], base, "top.txt", arg)
                self.assertEqual((r.returncode, r.stdout), (2, b""))
                self.assertEqual(lines_of(r.stderr), [
                    'vorn: the argument "%s" is not an option of an extract command (a path in '
                    'the archive that starts with "-" is written ./%s)' % (arg, arg)])
                self.assertFalse(os.path.exists(base))


class Exclusion(SelectCase):

    def test_patterns_leave_out_entries_with_what_is_below_them(self):
        cases = [
            # (arguments, the entries left out with their subtrees)
            (["--exclude=*.o"], ["a/b/g.o", "a/c.o", "z/build/out.o"]),
            (["--exclude=build"], ["z/build"]),
            (["--exclude=build/"], []),  # anchored: a build at the top only
            (["--exclude=z/build/"], ["z/build"]),
            (["--exclude=/a/b", "--exclude=top.txt"], ["a/b", "top.txt"]),
            (["--exclude=sp ace/*"], ["sp ace/n\u00e9e \u65e5\u672c.txt", "sp ace/x"]),
            (["--exclude=n\u00e9e*"], ["sp ace/n\u00e9e \u65e5\u672c.txt"]),
            (["--exclude=deep/"], []),
            (["--exclude=deep"], ["a/b/deep"]),
            (["--exclude=top.txt/"], []),  # a directory only
            (["--exclude=[ab]"], ["a"]),
            (["--exclude=*"], list(spec())),
            (["--exclude=*.o", "--exclude=*.o", "--exclude=empty"],
             ["a/b/g.o", "a/c.o", "z/build/out.o", "empty"]),
        ]
        for args, roots in cases:
            self.run_everywhere(args, self.gives(without(self.tree, roots), []))

    def test_paths_and_patterns_together(self):
        cases = [
            # (arguments, PATHs, the roots left out, the missing PATHs)
            (["a", "--exclude=*.o"], ["a"], ["a/b/g.o", "a/c.o"], []),
            (["--exclude=*.o", "a/b", "--exclude=er", "sp ace"], ["a/b", "sp ace"],
             ["a/b/g.o", "a/b/deep/er"], []),
            # An excluded PATH is in the archive all the same: nothing made,
            # nothing said.
            (["z/build/out.o", "--exclude=build"], ["z/build/out.o"], ["z/build"], []),
            (["top.txt", "--exclude=top.txt", "gone"], ["top.txt"], ["top.txt"], ["gone"]),
        ]
        for args, paths, roots, missing in cases:
            self.run_everywhere(args, self.gives(selected(without(self.tree, roots), paths),
                                                 missing))

    def test_a_pattern_that_cannot_match_is_refused_before_anything_is_made(self):
        for arg, message in [
                ("--exclude=", 'vorn: the argument "--exclude=" gives no pattern: an empty '
                 'pattern leaves out nothing'),
                ("--exclude=./", 'vorn: the pattern "./" of --exclude= names the directory '
                 'itself, which is not an entry: a pattern names what lies below it (name, dir/, '
                 'path/to/name)')]:
            with self.subTest(arg=arg):
                base = self.path("base")
                r = run_vorn("x", self.archives["a3"], base, "a", arg)
                self.assertEqual((r.returncode, lines_of(r.stderr)), (2, [message]))
                self.assertFalse(os.path.exists(base))


class UnselectedDataIsNotWritten(SelectCase):
    """A base on a small file system: the selection fits, the archive's
    data does not."""

    @classmethod
    def setUpClass(cls):
        rng = random.Random(17)
        cls.tree = {"big": None, "small": b"small file", "last": b"the last one"}
        for k in range(6):
            cls.tree["big/%d" % k] = rng.randbytes(3 * MIB + k)

    def test_from_a_file_only_the_selection_is_written(self):
        mnt = self.path("mnt")
        mounted_tmpfs(self, mnt, 4 * MIB)
        base = os.path.join(mnt, "base")
        for word in ("a0", "a3"):
            for args, entries in (
                    (["small"], {"small": self.tree["small"]}),
                    (["big/2"], {"big": None, "big/2": self.tree["big/2"]}),
                    (["last", "small"], {"small": self.tree["small"], "last": self.tree["last"]}),
                    (["--exclude=big"], {"small": self.tree["small"], "last": self.tree["last"]}),
                    (["--exclude=[0-13-5]"], without(self.tree, ["big/%d" % k for k in (0, 1, 3, 4, 5)]))):
                with self.subTest(word=word, args=args):
                    shutil.rmtree(base, ignore_errors=True)
                    r = self.extract(word, base, args)
                    self.assertEqual(r.returncode, 0, r.stderr)
                    self.assertEqual(read_tree(base), entries)
                    self.assertEqual(os.listdir(mnt), ["base"])
        # From a pipe everything waits on the base's file system first, as
        # in a full extraction: that is the cost the manual page names. Data
        # that found no room there is a loss only when it is selected.
        shutil.rmtree(base, ignore_errors=True)
        r = self.extract("a0", base, ["small"], pipe=True)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(read_tree(base), {"small": self.tree["small"]})
        shutil.rmtree(base, ignore_errors=True)
        r = self.extract("a0", base, ["big/2"], pipe=True)
        self.assertEqual(r.returncode, 4, r.stderr)
        self.assertEqual(read_tree(base), {"big": None})
        messages = [l for l in r.stderr.splitlines() if l.startswith(b"vorn: ")]
        self.assertEqual(len(messages), 1, r.stderr)
        self.assertIn(b"is full: 1 file could not be written", messages[0])


if __name__ == "__main__":
    unittest.main()

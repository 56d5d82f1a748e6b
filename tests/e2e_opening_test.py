"""Opening what the command line names, before any work: every archive
that cannot be opened, by either command and by vorn-list, and every base
that cannot be made or opened, is said with its name and the system's
reason; vorn-list's unknown options print its usage."""
import os
import subprocess
import unittest

from e2e_format import archive, record
from e2e_util import NOBODY, VORN_LIST, TempDirTestCase, make_tree, run_vorn

USAGE_FIRST = b"Usage: vorn-list archive\n"


def run_as(program, args, cwd, user=None, stdin=None):
    cmd = [program] + [str(a) for a in args]
    if user is not None:
        cmd = ["setpriv", "--reuid=" + user, "--regid=" + user, "--clear-groups"] + cmd
    return subprocess.run(cmd, cwd=cwd, input=stdin, capture_output=True, timeout=120)


class ArchivesThatCannotBeOpened(TempDirTestCase):
    """Each was exit code 2 with not a word."""

    def setUp(self):
        super().setUp()
        make_tree(self.tmp, {"src/f": b"eff", "locked/inside": b"x"})
        with open(self.path("secret.vorn"), "wb") as f:
            f.write(archive([b"1"], record(0, "F", "one")))
        os.chmod(self.path("secret.vorn"), 0o600)
        os.chmod(self.path("locked"), 0o555)
        os.mkdir(self.path("box"), 0o777)

    def test_the_name_and_the_reason(self):
        missing = "No such file or directory"
        denied = "Permission denied"
        vorn = ("vorn", None)
        cases = [
            # (program, args, user, message)
            (vorn, ["x", "missing.vorn", "box/out"], None,
             "cannot open archive missing.vorn: " + missing),
            (vorn, ["x9", "nodir/a.vorn"], None, "cannot open archive nodir/a.vorn: " + missing),
            (vorn, ["x", "secret.vorn", "box/out"], NOBODY,
             "cannot open archive secret.vorn: " + denied),
            (vorn, ["a", "nodir/a.vorn", "src/"], None,
             "cannot create archive nodir/a.vorn: " + missing),
            (vorn, ["a0", "locked/a.vorn", "src/"], NOBODY,
             "cannot create archive locked/a.vorn: " + denied),
            (vorn, ["a0", "secret.vorn", "src/"], NOBODY,
             "cannot create archive secret.vorn: " + denied),
            (vorn, ["a3", "src", "src/"], None, "cannot create archive src: Is a directory"),
            (vorn, ["a", "src/", "src/"], None, "cannot create archive src/: Is a directory"),
            # Opened, but not readable: as it was.
            (vorn, ["x", "src", "box/out"], None, "cannot read archive src: Is a directory"),
            ((VORN_LIST, None), ["missing.vorn"], None,
             "cannot open archive missing.vorn: " + missing),
            ((VORN_LIST, None), ["secret.vorn"], NOBODY,
             "cannot open archive secret.vorn: " + denied),
            ((VORN_LIST, None), ["src"], None, "cannot read archive src: Is a directory"),
        ]
        for (program, _), args, user, message in cases:
            with self.subTest(program=program, args=args, user=user):
                if program == "vorn":
                    done = run_vorn(*args, cwd=self.tmp, user=user)
                else:
                    done = run_as(program, args, self.tmp, user)
                self.assertEqual((done.returncode, done.stdout), (2, b""))
                self.assertEqual(done.stderr.decode(), "vorn: %s\n" % message)
                self.assertEqual(sorted(os.listdir(self.tmp)),
                                 ["box", "locked", "secret.vorn", "src"])
                self.assertEqual(os.listdir(self.path("box")), [])


class BasesThatCannotBeMade(TempDirTestCase):
    """A base that cannot be made says why it could not be made (its open
    would only find it missing); one that is there but cannot be opened
    says why not. Either is a loss: exit code 4, nothing extracted."""

    def test_the_name_and_the_reason(self):
        make_tree(self.tmp, {"file": b"in the way", "locked/inside": b"x"})
        os.chmod(self.path("locked"), 0o555)
        with open(self.path("arc"), "wb") as f:
            f.write(archive([b"1"], record(0, "F", "one")))
        cases = [
            ("locked/out", NOBODY, "cannot make the base directory locked/out: Permission denied"),
            ("locked/a/b", NOBODY,
             "cannot make the base directory locked/a/b: No such file or directory"),
            ("file/out", None, "cannot make the base directory file/out: Not a directory"),
            ("file", None, "cannot open the base directory file: Not a directory"),
        ]
        for base, user, message in cases:
            with self.subTest(base=base):
                done = run_vorn("x", "arc", base, cwd=self.tmp, user=user)
                self.assertEqual(done.returncode, 4)
                self.assertEqual(done.stderr.decode(), "vorn: %s\n" % message)
                self.assertEqual(sorted(os.listdir(self.tmp)), ["arc", "file", "locked"])
                self.assertEqual(os.listdir(self.path("locked")), ["inside"])


class ListUsage(TempDirTestCase):
    """vorn-list has no options: "--help" and any other argument that starts
    with "-" (but "-" itself) print its usage, as no argument does."""

    def test_options_print_the_usage(self):
        with open(self.path("arc"), "wb") as f:
            f.write(archive([b"1"], record(0, "F", "one")))
        for args in ([], ["--help"], ["-h"], ["-v", "arc"], ["arc", "--help"], ["--"],
                     ["-", "-x"]):
            with self.subTest(args=args):
                done = run_as(VORN_LIST, args, self.tmp, stdin=b"")
                self.assertEqual((done.returncode, done.stderr), (1, b""))
                self.assertTrue(done.stdout.startswith(USAGE_FIRST), done.stdout)
        with open(self.path("arc"), "rb") as f:
            listed = run_as(VORN_LIST, ["-"], self.tmp, stdin=f.read())
        self.assertEqual((listed.returncode, listed.stderr), (0, b""))
        self.assertEqual(listed.stdout, b"           1 one\n0 directories, 1 file, 1 byte\n")


if __name__ == "__main__":
    unittest.main()

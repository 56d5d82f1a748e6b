"""vorn-list ARCHIVE DIR: an archive compared with a tree on disk, from a
file (read twice, the files read ahead) and from a pipe (by digest), at one
thread and eight: the lines, their order, the exit codes, --exclude on
both sides, and a damaged archive, whose messages are the listing's."""
import os
import shutil
import subprocess
import unittest

from e2e_format import archive, record
from e2e_util import VORN, TempDirTestCase, make_tree, run_vorn, word_text

VORN_LIST = os.path.join(os.path.dirname(VORN), "vorn-list")

BIG = word_text(300000, 7)  # longer than what one read ahead holds

TREE = {
    "a.txt": b"alpha\n",
    "big.bin": BIG,
    "d": None,
    "d/e": None,
    "d/e/f.txt": b"deep",
    "d/g.txt": b"gee",
    "empty": b"",
    "gone": None,
    "gone/inner": b"inside",
    "new\nline": b"escaped name",
    "z.txt": b"zed",
}
TREE.update({"many/f%03d" % k: word_text(k * 37 % 5000, k) for k in range(120)})


def compare(*args, stdin=None, threads=None, cwd=None):
    env = dict(os.environ)
    env.pop("VORN_THREADS", None)
    if threads is not None:
        env["VORN_THREADS"] = str(threads)
    return subprocess.run([VORN_LIST] + [str(a) for a in args], input=stdin,
                          stdout=subprocess.PIPE, stderr=subprocess.PIPE, cwd=cwd, env=env,
                          timeout=120)


def change_byte(path, at):
    with open(path, "r+b") as f:
        f.seek(at)
        b = f.read(1)
        f.seek(at)
        f.write(bytes([b[0] ^ 0x20]))


class CompareTest(TempDirTestCase):

    def make_archive(self, word, spec=TREE, options=()):
        make_tree(self.path("src"), spec)
        done = run_vorn(word, "arc", "src/", *options, cwd=self.tmp)
        self.assertEqual(done.returncode, 0, done.stderr)
        with open(self.path("arc"), "rb") as f:
            return f.read()

    def every_way(self, data, *options):
        """The comparison of `data` with src, from a file, from standard
        input that is a file, and from a pipe, at one thread and eight:
        each (exit code, stdout, stderr), which must all agree."""
        with open(self.path("arc"), "wb") as f:
            f.write(data)
        results = []
        for threads in (1, 8):
            results.append(compare(self.path("arc"), self.path("src"), *options, threads=threads))
            with open(self.path("arc"), "rb") as f:
                results.append(subprocess.run(
                    [VORN_LIST, "-", self.path("src")] + list(options), stdin=f,
                    stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                    env=dict(os.environ, VORN_THREADS=str(threads)), timeout=120))
            results.append(compare("-", self.path("src"), *options, stdin=data, threads=threads))
        first = results[0]
        for r in results[1:]:
            self.assertEqual((r.returncode, r.stdout, r.stderr),
                             (first.returncode, first.stdout, first.stderr))
        return first.returncode, first.stdout.decode(), first.stderr.decode()

    def test_an_unchanged_tree_matches(self):
        for word in ("a0", "a3"):
            with self.subTest(word=word):
                data = self.make_archive(word)
                self.assertEqual(self.every_way(data), (0, "", ""))
                shutil.rmtree(self.path("src"))

    def test_each_kind_of_difference_in_the_listings_order(self):
        for word in ("a0", "a3"):
            with self.subTest(word=word):
                data = self.make_archive(word)
                src = self.path("src")
                change_byte(os.path.join(src, "big.bin"), 150000)  # the middle, one byte
                change_byte(os.path.join(src, "many", "f077"), 10)
                with open(os.path.join(src, "a.txt"), "ab") as f:
                    f.write(b"longer")
                with open(os.path.join(src, "z.txt"), "wb") as f:
                    f.write(b"ze")  # shorter
                os.remove(os.path.join(src, "d", "g.txt"))
                shutil.rmtree(os.path.join(src, "gone"))  # one line, not its contents
                os.remove(os.path.join(src, "d", "e", "f.txt"))
                os.mkdir(os.path.join(src, "d", "e", "f.txt"))  # a directory where a file was
                with open(os.path.join(src, "d", "e", "f.txt", "x"), "wb") as f:
                    f.write(b"not looked at")
                os.remove(os.path.join(src, "empty"))
                os.mkfifo(os.path.join(src, "empty"))  # neither file nor directory
                os.makedirs(os.path.join(src, "extra", "sub"))  # one line, not its contents
                with open(os.path.join(src, "d", "added"), "wb") as f:
                    f.write(b"new")
                with open(os.path.join(src, "0first"), "wb") as f:
                    f.write(b"new")
                os.mkfifo(os.path.join(src, "d", "pipe"))  # creation would skip it
                code, out, err = self.every_way(data)
                self.assertEqual((code, err), (1, ""))
                self.assertEqual(out.splitlines(), [
                    "differs: a.txt",
                    "differs: big.bin",
                    "type: d/e/f.txt is a directory on disk",
                    "missing: d/g.txt",
                    "extra: d/added",
                    "type: empty is neither a file nor a directory on disk",
                    "missing: gone/",
                    "differs: many/f077",
                    "differs: z.txt",
                    "extra: 0first",
                    "extra: extra/",
                ])
                shutil.rmtree(src)

    def test_a_file_where_a_directory_was_and_escaped_names(self):
        data = self.make_archive("a3")
        src = self.path("src")
        shutil.rmtree(os.path.join(src, "d"))
        with open(os.path.join(src, "d"), "wb") as f:
            f.write(b"a file now")
        os.remove(os.path.join(src, "new\nline"))
        with open(os.path.join(src, "tab\there"), "wb") as f:
            f.write(b"t")
        code, out, err = self.every_way(data)
        self.assertEqual((code, err), (1, ""))
        self.assertEqual(out.splitlines(), [
            "type: d/ is a file on disk", "missing: new\\nline", "extra: tab\\there"])

    def test_links_on_disk_are_followed_as_creation_follows_them(self):
        data = self.make_archive("a0")
        src = self.path("src")
        os.rename(os.path.join(src, "d"), self.path("elsewhere"))
        os.symlink(self.path("elsewhere"), os.path.join(src, "d"))
        os.rename(os.path.join(src, "a.txt"), self.path("a-elsewhere"))
        os.symlink(self.path("a-elsewhere"), os.path.join(src, "a.txt"))
        os.symlink("nowhere", os.path.join(src, "dangling"))
        code, out, err = self.every_way(data)
        self.assertEqual((code, out, err), (1, "extra: dangling\n", ""))

    def test_exclude_on_both_sides(self):
        options = ["--exclude=many/", "--exclude=*.txt"]
        # Made without the patterns: what they match is not looked for.
        data = self.make_archive("a3")
        src = self.path("src")
        shutil.rmtree(os.path.join(src, "many"))
        os.remove(os.path.join(src, "d", "g.txt"))
        change_byte(os.path.join(src, "a.txt"), 0)
        self.assertEqual(self.every_way(data, *options), (0, "", ""))
        self.assertEqual(self.every_way(data)[1].splitlines(),
                         ["differs: a.txt", "missing: d/g.txt", "missing: many/"])
        shutil.rmtree(src)
        # Made with them: what they match on disk is no extra.
        data = self.make_archive("a0", options=options)
        self.assertEqual(self.every_way(data, *options), (0, "", ""))
        self.assertEqual(self.every_way(data)[1].splitlines(),
                         ["extra: d/e/f.txt", "extra: d/g.txt", "extra: a.txt", "extra: many/",
                          "extra: z.txt"])

    def test_the_archive_in_its_own_tree_is_no_extra(self):
        make_tree(self.path("src"), {"f": b"eff"})
        done = run_vorn("a0", self.path("src", "self.vorn"), "src/", cwd=self.tmp)
        self.assertEqual(done.returncode, 0, done.stderr)
        r = compare(self.path("src", "self.vorn"), self.path("src"))
        self.assertEqual((r.returncode, r.stdout, r.stderr), (0, b"", b""))

    def test_a_damaged_archive_gives_the_listings_messages_and_4(self):
        data = self.make_archive("a3")
        change_byte(os.path.join(self.path("src"), "a.txt"), 0)
        listed = compare("-", stdin=data[:len(data) // 2])
        code, out, err = self.every_way(data[:len(data) // 2])
        self.assertEqual(code, 4)
        self.assertEqual(err.encode(), listed.stderr)
        # Unsafe names are refused as a listing refuses them, and 4 wins over 1.
        crafted = archive([b"1", b"2", b"3"], record(0, "F", "..") + record(0, "D", "a/b")
                          + record(2, "F", "in") + record(0, "F", "f"))
        shutil.rmtree(self.path("src"))
        make_tree(self.path("src"), {"f": b"other"})
        listed = compare("-", stdin=crafted)
        code, out, err = self.every_way(crafted)
        self.assertEqual((code, out), (4, "differs: f\n"))
        self.assertEqual(err.encode(), listed.stderr)
        self.assertTrue(err.startswith("vorn: "), err)

    def test_a_file_is_read_twice_and_a_pipe_once(self):
        data = self.make_archive("a0", spec={"only": word_text(1 << 20, 3)})
        reads = {}
        for way in ("file", "pipe"):
            source = open(self.path("arc"), "rb") if way == "file" else subprocess.PIPE
            child = subprocess.Popen([VORN_LIST, "-", self.path("src")], stdin=source,
                                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            if way == "pipe":
                child.stdin.write(data)
                child.stdin.close()
            os.waitid(os.P_PID, child.pid, os.WEXITED | os.WNOWAIT)
            with open("/proc/%d/io" % child.pid) as f:
                reads[way] = int(dict(line.split(": ") for line in f)["rchar"])
            self.assertEqual(child.wait(), 0)
            if way == "file":
                source.close()
        # The file: the archive twice and the tree once; the pipe: once each.
        self.assertGreater(reads["file"], 3 * len(data) - 100000)
        self.assertLess(reads["pipe"], 2 * len(data) + 100000)

    def test_command_line(self):
        data = self.make_archive("a0")
        usage = compare()
        self.assertEqual(usage.returncode, 1)
        cases = [
            (["arc", "src", "more"], 2, b"", 'vorn: the argument "more" is not an option: '
             'vorn-list compares the archive with one directory, the second argument\n'),
            (["arc", "src", "--exclude="], 2, b"", 'vorn: the argument "--exclude=" gives no '
             'pattern: an empty pattern leaves out nothing\n'),
            (["arc", "src", "--exclude=/"], 2, b"", 'vorn: the pattern "/" of --exclude= names '
             'the directory itself, which is not an entry: a pattern names what lies below it '
             '(name, dir/, path/to/name)\n'),
            (["arc", "src", "--bogus"], 1, usage.stdout, ""),
            (["arc", "--exclude=x"], 1, usage.stdout, ""),
            (["arc", "nodir"], 2, b"", "vorn: cannot open the directory nodir: No such file or "
             "directory\n"),
            (["missing.vorn", "src"], 2, b"", "vorn: cannot open archive missing.vorn: No such "
             "file or directory\n"),
            (["arc", "src"], 2, b"", 'vorn: VORN_THREADS must be a whole number from 1 to 64, '
             'not "0"\n'),
        ]
        for args, code, out, err in cases:
            with self.subTest(args=args):
                r = compare(*args, cwd=self.tmp, threads="0" if "VORN_THREADS" in err else None)
                self.assertEqual((r.returncode, r.stdout, r.stderr.decode()), (code, out, err))
        with open(self.path("arc"), "rb") as f:
            self.assertEqual(f.read(), data)
        r = compare("-", "src", stdin=b"not an archive", cwd=self.tmp)
        self.assertEqual((r.returncode, r.stderr), (3, b"Signature mismatch!\n"))


if __name__ == "__main__":
    unittest.main()

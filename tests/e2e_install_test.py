"""What gets installed: the tree `cmake --install` makes under a DESTDIR,
the Debian package and the Windows zip that CPack makes from the builds,
each unpacked into a scratch root and run from there. Only the programs,
their manual pages, README and LICENSE may be in them."""
import gzip
import hashlib
import os
import shutil
import subprocess
import unittest
import zipfile

from e2e_util import VORN, TempDirTestCase, make_tree, read_tree

SOURCE = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
BUILD = os.path.dirname(os.path.abspath(VORN))
VORN_EXE = os.environ.get("VORN_EXE", "")
WINDOWS_REQUIRED = os.environ.get("VORN_REQUIRE_WINDOWS") == "1"

BANNER = b"Vorn2 version 0 [18.11.2019 22:36]. File archiving utility."
TREE = {"a.txt": b"hello\n", "d/b.bin": bytes(range(256)) * 40, "d/e": None}


def cache_value(build, name):
    """A value from a build's CMakeCache.txt."""
    with open(os.path.join(build, "CMakeCache.txt")) as f:
        for line in f:
            key, _, value = line.rstrip("\n").partition("=")
            if key.split(":")[0] == name:
                return value
    raise AssertionError("%s is not in %s's cache" % (name, build))


def programs(build, suffix=""):
    """The programs a build made: vorn, and vorn-list where it exists."""
    names = ["vorn"]
    if os.path.exists(os.path.join(build, "vorn-list" + suffix)):
        names.append("vorn-list")
    return names


def files_below(root):
    """Every file below root, as paths relative to it, and the directories
    that hold no file."""
    found = set()
    for dirpath, dirnames, filenames in os.walk(root):
        rel = os.path.relpath(dirpath, root)
        if not dirnames and not filenames:
            found.add(rel + "/")
        for name in filenames:
            found.add(os.path.normpath(os.path.join(rel, name)))
    return found


def source_bytes(*parts):
    with open(os.path.join(SOURCE, *parts), "rb") as f:
        return f.read()


def run(args, **kwargs):
    return subprocess.run(args, stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=300,
                          **kwargs)


class InstalledProgramsCase(TempDirTestCase):
    def assert_programs_work(self, bindir, names):
        """The banner from vorn, and a tree through vorn, vorn-list and
        vorn again, all run from bindir."""
        vorn = os.path.join(bindir, "vorn")
        r = run([vorn])
        self.assertEqual(r.returncode, 1, r.stderr)
        self.assertEqual(r.stdout.split(b"\n")[0], BANNER)
        src = self.path("src")
        make_tree(src, TREE)
        arc = self.path("tree.vorn")
        self.assertEqual(run([vorn, "a5", arc, src + "/"]).returncode, 0)
        if "vorn-list" in names:
            r = run([os.path.join(bindir, "vorn-list"), arc])
            self.assertEqual((r.returncode, r.stderr), (0, b""))
            self.assertIn(b"%12d d/b.bin\n" % len(TREE["d/b.bin"]), r.stdout)
            self.assertTrue(r.stdout.endswith(b"2 directories, 2 files, 10246 bytes\n"), r.stdout)
        out = self.path("out")
        self.assertEqual(run([vorn, "x", arc, out]).returncode, 0)
        self.assertEqual(read_tree(out), read_tree(src))


class InstallTree(InstalledProgramsCase):
    def expected(self, prefix):
        rel = prefix.strip("/")
        want = {os.path.join(rel, "bin", p) for p in programs(BUILD)}
        want |= {os.path.join(rel, "share/man/man1", p + ".1") for p in programs(BUILD)}
        want |= {os.path.join(rel, "share/doc/vorn", n) for n in ("README.md", "LICENSE")}
        return want

    def test_install_under_destdir_holds_exactly_the_expected_files(self):
        configured = cache_value(BUILD, "CMAKE_INSTALL_PREFIX")
        cases = [  # name, extra arguments, prefix the files land in
            ("given prefix", ["--prefix", "/opt/vorn-test"], "/opt/vorn-test"),
            ("configured prefix", [], configured),
        ]
        cmake = cache_value(BUILD, "CMAKE_COMMAND")
        for name, args, prefix in cases:
            with self.subTest(name):
                destdir = self.path(name.replace(" ", "-"))
                env = dict(os.environ, DESTDIR=destdir)
                r = run([cmake, "--install", BUILD] + args, env=env)
                self.assertEqual(r.returncode, 0, r.stderr)
                self.assertEqual(files_below(destdir), self.expected(prefix))
                root = os.path.join(destdir, prefix.strip("/"))
                for p in programs(BUILD):
                    self.assertTrue(os.access(os.path.join(root, "bin", p), os.X_OK), p)
                    with open(os.path.join(root, "share/man/man1", p + ".1"), "rb") as f:
                        self.assertEqual(f.read(), source_bytes("docs", "man", p + ".1"))
                for doc in ("README.md", "LICENSE"):
                    with open(os.path.join(root, "share/doc/vorn", doc), "rb") as f:
                        self.assertEqual(f.read(), source_bytes(doc))
        self.assertFalse(os.path.exists("/opt/vorn-test"))
        self.assert_programs_work(os.path.join(self.path("given-prefix"), "opt/vorn-test/bin"),
                                  programs(BUILD))


def make_package(test, build, generator, out):
    """Runs CPack on a build into `out`; returns the package's path, the
    only file it may make there."""
    cpack = cache_value(build, "CMAKE_CPACK_COMMAND")
    r = run([cpack, "-G", generator, "-B", out, "--config",
             os.path.join(build, "CPackConfig.cmake")], cwd=build)
    test.assertEqual(r.returncode, 0, r.stdout + r.stderr)
    made = [n for n in os.listdir(out) if os.path.isfile(os.path.join(out, n))]
    test.assertEqual(len(made), 1, made)
    return os.path.join(out, made[0])


@unittest.skipUnless(shutil.which("dpkg-deb"), "the Debian package needs dpkg-deb")
class DebianPackage(InstalledProgramsCase):
    def test_package_name_fields_and_files(self):
        version = cache_value(BUILD, "CMAKE_PROJECT_VERSION")
        arch = run(["dpkg", "--print-architecture"]).stdout.decode().strip()
        deb = make_package(self, BUILD, "DEB", self.path("packages"))
        self.assertEqual(os.path.basename(deb), "vorn_%s_%s.deb" % (version, arch))

        fields = {}
        for name in ("Package", "Version", "Architecture", "Depends"):
            fields[name] = run(["dpkg-deb", "-f", deb, name]).stdout.decode().strip()
        self.assertEqual((fields["Package"], fields["Version"], fields["Architecture"]),
                         ("vorn", version, arch))
        depends = [d.split()[0] for d in fields["Depends"].split(", ")]
        self.assertIn("libzstd1", depends, fields["Depends"])

        listing = run(["dpkg-deb", "-c", deb]).stdout.decode().splitlines()
        self.assertTrue(listing)
        for line in listing:
            self.assertEqual(line.split()[1], "root/root", line)

        root = self.path("root")
        self.assertEqual(run(["dpkg", "-x", deb, root]).returncode, 0)
        names = programs(BUILD)
        doc = "usr/share/doc/vorn/"
        want = {"usr/bin/" + p for p in names}
        want |= {"usr/share/man/man1/%s.1.gz" % p for p in names}
        want |= {doc + "README.md", doc + "LICENSE", doc + "copyright"}
        self.assertEqual(files_below(root), want)

        for p in names:
            with open(os.path.join(root, "usr/share/man/man1/%s.1.gz" % p), "rb") as f:
                packed = f.read()
            # gzip -9n, as Debian packs them: no name, no time in the header.
            self.assertEqual(packed[3] & 0x08, 0, "the header holds a file name")
            self.assertEqual(packed[4:8], b"\0\0\0\0", "the header holds a time")
            self.assertEqual(gzip.decompress(packed), source_bytes("docs", "man", p + ".1"))
        for name, source in (("README.md", "README.md"), ("LICENSE", "LICENSE"),
                             ("copyright", "LICENSE")):
            with open(os.path.join(root, doc + name), "rb") as f:
                self.assertEqual(f.read(), source_bytes(source), name)

        # md5sums, which dpkg checks files against, covers every file as
        # it is in the package (the packed pages included).
        control = self.path("control")
        self.assertEqual(run(["dpkg-deb", "-e", deb, control]).returncode, 0)
        sums = {}
        with open(os.path.join(control, "md5sums")) as f:
            for line in f:
                digest, path = line.split(None, 1)
                sums[path.strip()] = digest
        self.assertEqual(set(sums), want)
        for path, digest in sums.items():
            with open(os.path.join(root, path), "rb") as f:
                self.assertEqual(hashlib.md5(f.read()).hexdigest(), digest, path)

        self.assert_programs_work(os.path.join(root, "usr/bin"), names)


class WindowsZip(TempDirTestCase):
    def setUp(self):
        super().setUp()
        if not os.path.exists(VORN_EXE):
            if WINDOWS_REQUIRED:
                self.fail("VORN_REQUIRE_WINDOWS=1 but %r does not exist" % VORN_EXE)
            self.skipTest("no Windows build (make windows)")
        self.build = os.path.dirname(os.path.abspath(VORN_EXE))

    def test_zip_holds_the_programs_and_texts_in_one_folder(self):
        version = cache_value(self.build, "CMAKE_PROJECT_VERSION")
        top = "vorn-%s-windows-x86" % version
        package = make_package(self, self.build, "ZIP", self.path("packages"))
        self.assertEqual(os.path.basename(package), top + ".zip")
        names = programs(self.build, ".exe")
        with zipfile.ZipFile(package) as z:
            self.assertEqual(set(z.namelist()),
                             {"%s/%s.exe" % (top, p) for p in names} |
                             {top + "/README.md", top + "/LICENSE"})
            for text in ("README.md", "LICENSE"):
                self.assertEqual(z.read(top + "/" + text), source_bytes(text))
            z.extractall(self.path("unpacked"))
        env = dict(os.environ, WINEARCH="win32", WINEDEBUG="-all",
                   WINEDLLOVERRIDES="mscoree,mshtml,winedbg.exe=")
        env.setdefault("WINEPREFIX", os.path.join(self.build, "wine"))
        env.pop("DISPLAY", None)
        for p in names:
            with self.subTest(p):
                r = run(["wine", os.path.join(self.path("unpacked"), top, p + ".exe")], env=env,
                        stdin=subprocess.DEVNULL)
                self.assertEqual(r.returncode, 1, r.stderr)
                first = BANNER if p == "vorn" else b"Usage: vorn-list"
                self.assertTrue(r.stdout.startswith(first), r.stdout[:200])


if __name__ == "__main__":
    unittest.main()

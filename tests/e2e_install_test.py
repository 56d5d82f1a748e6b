"""What gets installed: the tree `cmake --install` makes under a DESTDIR
and what `make uninstall` takes away again, the bash completion it
installs, the Debian package and the Windows zip that CPack makes from the
builds, each unpacked into a scratch root and run from there. Only the
programs, their manual pages, the completion and the documents may be in
them."""
import gzip
import hashlib
import os
import re
import shutil
import subprocess
import tempfile
import unittest
import zipfile

from e2e_util import VORN, TempDirTestCase, make_tree, read_tree

SOURCE = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
BUILD = os.path.dirname(os.path.abspath(VORN))
VORN_EXE = os.environ.get("VORN_EXE", "")
WINDOWS_REQUIRED = os.environ.get("VORN_REQUIRE_WINDOWS") == "1"

BANNER = b"Vorn2 version 0 [18.11.2019 22:36]. File archiving utility."
TREE = {"a.txt": b"hello\n", "d/b.bin": bytes(range(256)) * 40, "d/e": None}
# The install rules' component. Installing it by name (as the packages do)
# writes install_manifest_vorn.txt, so the tests never touch the
# install_manifest.txt of a `make install` from this build.
COMPONENT = "vorn"
BASH_COMPLETION = "/usr/share/bash-completion/bash_completion"
DOCUMENTS = {"README.md": "README.md", "format.md": "docs/format.md", "LICENSE": "LICENSE"}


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


def install_records(build):
    """The contents of what `make install` leaves in the build to undo it
    (None for a file that is not there)."""
    state = {}
    for name in ("install_manifest.txt", "install_record.txt"):
        path = os.path.join(build, name)
        state[name] = source_bytes(path) if os.path.exists(path) else None
    return state


def install_component(destdir, prefix):
    """`cmake --install` of the build's one component under DESTDIR, the
    install rules that `make install` runs; returns the process."""
    cmake = cache_value(BUILD, "CMAKE_COMMAND")
    args = [cmake, "--install", BUILD, "--component", COMPONENT]
    if prefix is not None:
        args += ["--prefix", prefix]
    return run(args, env=dict(os.environ, DESTDIR=destdir))


def uninstall_component(destdir, prefix):
    """What `make uninstall` runs, for the component's manifest."""
    manifest = os.path.join(BUILD, "install_manifest_%s.txt" % COMPONENT)
    return run([cache_value(BUILD, "CMAKE_COMMAND"), "-DVORN_MANIFEST=" + manifest,
                "-DVORN_PREFIX=" + prefix, "-DVORN_DESTDIR=" + destdir,
                "-P", os.path.join(SOURCE, "cmake", "VornUninstall.cmake")])


def tree_or_none(root):
    return read_tree(root) if os.path.lexists(root) else None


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
        want |= {os.path.join(rel, "share/bash-completion/completions", p)
                 for p in programs(BUILD)}
        want |= {os.path.join(rel, "share/doc/vorn", n) for n in DOCUMENTS}
        return want

    def test_install_under_destdir_holds_exactly_the_expected_files(self):
        configured = cache_value(BUILD, "CMAKE_INSTALL_PREFIX")
        cases = [  # name, prefix given, prefix the files land in
            ("given prefix", "/opt/vorn-test", "/opt/vorn-test"),
            ("configured prefix", None, configured),
        ]
        records = install_records(BUILD)
        for name, given, prefix in cases:
            with self.subTest(name):
                destdir = self.path(name.replace(" ", "-"))
                r = install_component(destdir, given)
                self.assertEqual(r.returncode, 0, r.stderr)
                self.assertEqual(files_below(destdir), self.expected(prefix))
                root = os.path.join(destdir, prefix.strip("/"))
                for p in programs(BUILD):
                    self.assertTrue(os.access(os.path.join(root, "bin", p), os.X_OK), p)
                    with open(os.path.join(root, "share/man/man1", p + ".1"), "rb") as f:
                        self.assertEqual(f.read(), source_bytes("docs", "man", p + ".1"))
                    with open(os.path.join(root, "share/bash-completion/completions", p),
                              "rb") as f:
                        self.assertEqual(f.read(), source_bytes("completion", "vorn.bash"))
                for doc, source in DOCUMENTS.items():
                    with open(os.path.join(root, "share/doc/vorn", doc), "rb") as f:
                        self.assertEqual(f.read(), source_bytes(source))
        self.assertFalse(os.path.exists("/opt/vorn-test"))
        self.assertEqual(install_records(BUILD), records, "make install's records changed")
        self.assert_programs_work(os.path.join(self.path("given-prefix"), "opt/vorn-test/bin"),
                                  programs(BUILD))


class InstallThenUninstall(TempDirTestCase):
    """The uninstall takes away what the install put there, and only that:
    files of others, directories that were there before and directories
    that hold something else stay."""

    OTHERS = {  # another program's files already under the prefix
        "bin/other": b"#!/bin/sh\n",
        "share/man/man1/other.1": b".TH OTHER 1\n",
        "share/doc": None,
        "share/bash-completion/completions/other": b"complete -F _other other\n",
    }

    def install(self, destdir, prefix):
        """Installs under destdir; returns the prefix's place there."""
        r = install_component(destdir, prefix)
        self.assertEqual((r.returncode, r.stderr), (0, b""))
        root = os.path.normpath(destdir + "/" + prefix)
        self.assertTrue(os.path.isfile(os.path.join(root, "bin", "vorn")))
        return root

    def test_the_prefix_is_as_it_was(self):
        cases = [  # name, prefix, what is there before, under the prefix
            ("into a DESTDIR that does not exist", "/usr/local", None),
            ("beside another program", "/usr", self.OTHERS),
            ("with empty directories of its own kind", "/usr",
             {"bin": None, "share/man/man1": None, "share/bash-completion/completions": None}),
            ("prefix with a trailing slash", "/opt/vorn/", {}),
        ]
        for name, prefix, before in cases:
            with self.subTest(name):
                destdir = self.path(name.replace(" ", "-"))
                if before is not None:
                    make_tree(os.path.join(destdir, prefix.strip("/")), before)
                tree = tree_or_none(destdir)
                self.install(destdir, prefix)
                r = uninstall_component(destdir, prefix)
                self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
                self.assertEqual(tree_or_none(destdir), tree)
                self.assertFalse(os.path.exists(
                    os.path.join(BUILD, "install_manifest_%s.txt" % COMPONENT)))

    def test_a_directory_that_holds_another_file_stays(self):
        destdir = self.path("dest")
        make_tree(os.path.join(destdir, "usr"), self.OTHERS)
        tree = read_tree(destdir)
        root = self.install(destdir, "/usr")
        notes = os.path.join(root, "share/doc/vorn/notes.txt")
        with open(notes, "wb") as f:
            f.write(b"mine\n")
        r = uninstall_component(destdir, "/usr")
        self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
        tree.update({"usr/share/doc/vorn": None, "usr/share/doc/vorn/notes.txt": b"mine\n"})
        self.assertEqual(read_tree(destdir), tree)

    def test_another_prefix_or_destdir_removes_nothing(self):
        destdir = self.path("dest")
        self.install(destdir, "/usr/local")
        installed = read_tree(destdir)
        cases = [  # DESTDIR, PREFIX, what the refusal names
            (destdir, "/usr", b'has PREFIX "/usr/local", not "/usr"'),
            (destdir, "/usr/local/bin", b'has PREFIX "/usr/local", not "/usr/local/bin"'),
            (self.path("elsewhere"), "/usr/local", b'not "%s"' % self.path("elsewhere").encode()),
            ("", "/usr/local", b'has DESTDIR "%s", not ""' % destdir.encode()),
        ]
        for other_destdir, prefix, named in cases:
            with self.subTest(destdir=other_destdir, prefix=prefix):
                r = uninstall_component(other_destdir, prefix)
                self.assertNotEqual(r.returncode, 0)
                err = r.stderr.replace(b"\n  ", b" ")  # CMake wraps its messages
                self.assertIn(named, err)
                self.assertIn(b"give make uninstall the PREFIX and DESTDIR of that install", err)
                self.assertEqual(read_tree(destdir), installed)
        r = uninstall_component(destdir + "/", "/usr/local/")
        self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
        self.assertFalse(os.path.exists(destdir))
        # Both records are gone with the install they described.
        r = uninstall_component(destdir, "/usr/local")
        self.assertNotEqual(r.returncode, 0)
        self.assertIn(b"nothing was", r.stderr)


# bash with the installed completion: `loader` lets bash-completion find
# it in the installed tree (through XDG_DATA_DIRS, as under /usr/local or
# /usr), `source` reads the file directly, without bash-completion. Prints
# COMPREPLY for the command line in the arguments (bash's own words), each
# entry ended by a NUL.
COMPLETE = r"""
how=$1 file=$2; shift 2
if [ "$how" = loader ]; then
    . "$BASH_COMPLETION" && __load_completion "$1" || exit 3
else
    . "$file" || exit 3
fi
spec=$(complete -p "$1") || exit 4
function=${spec#*-F }; function=${function%% *}
COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1)); COMP_LINE=$LINE; COMP_POINT=${#LINE}
"$function" "$1" "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
[ ${#COMPREPLY[@]} -eq 0 ] || printf '%s\0' "${COMPREPLY[@]}"
"""


def bash_words(line):
    """The words bash hands a completion for `line`: split at blanks, with
    ":" and "=" as words of their own, and an empty word to complete after
    a blank."""
    words = re.findall(r"[^\s:=]+|[:=]", line)
    return words + [""] if line.endswith(" ") or not line else words


class BashCompletion(TempDirTestCase):
    ARCHIVES = {"backup.vorn", "my arc.vorn", "OLD.VORN", "t:1.vorn"}
    DIRECTORIES = {"src", "sub dir"}
    WORDS = {"a", "x"} | {"a%d" % level for level in range(23)}

    CASES = [  # line, what it completes to, ways of loading it covers
        ("vorn ", WORDS, ("loader", "source")),
        ("vorn a1", {"a1"} | {"a1%d" % d for d in range(10)}, ("loader", "source")),
        ("vorn x ", ARCHIVES | DIRECTORIES | {"-"}, ("loader", "source")),
        ("vorn a19 b", {"backup.vorn"}, ("loader", "source")),
        ("vorn x my", {"my arc.vorn"}, ("loader", "source")),
        ("vorn x -", {"-"}, ("loader", "source")),
        # Archives need no suffix: where no archive or directory fits, any file.
        ("vorn x pl", {"plain archive"}, ("loader", "source")),
        ("vorn-list n", {"notes.txt"}, ("loader", "source")),
        ("vorn a3 new.vorn ", DIRECTORIES, ("loader", "source")),
        ("vorn x backup.vorn su", {"sub dir"}, ("loader", "source")),
        ("vorn x backup.vorn src ", set(), ("loader", "source")),
        # After the base: paths in the archive, never local files; options.
        ("vorn x backup.vorn src s", set(), ("loader", "source")),
        ("vorn x backup.vorn src a/b --ex", {"--exclude="}, ("loader", "source")),
        ("vorn x backup.vorn src -", {"--exclude="}, ("loader", "source")),
        ("vorn-list ", ARCHIVES | DIRECTORIES | {"-"}, ("loader", "source")),
        ("vorn-list O", {"OLD.VORN"}, ("loader", "source")),
        ("vorn-list backup.vorn ", DIRECTORIES, ("loader", "source")),
        ("vorn-list backup.vorn su", {"sub dir"}, ("loader", "source")),
        ("vorn-list backup.vorn src ", {"--exclude="}, ("loader", "source")),
        ("vorn-list backup.vorn src --exclude=*.o ", {"--exclude="}, ("loader", "source")),
        # After a create command's directory its option; a pattern is free text.
        ("vorn a3 new.vorn src/ ", {"--exclude="}, ("loader", "source")),
        ("vorn a new.vorn src/ --ex", {"--exclude="}, ("loader", "source")),
        ("vorn a new.vorn src/ --exclude=", set(), ("loader", "source")),
        ("vorn a new.vorn src/ --exclude=b", set(), ("loader", "source")),
        # bash cuts words at ":"; bash-completion puts them together again.
        ("vorn x t:", {"1.vorn"}, ("loader",)),
        ("vorn-list t:", {"1.vorn"}, ("loader",)),
    ]

    def test_command_words_archives_and_directories(self):
        destdir = self.path("dest")
        r = install_component(destdir, "/usr")
        self.assertEqual(r.returncode, 0, r.stderr)
        share = os.path.join(destdir, "usr/share")
        work = self.path("work")
        make_tree(work, dict({name: b"" for name in self.ARCHIVES | {"notes.txt", "plain archive"}},
                             **{name: None for name in self.DIRECTORIES}))
        ways = ["source"] + (["loader"] if os.path.exists(BASH_COMPLETION) else [])
        if "loader" not in ways:
            print("bash-completion is not installed: its loader is not tried")
        for line, want, covered in self.CASES:
            for how in ways:
                if how not in covered:
                    continue
                with self.subTest(line, how=how):
                    program = line.split()[0]
                    env = {"PATH": os.environ["PATH"], "HOME": self.tmp, "LINE": line,
                           "BASH_COMPLETION": BASH_COMPLETION, "XDG_DATA_DIRS": share}
                    r = run(["bash", "--norc", "--noprofile", "-c", COMPLETE, "complete", how,
                             os.path.join(share, "bash-completion/completions", program)]
                            + bash_words(line), cwd=work, env=env)
                    self.assertEqual(r.returncode, 0, r.stderr)
                    got = r.stdout.split(b"\0")[:-1]
                    self.assertEqual(len(got), len(set(got)), got)
                    self.assertEqual({g.decode() for g in got}, want)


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


def gunzip_debian(test, packed):
    """The contents of a file gzipped as Debian packs it: gzip -9n, no name
    and no time in the header."""
    test.assertEqual(packed[3] & 0x08, 0, "the header holds a file name")
    test.assertEqual(packed[4:8], b"\0\0\0\0", "the header holds a time")
    return gzip.decompress(packed)


# The only tags lintian may give the package, both of level "info": the
# programs are built with the project's own flags (those the tests run),
# not with Debian's hardening flags (-D_FORTIFY_SOURCE=2, -z now).
ALLOWED_LINTIAN_TAGS = {"I: hardening-no-bindnow", "I: hardening-no-fortify-functions"}


def lintian_tags(output):
    """lintian's tags as "LEVEL: TAG" (E error, W warning, I info, P
    pedantic, X experimental)."""
    return {"%s: %s" % m.groups() for m in
            re.finditer(r"^([EWIPX]): [^:]+: (\S+)", output.decode(), re.M)}


def licence_parts():
    """LICENSE's copyright holder ("YEAR NAME") and its licence text."""
    text = source_bytes("LICENSE").decode()
    match = re.search(r"^Copyright \(c\) (.+)\n+", text, re.M)
    return match.group(1), text[match.end():].strip("\n")


@unittest.skipUnless(shutil.which("dpkg-deb"), "the Debian package needs dpkg-deb")
class DebianPackage(InstalledProgramsCase):
    @classmethod
    def setUpClass(cls):
        cls.shared = tempfile.mkdtemp(prefix="vorn-e2e-deb-")
        cls.records_before = install_records(BUILD)
        cls.deb = make_package(unittest.TestCase(), BUILD, "DEB",
                               os.path.join(cls.shared, "packages"))
        cls.records_after = install_records(BUILD)
        cls.root = os.path.join(cls.shared, "root")
        subprocess.run(["dpkg", "-x", cls.deb, cls.root], check=True)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.shared, ignore_errors=True)

    def unpacked(self, path):
        with open(os.path.join(self.root, path), "rb") as f:
            return f.read()

    def test_package_name_fields_and_files(self):
        deb = self.deb
        version = cache_value(BUILD, "CMAKE_PROJECT_VERSION")
        arch = run(["dpkg", "--print-architecture"]).stdout.decode().strip()
        self.assertEqual(os.path.basename(deb), "vorn_%s_%s.deb" % (version, arch))

        fields = {}
        for name in ("Package", "Version", "Architecture", "Depends", "Maintainer"):
            fields[name] = run(["dpkg-deb", "-f", deb, name]).stdout.decode().strip()
        self.assertEqual((fields["Package"], fields["Version"], fields["Architecture"]),
                         ("vorn", version, arch))
        depends = [d.split()[0] for d in fields["Depends"].split(", ")]
        self.assertIn("libzstd1", depends, fields["Depends"])
        self.assertRegex(fields["Maintainer"], r"^[^<>]+ <[^<>@\s]+@[^<>@\s]+\.[a-z]+>$")

        listing = run(["dpkg-deb", "-c", deb]).stdout.decode().splitlines()
        self.assertTrue(listing)
        for line in listing:
            self.assertEqual(line.split()[1], "root/root", line)

        root = self.root
        names = programs(BUILD)
        doc = "usr/share/doc/vorn/"
        want = {"usr/bin/" + p for p in names}
        want |= {"usr/share/man/man1/%s.1.gz" % p for p in names}
        want |= {"usr/share/bash-completion/completions/" + p for p in names}
        want |= {doc + "README.md", doc + "format.md", doc + "copyright", doc + "changelog.gz"}
        self.assertEqual(files_below(root), want)

        for p in names:
            self.assertEqual(gunzip_debian(self, self.unpacked("usr/share/man/man1/%s.1.gz" % p)),
                             source_bytes("docs", "man", p + ".1"))
            self.assertEqual(self.unpacked("usr/share/bash-completion/completions/" + p),
                             source_bytes("completion", "vorn.bash"))
        for name, source in (("README.md", "README.md"), ("format.md", "docs/format.md")):
            self.assertEqual(self.unpacked(doc + name), source_bytes(source), name)
        changelog = gunzip_debian(self, self.unpacked(doc + "changelog.gz"))
        self.assertEqual(changelog, source_bytes("packaging", "debian", "changelog"))
        self.assertTrue(changelog.startswith(b"vorn (%s) " % version.encode()), changelog[:80])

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
            self.assertEqual(hashlib.md5(self.unpacked(path)).hexdigest(), digest, path)

        self.assert_programs_work(os.path.join(root, "usr/bin"), names)

    def test_packaging_leaves_the_install_records_alone(self):
        self.assertEqual(self.records_after, self.records_before)

    def test_copyright_holds_the_licence_in_the_machine_readable_format(self):
        text = self.unpacked("usr/share/doc/vorn/copyright").decode()
        paragraphs = [p for p in text.split("\n\n") if p.strip()]
        fields = []
        for paragraph in paragraphs:
            fields.append({})
            for match in re.finditer(r"^([\w-]+): ?(.*(?:\n .*)*)", paragraph, re.M):
                fields[-1][match.group(1)] = match.group(2)
        holder, licence = licence_parts()
        self.assertEqual(fields[0]["Format"],
                         "https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/")
        self.assertEqual(fields[0]["Upstream-Name"], "vorn")
        self.assertEqual(fields[1]["Files"], "*")
        self.assertEqual(fields[1]["Copyright"], holder)
        title, _, body = fields[1]["License"].partition("\n")
        self.assertEqual(title, "Expat")  # the copyright format's name of this MIT text
        lines = [line[1:] for line in body.split("\n")]
        self.assertEqual("\n".join("" if line == "." else line for line in lines), licence)

    @unittest.skipUnless(shutil.which("lintian"), "lintian is not installed")
    def test_lintian_finds_no_error_or_warning(self):
        r = run(["lintian", "--pedantic", "--display-info", "--display-experimental", self.deb])
        self.assertLessEqual(lintian_tags(r.stdout), ALLOWED_LINTIAN_TAGS, r.stdout.decode())
        self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
        # lintian checks the copyright format and the changelog's entries
        # only in a source package: one made of the packaged two.
        source = self.path("source", "vorn-" + cache_value(BUILD, "CMAKE_PROJECT_VERSION"))
        debian = os.path.join(source, "debian")
        maintainer = run(["dpkg-deb", "-f", self.deb, "Maintainer"]).stdout.decode().strip()
        make_tree(debian, {
            "copyright": self.unpacked("usr/share/doc/vorn/copyright"),
            "changelog": gzip.decompress(self.unpacked("usr/share/doc/vorn/changelog.gz")),
            "source/format": b"3.0 (native)\n",
            "control": ("Source: vorn\nMaintainer: %s\nSection: utils\nPriority: optional\n"
                        "Standards-Version: 4.6.2\n\nPackage: vorn\nArchitecture: any\n"
                        "Description: file archiver\n an archiver\n" % maintainer).encode(),
            "rules": b"#!/usr/bin/make -f\n%:\n\tdh $@\n",
        })
        os.chmod(os.path.join(debian, "rules"), 0o755)
        r = run(["dpkg-source", "-b", os.path.basename(source)], cwd=os.path.dirname(source))
        self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
        dsc = [n for n in os.listdir(os.path.dirname(source)) if n.endswith(".dsc")]
        r = run(["lintian", "--pedantic", "--display-info", "--display-experimental",
                 "-C", "debian/copyright,debian/copyright/dep5,debian/changelog",
                 os.path.join(os.path.dirname(source), dsc[0])])
        self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
        self.assertEqual(lintian_tags(r.stdout), set(), r.stdout.decode())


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
                             {"%s/%s" % (top, doc) for doc in DOCUMENTS})
            for doc, source in DOCUMENTS.items():
                self.assertEqual(z.read(top + "/" + doc), source_bytes(source))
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

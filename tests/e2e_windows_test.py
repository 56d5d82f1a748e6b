"""The Windows build (vorn.exe) under wine: start-up, binary standard
streams, CRLF on standard error, non-ASCII names, the remove-and-rename path,
and archives exchanged with the Linux build."""
import os
import pty
import random
import re
import shutil
import signal
import subprocess
import tempfile
import unittest

from e2e_console_test import read_all
from e2e_format import (CHECKSUM_MESSAGE, DATA_PATTERN, Archive, archive, bit_flips, code, flatten,
                        flip_tree, record, without_checksum)
from e2e_util import (SIGNATURE, VORN, TempDirTestCase, allocated, expected_tree, make_sparse,
                      make_tree, read_tree, room_for, run_vorn, settled_temporary_files,
                      stopped_at_the_end, tricky_tree, word_text)

VORN_EXE = os.environ.get("VORN_EXE", "")
VORN_LIST_EXE = os.path.join(os.path.dirname(VORN_EXE), "vorn-list.exe")
REQUIRED = os.environ.get("VORN_REQUIRE_WINDOWS") == "1"

WINE_ENV = dict(os.environ)
# A UTF-8 locale: wine makes Windows names into Unix file names in the
# locale's character set (a fresh machine sets no LANG).
WINE_ENV.update({"LC_ALL": "C.UTF-8", "WINEARCH": "win32", "WINEDEBUG": "-all",
                 "WINEDLLOVERRIDES": "mscoree,mshtml,winedbg.exe="})
WINE_ENV.pop("DISPLAY", None)


def setUpModule():
    # A persistent wineserver, and wine's background services started once
    # with no streams of ours: whatever a run starts inherits that run's
    # pipes and would keep them open long after the program has ended.
    if os.path.exists(VORN_EXE):
        quiet = dict(env=WINE_ENV, check=False, stdin=subprocess.DEVNULL,
                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        subprocess.run(["wineserver", "-p"], **quiet)
        subprocess.run(["wine", VORN_EXE], **quiet)


def tearDownModule():
    if os.path.exists(VORN_EXE):
        subprocess.run(["wineserver", "-k"], env=WINE_ENV, check=False,
                       stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL)


def run_exe(*args, stdin=None, cwd=None, timeout=300, threads=None, quiet=None):
    """Runs vorn.exe under wine; `threads` sets VORN_THREADS and `quiet`
    VORN_QUIET (wine passes the environment on)."""
    env = dict(WINE_ENV)
    env.pop("VORN_THREADS", None)
    env.pop("VORN_QUIET", None)
    if threads is not None:
        env["VORN_THREADS"] = threads
    if quiet is not None:
        env["VORN_QUIET"] = quiet
    return subprocess.run(["wine", VORN_EXE] + [str(a) for a in args], input=stdin,
                          stdout=subprocess.PIPE, stderr=subprocess.PIPE, cwd=cwd,
                          env=env, timeout=timeout)


def listing_names(archive):
    """Names of the listing records of a stored archive whose file data holds
    no pattern bytes (enough for the fixtures here)."""
    end = archive.index(bytes.fromhex("9a19d3ff")) + 4
    names, pos = [], end
    while pos < len(archive):
        while archive[pos] & 0x80:
            pos += 1
        pos += 2  # last varint byte and the type byte
        nul = archive.index(b"\0", pos)
        names.append(archive[pos:nul])
        pos = nul + 1
    return names


@unittest.skipUnless(os.path.exists(VORN_EXE) or REQUIRED,
                     "no Windows build (make windows)")
class WindowsBuild(TempDirTestCase):

    def test_banner_usage_and_exit_codes(self):
        r = run_exe()
        self.assertEqual(r.returncode, 1)
        self.assertTrue(r.stdout.startswith(
            b"Vorn2 version 0 [18.11.2019 22:36]. File archiving utility.\n"))
        self.assertIn(b"  vorn x - base       -- extract from stdin to base\\\n", r.stdout)
        self.assertNotIn(b"\r", r.stdout)  # standard output is binary

        r = run_exe("x", "missing.vorn", "out", cwd=self.tmp)
        self.assertEqual((r.returncode, r.stderr),
                         (2, b"vorn: cannot open archive missing.vorn: No such file or directory\r\n"))
        with open(self.path("bad"), "wb") as f:
            f.write(b"not an archive")
        r = run_exe("x", "bad", "out", cwd=self.tmp)
        self.assertEqual((r.returncode, r.stderr), (3, b"Signature mismatch!\r\n"))
        with open(self.path("x-method"), "wb") as f:
            f.write(SIGNATURE + b"X")
        r = run_exe("x", "x-method", "out", cwd=self.tmp)
        self.assertEqual((r.returncode, r.stderr), (3, b"Unknown compression method!\r\n"))

    def test_non_ascii_round_trip_and_stored_names(self):
        tree = {
            "src/ünïcødé.txt": b"caf\xc3\xa9\n",
            "src/日本語": None,
            "src/日本語/ファイル.bin": bytes(range(256)) * 3,
            "src/Ελληνικά/ö": b"",
        }
        make_tree(self.tmp, tree)
        for word in ("a0", "a3"):
            with self.subTest(word=word):
                r = run_exe(word, "arc-" + word, "src/", cwd=self.tmp)
                self.assertEqual(r.returncode, 0, r.stderr)
                out = "out-" + word
                r = run_exe("x", "arc-" + word, out, cwd=self.tmp)
                self.assertEqual(r.returncode, 0, r.stderr)
                self.assertEqual(read_tree(self.path(out)), read_tree(self.path("src")))
        with open(self.path("arc-a0"), "rb") as f:
            names = set(listing_names(f.read()))
        self.assertTrue({"ünïcødé.txt".encode(), "日本語".encode(),
                         "ファイル.bin".encode(), "Ελληνικά".encode(),
                         "ö".encode()} <= names, names)

    def test_standard_streams_are_binary(self):
        data = b"line\nfeed\r\n\x1a\x1a end \x0a\x0d" * 1000
        make_tree(self.tmp, {"src/data.bin": data})
        r = run_exe("a0", "-", "src/", cwd=self.tmp)
        self.assertEqual(r.returncode, 0, r.stderr)
        linux = run_vorn("a0", "-", "src/", cwd=self.tmp)
        self.assertEqual(r.stdout, linux.stdout)  # byte for byte
        r2 = run_exe("x", "-", "out", stdin=r.stdout, cwd=self.tmp)
        self.assertEqual(r2.returncode, 0, r2.stderr)
        with open(self.path("out", "data.bin"), "rb") as f:
            self.assertEqual(f.read(), data)

    def test_verbose_lines_end_in_crlf(self):
        make_tree(self.tmp, {"src/d/f.txt": b"x", "src/g": b"yy"})
        for args in (("a0", "arc", "src/"), ("x", "arc", "out")):
            r = run_exe(*args, cwd=self.tmp)
            self.assertEqual(r.returncode, 0, r.stderr)
            lines = r.stderr.split(b"\n")
            self.assertEqual(lines[-1], b"")
            self.assertGreaterEqual(len(lines), 4)
            for line in lines[:-1]:
                self.assertTrue(line.endswith(b"\r"), line)
                self.assertNotIn(b"\r", line[:-1])
            self.assertTrue(any(line.startswith(b"!") for line in lines), lines)

    def test_backslash_and_drive_colon_cut_the_source(self):
        make_tree(self.tmp, {"top/src/f.txt": b"eff"})
        # "top\\src" is cut at its backslash like "top/src": the root is top.
        r = run_exe("a0", "arc1", "top\\src", cwd=self.tmp)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertIn(b"!D!0!top/src!0!\r\n", r.stderr)
        # "Z:name" is cut after the colon: the root is the current directory
        # of drive Z, here the test directory, which also holds the archive.
        # Its entries are "Z:top", not "Z:/top", which would be at Z's root.
        r = run_exe("a0", "arc2", "Z:name", cwd=self.tmp)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertIn(b"!Z:top/src/f.txt!7!\r\n", r.stderr)
        self.assertIn(b"it is the archive being written", r.stderr)
        r = run_exe("x", "arc2", "out", cwd=self.tmp)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(read_tree(self.path("out", "top")), read_tree(self.path("top")))

    def test_names_this_system_folds_together_keep_the_first(self):
        # A trailing dot or space is dropped by the system: such a name is
        # refused itself (test_names_windows_would_change_are_refused), so
        # "dot" and "A" are the first of their names here.
        listing = b"".join(record(0, "F", n) for n in
                           ("README", "readme", "dot.", "dot", "a ", "A", "\u00c9t\u00e9", "\u00e9T\u00c9"))
        files = [b"file %d" % i for i in range(8)]
        with open(self.path("crafted"), "wb") as f:
            f.write(archive(files, listing))
        r = run_exe("x", "crafted", "out", cwd=self.tmp)
        self.assertEqual(r.returncode, 4, r.stderr)
        msgs = [m for m in r.stderr.decode("utf-8").splitlines() if m.startswith("vorn: ")]
        self.assertEqual(msgs, [
            "vorn: out/readme: refused: it has the same name on this system as out/README, "
            "which stays; its data is kept in out/temp.00000001",
            "vorn: out/dot.: refused: this system cannot hold the name; its data is kept in "
            "out/temp.00000002",
            "vorn: out/a : refused: this system cannot hold the name; its data is kept in "
            "out/temp.00000004",
            "vorn: out/\u00e9T\u00c9: refused: it has the same name on this system as "
            "out/\u00c9t\u00e9, which stays; its data is kept in out/temp.00000007"])
        tree = read_tree(self.path("out"))
        self.assertEqual(tree.pop("README"), b"file 0")
        self.assertEqual(tree.pop("dot"), b"file 3")
        self.assertEqual(tree.pop("A"), b"file 5")
        self.assertEqual(tree.pop("\u00c9t\u00e9"), b"file 6")
        self.assertEqual(tree, {"temp.%08X" % k: b"file %d" % k for k in (1, 2, 4, 7)})

    def test_names_windows_would_change_are_refused(self):
        # A trailing dot or space (the system drops it: the file would be
        # made under another name, in silence), the console's names (the
        # data would go to the console, which wine takes for a file) and
        # bytes that are not UTF-8: refused by both programs alike, as the
        # device names are, with their data kept.
        cannot = "this system cannot hold the name"
        device = "it is the name of a device on this system"
        names = [("trail.", cannot), ("sp ", cannot), ("both. ", cannot),
                 ("CONIN$", device), ("conout$", device), ("Conin$.txt", device),
                 ("CONOUT$ .log", device), (b"bad\xff", cannot), (b"cut\xc3", cannot),
                 ("ok.", cannot), ("fine", None), (".dot", None), ("conout", None)]
        listing = b"".join(record(0, "F", n) for n, _ in names) + record(0, "D", "d") + \
            record(len(names) + 1, "F", "conout$") + record(len(names) + 1, "F", "kept")
        files = [b"%d" % i for i in range(len(names) + 2)]
        with open(self.path("crafted"), "wb") as f:
            f.write(archive(files, listing))
        shown = lambda n: n if isinstance(n, str) else n.decode("utf-8", "replace")  # noqa: E731
        refused = [(shown(n), why) for n, why in names if why] + [("d/conout$", device)]
        r = run_exe("x", "crafted", "out", cwd=self.tmp)
        self.assertEqual(r.returncode, 4, r.stderr)
        msgs = [m for m in r.stderr.decode("utf-8", "replace").splitlines()
                if m.startswith("vorn: ")]
        self.assertEqual(len(msgs), len(refused), msgs)
        for (name, why), message in zip(refused, msgs):
            self.assertTrue(message.startswith("vorn: out/%s: refused: %s; its data is kept in "
                                               "out/temp." % (name, why)), (name, message))
        tree = read_tree(self.path("out"))
        self.assertEqual({k: v for k, v in tree.items() if not k.startswith("temp.")},
                         {"fine": b"10", ".dot": b"11", "conout": b"12", "d": None,
                          os.path.join("d", "kept"): b"14"})
        self.assertEqual(sorted(v for k, v in tree.items() if k.startswith("temp.")),
                         sorted([files[i] for i, (_, why) in enumerate(names) if why] + [b"13"]))
        # vorn-list.exe says the same of the same names; the Linux build,
        # which can hold them all, lists them.
        listed = subprocess.run(["wine", VORN_LIST_EXE, "crafted"], capture_output=True,
                                cwd=self.tmp, env=WINE_ENV, timeout=300)
        self.assertEqual(listed.returncode, 4, listed.stderr)
        msgs = [m for m in listed.stderr.decode("utf-8", "replace").splitlines()
                if m.startswith("vorn: ")]
        self.assertEqual(msgs, ["vorn: ./%s: refused: %s" % r for r in refused])
        linux = subprocess.run([os.path.join(os.path.dirname(VORN), "vorn-list"), "crafted"],
                               capture_output=True, cwd=self.tmp)
        self.assertEqual((linux.returncode, linux.stderr), (0, b""))
        self.assertTrue(linux.stdout.endswith(b"1 directory, 15 files, 20 bytes\n"), linux.stdout)

    def test_device_names_are_refused(self):
        names = ("CON", "nul.txt", "Aux", "com1.tar.gz", "LPT9", "conx")
        listing = b"".join(record(0, "F", n) for n in names) + record(0, "D", "prn") + \
            record(7, "F", "inside")
        with open(self.path("crafted"), "wb") as f:
            f.write(archive([b"%d" % i for i in range(7)], listing))
        r = run_exe("x", "crafted", "out", cwd=self.tmp)
        self.assertEqual(r.returncode, 4, r.stderr)
        err = r.stderr.decode()
        self.assertEqual(err.count("it is the name of a device on this system"), 6, err)
        tree = read_tree(self.path("out"))
        self.assertEqual(tree.pop("conx"), b"5")
        self.assertEqual(sorted(tree), ["temp.%08X" % k for k in (0, 1, 2, 3, 4, 6)])

    def test_paths_longer_than_the_classic_limit(self):
        # wine does not enforce the limit, but every call goes the long way.
        deep = "/".join(["d%02d-%s" % (i, "x" * 20) for i in range(16)])
        make_tree(self.tmp, {"src/" + deep + "/file.txt": b"deep data", "src/top": b"t"})
        self.assertGreater(len(self.path("out", deep, "file.txt")), 400)
        for word in ("a0", "a3"):
            with self.subTest(word=word):
                self.assertEqual(run_vorn(word, "deep.vorn", "src/", cwd=self.tmp).returncode, 0)
                r = run_exe("x", "deep.vorn", self.path("out-" + word), cwd=self.tmp)
                self.assertEqual(r.returncode, 0, r.stderr)
                self.assertEqual(read_tree(self.path("out-" + word)), read_tree(self.path("src")))
                r = run_exe(word, "again.vorn", self.path("out-" + word) + "/", cwd=self.tmp)
                self.assertEqual(r.returncode, 0, r.stderr)

    def test_names_with_backslash_or_colon_are_refused(self):
        listing = (record(0, "F", "..\\evil") + record(0, "F", "c:stream") +
                   record(0, "D", "d\\e") + record(3, "F", "inner") +
                   record(0, "F", "kept"))
        with open(self.path("crafted"), "wb") as f:
            f.write(archive([b"1", b"2", b"3", b"kept data"], listing))
        os.mkdir(self.path("sandbox"))
        r = run_exe("x", "../crafted", "out", cwd=self.path("sandbox"))
        self.assertEqual(r.returncode, 4, r.stderr)
        # One message each; the refused directory's covers the file in it.
        self.assertEqual(r.stderr.count(b"vorn: "), 3, r.stderr)
        self.assertIn(b"vorn: out/d\\e: refused: unsafe name; with it the 1 entry below it",
                      r.stderr)
        self.assertEqual(os.listdir(self.path("sandbox")), ["out"])
        tree = read_tree(self.path("sandbox", "out"))
        self.assertEqual(tree.pop("kept"), b"kept data")
        self.assertEqual(set(tree), {"temp.00000000", "temp.00000001", "temp.00000002"})

    def test_a_link_at_a_final_path_is_replaced_never_followed(self):
        # A symbolic link made on the Linux side is a link to vorn.exe too:
        # the file made beside it is moved over the link itself, and the
        # file the link names, outside the base, stays as it was. Small
        # files come from the pool, the large one from a temporary file.
        big = word_text(3 << 20, 5)
        make_tree(self.tmp, {"src/small": b"new small", "src/big": big})
        for word in ("a0", "a3"):
            with self.subTest(word=word):
                arc = "links-" + word
                self.assertEqual(run_vorn(word, self.path(arc), self.path("src") + "/").returncode, 0)
                out = self.path("out-" + word)
                os.mkdir(out)
                for name in ("small", "big"):
                    victim = self.path("victim-%s-%s" % (word, name))
                    with open(victim, "wb") as f:
                        f.write(b"outside the base")
                    os.symlink(victim, os.path.join(out, name))
                r = run_exe("x", arc, "out-" + word, cwd=self.tmp)
                self.assertEqual(r.returncode, 0, r.stderr)
                for name in ("small", "big"):
                    self.assertFalse(os.path.islink(os.path.join(out, name)))
                    with open(self.path("victim-%s-%s" % (word, name)), "rb") as f:
                        self.assertEqual(f.read(), b"outside the base")
                self.assertEqual(read_tree(out), {"small": b"new small", "big": big})

    def test_a_short_name_never_replaces_a_file_of_the_same_archive(self):
        # wine gives longfilename.txt the short name LONG~LMQ.TXT, as an 8.3
        # volume would: the second record reaches the first file, which this
        # run made, and is refused with its data kept; the same for a file
        # whose data comes in a temporary file.
        big = word_text(3 << 20, 6)
        listing = (record(0, "F", "longfilename.txt") + record(0, "F", "LONG~LMQ.TXT") +
                   record(0, "F", "largefilename.bin") + record(0, "F", "ok"))
        files = [b"first", b"second", big, b"fine"]
        with open(self.path("crafted"), "wb") as f:
            f.write(archive(files, listing))
        r = run_exe("x", "crafted", "out", cwd=self.tmp)
        self.assertEqual(r.returncode, 4, r.stderr)
        msgs = [m for m in r.stderr.decode().splitlines() if m.startswith("vorn: ")]
        self.assertEqual(msgs, ["vorn: out/LONG~LMQ.TXT: refused: it has the same name on this "
                                "system as out/longfilename.txt, which stays; its data is kept in "
                                "out/temp.00000001"])
        self.assertEqual(read_tree(self.path("out")),
                         {"longfilename.txt": b"first", "temp.00000001": b"second",
                          "largefilename.bin": big, "ok": b"fine"})
        # The large file's short name (its data comes in a temporary file),
        # and that of a temporary file that keeps a refused file's data
        # (wine's short name of temp.00000002):
        # that data makes way, as for the very name, and a note says where.
        listing = (record(0, "F", "largefilename.bin") + record(0, "F", "LARG~JZK.BIN") +
                   record(0, "F", "..") + record(0, "F", "TEMP~C0C.000"))
        with open(self.path("crafted2"), "wb") as f:
            f.write(archive([big, b"alias", b"refused", b"entry"], listing))
        r = run_exe("x", "crafted2", "out2", cwd=self.tmp)
        self.assertEqual(r.returncode, 4, r.stderr)
        msgs = [m for m in r.stderr.decode().splitlines() if m.startswith("vorn: ")]
        self.assertEqual(msgs, [
            "vorn: out2/LARG~JZK.BIN: refused: it has the same name on this system as "
            "out2/largefilename.bin, which stays; its data is kept in out2/temp.00000001",
            "vorn: out2/..: refused: unsafe name; its data is kept in out2/temp.00000002",
            "vorn: out2/TEMP~C0C.000 is an entry of the archive: the data kept in "
            "out2/temp.00000002 is now kept in out2/temp.00000003"])
        self.assertEqual(read_tree(self.path("out2")),
                         {"largefilename.bin": big, "temp.00000001": b"alias",
                          "temp.00000003": b"refused", "TEMP~C0C.000": b"entry"})

    def test_names_with_characters_windows_does_not_allow_are_refused(self):
        # Before any file is made, by both programs, and saying why.
        names = ["q?", "a\tb", "<in>", "pipe|", "star*", 'say"', "ok"]
        listing = b"".join(record(0, "F", n) for n in names) + record(0, "D", "d?") + \
            record(len(names) + 1, "F", "inside")
        with open(self.path("crafted"), "wb") as f:
            f.write(archive([b"%d" % i for i in range(len(names) + 1)], listing))
        why = "its name holds a character that this system does not allow in names"
        r = run_exe("x", "crafted", "out", cwd=self.tmp)
        self.assertEqual(r.returncode, 4, r.stderr)
        err = r.stderr.decode()
        self.assertNotIn("Unknown error", err)
        self.assertIn("vorn: out/q?: refused: %s; its data is kept in out/temp.00000000" % why, err)
        self.assertIn("vorn: out/d?: refused: %s; with it the 1 entry below it, the data of the "
                      "file among them is kept in out/temp.00000007" % why, err)
        self.assertEqual(err.count(why), len(names))
        tree = read_tree(self.path("out"))
        self.assertEqual(tree.pop("ok"), b"6")
        self.assertEqual(sorted(tree), ["temp.%08X" % k for k in (0, 1, 2, 3, 4, 5, 7)])
        listed = subprocess.run(["wine", VORN_LIST_EXE, "crafted"], capture_output=True,
                                cwd=self.tmp, env=WINE_ENV, timeout=300)
        self.assertEqual(listed.returncode, 4, listed.stderr)
        self.assertEqual(listed.stderr.decode().count(why), len(names), listed.stderr)
        self.assertIn(b"vorn: ./q?: refused: " + why.encode(), listed.stderr)

    def test_pending_temporary_name_in_other_case_is_not_overwritten(self):
        # Names are case-insensitive here: the first record's final name is
        # the pending temporary file of the second stream.
        listing = record(0, "F", "TEMP.00000001") + record(0, "F", "second")
        with open(self.path("crafted"), "wb") as f:
            f.write(archive([b"first data", b"second data"], listing))
        r = run_exe("x", "crafted", "out", cwd=self.tmp)
        self.assertEqual(r.returncode, 0, r.stderr)
        tree = read_tree(self.path("out"))
        self.assertEqual(tree, {"TEMP.00000001": b"first data", "second": b"second data"})

    def test_extract_onto_existing_file_replaces_it(self):
        make_tree(self.tmp, {"src/a.txt": b"new contents", "src/d/b.txt": b"bee"})
        make_tree(self.tmp, {"out/a.txt": b"old and longer contents", "out/d/b.txt": b"old"})
        self.assertEqual(run_exe("a0", "arc", "src/", cwd=self.tmp).returncode, 0)
        r = run_exe("x", "arc", "out", cwd=self.tmp)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(read_tree(self.path("out")), read_tree(self.path("src")))

    def test_archives_exchange_between_builds(self):
        tree = {"src/one/two/three/data.bin": b"\x99\x19\xd3\xff\x9a\x19\xd3\xfe" * 5000 +
                os.urandom(200000),
                "src/one/two/three/empty": b""}
        make_tree(self.tmp, tree)
        for word in ("a0", "a1", "a19"):
            with self.subTest(word=word):
                self.assertEqual(run_vorn(word, "lin.vorn", "src/", cwd=self.tmp).returncode, 0)
                r = run_exe("x", "lin.vorn", "win-out-" + word, cwd=self.tmp)
                self.assertEqual(r.returncode, 0, r.stderr)
                self.assertEqual(read_tree(self.path("win-out-" + word)),
                                 read_tree(self.path("src")))
                self.assertEqual(run_exe(word, "win.vorn", "src/", cwd=self.tmp).returncode, 0)
                r = run_vorn("x", "win.vorn", "lin-out-" + word, cwd=self.tmp)
                self.assertEqual(r.returncode, 0, r.stderr)
                self.assertEqual(read_tree(self.path("lin-out-" + word)),
                                 read_tree(self.path("src")))

    def test_vorn_list_prints_what_the_linux_build_prints(self):
        exe = os.path.join(os.path.dirname(VORN_EXE), "vorn-list.exe")
        linux = os.path.join(os.path.dirname(VORN), "vorn-list")
        # A name that the lines escape and Windows allows (a line feed it
        # does not allow, and refuses).
        make_tree(self.tmp, {"src/a/b": b"x" * 70000, "src/del\x7fname": b"", "src/c": None})
        for word in ("a0", "a3"):
            with self.subTest(word=word):
                self.assertEqual(run_vorn(word, "t.vorn", "src/", cwd=self.tmp).returncode, 0)
                mine = subprocess.run([linux, "t.vorn"], cwd=self.tmp, capture_output=True)
                theirs = subprocess.run(["wine", exe, "t.vorn"], cwd=self.tmp, env=WINE_ENV,
                                        capture_output=True, timeout=300)
                self.assertEqual((theirs.returncode, theirs.stderr), (0, b""))
                self.assertEqual(theirs.stdout, mine.stdout)
        with open(self.path("cut.vorn"), "wb") as f:
            with open(self.path("t.vorn"), "rb") as whole:
                f.write(whole.read()[:-2])
        cut = subprocess.run(["wine", exe, "-"], input=open(self.path("cut.vorn"), "rb").read(),
                             env=WINE_ENV, capture_output=True, timeout=300)
        self.assertEqual(cut.returncode, 4)
        self.assertIn(b"vorn: the archive is truncated inside the listing", cut.stderr)

    def test_vorn_list_compares_as_the_linux_build_does(self):
        # A file and a pipe (two passes and one), one reader thread and
        # eight, a pattern with either separator: the lines, the exit code
        # and the messages of the Linux build.
        exe = os.path.join(os.path.dirname(VORN_EXE), "vorn-list.exe")
        linux = os.path.join(os.path.dirname(VORN), "vorn-list")
        spec = {"src/big": word_text(200000, 3), "src/d/e/f": b"eff", "src/d/g": b"gee",
                "src/gone/x": b"x"}
        spec.update({"src/many/f%02d" % k: word_text(k * 91, k) for k in range(40)})
        make_tree(self.tmp, spec)
        self.assertEqual(run_vorn("a3", "t.vorn", "src/", cwd=self.tmp).returncode, 0)
        with open(self.path("t.vorn"), "rb") as f:
            data = f.read()
        same = subprocess.run(["wine", exe, "t.vorn", "src"], cwd=self.tmp, env=WINE_ENV,
                              capture_output=True, timeout=300)
        self.assertEqual((same.returncode, same.stdout, same.stderr), (0, b"", b""))
        with open(self.path("src", "big"), "r+b") as f:
            f.seek(100000)
            f.write(b"#")
        shutil.rmtree(self.path("src", "gone"))
        os.remove(self.path("src", "d", "g"))
        make_tree(self.path("src"), {"d/new/n": b"n", "many/f99": b"extra"})
        for threads in ("1", "8"):
            for pattern in ("d/e", "d\\e"):
                with self.subTest(threads=threads, pattern=pattern):
                    args = ["src", "--exclude=" + pattern]
                    env = dict(WINE_ENV, VORN_THREADS=threads)
                    mine = subprocess.run([linux, "t.vorn", "src", "--exclude=d/e"], cwd=self.tmp,
                                          capture_output=True)
                    self.assertEqual(mine.returncode, 1, mine.stderr)
                    self.assertEqual(mine.stdout.decode().splitlines(), [
                        "differs: big", "missing: d/g", "extra: d/new/", "missing: gone/",
                        "extra: many/f99"])
                    for source in ("file", "pipe"):
                        if source == "file":
                            theirs = subprocess.run(["wine", exe, "t.vorn"] + args, cwd=self.tmp,
                                                    env=env, capture_output=True, timeout=300)
                        else:
                            theirs = subprocess.run(["wine", exe, "-"] + args, input=data,
                                                    cwd=self.tmp, env=env, capture_output=True,
                                                    timeout=300)
                        self.assertEqual((theirs.returncode, theirs.stdout, theirs.stderr),
                                         (mine.returncode, mine.stdout, mine.stderr), source)

    def test_same_tree_gives_same_bytes_whatever_the_listing_order(self):
        # Many entries per directory, listed in another order by each build
        # (ext4's hash order; wine's own), with names whose UTF-8 and UTF-16
        # orders differ: both builds sort the UTF-8 bytes.
        make_tree(self.path("src"), tricky_tree(4))
        for word in ("a0", "a3"):
            with self.subTest(word=word):
                linux = run_vorn(word, "-", "src/", cwd=self.tmp)
                self.assertEqual(linux.returncode, 0, linux.stderr)
                r = run_exe(word, "win.vorn", "src/", cwd=self.tmp)
                self.assertEqual(r.returncode, 0, r.stderr)
                with open(self.path("win.vorn"), "rb") as f:
                    self.assertEqual(f.read(), linux.stdout)

    def test_what_is_not_a_regular_file_once_opened(self):
        # Through the host: a FIFO with no writer and a device, which must
        # neither hang the run nor fill the archive, and a proc file, whose
        # size of 0 says nothing of its length: read to the end.
        make_tree(self.path("src"), {"a": b"first"})
        os.mkfifo(self.path("src", "fifo"))
        os.symlink("/dev/zero", self.path("src", "zero"))
        os.symlink("/proc/kallsyms", self.path("src", "ksyms"))
        with open("/proc/kallsyms", "rb") as f:
            kallsyms = f.read()
        r = run_exe("a0", "arc", "src/", cwd=self.tmp, timeout=120)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(sorted(line for line in r.stderr.decode().splitlines()
                                if line.startswith("vorn: ")),
                         ["vorn: skipping src/%s: not a regular file or directory" % name
                          for name in ("fifo", "zero")])
        r = run_vorn("x", "arc", "out", cwd=self.tmp)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertGreater(len(kallsyms), 2 * 65536)
        self.assertEqual(read_tree(self.path("out")), {"a": b"first", "ksyms": kallsyms})

    def test_same_tree_gives_same_stored_bytes(self):
        # One entry per directory, so both listing orders agree.
        make_tree(self.tmp, {"src/a/b/c/file": b"\x99\x19\xd3\xff" + bytes(range(256))})
        self.assertEqual(run_vorn("a0", "lin.vorn", "src/", cwd=self.tmp).returncode, 0)
        self.assertEqual(run_exe("a0", "win.vorn", "src/", cwd=self.tmp).returncode, 0)
        with open(self.path("lin.vorn"), "rb") as a, open(self.path("win.vorn"), "rb") as b:
            self.assertEqual(a.read(), b.read())

    def test_same_tree_gives_same_compressed_bytes(self):
        # Several compression jobs' worth; one entry per directory, so both
        # listing orders agree. Level 19's jobs are 8 MiB: a smaller tree.
        make_tree(self.tmp, {"src/a/b/text": word_text(5 << 20, 1),
                             "small/c/text": word_text(1 << 20, 2)})
        cases = [("a1", "src", ("1", "4")), ("a3", "src", ("1", "3", None)),
                 ("a9", "src", ("2",)), ("a19", "small", ("2",))]
        for word, tree, thread_counts in cases:
            done = run_vorn(word, "-", tree + "/", cwd=self.tmp, env={"VORN_THREADS": "2"})
            self.assertEqual(done.returncode, 0, done.stderr)
            self.assertEqual(done.stdout[8:9], b"Z")
            for threads in thread_counts:
                with self.subTest(word=word, threads=threads):
                    r = run_exe(word, "win.vorn", tree + "/", cwd=self.tmp, threads=threads)
                    self.assertEqual(r.returncode, 0, r.stderr)
                    with open(self.path("win.vorn"), "rb") as f:
                        self.assertTrue(f.read() == done.stdout, "archives differ")

    def test_every_thread_count_gives_the_linux_builds_bytes_and_lines(self):
        # Runs of small files for the readers, files longer than what one
        # reads ahead, several directories: the same archive and the same
        # lines from both builds, whatever the threads.
        spec = {"big/text": word_text(300000, 5)}
        for d in range(3):
            for k in range(60):
                spec["d%d/f%02d" % (d, k)] = word_text(k * 53 % 2000, 10 * d + k)
        make_tree(self.path("src"), spec)
        for word in ("a0", "a3"):
            done = run_vorn(word, "-", "src/", cwd=self.tmp, env={"VORN_THREADS": "1"})
            self.assertEqual(done.returncode, 0, done.stderr)
            for threads in ("1", "2", "4", "8", "16"):
                with self.subTest(word=word, threads=threads):
                    r = run_exe(word, "win.vorn", "src/", cwd=self.tmp, threads=threads)
                    self.assertEqual(r.returncode, 0, r.stderr)
                    with open(self.path("win.vorn"), "rb") as f:
                        self.assertTrue(f.read() == done.stdout, "archives differ")
                    self.assertEqual(r.stderr.replace(b"\r\n", b"\n"), done.stderr)

    def test_exclude_gives_the_linux_builds_bytes(self):
        # The same patterns, with either separator on Windows, leave out the
        # same entries: the archive does not depend on the build.
        from e2e_exclude_test import CASES, TREE
        spec = {path: body for path, body in TREE.items() if "*" not in path}
        make_tree(self.path("src"), spec)
        chosen = [patterns for patterns, _ in CASES if not any("\\" in p for p in patterns)]
        for k, patterns in enumerate(chosen):
            options = ["--exclude=" + p for p in patterns]
            # Every other case written with backslashes, as Windows users do.
            windows = [o.replace("/", "\\") for o in options] if k % 2 else options
            for word, threads in (("a0", "1"), ("a3", "8")):
                with self.subTest(patterns=windows, word=word, threads=threads):
                    done = run_vorn(word, "-", "src/", *options, cwd=self.tmp,
                                    env={"VORN_THREADS": threads})
                    self.assertEqual(done.returncode, 0, done.stderr)
                    r = run_exe(word, "win.vorn", "src/", *windows, cwd=self.tmp, threads=threads)
                    self.assertEqual(r.returncode, 0, r.stderr)
                    with open(self.path("win.vorn"), "rb") as f:
                        self.assertTrue(f.read() == done.stdout, "archives differ")
                    self.assertEqual(r.stderr.replace(b"\r\n", b"\n"), done.stderr)

    def test_every_thread_count_extracts_the_same(self):
        # Many directories, refused names, names Windows folds together, a
        # directory in the way of a file, large streams in temporary files:
        # the same tree, lines, messages and exit code from one writer
        # thread to sixteen.
        from e2e_writers_test import busy_entries, obstacles
        files, listing = flatten(busy_entries())
        with open(self.path("busy.vorn"), "wb") as f:
            f.write(archive(files, listing))
        first = None
        for threads in ("1", "2", "4", "8", "16"):
            with self.subTest(threads=threads):
                base = self.path("out")
                shutil.rmtree(base, ignore_errors=True)
                obstacles(base)
                r = run_exe("x", "busy.vorn", "out", cwd=self.tmp, threads=threads)
                got = (r.returncode, r.stdout, r.stderr, read_tree(base),
                       sorted(os.listdir(self.tmp)))
                if first is None:
                    first = got
                    text = r.stderr.decode("utf-8", "replace")
                    self.assertEqual(r.returncode, 4, text[-2000:])
                    for expected in ("refused: unsafe name", "refused: it has the same name",
                                     "d06: cannot create directory", "d04/f003: "):
                        self.assertTrue(expected in text, expected)
                    self.assertEqual(got[3]["d00/README"], b"upper")
                    self.assertNotIn("d00/readme", got[3])
                else:
                    self.assertEqual(got, first)

    def test_damage_in_compressed_data_is_seen(self):
        # The bit-flip table of the Linux tests, for vorn.exe x and
        # vorn-list.exe, on an archive of this build; a frame without the
        # checksum (earlier versions) is read as before.
        make_tree(self.path("src"), flip_tree())
        r = run_exe("a3", "made.vorn", "src/", cwd=self.tmp)
        self.assertEqual(r.returncode, 0, r.stderr)
        with open(self.path("made.vorn"), "rb") as f:
            made = Archive(f.read())
        self.assertEqual(made.payload[4], 0x04)
        intact = read_tree(self.path("src"))
        lister = os.path.join(os.path.dirname(VORN_EXE), "vorn-list.exe")
        cases = [(where, frame, 4, checksum_only)
                 for where, frame, checksum_only in bit_flips(made.payload)]
        cases.append(("no checksum", without_checksum(made.payload), 0, False))
        sizes = lambda tree: {k: None if v is None else len(v)  # noqa: E731
                              for k, v in tree.items()}
        for n, (where, frame, code_wanted, checksum_only) in enumerate(cases):
            with self.subTest(where):
                with open(self.path("f.vorn"), "wb") as f:
                    f.write(SIGNATURE + b"Z" + code(frame, DATA_PATTERN) + made.listing)
                out = "out-%d" % n
                extracted = run_exe("x", "f.vorn", out, cwd=self.tmp)
                listed = subprocess.run(["wine", lister, "f.vorn"], cwd=self.tmp, env=WINE_ENV,
                                        capture_output=True, timeout=300)
                for done in (extracted, listed):
                    self.assertEqual(done.returncode, code_wanted, done.stderr[-3000:])
                    msgs = [l for l in done.stderr.decode().splitlines() if l.startswith("vorn: ")]
                    if code_wanted == 0:
                        self.assertEqual(msgs, [])
                    elif checksum_only:
                        self.assertEqual(msgs, [CHECKSUM_MESSAGE])
                    else:
                        self.assertTrue(any("compressed" in m for m in msgs), msgs)
                tree = read_tree(self.path(out))
                if code_wanted == 0:
                    self.assertEqual(tree, intact)
                elif checksum_only:  # every file extracted and kept
                    self.assertEqual(sizes(tree), sizes(intact))

    def test_invalid_thread_setting_is_refused(self):
        make_tree(self.tmp, {"src/f": b"data"})
        before = SIGNATURE + b"C" + bytes.fromhex("9a19d3ff")
        for value in ("0", "65", "4x", ""):
            for args in (("a3", "arc", "src/"), ("x", "arc", "out")):
                with self.subTest(value=value, args=args):
                    with open(self.path("arc"), "wb") as f:
                        f.write(before)
                    r = run_exe(*args, cwd=self.tmp, threads=value)
                    self.assertEqual((r.returncode, r.stdout), (1, b""))
                    self.assertEqual(r.stderr.decode(), "vorn: VORN_THREADS must be a whole "
                                     'number from 1 to 64, not "%s"\r\n' % value)
                    with open(self.path("arc"), "rb") as f:
                        self.assertEqual(f.read(), before)
                    self.assertFalse(os.path.exists(self.path("out")))

    def test_command_line_notes(self):
        make_tree(self.tmp, {"src/d/f": b"eff"})
        others = 'only a command word starting with "x" extracts, and vorn-list lists'
        r = run_exe("t", "arc", "src/", cwd=self.tmp)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(r.stderr.decode().split("\r\n")[0],
                         'vorn: note: the command word "t" creates the archive arc; %s' % others)
        # The drive's colon and the backslash cut too, so "src\\d" archives
        # src, and the note names it with "/".
        for argument, archived in (("src", "the current directory"), ("src\\d", "src")):
            with self.subTest(argument=argument):
                r = run_exe("a0", "arc", argument, cwd=self.tmp)
                self.assertEqual(r.returncode, 0, r.stderr)
                self.assertIn(('vorn: note: archiving %s, not %s: the directory argument is cut '
                               'at its last "/"; write %s/ to archive %s\r\n' % (
                                   archived, argument, argument, argument)).encode(), r.stderr)

    def test_command_line_refusals(self):
        # Before the archive is opened, so nothing is overwritten: a slip of
        # the command word on an existing file, an argument after the
        # directory, an archive that cannot be created.
        make_tree(self.tmp, {"src/f": b"eff", "d2/g": b"gee"})
        good = run_vorn("a0", "-", "src/", cwd=self.tmp).stdout
        with open(self.path("good.vorn"), "wb") as f:
            f.write(good)
        cases = [
            (("t", "good.vorn", "src/"), 'vorn: the command word "t" would overwrite the existing '
             'file good.vorn (only a command word starting with "a" replaces an existing file); '
             'only a command word starting with "x" extracts, and vorn-list lists'),
            (("a0", "good.vorn", "src/", "d2/"), 'vorn: the argument "d2/" is not an option: a '
             'create command archives one directory, the third argument; to archive several, '
             'archive a directory that holds them (--exclude=PATTERN leaves out the rest)'),
            (("x", "good.vorn", "out", "f", "-f"), 'vorn: the argument "-f" is not an option of an '
             'extract command (a path in the archive that starts with "-" is written ./-f)'),
            (("a0", "good.vorn", "src/", "--exclude=\\"), 'vorn: the pattern "\\" of --exclude= '
             'names the directory itself, which is not an entry: a pattern names what lies below '
             'it (name, dir/, path/to/name)'),
            (("a0", "good.vorn", "src/", "--exclude="), 'vorn: the argument "--exclude=" gives no '
             'pattern: an empty pattern leaves out nothing'),
            (("a0", "nodir\\a.vorn", "src/"),
             "vorn: cannot create archive nodir\\a.vorn: No such file or directory"),
        ]
        for args, message in cases:
            with self.subTest(args=args):
                r = run_exe(*args, cwd=self.tmp)
                self.assertEqual((r.returncode, r.stdout), (2, b""))
                self.assertEqual(r.stderr.decode(), message + "\r\n")
                with open(self.path("good.vorn"), "rb") as f:
                    self.assertTrue(f.read() == good, "the archive changed")
                self.assertEqual(sorted(os.listdir(self.tmp)), ["d2", "good.vorn", "src"])

    def test_a_console_is_no_archive(self):
        # Named (CON, CONOUT$: a console to wine too) or standard input on
        # a console: refused before anything is written or made. The NUL
        # device, which the runtime takes for a terminal, is none.
        make_tree(self.tmp, {"src/f": b"eff"})
        reading = ("vorn: not reading an archive from a terminal: send standard input from a "
                   'file or a pipe, or name the archive instead of "-"')
        for program, args, stream, message in (
                (VORN_EXE, ("a0", "CON", "src/"), "stdout", "vorn: not writing an archive to a terminal: "
                 'CON is a terminal; name a file instead, or write "-" and send standard output '
                 "to a file or a pipe"),
                (VORN_EXE, ("a0", "CONOUT$", "src/"), "stdout", "vorn: not writing an archive "
                 'to a terminal: CONOUT$ is a terminal; name a file instead, or write "-" and send '
                 "standard output to a file or a pipe"),
                (VORN_EXE, ("x", "-", "out"), "stdin", reading),
                (VORN_LIST_EXE, ("-",), "stdin", reading)):
            with self.subTest(program=os.path.basename(program), args=args):
                master, slave = pty.openpty()
                streams = {"stdin": slave, "stdout": subprocess.DEVNULL}
                streams[stream] = slave
                p = subprocess.Popen(["wine", program] + list(args), cwd=self.tmp, env=WINE_ENV,
                                     stderr=subprocess.PIPE, **streams)
                os.close(slave)
                shown = read_all(master)
                os.close(master)
                err = p.stderr.read()
                p.stderr.close()
                self.assertEqual(p.wait(timeout=300), 2)
                self.assertEqual(err.decode(), message + "\r\n")
                # What wine's console draws of its own; no archive byte.
                self.assertNotIn(b"Vorn2", shown)
                self.assertEqual(sorted(os.listdir(self.tmp)), ["src"])
        r = run_exe("a0", "NUL", "src/", cwd=self.tmp)
        self.assertEqual(r.returncode, 0, r.stderr)

    def test_vorn_list_stops_quietly_when_its_reader_goes(self):
        names = ["n%05d-%s" % (i, "x" * 60) for i in range(20000)]
        with open(self.path("big.vorn"), "wb") as f:
            f.write(archive([b""] * len(names), b"".join(record(0, "F", n) for n in names)))
        p = subprocess.Popen(["wine", VORN_LIST_EXE, "big.vorn"], cwd=self.tmp, env=WINE_ENV,
                             stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                             stderr=subprocess.PIPE)
        self.assertEqual(p.stdout.readline(), b"           0 %s\n" % names[0].encode())
        p.stdout.close()
        err = p.stderr.read()
        p.stderr.close()
        # No signal on Windows: the status a shell gives SIGPIPE.
        self.assertEqual((p.wait(timeout=300), err), (141, b""))
        with open("/dev/full", "wb") as full:
            r = subprocess.run(["wine", VORN_LIST_EXE, "big.vorn"], cwd=self.tmp, env=WINE_ENV,
                               stdout=full, stderr=subprocess.PIPE, timeout=300)
        self.assertEqual((r.returncode, r.stderr),
                         (4, b"vorn: cannot write the listing: No space left on device\r\n"))

    def test_quiet_setting(self):
        make_tree(self.tmp, {"src/f": b"data"})
        r = run_exe("a0", "arc", "src/", cwd=self.tmp, quiet="1")
        self.assertEqual((r.returncode, r.stderr), (0, b""))
        r = run_exe("x", "arc", "out", cwd=self.tmp, quiet="1")
        self.assertEqual((r.returncode, r.stderr), (0, b""))
        self.assertEqual(read_tree(self.path("out")), {"f": b"data"})
        r = run_exe("x", "arc", "out2", cwd=self.tmp, quiet="0")
        self.assertEqual(r.stderr, b"!F!0!out2/f!out2/temp.00000000!\r\n")
        for value in ("", "2", "yes"):
            with self.subTest(value=value):
                r = run_exe("a0", "arc", "src/", cwd=self.tmp, quiet=value)
                self.assertEqual((r.returncode, r.stdout), (1, b""))
                self.assertEqual(r.stderr.decode(),
                                 'vorn: VORN_QUIET must be 0 or 1, not "%s"\r\n' % value)

    def test_status_line_on_a_console_only(self):
        # wine makes a console of a terminal; a pipe stays a pipe.
        make_tree(self.tmp, {"src/text%d" % i: word_text(400000, i) for i in range(6)})
        env = dict(WINE_ENV, VORN_THREADS="1")
        env.pop("VORN_QUIET", None)
        master, slave = pty.openpty()
        p = subprocess.Popen(["wine", VORN_EXE, "a19", "arc", "src/"], cwd=self.tmp, env=env,
                             stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=slave)
        os.close(slave)
        shown = read_all(master)
        os.close(master)
        self.assertEqual(p.wait(timeout=300), 0)
        # As a terminal shows it: wine's console draws a space as a move of
        # the cursor (ESC [ N C); its other cursor sequences go.
        text = re.sub(rb"\x1b\[([0-9]*)C", lambda m: b" " * int(m.group(1) or b"1"), shown)
        text = re.sub(rb"\x1b\[[0-9;?]*[A-Za-z]", b"", text)
        # At the start of a line: the console leaves out a carriage return
        # where the cursor stands there already.
        self.assertRegex(text, rb"[\r\n]6 entries, [0-9.]+ MiB read, [0-9.]+ [KM]iB written, src/")
        self.assertRegex(text, rb"\r +\r$")  # cleared at the end
        r = run_exe("a19", "arc2", "src/", cwd=self.tmp, threads="1")
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertNotIn(b"entries", r.stderr)
        self.assertNotIn(b"\r\r", r.stderr)

    def test_a_partial_extraction_reads_paths_and_patterns_as_the_linux_build(self):
        # Paths with either separator and names past ASCII, a pattern, a
        # path that names nothing: the same tree and lines as on Linux,
        # from a file and a pipe, on one thread and on eight.
        make_tree(self.tmp, {"src/d/sub/\u65e5\u672c.txt": b"jp", "src/d/sub/x.o": b"x",
                             "src/d/other": b"o", "src/top": b"t", "src/z/big": b"z" * 300000})
        args = ["d\\sub", "./top", "--exclude=*.o", "nothere\\"]
        expected = {"d": None, "d/sub": None, "d/sub/\u65e5\u672c.txt": b"jp", "top": b"t"}
        for word in ("a0", "a3"):
            r = run_exe(word, "arc-" + word, "src/", cwd=self.tmp)
            self.assertEqual(r.returncode, 0, r.stderr)
            linux = run_vorn("x", self.path("arc-" + word), self.path("lx"),
                             *[a.replace("\\", "/") for a in args])
            self.assertEqual(linux.returncode, 4, linux.stderr)
            self.assertEqual(read_tree(self.path("lx")), expected)
            lines = linux.stderr.decode().replace(self.path("lx"), "out").replace(
                "nothere/", "nothere\\").splitlines()
            shutil.rmtree(self.path("lx"))
            with open(self.path("arc-" + word), "rb") as f:
                data = f.read()
            for pipe in (False, True):
                for threads in ("1", "8"):
                    with self.subTest(word=word, pipe=pipe, threads=threads):
                        shutil.rmtree(self.path("out"), ignore_errors=True)
                        if pipe:
                            r = run_exe("x", "-", "out", *args, stdin=data, cwd=self.tmp,
                                        threads=threads)
                        else:
                            r = run_exe("x", "arc-" + word, "out", *args, cwd=self.tmp,
                                        threads=threads)
                        self.assertEqual(r.returncode, 4, r.stderr)
                        self.assertEqual(read_tree(self.path("out")), expected)
                        self.assertEqual(r.stderr.decode().split("\r\n")[:-1], lines)

    def test_a_partial_extraction_from_a_file_writes_only_what_is_selected(self):
        # A base on a small file system that cannot hold the archive's data:
        # what is not selected never reaches it.
        from e2e_writers_test import mounted_tmpfs
        rng = random.Random(3)
        spec = {"src/small": b"small", "src/big": None}
        for k in range(4):
            spec["src/big/%d" % k] = rng.randbytes(3 << 20)
        make_tree(self.tmp, spec)
        r = run_exe("a0", "arc", "src/", cwd=self.tmp)
        self.assertEqual(r.returncode, 0, r.stderr)
        mnt = self.path("mnt")
        mounted_tmpfs(self, mnt, 4 << 20)
        for args, expected in ((["small"], {"small": b"small"}),
                               (["--exclude=big"], {"small": b"small"}),
                               (["big\\1"], {"big": None, "big/1": spec["src/big/1"]})):
            with self.subTest(args=args):
                shutil.rmtree(os.path.join(mnt, "out"), ignore_errors=True)
                r = run_exe("x", os.path.join(self.tmp, "arc"), "out", *args, cwd=mnt)
                self.assertEqual(r.returncode, 0, r.stderr)
                self.assertEqual(read_tree(os.path.join(mnt, "out")), expected)
                self.assertEqual(os.listdir(mnt), ["out"])

    def test_zero_blocks_come_back_as_holes(self):
        # The Windows build leaves holes in blocks of 64 KiB, the unit NTFS
        # allocates sparse files in. wine writes through the host's file
        # system, which shows what was left unwritten.
        files = {"big": (30_000_000, [(0, 1), (3_000_000, 10_000), (17_777_777, 5_000)]),
                 "small": (300_000, [(70_000, 100)]),
                 "zeros": (5_000_000, []),
                 "tail": (200_001, [(0, 5_000)])}
        os.mkdir(self.path("src"))
        for k, (name, (size, pieces)) in enumerate(files.items()):
            make_sparse(self.path("src", name), size, pieces, k)
        made = run_vorn("a1", self.path("arc"), self.path("src") + "/")
        self.assertEqual(made.returncode, 0, made.stderr)
        r = run_exe("x", "arc", "out", cwd=self.tmp)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(read_tree(self.path("out")), read_tree(self.path("src")))
        for name, (size, pieces) in files.items():
            with self.subTest(name):
                # wine grows a file by writing its last byte.
                self.assertLessEqual(allocated(self.path("out", name)),
                                     room_for(pieces, 65536) + 16384)

    def test_ctrl_c_removes_the_pending_temporary_files(self):
        # wine hands a SIGINT to the process's console control handlers as
        # Ctrl-C. Stopped in the data phase with large streams waiting in
        # temp.NNNNNNNN files (the only way on Windows), the run removes
        # them, says so in one line and ends; a second run gives the tree.
        rng = random.Random(4)
        entries = [("d", "d%d" % d, [("f", "f%02d" % k, rng.randbytes(rng.randint(1, 5000)))
                                     for k in range(20)] +
                    [("f", "large", rng.randbytes((2 << 20) + d))]) for d in range(6)]
        files, listing = flatten(entries)
        data = archive(files, listing)
        with open(self.path("arc"), "wb") as f:
            f.write(data)
        env = dict(WINE_ENV, VORN_THREADS="8")
        with tempfile.TemporaryFile() as said:
            run = subprocess.Popen(["wine", VORN_EXE, "x", "-", "out"], cwd=self.tmp, env=env,
                                   stdin=subprocess.PIPE, stdout=subprocess.DEVNULL, stderr=said)
            with stopped_at_the_end(run):
                # The data section up to its last large stream.
                run.stdin.write(data[:len(data) - (1 << 19) - len(listing)])
                run.stdin.flush()
                waiting = settled_temporary_files(self.path("out"))
                self.assertEqual(len(waiting), 6, waiting)  # the one being filled too
                run.send_signal(signal.SIGINT)
                run.wait(60)
            said.seek(0)
            err = said.read()
        self.assertRegex(err, rb"(^|\n)vorn: interrupted: \d+ files read from the archive were "
                              rb"not extracted\r\n$")
        self.assertEqual(os.listdir(self.path("out")), [])
        r = run_exe("x", "arc", "out", cwd=self.tmp)
        self.assertEqual(r.returncode, 0, r.stderr[-2000:])
        self.assertEqual(read_tree(self.path("out")), expected_tree(entries))


if __name__ == "__main__":
    unittest.main()

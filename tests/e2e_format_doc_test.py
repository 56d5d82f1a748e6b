"""Checks docs/format.md against the program: its worked archives are what
`vorn a` writes and what `vorn x` restores, its coding and varint tables
hold for real archives, its frame parameters make vorn's frames byte for
byte with the `zstd` command, and what it says a reader does with odd input
(header cut short, temporary names, names met twice, links in the base,
the path limit, frames that are not the archive's or are damaged) is what
`vorn x` and `vorn-list` do.

The document marks what is checked: a fenced ```hex block after
<!-- vorn-example: NAME --> (hex bytes, "#" starts a comment), and a table
after <!-- vorn-coding: NAME -->. The rules in prose are checked by the
phrases each section must hold (its quoted messages and its numbers)."""
import os
import random
import re
import shutil
import struct
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from e2e_format import (CHECKSUM_MESSAGE, DATA_PATTERN, FILE_PATTERN, RAW_BLOCK,  # noqa: E402
                        Archive, archive, code, record, varint, zstd_blocks, zstd_frame,
                        zstd_frame_size)
from e2e_util import (SIGNATURE, VORN_LIST, TempDirTestCase, make_tree, read_tree,  # noqa: E402
                      run_vorn, word_text)

DOC = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "docs", "format.md")

FILE_TERMINATOR = bytes.fromhex("9919d3ff")
DATA_TERMINATOR = bytes.fromhex("9a19d3ff")

# The trees of the worked archives, in the documented listing order, and the
# command word that makes each archive.
EXAMPLE_TREES = {
    "stored-example": ("a0", [("a.txt", b"hi"), ("d", None), ("d/b", b"")]),
    "zstd-example": ("a3", [("a.txt", b"hi"), ("d", None), ("d/b", b"")]),
    "stored-empty": ("a0", []),
    "zstd-empty": ("a3", []),
    "two-layers": ("a0", [("p", bytes.fromhex("9919d3ff 9a19d3ff"))]),
    "split-across-files": ("a0", [("a", bytes.fromhex("9a19d3")), ("b", b"\xff")]),
}


def parse_hex(text):
    """The bytes of a hex text; "(nothing)" is no bytes."""
    text = text.strip()
    return b"" if text == "(nothing)" else bytes.fromhex(text)


def load_doc():
    with open(DOC, encoding="utf-8") as f:
        text = f.read()
    examples = {}
    for name, body in re.findall(r"<!-- vorn-example: ([\w-]+) -->\n```hex\n(.*?)```", text,
                                 re.S):
        examples[name] = b"".join(parse_hex(line.split("#")[0]) for line in body.splitlines())
    tables = {}
    for name, body in re.findall(r"<!-- vorn-coding: (\w+) -->\n((?:\|.*\|\n)+)", text):
        rows = [[cell.strip() for cell in line.strip().strip("|").split("|")]
                for line in body.splitlines()]
        tables[name] = rows[2:]  # past the heading and the rule
    return examples, tables


EXAMPLES, TABLES = load_doc()


def fold(text):
    return " ".join(text.split())


def doc_section(number):
    """Section `number` of the document ("## N. ..." up to the next "## "),
    its white space folded."""
    with open(DOC, encoding="utf-8") as f:
        text = f.read()
    match = re.search(r"^## %d\. .*?(?=^## |\Z)" % number, text, re.M | re.S)
    assert match, "no section %d" % number
    return fold(match.group(0))


def exchange_patterns(data):
    """The same bytes for the other pattern: 99 and 9A exchanged."""
    return data.translate(bytes.maketrans(b"\x99\x9a", b"\x9a\x99"))


def listing_of(names):
    return b"".join(record(0, "F", name) for name in names)


def documented_children(pairs):
    """Directory (relative, "" for the root) -> names in documented order."""
    children = {"": []}
    for rel, content in pairs:
        children[os.path.dirname(rel)].append(os.path.basename(rel))
        if content is None:
            children[rel] = []
    return children


class FormatDocTest(TempDirTestCase):

    def write_archive(self, name, data):
        arc = self.path(name)
        with open(arc, "wb") as f:
            f.write(data)
        return arc

    def test_every_marked_example_is_checked(self):
        self.assertEqual(sorted(EXAMPLES), sorted(EXAMPLE_TREES))
        self.assertEqual(sorted(TABLES), ["decode", "encode", "levels", "parameters", "varint"])
        self.assertEqual(len(EXAMPLES["stored-example"]), 39)

    def test_vorn_writes_the_documented_archives(self):
        # Each directory's entries are written in byte order of their names
        # whatever order the file system lists them in, so the documented
        # archives come out byte for byte here too.
        for name, (word, pairs) in EXAMPLE_TREES.items():
            with self.subTest(name):
                for rel, names in documented_children(pairs).items():
                    self.assertEqual(names, sorted(names, key=os.fsencode), rel)
                src = self.path("src-" + name)
                make_tree(src, dict(pairs))
                arc = self.path(name + ".vorn")
                done = run_vorn(word, arc, src + "/")
                self.assertEqual(done.returncode, 0, done.stderr)
                with open(arc, "rb") as f:
                    self.assertEqual(f.read().hex(" "), EXAMPLES[name].hex(" "))

    def test_documented_frames_end_with_their_content_checksum(self):
        # Descriptor 04: a checksum, no content size, no dictionary; the
        # frame's last 4 bytes are that checksum, which the zstd command
        # verifies (Archive decompresses with it) and refuses when changed.
        for name in ("zstd-example", "zstd-empty"):
            with self.subTest(name):
                frame = Archive(EXAMPLES[name]).payload
                self.assertEqual(frame[4], 0x04)
                self.assertEqual(zstd_frame_size(frame), (len(frame), 0x04))
                changed = frame[:-4] + bytes([frame[-4] ^ 0x01]) + frame[-3:]
                r = subprocess.run(["zstd", "-d", "-c"], input=changed, capture_output=True)
                self.assertNotEqual(r.returncode, 0)
                self.assertIn(b"checksum", r.stderr)

    def test_a_reader_accepts_frames_without_a_checksum(self):
        # The documented archives as earlier versions wrote them: descriptor
        # 00 and no checksum after the last block.
        for name in ("zstd-example", "zstd-empty"):
            with self.subTest(name):
                doc = Archive(EXAMPLES[name])
                frame = doc.payload[:4] + b"\0" + doc.payload[5:-4]
                data = SIGNATURE + b"Z" + code(frame, DATA_PATTERN) + doc.listing
                base = self.path("out-" + name)
                r = run_vorn("x", self.write_archive(name + ".vorn", data), base)
                self.assertEqual(r.returncode, 0, r.stderr)
                self.assertNotIn(b"vorn: ", r.stderr)
                self.assertEqual(read_tree(base), dict(EXAMPLE_TREES[name][1]))

    def test_vorn_extracts_the_documented_archives(self):
        for name, (_, pairs) in EXAMPLE_TREES.items():
            with self.subTest(name):
                base = self.path("out-" + name)
                r = run_vorn("x", self.write_archive(name + ".vorn", EXAMPLES[name]), base)
                self.assertEqual(r.returncode, 0, r.stderr)
                self.assertNotIn(b"vorn: ", r.stderr)
                self.assertEqual(read_tree(base), dict(pairs))

    def stored_archive_of(self, content):
        """`vorn a0` of a directory holding the one file f."""
        src = self.path("src")
        shutil.rmtree(src, ignore_errors=True)
        make_tree(src, {"f": content})
        arc = self.path("f.vorn")
        done = run_vorn("a0", arc, src + "/")
        self.assertEqual(done.returncode, 0, done.stderr)
        with open(arc, "rb") as f:
            return f.read()

    def test_encoder_table_through_stored_archives(self):
        # A file's bytes go through the file coding and its stream through
        # the data-stream coding, so the file pattern's rows show in the
        # stream and the data-stream pattern's rows in the data section.
        for p0 in (FILE_PATTERN, DATA_PATTERN):
            for row in TABLES["encode"]:
                content, coded = parse_hex(row[0]), parse_hex(row[1])
                if p0 == FILE_PATTERN:
                    data_section = code(coded, DATA_PATTERN)
                else:
                    content, coded = exchange_patterns(content), exchange_patterns(coded)
                    if FILE_TERMINATOR[:3] in content:
                        # The file coding would change these bytes first; the
                        # row (the file pattern passes the data-stream coding)
                        # is the data section of the file pattern's own row.
                        continue
                    self.assertEqual(coded[-4:], DATA_TERMINATOR)
                    data_section = coded[:-4] + FILE_TERMINATOR + DATA_TERMINATOR
                with self.subTest(pattern="%02X" % p0, content=content.hex(" ")):
                    self.assertEqual(self.stored_archive_of(content).hex(" "),
                                     (SIGNATURE + b"C" + data_section + b"\0Ff\0").hex(" "))

    @staticmethod
    def decoder_case(p0, row):
        """(archive, tree after extraction, name of the cut stream or None,
        whether the data section is truncated) for one decoder row.

        File pattern: the row's input is the payload, which the file decoder
        splits into streams; left-over bytes form a second stream. Data-stream
        pattern: the row's input is the data section itself, and what it
        decodes to is one stream without a file terminator."""
        coded, decoded = parse_hex(row[0]), parse_hex(row[1])
        at_terminator = row[2].startswith("terminator")
        left_over = bytes.fromhex(" ".join(re.findall(r"\b[0-9A-F]{2}\b", row[2])))
        if p0 == FILE_PATTERN:
            names = ["f0", "f1"] if left_over else ["f0"]
            data = SIGNATURE + b"C" + code(coded, DATA_PATTERN) + listing_of(names)
            cut = left_over or not at_terminator
            return (data, dict(zip(names, [decoded, left_over])),
                    "temp.%08X" % (len(names) - 1) if cut else None, False)
        coded, decoded = exchange_patterns(coded), exchange_patterns(decoded)
        assert FILE_PATTERN not in decoded, row
        if not at_terminator:
            return SIGNATURE + b"C" + coded, {"temp.00000000": decoded}, "temp.00000000", True
        data_section = coded[:len(coded) - len(left_over)]
        return (SIGNATURE + b"C" + data_section + listing_of(["f0"]), {"f0": decoded},
                "temp.00000000", False)

    def test_decoder_table_through_stored_archives(self):
        for p0 in (FILE_PATTERN, DATA_PATTERN):
            for row in TABLES["decode"]:
                data, want, cut, truncated = self.decoder_case(p0, row)
                with self.subTest(pattern="%02X" % p0, row=row[0]):
                    base = self.path("out")
                    shutil.rmtree(base, ignore_errors=True)
                    r = run_vorn("x", self.write_archive("coded.vorn", data), base)
                    err = r.stderr.decode()
                    self.assertEqual(read_tree(base), want)
                    self.assertEqual(r.returncode, 4 if cut else 0, err)
                    # The note names the file that holds the cut data: its
                    # temporary file, or its final path when it went there
                    # straight from memory.
                    holders = [cut] + ([name for name in want if not truncated][-1:] if cut else [])
                    noted = any("%s/%s: the data section ends inside this file's data" % (base, h)
                                in err for h in holders if h)
                    self.assertEqual(noted, cut is not None, err)
                    self.assertEqual("the archive is truncated" in err, truncated, err)

    def test_varint_table(self):
        for row in TABLES["varint"]:
            value, coded = int(row[0]), parse_hex(row[1])
            with self.subTest(value=value):
                self.assertEqual(varint(value), coded)  # the tests' own writer agrees
                if value > 1 << 15:
                    continue  # a parent number this large needs as many records first
                # Records 1 to value - 1 are directories at the top, record
                # `value` the directory that holds the file with this parent.
                listing = b"".join(record(0, "D", "e%d" % k) for k in range(1, value))
                if value:
                    listing += record(0, "D", "dir")
                listing += coded + b"F" + b"inside\0"
                data = SIGNATURE + b"C" + code(code(b"x", FILE_PATTERN), DATA_PATTERN) + listing
                base = self.path("out-%d" % value)
                r = run_vorn("x", self.write_archive("varint.vorn", data), base)
                self.assertEqual(r.returncode, 0, r.stderr)
                path = os.path.join(base, *(["dir", "inside"] if value else ["inside"]))
                with open(path, "rb") as f:
                    self.assertEqual(f.read(), b"x")
                self.assertEqual(r.stderr.decode().splitlines()[-1],
                                 "!F!%d!%s!%s/temp.00000000!" % (value, path, base))


def documented_parameters():
    """Section 5.1's parameter table: the parameter's name -> its value."""
    return {row[0]: row[1] for row in TABLES["parameters"]}


def leading_number(cell):
    return int(re.match(r"\d+", cell).group(0))


def exponent(cell):
    """A table cell "23 (own 24)" as (23, 24), "22" as (22, 22)."""
    match = re.fullmatch(r"(\d+)(?: \(own (\d+)\))?", cell)
    return int(match.group(1)), int(match.group(2) or match.group(1))


def documented_level(level):
    """Section 5.1's row of a level: what vorn compresses with, and the
    level's own chain and hash exponents."""
    # The library takes a level above 22 as 22.
    name = "−n" if level < 0 else str(min(level, 22))
    row = next(row for row in TABLES["levels"] if row[0].split()[0] == name)
    job, unit = row[7].split()
    assert unit == "MiB", row
    (chain, own_chain), (hash_log, own_hash) = exponent(row[2]), exponent(row[3])
    return {"strategy": int(row[1].split()[0]), "chain": chain, "own chain": own_chain,
            "hash": hash_log, "own hash": own_hash, "search": int(row[4]),
            "min match": int(row[5]), "target length": -level if level < 0 else int(row[6]),
            "job": int(job) << 20}


def level_option(level):
    return ["--fast=%d" % -level] if level < 0 else ["--ultra", "-%d" % min(level, 22)]


def documented_compression(level, chain=None):
    """The zstd command that compresses standard input as section 5.1 says
    vorn does, from its tables alone; `chain` replaces the chain exponent.
    From standard input the command feeds the data in pieces that do not
    end the frame and then ends it with no input, without knowing the
    size: the feeding the section describes."""
    parameters = documented_parameters()
    row = documented_level(level)
    flags = {"ZSTD_c_contentSizeFlag": {"0": "--no-content-size"},
             "ZSTD_c_checksumFlag": {"1": "--check"}}
    options = [flags[name][parameters[name]] for name in sorted(flags)]
    tuning = "wlog=%d,clog=%d,hlog=%d,slog=%d,mml=%d,tlen=%d,strat=%d" % (
        leading_number(parameters["ZSTD_c_windowLog"]), chain or row["chain"], row["hash"],
        row["search"], row["min match"], row["target length"], row["strategy"])
    return (["zstd", "-q", "-c", "-T2", "-B%d" % leading_number(parameters["ZSTD_c_jobSize"])] +
            options + level_option(level) + ["--zstd=" + tuning])


def far_repeats(size, seed):
    """Text whose repeats lie near and far back, up to the whole window:
    what the high levels' search depths and table sizes change."""
    rng = random.Random(seed)
    fresh = word_text(size, seed)
    out = bytearray()
    while len(out) < size:
        if len(out) < 4096 or rng.random() < 0.3:
            out += fresh[len(out):len(out) + rng.randrange(20, 400)]
        else:
            start = len(out) - min(len(out), int(2 ** rng.uniform(6, 23)))
            piece = bytearray(out[start:start + int(2 ** rng.uniform(3, 11))])
            piece[rng.randrange(len(piece))] = rng.randrange(32, 127)
            out += piece
    return bytes(out[:size])


def first_difference(a, b):
    return next((i for i, (x, y) in enumerate(zip(a, b)) if x != y), min(len(a), len(b)))


class FrameBytesFromTheDocument(TempDirTestCase):
    """Section 5.1: the frames vorn writes are those its parameters make."""

    def test_the_level_table_is_libzstds_with_the_exponents_lowered(self):
        # The tables hold for the library they were measured with: another
        # version calls for measuring them again.
        version = re.search(r"The bytes here are those of libzstd ([\d.]+)\.", doc_section(5))
        shown = subprocess.run(["zstd", "-V"], capture_output=True, check=True).stdout.decode()
        self.assertEqual(re.search(r" v([\d.]+)", shown).group(1), version.group(1))
        window = leading_number(documented_parameters()["ZSTD_c_windowLog"])
        names = {"chainLog": "own chain", "hashLog": "own hash", "searchLog": "search",
                 "minMatch": "min match", "targetLength": "target length", "strategy": "strategy"}
        levels = [-1, -5, -50, -131072] + list(range(1, 23))
        self.assertEqual(len(TABLES["levels"]), 23)
        for level in levels:
            with self.subTest(level=level):
                # From standard input the size is unknown: the level's own row.
                r = subprocess.run(["zstd", "--show-default-cparams", "-c"] + level_option(level),
                                   input=b"", capture_output=True, check=True)
                own = {name: int(value) for name, value in
                       re.findall(r"- (\w+) *: .*?(\d+)\)?$", r.stderr.decode(), re.M)}
                row = documented_level(level)
                self.assertEqual({names[k]: own[k] for k in names},
                                 {v: row[v] for v in names.values()})
                for lowered in ("chain", "hash"):
                    self.assertEqual(row[lowered], min(row["own " + lowered], window))

    def vorn_frame(self, level, content):
        """The frame of `vorn aLEVEL` for a tree of one file holding
        `content`, or of an empty tree for None."""
        src = self.path("src")
        shutil.rmtree(src, ignore_errors=True)
        make_tree(src, {} if content is None else {"f": content})
        arc = self.path("arc")
        done = run_vorn("a%d" % level, arc, src + "/")
        self.assertEqual(done.returncode, 0, done.stderr)
        with open(arc, "rb") as f:
            return Archive(f.read()).payload

    def test_the_documented_parameters_make_vorns_frames(self):
        small = word_text(5000, 1)
        jobs = far_repeats(5 << 19, 2)  # 2.5 MiB: several jobs up to level 15
        big = far_repeats(9 << 20, 3)  # more than the 8 MiB jobs of levels 19 to 22

        def one_job(level):
            # Pattern-free text whose stream fills one job exactly.
            return word_text(documented_level(level)["job"] - len(FILE_TERMINATOR), 4)

        cases = [  # level, the file's content (None: no file, the payload is empty)
            (-5, None), (-5, small), (-5, jobs), (1, jobs),
            (3, None), (3, small), (3, jobs), (3, one_job(3)),
            (9, small), (9, jobs), (9, one_job(9)),
            (19, small), (19, big),
            (22, None), (22, small), (22, big),
            (23, small),
        ]
        payload_file = self.path("payload")
        for level, content in cases:
            payload = b"" if content is None else code(content, FILE_PATTERN)
            with self.subTest(level=level, payload=len(payload)):
                with open(payload_file, "wb") as f:
                    f.write(payload)
                commands = [documented_compression(level)]
                row = documented_level(level)
                if row["own chain"] != row["chain"] and content is big:
                    commands.append(documented_compression(level, chain=row["own chain"]))
                # The compressions run beside vorn's: the high levels take seconds.
                runs = []
                for command in commands:
                    with open(payload_file, "rb") as f:
                        runs.append(subprocess.Popen(command, stdin=f, stdout=subprocess.PIPE))
                frame = self.vorn_frame(level, content)
                documented, *own = [run.communicate()[0] for run in runs]
                self.assertEqual([run.returncode for run in runs], [0] * len(runs))
                self.assertTrue(documented == frame, "the frames differ from byte %d of %d" %
                                (first_difference(documented, frame), len(frame)))
                if payload and len(payload) % row["job"] == 0:
                    # Ended with no input after the last job: an empty raw last block.
                    self.assertEqual(frame[-7:-4], bytes.fromhex("01 00 00"))
                for other in own:
                    # The level's own chain exponent makes another frame.
                    self.assertNotEqual(other, frame)


SKIPPABLE_FRAME = struct.pack("<II", 0x184D2A50, 4) + b"skip"
DAMAGED = "compressed data is damaged; the rest of the data section is skipped"


def nested_path(length, file_name_length):
    """Directory names of 200 bytes and a last name of about
    `file_name_length` bytes, joined by "/" into exactly `length` bytes."""
    names = []
    left = length
    while left > file_name_length + 1:
        names.append("d" * min(200, left - file_name_length - 1))
        left -= len(names[-1]) + 1
    names.append("f" * left)
    assert len("/".join(names)) == length
    return names


def nested_archive(names, content):
    listing = b"".join(record(number, "D", name) for number, name in enumerate(names[:-1]))
    return archive([content], listing + record(len(names) - 1, "F", names[-1]))


class ReaderRulesInProse(TempDirTestCase):
    """Each rule twice: the section says it (the phrases are in it), and
    `vorn x` does it."""

    def assert_says(self, number, *phrases):
        text = doc_section(number)
        for phrase in phrases:
            self.assertIn(fold(phrase), text, "section %d" % number)

    def extract(self, data, base=None, cwd=None):
        arc = self.path("in.vorn")
        with open(arc, "wb") as f:
            f.write(data)
        return run_vorn("x", arc, base or self.path("out"), cwd=cwd)

    def assert_reported(self, r, code, *messages):
        err = r.stderr.decode()
        shown = err if len(err) < 2000 else err[:1000] + "..." + err[-1000:]
        self.assertEqual(r.returncode, code, shown)
        lines = [line for line in err.splitlines() if line.startswith("vorn: ")]
        for message in messages:
            self.assertTrue(any(message in line for line in lines),
                            "%r is in no message of %s" % (message, shown))

    def test_a_header_cut_short_and_unknown_methods(self):
        truncated = "the archive is truncated: it ends after the signature"
        unknown = "Unknown compression method!"
        self.assert_says(2, "00 included", unknown, "exit code 3", truncated, "exits with 4",
                         "not even the base")
        self.assert_says(8, truncated, "(00 included)")
        self.assert_says(2, "`vorn-list` checks the header the same way and gives the same "
                            "messages and exit codes",
                         "it prints nothing on standard output, not even the totals")
        cases = [  # input, exit code, the one line on standard error
            (SIGNATURE[:6], 3, "Signature mismatch!"),
            (SIGNATURE, 4, "vorn: " + truncated),
            (SIGNATURE[:7], 4, "vorn: " + truncated),
            (SIGNATURE + b"\0", 3, unknown),
            (SIGNATURE + b"\0" + code(b"", DATA_PATTERN), 3, unknown),
        ]
        for data, rc, line in cases:
            with self.subTest(data.hex(" ")):
                r = self.extract(data)
                self.assertEqual((r.returncode, r.stderr.decode()), (rc, line + "\n"))
                self.assertFalse(os.path.exists(self.path("out")))
                listed = subprocess.run([VORN_LIST, self.path("in.vorn")], capture_output=True)
                self.assertEqual((listed.returncode, listed.stderr.decode(), listed.stdout),
                                 (rc, line + "\n", b""))

    def test_temporary_names_of_a_cut_data_section(self):
        self.assert_says(8, "An empty stream takes no file at all",
                         "the next free name above both k and every name the run has used",
                         "empty streams take none",
                         "the archive is truncated: it ends inside the data section")
        cases = [  # streams (the last one cut short), files in the base before, then after
            ([b"one", b"two", b"", b"three", b"cut"], {},
             {"temp.00000000": b"one", "temp.00000001": b"two", "temp.00000003": b"three",
              "temp.00000004": b"cut"}),
            # Stream 1 finds its name taken and takes the next free one;
            # stream 3 still gets its own.
            ([b"one", b"two", b"", b"three", b"cut"], {"temp.00000001": b"old"},
             {"temp.00000000": b"one", "temp.00000001": b"old", "temp.00000002": b"two",
              "temp.00000003": b"three", "temp.00000004": b"cut"}),
            # Here every stream after it is pushed on by one.
            ([b"one", b"two", b"three", b"cut"], {"temp.00000001": b"old"},
             {"temp.00000000": b"one", "temp.00000001": b"old", "temp.00000002": b"two",
              "temp.00000003": b"three", "temp.00000004": b"cut"}),
        ]
        for streams, before, after in cases:
            with self.subTest(streams=len(streams), before=sorted(before)):
                payload = b"".join(code(s, FILE_PATTERN) for s in streams[:-1]) + streams[-1]
                data = SIGNATURE + b"C" + code(payload, DATA_PATTERN)[:-4]
                base = self.path("out")
                shutil.rmtree(base, ignore_errors=True)
                make_tree(base, before)
                r = self.extract(data)
                cut = [n for n, content in after.items() if content == b"cut"][0]
                self.assert_reported(
                    r, 4, "the archive is truncated: it ends inside the data section",
                    "%s/%s: the data section ends inside this file's data" % (base, cut))
                self.assertEqual(read_tree(base), after)

    def test_streams_without_a_record(self):
        self.assert_says(8, "the non-empty ones stay as temporary files and the empty ones are "
                            "only counted")
        r = self.extract(archive([b"a", b"", b"c"], record(0, "F", "f")))
        self.assert_reported(r, 4, "2 data streams have no entry in the listing")
        self.assertEqual(read_tree(self.path("out")), {"f": b"a", "temp.00000002": b"c"})

    def test_the_data_of_a_refused_file_is_kept_unless_it_is_empty(self):
        kept = "its data is kept in base/temp.%08X"
        empty = "it is empty: nothing is lost but its name"
        self.assert_says(9, kept, "a refused file that is empty keeps no file", empty)
        self.assert_says(8, "An empty stream takes no file at all")
        base = self.path("out")
        for data, said, tree in ((b"full", "its data is kept in %s/temp.00000000" % base,
                                  {"temp.00000000": b"full"}),
                                 (b"", empty, {})):
            with self.subTest(data=data):
                shutil.rmtree(base, ignore_errors=True)
                r = self.extract(archive([data], record(0, "F", "..")))
                self.assert_reported(r, 4, "%s/..: refused: unsafe name; %s" % (base, said))
                self.assertEqual(read_tree(base), tree)

    def test_a_name_met_twice_in_one_directory(self):
        self.assert_says(9, "on Linux a name made of the same bytes",
                         "it has the same name on this system as PATH, which stays",
                         "a file there is replaced, a directory there is used as it is")
        cases = [  # streams, listing, the tree (the second entry's data in temp files)
            ("file twice", [b"one", b"two"], record(0, "F", "a") + record(0, "F", "a"),
             {"a": b"one", "temp.00000001": b"two"}),
            ("directory twice", [b"in"],
             record(0, "D", "a") + record(0, "D", "a") + record(2, "F", "x"),
             {"a": None, "temp.00000000": b"in"}),
            ("file, then directory", [b"one", b"in"],
             record(0, "F", "a") + record(0, "D", "a") + record(2, "F", "x"),
             {"a": b"one", "temp.00000001": b"in"}),
            ("directory, then file", [b"two"], record(0, "D", "a") + record(0, "F", "a"),
             {"a": None, "temp.00000000": b"two"}),
        ]
        for name, streams, listing, tree in cases:
            with self.subTest(name):
                base = self.path("out")
                shutil.rmtree(base, ignore_errors=True)
                r = self.extract(archive(streams, listing))
                self.assert_reported(r, 4, "%s/a: refused: it has the same name on this system as "
                                           "%s/a, which stays" % (base, base))
                self.assertEqual(read_tree(base), tree)
        # What stood there before is no earlier entry.
        base = self.path("out")
        shutil.rmtree(base)
        make_tree(base, {"a": b"old", "d/keep": b"k"})
        r = self.extract(archive([b"new", b"x"], record(0, "F", "a") + record(0, "D", "d") +
                                 record(2, "F", "x")))
        self.assert_reported(r, 0)
        self.assertEqual(read_tree(base), {"a": b"new", "d": None, "d/keep": b"k", "d/x": b"x"})

    def test_links_in_the_base(self):
        refused = "a symbolic link stands there (links in the base are not followed)"
        self.assert_says(9, refused, "whatever the link points to, even nowhere",
                         "replaces whatever stands at its path, a link included",
                         "The base itself and the path to it are the user's choice and are "
                         "followed")
        target = self.path("target")
        directory_record = archive([b"in"], record(0, "D", "d") + record(1, "F", "x"))
        file_record = archive([b"new"], record(0, "F", "d"))
        for kind, points_to in (("to a directory", target), ("to a file", target + "/f"),
                                ("dangling", self.path("nowhere"))):
            for what, data in (("directory", directory_record), ("file", file_record)):
                with self.subTest(kind, record=what):
                    base = self.path("out")
                    for old in (base, target):
                        shutil.rmtree(old, ignore_errors=True)
                    make_tree(target, {"f": b"theirs"})
                    os.makedirs(base)
                    os.symlink(points_to, os.path.join(base, "d"))
                    r = self.extract(data)
                    if what == "directory":
                        self.assert_reported(r, 4, "%s/d: refused: %s" % (base, refused))
                        self.assertEqual(os.readlink(os.path.join(base, "d")), points_to)
                        self.assertEqual(sorted(os.listdir(base)), ["d", "temp.00000000"])
                    else:
                        self.assert_reported(r, 0)
                        self.assertFalse(os.path.islink(os.path.join(base, "d")))
                        self.assertEqual(read_tree(base), {"d": b"new"})
                    self.assertEqual(read_tree(target), {"f": b"theirs"})
        # A link as the base, or on the way to it, is followed.
        shutil.rmtree(self.path("out"))
        os.symlink(target, self.path("out"))
        r = self.extract(directory_record, base=self.path("out", "below"))
        self.assert_reported(r, 0)
        self.assertEqual(read_tree(os.path.join(target, "below")), {"d": None, "d/x": b"in"})

    def test_the_path_limit_counts_the_base_as_typed(self):
        self.assert_says(9, "longer than 4095 bytes",
                         '"out", "out/" and "./out" count 3, 4 and 5 bytes',
                         "longer than 4081 bytes", "the base directory's path is too long",
                         "it creates nothing, not even the base, and exits with 4")
        work = self.path("work")
        os.makedirs(work)
        # Paths this long open only relative to the work directory.
        at_work = os.open(work, os.O_RDONLY)
        self.addCleanup(os.close, at_work)
        for base in ("b", "b/", "./b", "b//"):
            room = 4095 - len(base) - 1  # what the base and one "/" leave
            for length, fits in ((room, True), (room + 1, False)):
                with self.subTest(base=base, path=length):
                    shutil.rmtree(os.path.join(work, "b"), ignore_errors=True)
                    names = nested_path(length, 100)
                    r = self.extract(nested_archive(names, b"z"), base=base, cwd=work)
                    if fits:
                        self.assert_reported(r, 0)
                        fd = os.open(os.path.join("b", *names), os.O_RDONLY, dir_fd=at_work)
                        with open(fd, "rb") as f:
                            self.assertEqual(f.read(), b"z")
                    else:
                        self.assert_reported(r, 4, "refused: the path is too long")
        for length, fits in ((4081, True), (4082, False)):
            with self.subTest(base_length=length):
                base = "/".join(nested_path(length, 150))
                r = self.extract(archive([], b""), base=base, cwd=work)
                if fits:
                    self.assert_reported(r, 0)
                    self.assertTrue(os.stat(base, dir_fd=at_work).st_mode & 0o040000)
                else:
                    self.assert_reported(r, 4, "the base directory's path is too long (%d bytes, "
                                               "at most 4081)" % length)
                    self.assertFalse(os.path.exists(os.path.join(work, base.split("/")[0])))
                shutil.rmtree(os.path.join(work, base.split("/")[0]), ignore_errors=True)

    def test_the_nul_of_a_name_counts_towards_the_path_buffer(self):
        path_too_long = "the path is too long"
        name_too_long = "its name is longer than the path buffer"
        self.assert_says(9, '"%s"' % path_too_long, '"%s"' % name_too_long,
                         "The name's NUL counts towards the 4096 bytes that follow the type byte",
                         "a name of 4095 bytes and its NUL fill them exactly",
                         "a name of 4096 bytes, whose NUL is the 4097th byte, does not",
                         "so the next record starts right after it")
        # A name of 4095 bytes passes the name check but never the path
        # check: the base and "/" take room too.
        for length, reason in ((4094, path_too_long), (4095, path_too_long),
                               (4096, name_too_long), (4097, name_too_long),
                               (9000, name_too_long)):
            with self.subTest(name_length=length):
                base = self.path("out")
                shutil.rmtree(base, ignore_errors=True)
                r = self.extract(archive([b"long", b"next"],
                                         record(0, "F", "n" * length) + record(0, "F", "next")))
                self.assert_reported(r, 4, "refused: %s; its data is kept in %s/temp.00000000" %
                                     (reason, base))
                other = name_too_long if reason == path_too_long else path_too_long
                self.assertNotIn(other, r.stderr.decode())
                self.assertEqual(read_tree(base), {"next": b"next", "temp.00000000": b"long"})

    def test_what_a_reader_recovers_from_a_damaged_frame_is_said(self):
        self.assert_says(8, "Every byte the decoder produced before the damage is delivered: "
                            "every block before the damaged one, whole",
                         "Every stream they complete is extracted as it is",
                         "The stream the damage falls in is cut",
                         "the data section ends inside this file's data",
                         "its data is incomplete", "the archive holds no data for this file",
                         "with its block header 51 00 00 changed to 50 00 00", DAMAGED,
                         "less 3 bytes when that was more than 3")

    def test_damage_in_a_frame_keeps_every_block_before_it(self):
        # Section 7's archive, its one block no longer the last: the checksum
        # that follows is read as a block header of the reserved type.
        example = EXAMPLES["zstd-example"]
        at = example.index(bytes.fromhex("51 00 00"))
        not_last = example[:at] + b"\x50" + example[at + 1:]
        # Noise (without the file pattern's first byte) is stored in raw
        # blocks; the damage after the first one cuts a's stream there.
        noise = random.Random(9).randbytes(200000).replace(b"\x99", b"\x98")
        src = self.path("src")
        make_tree(src, {"a": noise, "b": b"after"})
        done = run_vorn("a3", self.path("noise.vorn"), src + "/")
        self.assertEqual(done.returncode, 0, done.stderr)
        with open(self.path("noise.vorn"), "rb") as f:
            noisy = Archive(f.read())
        (_, kind, size), second = zstd_blocks(noisy.payload)[:2]
        self.assertEqual((kind, size < len(noise)), (RAW_BLOCK, True))
        frame = bytearray(noisy.payload)
        frame[second[0]] |= 6  # the reserved block type
        cut = SIGNATURE + b"Z" + code(bytes(frame), DATA_PATTERN) + noisy.listing
        base = self.path("out")
        cases = [  # archive, the tree, the messages besides the damage
            (not_last, {"a.txt": b"hi", "d": None, "d/b": b""}, []),
            (cut, {"a": noise[:size]},
             ["%s/a: the data section ends inside this file's data" % base,
              "%s/a: its data is incomplete" % base,
              "%s/b: the archive holds no data for this file" % base]),
        ]
        for data, tree, messages in cases:
            with self.subTest(files=sorted(tree)):
                shutil.rmtree(base, ignore_errors=True)
                r = self.extract(data)
                self.assert_reported(r, 4, DAMAGED, *messages)
                self.assertEqual(len([line for line in r.stderr.decode().splitlines()
                                      if line.startswith("vorn: ")]), 1 + len(messages))
                self.assertEqual(read_tree(base), tree)

    def compressed_archive(self, payload):
        return SIGNATURE + b"Z" + code(payload, DATA_PATTERN) + record(0, "F", "f")

    def test_a_skippable_frame_is_no_archive_frame(self):
        skippable = ("the compressed data starts with a skippable frame, which archives never "
                     "hold; the data section is skipped")
        self.assert_says(5, "no skippable frames")
        self.assert_says(8, skippable)
        frame = zstd_frame(code(b"hello", FILE_PATTERN))
        cases = [  # payload, message, the tree
            (SKIPPABLE_FRAME + frame, skippable, {}),
            (SKIPPABLE_FRAME, skippable, {}),
            (frame + SKIPPABLE_FRAME, "data follows the end of the compressed frame",
             {"f": b"hello"}),
        ]
        for payload, message, tree in cases:
            with self.subTest(payload=payload[:12].hex(" ")):
                base = self.path("out")
                shutil.rmtree(base, ignore_errors=True)
                r = self.extract(self.compressed_archive(payload))
                self.assert_reported(r, 4, message)
                self.assertIn("!F!0!%s/f!" % base, r.stderr.decode())  # the listing is replayed
                self.assertEqual(read_tree(base), tree)

    def test_the_content_checksum_is_checked_when_there_is_one(self):
        self.assert_says(5, "vorn sets the frame's Content_Checksum_flag",
                         "the low 32 bits of the XXH64 hash (seed 0)",
                         "A reader must accept frames with and without it")
        self.assert_says(8, CHECKSUM_MESSAGE[len("vorn: "):], "extracted and kept")
        self.assert_says(11, "the content checksum, no content size and no dictionary")
        content = code(b"hello", FILE_PATTERN)
        checked = zstd_frame(content, checksum=True)
        self.assertTrue(checked[4] & 0x04)
        wrong = checked[:-1] + bytes([checked[-1] ^ 0x01])
        for name, frame, message in (("checked", checked, None),
                                     ("not checked", zstd_frame(content), None),
                                     ("wrong checksum", wrong, CHECKSUM_MESSAGE)):
            with self.subTest(name):
                base = self.path("out")
                shutil.rmtree(base, ignore_errors=True)
                r = self.extract(self.compressed_archive(frame))
                if message:
                    self.assert_reported(r, 4, message)
                else:
                    self.assert_reported(r, 0)
                self.assertEqual(read_tree(base), {"f": b"hello"})  # kept in every case

    def test_a_single_segment_frame_is_limited_by_its_content_size(self):
        self.assert_says(5, "A single-segment frame", "its window is its content size",
                         "at most 2^23 bytes")
        self.assert_says(8, "a single-segment frame: a content size above 2^23 bytes")
        for size, fits in ((1 << 23, True), ((1 << 23) + 1, False)):
            with self.subTest(content_size=size):
                content = (b"ab" * (size // 2 + 1))[:size - 4]
                payload = self.path("payload")
                with open(payload, "wb") as f:
                    f.write(code(content, FILE_PATTERN))
                # From a file zstd knows the size: one segment, content size declared.
                frame = subprocess.run(
                    ["zstd", "-q", "-c", "--no-check", "--zstd=wlog=24", payload],
                    stdout=subprocess.PIPE, check=True).stdout
                self.assertTrue(frame[4] & 0x20, "not a single-segment frame")
                r = self.extract(self.compressed_archive(frame))
                if fits:
                    self.assert_reported(r, 0)
                    with open(self.path("out", "f"), "rb") as f:
                        self.assertEqual(f.read(), content)
                else:
                    self.assert_reported(r, 4, "the compressed data needs a window larger than "
                                               "8388608 bytes")
                shutil.rmtree(self.path("out"), ignore_errors=True)


if __name__ == "__main__":
    unittest.main()

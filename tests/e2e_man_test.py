"""The manual pages in docs/man: they render with no warning in mandoc and
in groff (which man uses on Debian), they name the program they document,
and every transcript in them (the example lines that start with "$ ") is
what the built programs print."""
import os
import re
import subprocess
import unittest

from e2e_util import VORN, TempDirTestCase, make_tree

MAN_DIR = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "docs", "man")
PROGRAMS = ["vorn", "vorn-list"]

# The tree the transcripts start from, as the pages describe it.
NOTES = {"notes/drafts/old/todo.txt": b"buy zstd\nok\n"}


def page_path(program):
    return os.path.join(MAN_DIR, program + ".1")


def read_page(program):
    with open(page_path(program), "rb") as f:
        return f.read().decode("ascii")


def unescape(line):
    """The text a roff line in no-fill mode shows, for the escapes the
    pages use."""
    line = re.sub(r"\\f[BIRP]", "", line)
    return (line.replace(r"\-", "-").replace(r"\(dq", '"').replace(r"\&", "")
            .replace(r"\e", "\\"))


def example_blocks(text):
    """The lines of every .EX/.EE block, unescaped."""
    blocks, block = [], None
    for line in text.split("\n"):
        if line == ".EX":
            block = []
        elif line == ".EE":
            blocks.append(block)
            block = None
        elif block is not None:
            block.append(unescape(line))
    return blocks


def transcripts(text):
    """(command, expected output lines) for every "$ " line of the
    examples, in page order: the lines after a command, up to the next
    command or the end of its block, are its output."""
    steps = []
    for block in example_blocks(text):
        current = None
        for line in block:
            if line.startswith("$ "):
                current = (line[2:], [])
                steps.append(current)
            elif current is not None:
                current[1].append(line)
    return steps


class RenderedPages(unittest.TestCase):
    def test_pages_render_without_a_warning(self):
        for program in PROGRAMS:
            path = page_path(program)
            for check in (["mandoc", "-Tlint", "-W", "style", path],
                          ["groff", "-man", "-ww", "-z", path]):
                with self.subTest(program, tool=check[0]):
                    r = subprocess.run(check, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
                    self.assertEqual((r.returncode, r.stdout + r.stderr), (0, b""))

    def test_pages_name_their_program(self):
        for program in PROGRAMS:
            with self.subTest(program):
                text = read_page(program)  # ASCII only, or this fails
                lines = text.split("\n")
                self.assertTrue(lines[0].startswith(".TH %s 1 " % program.upper()), lines[0])
                name = lines[lines.index(".SH NAME") + 1]
                self.assertTrue(unescape(name).startswith(program + " - "), name)
                self.assertIn(".SH EXIT STATUS", lines)
                self.assertTrue(transcripts(text), "no transcript to check")


class Transcripts(TempDirTestCase):
    """Runs each page's "$ " commands in order, in a fresh directory with
    the tree the page describes and the built programs first on PATH; what
    a command prints on either stream must be the lines that follow it."""

    def test_transcripts_are_what_the_programs_print(self):
        env = dict(os.environ)
        env["PATH"] = os.path.dirname(os.path.abspath(VORN)) + os.pathsep + env.get("PATH", "")
        env.pop("VORN_THREADS", None)
        for program in PROGRAMS:
            work = self.path(program)
            make_tree(work, NOTES)
            for command, expected in transcripts(read_page(program)):
                with self.subTest(program, command=command):
                    r = subprocess.run(["sh", "-c", command], cwd=work, env=env,
                                       stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                                       timeout=120)
                    self.assertEqual(r.stdout.decode().split("\n"), expected + [""])


if __name__ == "__main__":
    unittest.main()

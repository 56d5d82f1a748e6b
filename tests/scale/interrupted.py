"""Extractions stopped midway, with an inventory of what each leaves in
the base, then a second run into the same base.

Two ways of stopping:
  - at a byte count: the archive comes through a pipe, the run is stopped
    (SIGINT or SIGKILL) once it has taken the given bytes and waits for
    more, at points in the data section and in the listing (the same
    machinery as tests/e2e_scale_test.py InterruptedExtraction);
  - at a time: `vorn x ARCHIVE` from a file, killed at fractions of the time
    an uninterrupted run takes, so that it may stop anywhere, also in the
    middle of writing a file at its final path.

For each stop it prints: the files at their final paths (whole or not),
the directories, the temporary files (whole streams or the start of one:
none where pending data waits in nameless files, as on Linux), anything
else; then the exit code of the second run and whether the base then holds
the whole tree (plus the temporary files the first run left).

Usage: python3 tests/scale/interrupted.py"""
import os
import signal
import subprocess
import sys
import time
import unittest

from scale_util import VORN, remove_tree, work_dir

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from e2e_format import archive, flatten  # noqa: E402
from e2e_scale_test import MIB, InterruptedExtraction, run_counted  # noqa: E402


class Inventory(InterruptedExtraction):
    def runTest(self):
        pass


class LargerInventory(Inventory):
    """Ten times the files, so that a run lasts long enough to be stopped
    at chosen times."""

    def layout(self):
        entries = []
        for copy in range(10):
            entries += [("d", "c%d-%s" % (copy, e[1]), e[2]) if e[0] == "d" else
                        ("f", "c%d-%s" % (copy, e[1]), e[2]) for e in super().layout()]
        return entries


def describe(case, left):
    """Counts of what `left` (relative path -> bytes or None) holds."""
    want = {p: (None if d else case.streams[s]) for p, d, s in case.records}
    stream_of = {p: s for p, d, s in case.records if not d}
    out = {"whole files": 0, "partial files": [], "directories": 0, "whole temp files": [],
           "partial temp files": [], "other": []}
    for path, data in sorted(left.items()):
        if path.startswith("temp.") and data is not None:
            s = int(path[5:], 16)
            full = case.streams[s] if s < len(case.streams) else None
            if data == full:
                out["whole temp files"].append("%s (%d bytes)" % (path, len(data)))
            elif full is not None and full.startswith(data):
                out["partial temp files"].append("%s (%d of %d bytes)" % (path, len(data),
                                                                          len(full)))
            else:
                out["other"].append(path)
        elif path in want:
            if data is None:
                out["directories"] += 1
            elif data == want[path]:
                out["whole files"] += 1
            elif want[path] is not None and want[path].startswith(data):
                out["partial files"].append("%s (%d of %d bytes, stream %d)" % (
                    path, len(data), len(want[path]), stream_of[path]))
            else:
                out["other"].append(path)
        else:
            out["other"].append(path)
    return out


def shorten(names, limit=4):
    if len(names) <= limit:
        return ", ".join(names) or "none"
    return "%d: %s, ..., %s" % (len(names), ", ".join(names[:limit - 1]), names[-1])


def show(label, case, base, arc):
    left = case.inventory(base)
    d = describe(case, left)
    large = [n for n in d["whole temp files"] if int(n.split("(")[1].split()[0]) > MIB]
    print("%s:\n    %d whole files at their places, %d directories, partial files at their "
          "places: %s;\n    whole temp files: %s (of them over 1 MiB: %s);\n    partial temp "
          "files: %s; anything else: %s" % (
              label, d["whole files"], d["directories"], shorten(d["partial files"]),
              shorten(d["whole temp files"]), shorten(large), shorten(d["partial temp files"]),
              shorten(d["other"])))
    r = run_counted([VORN, "x", arc, base])
    want = {p: (None if is_dir else case.streams[s]) for p, is_dir, s in case.records}
    want.update({k: v for k, v in left.items() if k.startswith("temp.")})
    got = case.inventory(base)
    print("    second run: exit %d, %d messages, %s" % (
        r.returncode, r.count, "whole tree, and the first run's temporary files untouched"
        if got == want else "DIFFERENT from the tree (%d paths differ)"
        % len(set(got.items()) ^ set(want.items()))), flush=True)
    return r.returncode == 0 and got == want


def main():
    work = work_dir("vorn-interrupted")
    case = Inventory()
    case.setUp()
    ok = True
    try:
        arc = os.path.join(work, "arc")
        with open(arc, "wb") as f:
            f.write(case.stored)
        base = os.path.join(work, "base")
        print("stored archive: %d bytes, %d streams (%d over 1 MiB), listing of %d bytes at %d"
              % (len(case.stored), len(case.streams),
                 sum(1 for s in case.streams if len(s) > MIB), case.listing_size,
                 case.listing_start))
        for label, count, _ in case.points():
            for sig in (signal.SIGINT, signal.SIGKILL):
                for pool in (None, "0 0"):
                    remove_tree(base)
                    case.stop_after(case.stored, count, sig, pool, base)
                    ok &= show("stopped by %s at byte %d (%s), pool %s" % (
                        sig.name, count, label, pool or "default"), case, base, arc)

        # At times: from a file, killed at fractions of an uninterrupted run.
        case.tearDown()
        case = LargerInventory()
        case.setUp()
        files, listing = flatten(case.entries)
        for method in ("C", "Z"):
            arc = os.path.join(work, "arc." + method)
            with open(arc, "wb") as f:
                f.write(archive(files, listing, method, 1))
            remove_tree(base)
            start = time.monotonic()
            subprocess.run([VORN, "x", arc, base], stderr=subprocess.DEVNULL, check=True)
            whole = time.monotonic() - start
            print("method %s: an uninterrupted run takes %.3f s" % (method, whole))
            for fraction in (0.1, 0.3, 0.5, 0.7, 0.9):
                for sig in (signal.SIGINT, signal.SIGKILL):
                    remove_tree(base)
                    proc = subprocess.Popen([VORN, "x", arc, base], stderr=subprocess.DEVNULL)
                    time.sleep(whole * fraction)
                    proc.send_signal(sig)
                    code = proc.wait()
                    ok &= show("method %s, %s after %.0f%% of the run (exit %d)" % (
                        method, sig.name, fraction * 100, code), case, base, arc)
    finally:
        unittest.TestCase.doCleanups(case)
        case.tearDown()
        remove_tree(work)
    sys.exit(0 if ok else 1)


if __name__ == "__main__":
    main()

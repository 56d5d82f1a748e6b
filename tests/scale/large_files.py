"""Large files: a 5 GiB sparse file (a hole, read as zeros) and a 100 MiB
file of random bytes, archived stored and compressed and extracted again,
compared byte for byte with cmp; the verbose sizes and the totals lines of
creation are checked against the sizes computed here (a stream's size is
the file's bytes, its escape bytes and the 4 terminator bytes, past 2^32
for the sparse file). Each extraction runs with the default pool and with
no memory and shares of 2^32 - 2^16 and 2^32 - 1 bytes, so that the sparse
stream fills the scratch file up to its share before it moves to a file of
its own, and the other stream may sit behind it there, past 2^32.

Usage: python3 tests/scale/large_files.py
Trees go under $SCALE_DIR (default: the system's temporary directory) in
vorn-large/; about 25 GB of disk are needed (the stored archive and the
extracted copy are not sparse)."""
import os
import random
import subprocess
import sys

from scale_util import (VORN, VORN_WITH_POOL, free_bytes, human, need_tools, remove_tree, timed,
                        work_dir)

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from e2e_format import FILE_PATTERN, code  # noqa: E402

SPARSE_SIZE = 5 << 30
RANDOM_SIZE = 100 << 20


def make_source(work):
    src = os.path.join(work, "src")
    remove_tree(src)
    os.makedirs(src)
    with open(os.path.join(src, "sparse.bin"), "wb") as f:
        f.truncate(SPARSE_SIZE)
    data = random.Random(20240501).randbytes(RANDOM_SIZE)
    with open(os.path.join(src, "random.bin"), "wb") as f:
        f.write(data)
    # Zeros need no escape: the sparse stream is its size plus the terminator.
    return src, {"sparse.bin": SPARSE_SIZE + 4, "random.bin": len(code(data, FILE_PATTERN))}


def cmp_files(a, b):
    return subprocess.run(["cmp", a, b], stdout=subprocess.PIPE,
                          stderr=subprocess.STDOUT).returncode


def report(label, t):
    print("%-40s wall %6.1f s  cpu %6.1f s  peak RSS %7.1f MiB  exit %d" % (
        label, t.wall, t.user + t.system, t.max_rss_kib / 1024.0, t.returncode), flush=True)


def main():
    need_tools("cmp", "zstd")
    work = work_dir("vorn-large")
    print("work directory %s, %s free" % (work, human(free_bytes(work))))
    src, sizes = make_source(work)
    err = os.path.join(work, "stderr")
    out = os.path.join(work, "out")
    failures = []
    for word in ("a0", "a3"):
        arc = os.path.join(work, "arc." + word)
        t = timed([VORN, word, arc, src + "/"], err)
        report("vorn %s create" % word, t)
        print("  archive: %d bytes (%s)" % (os.path.getsize(arc), human(os.path.getsize(arc))))
        with open(err, "rb") as f:
            lines = f.read().decode().splitlines()
        print("  " + "\n  ".join(lines))
        want = ["!F!0!%s/%s!%d!" % (src, name, size) for name, size in sizes.items()]
        if t.returncode != 0:
            failures.append("%s create: exit %d" % (word, t.returncode))
        if sorted(lines[:-2]) != sorted(want):
            failures.append("%s create: verbose lines %s, wanted %s" % (word, lines[:-2], want))
        listing = sum(1 + 1 + len(name) + 1 for name in sizes)
        if lines[-2:] != ["N_files=2", "n_bytes=%d" % listing]:
            failures.append("%s create: totals %s" % (word, lines[-2:]))
        for label, pool in (("default pool", []), ("pool 0 4294901760", ["0", "4294901760"]),
                            ("pool 0 4294967295", ["0", "4294967295"])):
            remove_tree(out)
            cmd = ([VORN_WITH_POOL] + pool if pool else [VORN]) + ["x", arc, out]
            t = timed(cmd, err)
            report("vorn x (%s archive, %s)" % (word, label), t)
            msgs = t.messages()
            if t.returncode != 0 or msgs:
                failures.append("%s x %s: exit %d %s" % (word, label, t.returncode, msgs))
            for name in sizes:
                same = cmp_files(os.path.join(src, name), os.path.join(out, name)) == 0
                print("  %s: %s" % (name, "identical" if same else "DIFFERS"))
                if not same:
                    failures.append("%s x %s: %s differs" % (word, label, name))
            left = sorted(n for n in os.listdir(out) if n not in sizes)
            if left:
                failures.append("%s x %s: left behind %s" % (word, label, left))
            remove_tree(out)
        os.remove(arc)
    remove_tree(work)
    print("large files: " + ("; ".join(failures) if failures else "as expected"))
    sys.exit(1 if failures else 0)


if __name__ == "__main__":
    main()

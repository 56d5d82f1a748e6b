"""Hostile archives at full size, with figures: time, the process's own
peak RSS, the archive's size, how many "vorn: " lines, and what the base
holds afterwards. The checks that pass or fail are in
tests/e2e_scale_test.py (HostileArchivesAtScale); this prints the numbers,
also for the cases too slow or too large for a test:

  - 10,000 levels of nesting (one message)
  - 10 million file records without streams (one message each), and below
    a refused directory (one message)
  - millions of empty streams in a small 'Z' archive: the list of streams
    costs memory for each, and each one no record claims is kept in a
    temporary file of its own (here in a tmpfs that has no inodes left, so
    that the run reports instead of making millions of files)
  - a frame of 32 KiB that decompresses to 1 GiB of zeros in one stream
  - frames that declare windows past 2^23 bytes

Usage: python3 tests/scale/hostile_archives.py [--streams N ...]
Mounting a tmpfs needs root; without it the empty-stream runs are skipped."""
import argparse
import os
import subprocess
import sys
import time

from scale_util import VORN, human, remove_tree, work_dir

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from e2e_format import DATA_PATTERN, archive, code, record  # noqa: E402
from e2e_scale_test import chain, run_counted, window_frame, zero_bomb  # noqa: E402
from e2e_util import SIGNATURE  # noqa: E402


def empty_streams_frame(count):
    """A 'Z' payload of `count` empty file streams, compressed by zstd."""
    payload = b"\x99\x19\xd3\xff" * count
    return subprocess.run(["zstd", "-q", "-c", "--no-check", "-19"], input=payload,
                          stdout=subprocess.PIPE, check=True).stdout


def measure(label, data, base, work):
    arc = os.path.join(work, "arc")
    with open(arc, "wb") as f:
        f.write(data)
    remove_tree(base)
    start = time.monotonic()
    r = run_counted([VORN, "x", arc, base], keep=3, timeout=3600)
    wall = time.monotonic() - start
    try:
        left = len(os.listdir(base))
    except OSError:
        left = 0
    print("%-52s archive %10s  wall %7.2f s  peak RSS %9.1f MiB  exit %d  %d messages  "
          "%d entries in the base" % (label, human(len(data)), wall, r.rss_kib / 1024.0,
                                      r.returncode, r.count, left), flush=True)
    for m in r.messages[:2]:
        print("    " + (m if len(m) < 300 else m[:300] + "..."))
    remove_tree(base)
    return r


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--streams", type=int, nargs="*", default=[10 ** 6, 10 ** 7, 5 * 10 ** 7])
    args = parser.parse_args()
    work = work_dir("vorn-hostile")
    base = os.path.join(work, "base")

    files, listing = chain(10000)
    measure("10,000 levels of nesting", archive(files, listing), base, work)

    names = [bytes([c]) for c in range(0x21, 0x7F) if c not in b"./"]
    n = 10 ** 7
    unit = b"".join(b"\x00F" + name + b"\x00" for name in names)
    measure("10M file records, no streams, 1-byte names",
            archive([], (unit * (n // len(names) + 1))[:4 * n]), base, work)
    measure("10M file records below a refused directory",
            archive([], b"\x00D..\x00" + b"\x01Fa\x00" * n), base, work)

    small = os.path.join(work, "no-inodes")
    os.makedirs(small, exist_ok=True)
    mounted = subprocess.run(["mount", "-t", "tmpfs", "-o", "size=1m,nr_inodes=16", "tmpfs",
                              small], stderr=subprocess.DEVNULL).returncode == 0
    try:
        for count in args.streams:
            frame = empty_streams_frame(count)
            data = SIGNATURE + b"Z" + code(frame, DATA_PATTERN)
            if mounted:
                measure("%d empty streams, no listing (no inodes)" % count, data,
                        os.path.join(small, "base"), work)
            else:
                print("%d empty streams: skipped (cannot mount a tmpfs)" % count)
        if args.streams:
            count = args.streams[0]
            data = SIGNATURE + b"Z" + code(empty_streams_frame(count), DATA_PATTERN)
            measure("%d empty streams, no listing (on disk)" % count, data, base, work)
    finally:
        if mounted:
            subprocess.run(["umount", "-l", small])

    bomb = SIGNATURE + b"Z" + code(zero_bomb(1 << 30), DATA_PATTERN) + record(0, "F", "zeros")
    measure("1 GiB of zeros in one stream", bomb, base, work)
    for label, frame in (("window 2^24", window_frame(0x70)), ("window 2^31", window_frame(0xA8)),
                         ("window 2^41 * 15/8", window_frame(0xFF)),
                         ("single segment of 2^40", window_frame(0, single=True, size=1 << 40))):
        measure("frame declaring a " + label,
                SIGNATURE + b"Z" + code(frame, DATA_PATTERN) + record(0, "F", "f"), base, work)
    remove_tree(work)


if __name__ == "__main__":
    main()

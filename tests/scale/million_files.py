"""A million small files: 1,000 directories of 1,000 files of about 1 KiB,
made deterministically, archived and extracted by vorn (stored and
compressed) and by GNU tar (plain and piped through zstd -3 -T1), with
wall time, CPU time and peak RSS (medians of --runs runs) and a file by
file comparison of every extraction with the source.

Then the extraction of the stored archive once more with no pool (every
stream through a temporary file of its own, so a million of them wait in
the base at once), into a base where the temporary name 00080001 is taken
by a directory and two top-level directories of the tree are links to a
directory outside the base: the run must refuse those two with one message
each, naming the temporary files that really hold their data, and give
every other file its own data.

Usage: python3 tests/scale/million_files.py [--runs N] [--dirs D] [--files F]
Trees go under $SCALE_DIR (default: the system's temporary directory) in
vorn-million/; about 10 GB of disk and 3 million inodes are needed."""
import argparse
import os
import subprocess
import sys

from scale_util import (VORN, VORN_WITH_POOL, compare_trees, free_bytes, human, median_of,
                        need_tools, print_table, read_listing, record_paths, remove_tree, timed,
                        work_dir)

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from e2e_util import word_text  # noqa: E402

CORPUS_SIZE = 4 << 20
TAKEN_TEMP = 0x80001


def file_bytes(corpus, i, j, files):
    k = i * files + j
    size = 768 + (k * 2654435761) % 513
    start = (k * 40503) % (len(corpus) - 1400)
    return b"d%03d/f%03d\n" % (i, j) + corpus[start:start + size]


def make_directory(args):
    src, i, files = args
    corpus = word_text(CORPUS_SIZE, 7)
    d = os.path.join(src, "d%03d" % i)
    os.makedirs(d, exist_ok=True)
    for j in range(files):
        fd = os.open(os.path.join(d, "f%03d.txt" % j), os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o644)
        os.write(fd, file_bytes(corpus, i, j, files))
        os.close(fd)


def make_tree(work, dirs, files):
    """The source tree, made once and kept (a marker beside it says so)."""
    import multiprocessing
    src = os.path.join(work, "src")
    marker = os.path.join(work, "src.%dx%d.ready" % (dirs, files))
    if os.path.exists(marker):
        return src
    remove_tree(src)
    os.makedirs(src)
    with multiprocessing.Pool(8) as pool:
        pool.map(make_directory, [(src, i, files) for i in range(dirs)], chunksize=4)
    open(marker, "w").close()
    return src


def sync():
    subprocess.run(["sync"], check=True)


class Bench:
    def __init__(self, work, src, runs):
        self.work = work
        self.src = src
        self.runs = runs
        self.rows = []
        self.out = os.path.join(work, "out")
        self.err = os.path.join(work, "stderr")

    def measure(self, label, command, shell=False, env=None, before=None, expect=0):
        runs = []
        for _ in range(self.runs):
            if before:
                before()
            sync()
            t = timed(command, self.err, shell=shell, env=env)
            if t.returncode != expect:
                sys.exit("%s: exit %d\n%s" % (label, t.returncode, "\n".join(t.messages(20))))
            msgs = t.messages(20)
            if msgs and label.startswith("vorn"):
                sys.exit("%s: messages:\n%s" % (label, "\n".join(msgs)))
            runs.append(t)
        wall, cpu, rss = median_of(runs)
        self.rows.append((label, "%.1f" % wall, "%.1f" % cpu, "%.1f" % (rss / 1024.0),
                          " ".join("%.1f" % r.wall for r in runs)))
        print("%-34s wall %6.1f s  cpu %6.1f s  peak RSS %7.1f MiB" % (label, wall, cpu,
                                                                       rss / 1024.0), flush=True)
        return runs[-1]

    def fresh_out(self):
        remove_tree(self.out)
        os.makedirs(self.out)

    def check(self, label, copy):
        problems = compare_trees(self.src, copy)
        print("%-34s %s" % (label + ": comparison",
                            "identical" if not problems else "%d differences, first: %s"
                            % (len(problems), problems[:5])), flush=True)
        if problems:
            sys.exit(1)


def run_tools(bench):
    work, src = bench.work, bench.src
    arc_c = os.path.join(work, "arc.a0.vorn")
    arc_z = os.path.join(work, "arc.a3.vorn")
    tar = os.path.join(work, "arc.tar")
    tzst = os.path.join(work, "arc.tar.zst")
    one = dict(os.environ, VORN_THREADS="1")
    bench.measure("vorn a0 create", [VORN, "a0", arc_c, src + "/"])
    bench.measure("vorn a3 create (VORN_THREADS=1)", [VORN, "a3", arc_z, src + "/"], env=one)
    bench.measure("vorn a3 create (default threads)", [VORN, "a3", arc_z, src + "/"])
    bench.measure("tar cf", ["tar", "cf", tar, "-C", work, "src"])
    bench.measure("tar cf - | zstd -3 -T1", "tar cf - -C '%s' src | zstd -q -3 -T1 > '%s'"
                  % (work, tzst), shell=True)
    sizes = {p: os.path.getsize(p) for p in (arc_c, arc_z, tar, tzst)}
    for p, n in sizes.items():
        print("size of %-20s %14d bytes (%s)" % (os.path.basename(p), n, human(n)))

    bench.measure("vorn x (a0 archive)", [VORN, "x", arc_c, bench.out], before=bench.fresh_out)
    bench.check("vorn x (a0 archive)", bench.out)
    bench.measure("vorn x (a3 archive)", [VORN, "x", arc_z, bench.out], before=bench.fresh_out)
    bench.check("vorn x (a3 archive)", bench.out)
    bench.measure("tar xf", ["tar", "xf", tar, "-C", bench.out], before=bench.fresh_out)
    bench.check("tar xf", os.path.join(bench.out, "src"))
    bench.measure("zstd -d -c | tar xf -", "zstd -q -d -c '%s' | tar xf - -C '%s'"
                  % (tzst, bench.out), shell=True, before=bench.fresh_out)
    bench.check("zstd -d -c | tar xf -", os.path.join(bench.out, "src"))
    # diff -r once, for scale against the hash walk above.
    t = timed(["diff", "-r", "-q", src, os.path.join(bench.out, "src")], bench.err)
    print("diff -r -q src copy: exit %d, %.1f s" % (t.returncode, t.wall), flush=True)
    remove_tree(bench.out)
    return arc_c


def tempname(n):
    return "temp.%08X" % n


def no_pool_with_taken_name(bench, arc_c):
    """The stored archive through temporary files only, with the name
    temp.00080001 taken and two directories refused (links stand there)."""
    records = record_paths(read_listing(arc_c))
    streams = sum(1 for r in records if r[1] != "D")
    # Top-level directories in listing order, with their streams.
    tops = {}
    for path, kind, stream in records:
        top = path.split("/")[0]
        if kind == "D" and "/" not in path:
            tops[top] = []
        elif stream is not None:
            tops[top].append(stream)
    # One directory whose streams span the taken name, one wholly past it.
    spanning = next(t for t, s in tops.items() if s and s[0] < TAKEN_TEMP <= s[-1])
    past = [t for t, s in tops.items() if s and s[0] > TAKEN_TEMP][-1]
    refused = {spanning: tops[spanning], past: tops[past]}

    bench.fresh_out()
    outside = os.path.join(bench.work, "outside")
    remove_tree(outside)
    os.makedirs(outside)
    os.mkdir(os.path.join(bench.out, tempname(TAKEN_TEMP)))
    for name in refused:
        os.symlink(outside, os.path.join(bench.out, name))
    sync()
    t = timed([VORN_WITH_POOL, "0", "0", "x", arc_c, bench.out], bench.err)
    print("%-34s wall %6.1f s  cpu %6.1f s  peak RSS %7.1f MiB  exit %d" % (
        "vorn x, pool 0 0, refusals", t.wall, t.user + t.system, t.max_rss_kib / 1024.0,
        t.returncode), flush=True)
    failures = []
    if t.returncode != 4:
        failures.append("exit %d, not 4" % t.returncode)
    msgs = t.messages()
    for m in msgs:
        print("  " + m)
    if len(msgs) != 2:
        failures.append("%d messages, not 2" % len(msgs))

    # Every stream from the taken name on sits one name later.
    def temp_of(stream):
        return stream + 1 if stream >= TAKEN_TEMP else stream
    for name, ss in refused.items():
        names = [temp_of(s) for s in ss]
        lo, hi = tempname(min(names)), tempname(max(names))
        if max(names) - min(names) + 1 == len(names):
            where = "staying in %s/%s to %s" % (bench.out, lo, hi)
        else:
            where = "staying in temporary files between %s/%s and %s" % (bench.out, lo, hi)
        want = ("%s/%s: refused: a symbolic link stands there (links in the base are not "
                "followed); with it the %d entries below it, the data of the %d files among them "
                "%s" % (bench.out, name, len(ss), len(ss), where))
        if "vorn: " + want not in msgs:
            failures.append("no message: " + want)

    # The refused files' data is in exactly those temporary files; every
    # other file is where it belongs with its own bytes.
    left = sorted(n for n in os.listdir(bench.out) if n.startswith("temp."))
    want_left = sorted([tempname(TAKEN_TEMP)] + [tempname(temp_of(s)) for ss in refused.values()
                                                 for s in ss])
    if left != want_left:
        failures.append("temporary names left: %d, wanted %d (first extra: %s)" % (
            len(left), len(want_left), sorted(set(left) ^ set(want_left))[:5]))
    by_stream = {stream: path for path, kind, stream in records if stream is not None}
    for name, ss in refused.items():
        for s in ss:
            with open(os.path.join(bench.src, by_stream[s]), "rb") as f:
                want = f.read()
            try:
                with open(os.path.join(bench.out, tempname(temp_of(s))), "rb") as f:
                    got = f.read()
            except OSError as e:
                got = str(e).encode()
            if got != want:
                failures.append("%s does not hold %s" % (tempname(temp_of(s)), by_stream[s]))
                break
    if os.listdir(outside):
        failures.append("written through a link: %s" % os.listdir(outside)[:5])
    if os.listdir(os.path.join(bench.out, tempname(TAKEN_TEMP))):
        failures.append("the directory at the taken name was written into")
    # The rest of the tree against the source, the refused part left out.
    for n in left:
        p = os.path.join(bench.out, n)
        if os.path.isdir(p):
            os.rmdir(p)
        else:
            os.remove(p)
    for name in refused:
        os.remove(os.path.join(bench.out, name))
    problems = [p for p in compare_trees(bench.src, bench.out)
                if not any(p == "missing: " + r or p.startswith("missing: " + r + "/")
                           for r in refused)]
    if problems:
        failures.append("%d other differences, first: %s" % (len(problems), problems[:5]))
    print("pool 0 0 accounting (%d streams, refused %s and %s): %s" % (
        streams, spanning, past, "; ".join(failures) if failures else "as expected"), flush=True)
    remove_tree(bench.out)
    remove_tree(outside)
    return not failures


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--dirs", type=int, default=1000)
    parser.add_argument("--files", type=int, default=1000)
    parser.add_argument("--taken", type=lambda v: int(v, 0), default=0x80001,
                        help="the temporary name taken before the no-pool run")
    parser.add_argument("--skip-tools", action="store_true", help="only the pool 0 0 check")
    args = parser.parse_args()
    global TAKEN_TEMP
    TAKEN_TEMP = args.taken
    need_tools("tar", "zstd", "diff")
    work = work_dir("vorn-million")
    print("work directory %s, %s free" % (work, human(free_bytes(work))))
    src = make_tree(work, args.dirs, args.files)
    bench = Bench(work, src, args.runs)
    arc_c = os.path.join(work, "arc.a0.vorn")
    if not args.skip_tools or not os.path.exists(arc_c):
        arc_c = run_tools(bench)
        print()
        print_table(bench.rows, ("operation", "wall s", "cpu s", "peak RSS MiB", "runs (wall s)"))
        print()
    ok = no_pool_with_taken_name(bench, arc_c)
    sys.exit(0 if ok else 1)


if __name__ == "__main__":
    main()

"""Shared pieces of the scale scripts: the binaries under test, timed runs
under /usr/bin/time -v, tree comparison, and parsing an archive's listing."""
import hashlib
import multiprocessing
import os
import re
import shutil
import statistics
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, ".."))
from e2e_create_test import parse_records  # noqa: E402

ROOT = os.path.normpath(os.path.join(HERE, "..", ".."))
VORN = os.environ.get("VORN") or os.path.join(ROOT, "build", "vorn")
VORN_WITH_POOL = os.environ.get("VORN_WITH_POOL") or os.path.join(
    ROOT, "build", "tests", "vorn-with-pool")


def work_dir(name):
    """A fresh directory for one script's trees: under $SCALE_DIR when set,
    else under the system's temporary directory (a real disk, not tmpfs,
    is what the figures are meant for)."""
    parent = os.environ.get("SCALE_DIR") or tempfile.gettempdir()
    path = os.path.join(parent, name)
    os.makedirs(path, exist_ok=True)
    return path


class Timed:
    """One command's figures from /usr/bin/time -v."""

    def __init__(self, returncode, wall, user, system, max_rss_kib, stderr_path):
        self.returncode = returncode
        self.wall = wall
        self.user = user
        self.system = system
        self.max_rss_kib = max_rss_kib
        self.stderr_path = stderr_path

    def messages(self, limit=None):
        """The "vorn: " lines the command wrote (its stderr went to a file)."""
        out = []
        with open(self.stderr_path, "rb") as f:
            for line in f:
                if line.startswith(b"vorn: "):
                    out.append(line.decode("utf-8", "replace").rstrip("\n"))
                    if limit and len(out) >= limit:
                        break
        return out


def _clock(text):
    parts = [float(p) for p in text.split(":")]
    seconds = 0.0
    for p in parts:
        seconds = seconds * 60 + p
    return seconds


def timed(command, stderr_path, shell=False, env=None, stdin=None, cwd=None):
    """Runs `command` (a list, or a shell text with shell=True) under
    /usr/bin/time -v; its standard error goes to `stderr_path`. The peak
    RSS is the largest of the processes (for a pipeline, of its stages)."""
    report = stderr_path + ".time"
    if shell:
        command = ["sh", "-c", command]
    full = ["/usr/bin/time", "-v", "-o", report] + list(command)
    with open(stderr_path, "wb") as err:
        r = subprocess.run(full, stdout=subprocess.DEVNULL, stderr=err, env=env, stdin=stdin,
                           cwd=cwd)
    with open(report) as f:
        text = f.read()
    os.remove(report)

    def field(name):
        m = re.search(r"^\s*" + re.escape(name) + r": (.*)$", text, re.M)
        return m.group(1).strip() if m else "0"
    return Timed(r.returncode, _clock(field("Elapsed (wall clock) time (h:mm:ss or m:ss)")),
                 float(field("User time (seconds)")), float(field("System time (seconds)")),
                 int(field("Maximum resident set size (kbytes)")), stderr_path)


def median_of(runs):
    """Median wall time, CPU time and peak RSS of several Timed runs."""
    return (statistics.median(r.wall for r in runs),
            statistics.median(r.user + r.system for r in runs),
            statistics.median(r.max_rss_kib for r in runs))


def remove_tree(path):
    if os.path.lexists(path):
        subprocess.run(["rm", "-rf", "--", path], check=True)


def _digest_dir(args):
    """(relative path -> digest or None) of one directory and all below it."""
    root, rel = args
    out = {}
    start = os.path.join(root, rel) if rel else root
    for dirpath, dirnames, filenames in os.walk(start):
        base = os.path.relpath(dirpath, root)
        for d in dirnames:
            out[os.path.normpath(os.path.join(base, d))] = None
        for name in filenames:
            path = os.path.join(dirpath, name)
            if os.path.islink(path):
                out[os.path.normpath(os.path.join(base, name))] = ("link", os.readlink(path))
                continue
            h = hashlib.blake2b(digest_size=16)
            with open(path, "rb") as f:
                while True:
                    block = f.read(1 << 20)
                    if not block:
                        break
                    h.update(block)
            out[os.path.normpath(os.path.join(base, name))] = h.digest()
    return out


def digest_tree(root, jobs=8):
    """Maps every relative path under `root` to its content's digest (None
    for a directory); the top-level directories are read in parallel."""
    top = sorted(os.listdir(root))
    out = {}
    dirs = []
    for name in top:
        path = os.path.join(root, name)
        if os.path.isdir(path) and not os.path.islink(path):
            out[name] = None
            dirs.append((root, name))
        else:
            out.update(_digest_file(root, name))
    with multiprocessing.Pool(jobs) as pool:
        for part in pool.imap_unordered(_digest_dir, dirs):
            out.update(part)
    return out


def _digest_file(root, name):
    path = os.path.join(root, name)
    if os.path.islink(path):
        return {name: ("link", os.readlink(path))}
    h = hashlib.blake2b(digest_size=16)
    with open(path, "rb") as f:
        for block in iter(lambda: f.read(1 << 20), b""):
            h.update(block)
    return {name: h.digest()}


def compare_trees(source, copy, jobs=8):
    """A list of differences between two trees (empty when they are the
    same): missing and extra paths and files whose bytes differ."""
    a = digest_tree(source, jobs)
    b = digest_tree(copy, jobs)
    problems = []
    for path in sorted(set(a) | set(b)):
        if path not in b:
            problems.append("missing: " + path)
        elif path not in a:
            problems.append("extra: " + path)
        elif a[path] != b[path]:
            problems.append("differs: " + path)
    return problems


def read_listing(archive_path):
    """The records of a stored archive as (parent, type, name), in order,
    found after the first data-section terminator."""
    with open(archive_path, "rb") as f:
        data = f.read()
    end = data.find(b"\x9a\x19\xd3\xff", 9)
    if end < 0:
        raise ValueError("no data-section terminator")
    return parse_records(data[end + 4:])


def record_paths(records):
    """Relative paths of the records, in order, and for each file
    record its stream number: a list of (path, type, stream or None)."""
    stack = []  # (record number, path)
    out = []
    streams = 0
    for number, (parent, kind, name) in enumerate(records, 1):
        while stack and parent < stack[-1][0]:
            stack.pop()
        path = stack[-1][1] + "/" + name if stack else name
        if kind == "D":
            stack.append((number, path))
            out.append((path, kind, None))
        else:
            out.append((path, kind, streams))
            streams += 1
    return out


def human(n):
    for unit in ("B", "KiB", "MiB", "GiB"):
        if n < 1024 or unit == "GiB":
            return "%.1f %s" % (n, unit) if unit != "B" else "%d B" % n
        n /= 1024.0


def print_table(rows, header):
    widths = [max(len(str(r[i])) for r in rows + [header]) for i in range(len(header))]
    line = "  ".join(str(h).ljust(w) for h, w in zip(header, widths))
    print(line)
    print("  ".join("-" * w for w in widths))
    for r in rows:
        print("  ".join(str(c).ljust(w) for c, w in zip(r, widths)))
    sys.stdout.flush()


def free_bytes(path):
    st = os.statvfs(path)
    return st.f_bavail * st.f_frsize


def need_tools(*names):
    missing = [n for n in names if not shutil.which(n)]
    if missing:
        sys.exit("missing tools: " + ", ".join(missing))

"""Shared helpers of the end-to-end tests: run the built program, make
trees, compare trees. The binary comes from $VORN (set by CTest)."""
import contextlib
import os
import pwd
import random
import shutil
import subprocess
import tempfile
import unittest

VORN = os.environ.get("VORN") or os.path.join(
    os.path.dirname(os.path.abspath(__file__)), "..", "build", "vorn")

VORN_LIST = os.environ.get("VORN_LIST") or os.path.join(os.path.dirname(VORN), "vorn-list")

SIGNATURE = bytes.fromhex("566f726e320a1a00")

# ThreadSanitizer's runtime holds a signal back while the program waits in
# a read of a pipe, so a run stopped there does not end: the tests that stop
# a waiting run with SIGINT or SIGTERM are for the other builds.
skip_if_signals_are_held = unittest.skipIf(
    "TSAN_OPTIONS" in os.environ, "ThreadSanitizer holds signals back in a waiting read")

# run_vorn takes one name for user and group, and Debian has no group
# "nobody"; the numbers work (nobody and nogroup are both 65534).
NOBODY = str(pwd.getpwnam("nobody").pw_uid)

# "CAPACITY SHARE": extractions run through the test program that sets the
# memory for pending streams, so the same tests see the pool on, off and in
# between (CTest runs the extraction tests once each way).
POOL = os.environ.get("VORN_POOL")
VORN_WITH_POOL = os.environ.get("VORN_WITH_POOL") or os.path.join(
    os.path.dirname(VORN), "tests", "vorn-with-pool")


def vorn_command(*args):
    """The command line that runs vorn with `args`, with the pool setting
    of this run."""
    args = [str(a) for a in args]
    if POOL:
        return [VORN_WITH_POOL] + POOL.split() + args
    return [VORN] + args


def environment(changes):
    """os.environ with `changes` applied: a value sets, None removes."""
    env = dict(os.environ)
    for name, value in (changes or {}).items():
        if value is None:
            env.pop(name, None)
        else:
            env[name] = value
    return env


def run_vorn(*args, stdin=None, cwd=None, timeout=120, user=None, env=None):
    """Runs vorn with the given arguments; returns CompletedProcess with
    bytes stdout/stderr. `stdin` may be bytes. `user` runs it through
    setpriv as that user (for tests that need missing rights). `env`
    changes the environment (see environment())."""
    cmd = vorn_command(*args)
    if user is not None:
        # A name or a numeric id; the group is the user's own.
        gid = user if user.isdigit() else str(pwd.getpwnam(user).pw_gid)
        cmd = ["setpriv", "--reuid=" + user, "--regid=" + gid, "--clear-groups"] + cmd
    return subprocess.run(cmd, input=stdin, stdout=subprocess.PIPE,
                          stderr=subprocess.PIPE, cwd=cwd, timeout=timeout,
                          env=environment(env))


def word_text(size, seed):
    """`size` bytes of words in a random order: compressible, but without
    the long repeats that would let a compressor skip through it."""
    rng = random.Random(seed)
    vocabulary = [bytes(rng.choice(b"abcdefghijklmnopqrstuvwxyz") for _ in range(rng.randint(2, 9)))
                  for _ in range(3000)]
    words = rng.choices(vocabulary, k=size // 5 + 1)
    return b" ".join(words)[:size]


def make_tree(root, spec):
    """Creates files and directories under root. `spec` maps relative paths
    to bytes (a file) or None (a directory)."""
    os.makedirs(root, exist_ok=True)
    for rel, content in spec.items():
        path = os.path.join(root, rel)
        if content is None:
            os.makedirs(path, exist_ok=True)
        else:
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "wb") as f:
                f.write(content)


def clear_directory(path):
    """Removes what `path` holds, `path` itself staying (a mount point, say)."""
    for name in os.listdir(path):
        full = os.path.join(path, name)
        if os.path.isdir(full) and not os.path.islink(full):
            shutil.rmtree(full)
        else:
            os.remove(full)


def settled_temporary_files(directory, timeout=120):
    """The temp.* names in `directory` once they have stayed the same for
    0.8 s (a run that waits for input has made all it will)."""
    import time
    deadline = time.monotonic() + timeout
    seen = []
    while time.monotonic() < deadline and (len(seen) < 8 or seen[-1] != seen[-8]):
        time.sleep(0.1)
        names = os.listdir(directory) if os.path.isdir(directory) else []
        seen.append(sorted(n for n in names if n.startswith("temp.")))
    return seen[-1]


def expected_tree(entries, prefix=""):
    """What read_tree gives for an extracted tree of ("d", name, [children])
    and ("f", name, bytes) entries."""
    out = {}
    for item in entries:
        rel = os.path.join(prefix, item[1])
        if item[0] == "d":
            out[rel] = None
            out.update(expected_tree(item[2], rel))
        else:
            out[rel] = item[2]
    return out


def read_tree(root):
    """Maps every relative path under root to its bytes, or None for a
    directory. Links are followed, as the archiver does."""
    out = {}
    for dirpath, dirnames, filenames in os.walk(root, followlinks=True):
        rel_dir = os.path.relpath(dirpath, root)
        for d in dirnames:
            out[os.path.normpath(os.path.join(rel_dir, d))] = None
        for f in filenames:
            p = os.path.join(dirpath, f)
            with open(p, "rb") as fh:
                out[os.path.normpath(os.path.join(rel_dir, f))] = fh.read()
    return out


def make_sparse(path, size, pieces, seed):
    """A file of `size` bytes that holds random non-zero bytes at `pieces`
    and leaves holes elsewhere."""
    rng = random.Random(seed)
    with open(path, "wb") as f:
        for offset, count in pieces:
            f.seek(offset)
            f.write(bytes(rng.randrange(1, 256) for _ in range(count)))
        f.truncate(size)


def allocated(path):
    """The room the file takes on the disk, in bytes."""
    return os.stat(path).st_blocks * 512


def hole_size(path):
    """The blocks the Linux build leaves holes in, on the file's file system."""
    size = os.stat(path).st_blksize
    return size if size > 4096 and size & (size - 1) == 0 else 4096


def room_for(pieces, block):
    """What a file with data at `pieces` needs when every block of zeros
    is a hole."""
    blocks = set()
    for offset, count in pieces:
        blocks.update(range(offset // block, (offset + count - 1) // block + 1))
    return len(blocks) * block


# Names whose byte order is easy to get wrong: both cases, names that begin
# with others (also past 8 bytes), bytes of 0x80 and more (UTF-8 of 2, 3
# and 4 bytes, the last of which UTF-16 would put before U+FF21), and
# punctuation. No two differ in case only and none is refused on Windows.
TRICKY_NAMES = ["B", "a", "a.txt", "a_txt", "a-txt", "ab", "abcdefgh", "abcdefgh0",
                "abcdefghi", "Z9", "z", "~", "0", "_", "\u00e9", "\u03a9", "\u65e5\u672c",
                "\uff21", "\U0001f600", "\u00e9t\u00e9"]


def tricky_tree(seed, files=150):
    """A tree of TRICKY_NAMES and `files` plain names in three levels, as a
    make_tree spec whose order (the order of creation) `seed` mixes."""
    rng = random.Random(seed)
    spec = {}
    for level in ("", "\u03a9dir/", "\u03a9dir/Bsub/"):
        names = TRICKY_NAMES + ["n%03d" % k for k in range(files)]
        rng.shuffle(names)
        for name in names:
            spec[level + name] = (level + name).encode() * (1 + len(name) % 5)
    return spec


def walk_order(directory):
    """Names of a directory in the order the archiver walks them: byte
    order of the names, whatever order the file system lists them in."""
    return sorted(os.listdir(directory), key=os.fsencode)


@contextlib.contextmanager
def stopped_at_the_end(proc):
    """Runs the block with `proc`; however the block ends, the process is
    then killed (where it still runs), its pipes closed and waited for."""
    try:
        yield proc
    finally:
        proc.kill()
        for pipe in (proc.stdin, proc.stdout, proc.stderr):
            if pipe:
                pipe.close()
        proc.wait()


class TempDirTestCase(unittest.TestCase):
    """Gives each test a fresh temporary directory, self.tmp, readable by
    every user (so tests may run the program without root rights)."""

    def setUp(self):
        self.tmp = tempfile.mkdtemp(prefix="vorn-e2e-")
        os.chmod(self.tmp, 0o777)
        # Once more after the other cleanups, which unmount what a test
        # mounted in it: tearDown comes before them and leaves the mount
        # points.
        self.addCleanup(self.remove_tmp)

    def tearDown(self):
        self.remove_tmp()

    def remove_tmp(self):
        subprocess.run(["chmod", "-R", "u+rwx", self.tmp], stderr=subprocess.DEVNULL)
        shutil.rmtree(self.tmp, ignore_errors=True)

    def path(self, *parts):
        return os.path.join(self.tmp, *parts)


def mounted(test, *command):
    """Runs a mount command; skips the test, saying why, where it is refused."""
    done = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    if done.returncode != 0:
        test.skipTest("cannot mount here (%s): %s" % (" ".join(command[:3]),
                                                      done.stdout.decode().strip()))


def mounted_vfat(test, where, size=32 << 20, fuse=False):
    """A fresh vfat file system mounted at `where` (made for it): the
    kernel's vfat where it has one (unless `fuse`), else the FUSE driver
    fusefat; skips the test, saying why, where neither can. True on FUSE."""
    image = where + ".img"
    with open(image, "wb") as f:
        f.truncate(size)
    try:
        made = subprocess.run(["mkfs.vfat", image], stdout=subprocess.PIPE,
                              stderr=subprocess.STDOUT)
    except FileNotFoundError:
        test.skipTest("no mkfs.vfat (dosfstools) on this machine")
    if made.returncode != 0:
        test.skipTest("no mkfs.vfat: %s" % made.stdout.decode().strip())
    os.makedirs(where)
    why = "fusefat asked for"
    if not fuse:
        loop = subprocess.run(["mount", "-o", "loop", image, where], stdout=subprocess.PIPE,
                              stderr=subprocess.STDOUT)
        if loop.returncode == 0:
            test.addCleanup(subprocess.run, ["umount", "-l", where])
            return False
        why = loop.stdout.decode().strip()
    if not shutil.which("fusefat"):
        test.skipTest("cannot mount vfat here: %s; no fusefat" % why)
    # FUSE numbers each path on its own: "readme" and "README" differ in
    # identity though they are one file.
    # The unmount is set up first: fusefat may fail after it has mounted,
    # and the test is then skipped with the mount in place.
    test.addCleanup(subprocess.run, ["fusermount", "-u", "-z", where],
                    stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    mounted(test, "fusefat", "-o", "rw+", image, where)
    return True


# A preloaded read() that fails once, with EIO, at the FAIL_READ_AT-th read
# of standard input.
FAILING_READ_SHIM = r"""
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <stdlib.h>
#include <unistd.h>
static int calls;
ssize_t read(int fd, void* buffer, size_t count) {
  static ssize_t (*real)(int, void*, size_t);
  if (!real) real = (ssize_t (*)(int, void*, size_t))dlsym(RTLD_NEXT, "read");
  const char* at = getenv("FAIL_READ_AT");
  if (fd == 0 && at && ++calls == atoi(at)) {
    errno = EIO;
    return -1;
  }
  return real(fd, buffer, count);
}
"""


def failing_read_shim(test):
    """FAILING_READ_SHIM built in the test's directory; its path, for
    LD_PRELOAD."""
    source = test.path("shim.c")
    with open(source, "w") as f:
        f.write(FAILING_READ_SHIM)
    shim = test.path("shim.so")
    subprocess.run(["cc", "-shared", "-fPIC", "-o", shim, source, "-ldl"], check=True)
    return shim

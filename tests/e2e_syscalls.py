"""Runs a program with chosen system calls held until the test has seen
them (seccomp user notification, Linux x86-64): to change the file system
at an exact point of the program's work, between two of its calls (a file
swapped for a FIFO after the directory was listed and before the file is
opened), or to make one call fail. Needs the right to read the program's
memory (the same user, or root)."""
import ctypes
import os
import platform
import select
import socket
import struct
import subprocess
import threading

SUPPORTED = platform.machine() == "x86_64" and platform.system() == "Linux"

# x86-64 system call numbers.
READ, OPENAT, GETDENTS64 = 0, 257, 217
_SECCOMP = 317

_AUDIT_ARCH_X86_64 = 0xC000003E
_RET_ALLOW, _RET_USER_NOTIF = 0x7FFF0000, 0x7FC00000
_SET_MODE_FILTER, _FLAG_NEW_LISTENER = 1, 1 << 3
_FLAG_CONTINUE = 1
_NOTIF_SIZE, _RESP_SIZE = 80, 24  # struct seccomp_notif, seccomp_notif_resp


def _iowr(nr, size):
    return (3 << 30) | (size << 16) | (ord("!") << 8) | nr


_NOTIF_RECV, _NOTIF_SEND = _iowr(0, _NOTIF_SIZE), _iowr(1, _RESP_SIZE)

_libc = ctypes.CDLL(None, use_errno=True)
_libc.syscall.restype = ctypes.c_long
_libc.ioctl.argtypes = [ctypes.c_int, ctypes.c_ulong, ctypes.c_void_p]


class Call:
    """One held call: its number, pid and arguments, with helpers to read
    what they point at in the program."""

    def __init__(self, pid, nr, args):
        self.pid, self.nr, self.args = pid, nr, args

    def text(self, address, limit=4096):
        with open("/proc/%d/mem" % self.pid, "rb", buffering=0) as mem:
            data = os.pread(mem.fileno(), limit, address)
        return data.split(b"\0", 1)[0].decode("utf-8", "surrogateescape")

    def path_argument(self):
        """The path an openat call names, as passed."""
        return self.text(self.args[1])

    def descriptor_path(self):
        """What the call's descriptor (first argument) stands for."""
        try:
            return os.readlink("/proc/%d/fd/%d" % (self.pid, self.args[0] & 0xFFFFFFFF))
        except OSError:
            return ""


def _filter(numbers):
    ld_abs, jeq, ret = 0x20, 0x15, 0x06
    program = [(ld_abs, 0, 0, 4), (jeq, 1, 0, _AUDIT_ARCH_X86_64), (ret, 0, 0, _RET_ALLOW),
               (ld_abs, 0, 0, 0)]
    for k, nr in enumerate(numbers):
        # Jump to the notification at the end when it matches.
        program.append((jeq, len(numbers) - k, 0, nr))
    program += [(ret, 0, 0, _RET_ALLOW), (ret, 0, 0, _RET_USER_NOTIF)]
    return b"".join(struct.pack("HBBI", *op) for op in program), len(program)


def run_held(cmd, numbers, on_call, timeout=60, **popen_args):
    """Runs `cmd` with the system calls `numbers` held: `on_call(Call)` runs
    for each, while the program waits, and returns None to let the call
    go on or an errno value to make it fail with that error. Returns the
    CompletedProcess (bytes output); what on_call raised is raised here."""
    code, length = _filter(numbers)
    parent_end, child_end = socket.socketpair()
    state = {"error": None}

    def install():
        filters = ctypes.create_string_buffer(code)
        fprog = struct.pack("HxxxxxxP", length, ctypes.addressof(filters))
        if _libc.prctl(38, 1, 0, 0, 0) != 0:  # PR_SET_NO_NEW_PRIVS
            raise OSError(ctypes.get_errno(), "PR_SET_NO_NEW_PRIVS")
        fd = _libc.syscall(_SECCOMP, _SET_MODE_FILTER, _FLAG_NEW_LISTENER,
                           ctypes.c_char_p(fprog))
        if fd < 0:
            raise OSError(ctypes.get_errno(), "seccomp")
        socket.send_fds(child_end, [b"l"], [fd])

    def serve():
        try:
            _, fds, _, _ = socket.recv_fds(parent_end, 1, 1)
        except OSError:
            return
        if not fds:
            return
        listener = fds[0]
        try:
            poller = select.poll()
            poller.register(listener, select.POLLIN)
            while True:
                events = poller.poll(timeout * 1000)
                if not events or events[0][1] & (select.POLLHUP | select.POLLERR):
                    return
                notif = ctypes.create_string_buffer(_NOTIF_SIZE)
                if _libc.ioctl(listener, _NOTIF_RECV, notif) != 0:
                    continue  # the call went away (the program was killed)
                ident, pid, _, nr, _, _ = struct.unpack_from("QIIiIQ", notif.raw)
                args = struct.unpack_from("6Q", notif.raw, 32)
                error = None
                if state["error"] is None:
                    try:
                        error = on_call(Call(pid, nr, args))
                    except Exception as e:  # reported once the program has ended
                        state["error"] = e
                if error:
                    resp = struct.pack("QqiI", ident, 0, -error, 0)
                else:
                    resp = struct.pack("QqiI", ident, 0, 0, _FLAG_CONTINUE)
                _libc.ioctl(listener, _NOTIF_SEND, ctypes.create_string_buffer(resp))
        finally:
            os.close(listener)

    server = threading.Thread(target=serve, daemon=True)
    server.start()
    try:
        done = subprocess.run(cmd, preexec_fn=install, stdout=subprocess.PIPE,
                              stderr=subprocess.PIPE, timeout=timeout, **popen_args)
    finally:
        child_end.close()
        parent_end.shutdown(socket.SHUT_RDWR)
        server.join(timeout)
        parent_end.close()
    if state["error"] is not None:
        raise state["error"]
    return done

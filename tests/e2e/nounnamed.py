#!/usr/bin/python3
"""Runs a program as on a filesystem with no files without names (NFS,
FAT, most FUSE ones): a seccomp filter makes every openat() with O_TMPFILE
fail with EOPNOTSUPP, for the program and all it starts. With --no-links
link() and linkat() fail with EPERM too, as on FAT and exFAT; with
--no-noreplace renameat2() with flags fails with EINVAL besides, as on FUSE
filesystems that cannot refuse to replace a name.

Usage: nounnamed.py [--no-links | --no-noreplace] PROGRAM [ARG ...]; status
77 where this machine's system call numbers are not known here."""

import ctypes
import errno
import os
import platform
import struct
import sys

# openat, linkat, link, renameat2
CALLS = {"x86_64": (257, 265, 86, 316), "aarch64": (56, 37, None, 276)}
LACKING = {"--no-links": 1, "--no-noreplace": 2}
# The kernel's own O_TMPFILE bit, without the O_DIRECTORY that goes with it.
TMPFILE_BIT = 0o20000000
PR_SET_NO_NEW_PRIVS, PR_SET_SECCOMP, SECCOMP_MODE_FILTER = 38, 22, 2
RET_ALLOW, RET_ERRNO = 0x7FFF0000, 0x00050000
LD_W_ABS, JEQ_K, JSET_K, RET_K = 0x20, 0x15, 0x45, 0x06
NR_AT = 0  # in struct seccomp_data, little-endian


def arg_low_at(n):
    return 16 + 8 * n


def refuse(nr, error, argument=None, bits=0):
    """The filter's code for a call refused with error, or refused when any
    of bits is set in the low half of one of its arguments."""
    fail = RET_ERRNO | error
    if argument is None:
        return [(JEQ_K, 0, 1, nr), (RET_K, 0, 0, fail)]
    return [(JEQ_K, 0, 4, nr), (LD_W_ABS, 0, 0, arg_low_at(argument)), (JSET_K, 0, 1, bits),
            (RET_K, 0, 0, fail), (RET_K, 0, 0, RET_ALLOW)]


class Program(ctypes.Structure):
    _fields_ = [("len", ctypes.c_ushort), ("filter", ctypes.c_char_p)]


def main():
    calls = CALLS.get(platform.machine())
    if calls is None or sys.byteorder != "little":
        print("SKIP: no seccomp filter for %s here" % platform.machine())
        sys.exit(77)
    openat, linkat, link, renameat2 = calls
    args = sys.argv[1:]
    lacking = LACKING.get(args[0], 0) if args else 0
    if lacking:
        args = args[1:]
    code = [(LD_W_ABS, 0, 0, NR_AT)] + refuse(openat, errno.EOPNOTSUPP, 2, TMPFILE_BIT)
    if lacking >= 1:
        code += refuse(linkat, errno.EPERM) + (refuse(link, errno.EPERM) if link is not None else [])
    if lacking >= 2:
        code += refuse(renameat2, errno.EINVAL, 4, 0xFFFFFFFF)
    code.append((RET_K, 0, 0, RET_ALLOW))
    raw = b"".join(struct.pack("=HBBI", *op) for op in code)
    program = Program(len(code), raw)
    libc = ctypes.CDLL(None, use_errno=True)
    libc.prctl.argtypes = [ctypes.c_int, ctypes.c_ulong, ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong]
    if libc.prctl(PR_SET_NO_NEW_PRIVS, 1, None, 0, 0) != 0 or \
            libc.prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, ctypes.addressof(program), 0, 0) != 0:
        raise SystemExit("seccomp: %s" % os.strerror(ctypes.get_errno()))
    os.execv(args[0], args)


if __name__ == "__main__":
    main()

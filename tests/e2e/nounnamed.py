#!/usr/bin/python3
"""Runs a program as on a filesystem with no files without names (NFS,
FAT, most FUSE ones): a seccomp filter makes every openat() with O_TMPFILE
fail with EOPNOTSUPP, for the program and all it starts.

Usage: nounnamed.py PROGRAM [ARG ...]; status 77 where this machine's
system call numbers are not known here."""

import ctypes
import errno
import os
import platform
import struct
import sys

OPENAT = {"x86_64": 257, "aarch64": 56}
# The kernel's own O_TMPFILE bit, without the O_DIRECTORY that goes with it.
TMPFILE_BIT = 0o20000000
PR_SET_NO_NEW_PRIVS, PR_SET_SECCOMP, SECCOMP_MODE_FILTER = 38, 22, 2
RET_ALLOW, RET_ERRNO = 0x7FFF0000, 0x00050000
LD_W_ABS, JEQ_K, JSET_K, RET_K = 0x20, 0x15, 0x45, 0x06
NR_AT, ARG2_LOW_AT = 0, 32  # in struct seccomp_data, little-endian


class Program(ctypes.Structure):
    _fields_ = [("len", ctypes.c_ushort), ("filter", ctypes.c_char_p)]


def main():
    nr = OPENAT.get(platform.machine())
    if nr is None or sys.byteorder != "little":
        print("SKIP: no seccomp filter for %s here" % platform.machine())
        sys.exit(77)
    code = [(LD_W_ABS, 0, 0, NR_AT), (JEQ_K, 0, 3, nr), (LD_W_ABS, 0, 0, ARG2_LOW_AT),
            (JSET_K, 0, 1, TMPFILE_BIT), (RET_K, 0, 0, RET_ERRNO | errno.EOPNOTSUPP), (RET_K, 0, 0, RET_ALLOW)]
    raw = b"".join(struct.pack("=HBBI", *op) for op in code)
    program = Program(len(code), raw)
    libc = ctypes.CDLL(None, use_errno=True)
    libc.prctl.argtypes = [ctypes.c_int, ctypes.c_ulong, ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong]
    if libc.prctl(PR_SET_NO_NEW_PRIVS, 1, None, 0, 0) != 0 or \
            libc.prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, ctypes.addressof(program), 0, 0) != 0:
        raise SystemExit("seccomp: %s" % os.strerror(ctypes.get_errno()))
    os.execv(sys.argv[1], sys.argv[1:])


if __name__ == "__main__":
    main()

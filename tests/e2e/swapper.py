#!/usr/bin/python3
"""Someone else who may write to a pictures folder, at their worst: every
new file there that is not a finished screenshot is swapped, the moment it
appears, for a symlink to a victim file (a new folder too, when it is still
empty); after every finished screenshot a
symlink to the victim is planted at the next name the program would take.

Usage: swapper.py FOLDER VICTIM. Prints "ready" once it watches, then a
line "swapped NAME" or "planted NAME" for each thing it did; runs until
ended by SIGTERM, which waits for the line of a thing begun."""

import ctypes
import os
import re
import signal
import struct
import sys

IN_MOVED_TO = 0x80
IN_CREATE = 0x100
EVENT = struct.Struct("iIII")
SAVED = re.compile(r"^(korvel-\d{8}-\d{6})(?:-(\d+))?\.png$")


def events(fd):
    """The names of the folder's new entries, as they come."""
    while True:
        data = os.read(fd, 65536)
        at = 0
        while at < len(data):
            _wd, _mask, _cookie, size = EVENT.unpack_from(data, at)
            name = data[at + EVENT.size:at + EVENT.size + size].rstrip(b"\0").decode()
            at += EVENT.size + size
            if name:
                yield name


def act(folder, victim, name, ours):
    """Swaps or plants for the folder's new entry name."""
    path = os.path.join(folder, name)
    m = SAVED.match(name)
    if m:
        name = "%s-%d.png" % (m.group(1), int(m.group(2) or 1) + 1)
        what = "planted"
    else:
        what = "swapped"
        try:
            os.unlink(path)
        except IsADirectoryError:
            # A folder goes while it is still empty.
            try:
                os.rmdir(path)
            except OSError:
                return
        except FileNotFoundError:
            return
    ours.add(name)
    try:
        os.symlink(victim, os.path.join(folder, name))
    except FileExistsError:
        return
    print("%s %s" % (what, name), flush=True)


def main():
    folder, victim = sys.argv[1:3]
    libc = ctypes.CDLL(None, use_errno=True)
    fd = libc.inotify_init1(0)
    if fd < 0 or libc.inotify_add_watch(fd, folder.encode(), IN_CREATE | IN_MOVED_TO) < 0:
        raise SystemExit("inotify: %s" % os.strerror(ctypes.get_errno()))
    print("ready", flush=True)
    ours = set()
    for name in events(fd):
        if name in ours:
            continue
        # Each thing done is said before the end may come.
        signal.pthread_sigmask(signal.SIG_BLOCK, {signal.SIGTERM})
        act(folder, victim, name, ours)
        signal.pthread_sigmask(signal.SIG_UNBLOCK, {signal.SIGTERM})


if __name__ == "__main__":
    main()

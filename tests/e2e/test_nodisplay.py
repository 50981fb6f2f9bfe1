#!/usr/bin/python3
"""Without a display the program reports, on the text screen, that graphics
cannot start, waits for one key and ends with status 0; whatever stdin is,
it never hangs."""

import os
import pty
import select
import subprocess
import sys
import tempfile
import time

import harness
from harness import check, wait_until

KORVEL = harness.binary_from_argv()

EXPECTED = "\nGraphics error: Graphics hardware not detected\nPress any key to halt:"
EXIT_TIMEOUT = 10
# How long a program that should be waiting for its key must stay running.
STILL_WAITING = 1.0


def clean_env(tmp, **extra):
    env = {"PATH": "/usr/bin:/bin", "HOME": tmp, "XDG_RUNTIME_DIR": tmp, "LANG": "C.UTF-8"}
    env.update(extra)
    return env


def unused_display():
    for n in range(990, 900, -1):
        if n not in harness.RESERVED_DISPLAYS and not os.path.exists("/tmp/.X11-unix/X%d" % n) \
                and not os.path.exists("/tmp/.X%d-lock" % n):
            return ":%d" % n
    raise harness.Failure("no unused display number")


def check_report(out):
    text = out.decode("cp437").replace("\r\n", "\n")
    check(text.rstrip(" \n") == EXPECTED,
          "printed %r, expected %r" % (text, EXPECTED))


def run_with_stdin(kind, display=None):
    """kind: 'closed', 'devnull', 'one byte' (a pipe holding one byte, then
    closed) or 'open pipe' (a key arrives only after a while)."""
    def case():
        with tempfile.TemporaryDirectory(prefix="korvel-e2e-") as tmp:
            env = clean_env(tmp, **({"DISPLAY": display} if display else {}))
            stdin = {"closed": None, "devnull": subprocess.DEVNULL}.get(kind, subprocess.PIPE)
            preexec = (lambda: os.close(0)) if kind == "closed" else None
            proc = subprocess.Popen([KORVEL], env=env, stdin=stdin, stdout=subprocess.PIPE,
                                    stderr=subprocess.PIPE, preexec_fn=preexec)
            try:
                key = b"x" if kind == "one byte" else None
                if kind == "open pipe":
                    time.sleep(STILL_WAITING)
                    check(proc.poll() is None,
                          "ended (status %s) before any key was given" % proc.returncode)
                    key = b"x"
                out, err = proc.communicate(key, timeout=EXIT_TIMEOUT)
            except subprocess.TimeoutExpired:
                raise harness.Failure("still running %d s later; no key should be needed"
                                      % EXIT_TIMEOUT) from None
            finally:
                if proc.poll() is None:
                    proc.kill()
                    proc.wait()
            check(proc.returncode == 0, "ended with status %s; stderr: %s"
                  % (proc.returncode, err.decode(errors="replace")[-300:]))
            check_report(out)
    return case


def case_terminal():
    """At a terminal: the two lines show before a key is pressed; one key,
    not echoed and without Enter, ends the program."""
    with tempfile.TemporaryDirectory(prefix="korvel-e2e-") as tmp:
        master, slave = pty.openpty()
        proc = subprocess.Popen([KORVEL], env=clean_env(tmp, TERM="xterm"), stdin=slave,
                                stdout=slave, stderr=slave, start_new_session=True)
        os.close(slave)
        seen = bytearray()

        def read_some():
            while select.select([master], [], [], 0)[0]:
                try:
                    chunk = os.read(master, 4096)
                except OSError:
                    return
                if not chunk:
                    return
                seen.extend(chunk)
        try:
            wait_until(lambda: (read_some(), seen.replace(b"\r\n", b"\n").endswith(
                EXPECTED.encode()))[1], 10, "the two lines on the terminal")
            time.sleep(STILL_WAITING)
            check(proc.poll() is None, "ended (status %s) before a key was pressed"
                  % proc.returncode)
            os.write(master, b"k")
            try:
                proc.wait(EXIT_TIMEOUT)
            except subprocess.TimeoutExpired:
                raise harness.Failure("a key without Enter did not end it") from None
            read_some()
        finally:
            if proc.poll() is None:
                proc.kill()
                proc.wait()
            os.close(master)
        check(proc.returncode == 0, "ended with status %s" % proc.returncode)
        check_report(bytes(seen))


CASES = [
    ("no DISPLAY, stdin closed", run_with_stdin("closed")),
    ("no DISPLAY, stdin /dev/null", run_with_stdin("devnull")),
    ("no DISPLAY, stdin a pipe with one byte", run_with_stdin("one byte")),
    ("no DISPLAY, key arrives later on a pipe", run_with_stdin("open pipe")),
    ("no DISPLAY, at a terminal", case_terminal),
    ("DISPLAY names no server, stdin /dev/null", run_with_stdin("devnull", unused_display())),
]

if __name__ == "__main__":
    sys.exit(harness.run_cases(CASES, "e2e-nodisplay"))

#!/usr/bin/python3
"""Without a display the program names the cause in one line on stderr,
reports on the text screen that graphics cannot start, waits for one key
and ends with status 1; whatever stdin and the environment are, nothing
else reaches the terminal and it never hangs: a display that never answers
is given up after 5 s, a video driver that shows nothing is refused. A
signal meanwhile ends it by that signal with the terminal as it was; a stop
and SIGCONT leave it waiting for one key again."""

import contextlib
import os
import pty
import select
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import termios
import time

import harness
from harness import check, wait_until

KORVEL = harness.binary_from_argv()

EXPECTED = "\nGraphics error: Graphics hardware not detected\nPress any key to halt:"
NO_DISPLAY = "korvel: cannot open a window: no display (DISPLAY and WAYLAND_DISPLAY are unset)\n"
EXIT_TIMEOUT = 10
# How long a program that should be waiting for its key must stay running.
STILL_WAITING = 1.0


def clean_env(tmp, runtime_dir=True, **extra):
    env = {"PATH": "/usr/bin:/bin", "HOME": tmp, "LANG": "C.UTF-8"}
    if runtime_dir:
        env["XDG_RUNTIME_DIR"] = tmp
    env.update(extra)
    return env


def unused_display():
    for n in reversed(harness.SERVERLESS_DISPLAYS):
        if n not in harness.RESERVED_DISPLAYS and not os.path.exists("/tmp/.X11-unix/X%d" % n) \
                and not os.path.exists("/tmp/.X%d-lock" % n):
            return ":%d" % n
    raise harness.Failure("no unused display number")


def refusing_server(tmp):
    """An Xvfb that admits only holders of a cookie nobody here has: its
    display name, and the process to end."""
    cookie = os.path.join(tmp, "cookie")
    subprocess.run(["xauth", "-q", "-f", cookie, "add", ":0", ".", os.urandom(16).hex()], check=True,
                   stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    rfd, wfd = os.pipe()
    server = subprocess.Popen(["Xvfb", "-displayfd", str(wfd), "-auth", cookie, "-nolisten", "tcp"],
                              stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                              stderr=subprocess.DEVNULL, pass_fds=(wfd,), preexec_fn=harness.die_with_parent)
    os.close(wfd)
    number = b""
    while not number.endswith(b"\n") and select.select([rfd], [], [], 15)[0]:
        chunk = os.read(rfd, 16)
        if not chunk:
            break
        number += chunk
    os.close(rfd)
    if not number.strip():
        server.kill()
        server.wait()
        raise harness.Failure("Xvfb with a cookie did not start")
    return ":%d" % int(number), server


def case_refused():
    """A server that turns us away: its reason in our one line, not in
    Xlib's own words before it."""
    with tempfile.TemporaryDirectory(prefix="korvel-e2e-") as tmp:
        display, server = refusing_server(tmp)
        try:
            run_with_stdin("devnull", one_line_naming(display), DISPLAY=display)()
        finally:
            server.terminate()
            server.wait(5)


def check_report(out):
    text = out.decode("cp437").replace("\r\n", "\n")
    check(text.rstrip(" \n") == EXPECTED,
          "printed %r, expected %r" % (text, EXPECTED))


def check_cause(err, expected):
    """expected: the exact line, or a callable that judges it."""
    text = err.decode(errors="replace")
    ok = expected(text) if callable(expected) else text == expected
    check(ok, "stderr was %r" % text)


def one_line_naming(display):
    prefix = "korvel: cannot open a window on display %s: " % display
    return lambda text: text.startswith(prefix) and text.endswith("\n") and text.count("\n") == 1 \
        and len(text) > len(prefix) + 1


def run_with_stdin(kind, cause=NO_DISPLAY, runtime_dir=True, **env_extra):
    """kind: 'closed', 'devnull', 'one byte' (a pipe holding one byte, then
    closed) or 'open pipe' (a key arrives only after a while)."""
    def case():
        with tempfile.TemporaryDirectory(prefix="korvel-e2e-") as tmp:
            env = clean_env(tmp, runtime_dir, **{k: v(tmp) if callable(v) else v
                                                 for k, v in env_extra.items()})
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
            check(proc.returncode == 1, "ended with status %s; stderr: %s"
                  % (proc.returncode, err.decode(errors="replace")[-300:]))
            check_report(out)
            check_cause(err, cause)
    return case


class Terminal:
    """The program at a terminal of its own (a pty), no display."""

    def __init__(self, tmp):
        self.master, slave = pty.openpty()
        self.proc = subprocess.Popen([KORVEL], env=clean_env(tmp, TERM="xterm"), stdin=slave,
                                     stdout=slave, stderr=slave, start_new_session=True)
        os.close(slave)
        self.seen = bytearray()

    def read_some(self):
        while select.select([self.master], [], [], 0)[0]:
            try:
                chunk = os.read(self.master, 4096)
            except OSError:
                return
            if not chunk:
                return
            self.seen.extend(chunk)

    def text(self):
        return bytes(self.seen).replace(b"\r\n", b"\n")

    def wait_for_report(self):
        wait_until(lambda: (self.read_some(), self.text().endswith(EXPECTED.encode()))[1], 10,
                   "the two lines on the terminal")

    def line_editing(self):
        """Whether the terminal echoes and edits lines, as a shell leaves it."""
        lflag = termios.tcgetattr(self.master)[3]
        return bool(lflag & termios.ECHO) and bool(lflag & termios.ICANON)

    def wait(self):
        try:
            self.proc.wait(EXIT_TIMEOUT)
        except subprocess.TimeoutExpired:
            raise harness.Failure("still running %d s later" % EXIT_TIMEOUT) from None
        self.read_some()
        return self.proc.returncode

    def close(self):
        if self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()
        os.close(self.master)


def case_terminal():
    """At a terminal: the cause and the two lines show before a key is
    pressed; one key, not echoed and without Enter, ends the program."""
    with tempfile.TemporaryDirectory(prefix="korvel-e2e-") as tmp:
        term = Terminal(tmp)
        try:
            term.wait_for_report()
            time.sleep(STILL_WAITING)
            check(term.proc.poll() is None, "ended (status %s) before a key was pressed"
                  % term.proc.returncode)
            os.write(term.master, b"k")
            status = term.wait()
        finally:
            term.close()
        check(status == 1, "ended with status %s" % status)
        text = term.text().decode("cp437")
        check(text.startswith(NO_DISPLAY.replace("\n", "")), "the cause did not come first: %r" % text)
        check_report(term.text()[len(NO_DISPLAY):])


@contextlib.contextmanager
def at_key_read():
    """The program on a terminal of its own, at its key read, the terminal
    set for one key."""
    with tempfile.TemporaryDirectory(prefix="korvel-e2e-") as tmp:
        term = Terminal(tmp)
        try:
            term.wait_for_report()
            wait_until(lambda: not term.line_editing(), 10, "the terminal set for one key")
            yield term
        finally:
            term.close()


def signal_at_terminal(sig):
    def case():
        with at_key_read() as term:
            term.proc.send_signal(sig)
            status = term.wait()
            check(status == -sig, "ended with status %s, not by signal %d" % (status, sig))
            check(term.line_editing(), "the terminal was left without echo or line editing")
    return case


def stop_and_go_on(stop, shell_sets_lines):
    """Stopped at the key read and sent on: the terminal as a shell wants it
    while stopped, raw again afterwards, so one key without Enter ends it.
    A shell sets line mode itself while its job is stopped; without one
    the program gives it back on SIGTSTP."""
    def case():
        with at_key_read() as term:
            term.proc.send_signal(stop)
            if shell_sets_lines:
                attrs = termios.tcgetattr(term.master)
                attrs[3] |= termios.ECHO | termios.ICANON
                termios.tcsetattr(term.master, termios.TCSANOW, attrs)
            wait_until(term.line_editing, 10, "the terminal in line mode while stopped")
            term.proc.send_signal(signal.SIGCONT)
            wait_until(lambda: not term.line_editing(), 10, "the terminal set for one key again")
            os.write(term.master, b"k")
            status = term.wait()
            check(status == 1, "ended with status %s" % status)
            check(term.line_editing(), "the terminal was left without echo or line editing")
    return case


def case_full_disk():
    """The two lines cannot be written: one line says so, and the status
    is 1 as for any failure."""
    with tempfile.TemporaryDirectory(prefix="korvel-e2e-") as tmp, open("/dev/full", "wb") as full:
        res = subprocess.run([KORVEL], env=clean_env(tmp), stdin=subprocess.DEVNULL, stdout=full,
                             stderr=subprocess.PIPE, timeout=EXIT_TIMEOUT)
    check(res.returncode == 1, "ended with status %s" % res.returncode)
    check_cause(res.stderr, NO_DISPLAY + "korvel: write error\n")


# A display that takes the connection and never answers: the program's own
# wait is 5 s; only a program that hangs takes this long.
SILENT_TIMEOUT = 20


def case_silent_display():
    number = next(n for n in harness.SERVERLESS_DISPLAYS
                  if not os.path.exists("/tmp/.X11-unix/X%d" % n) and not os.path.exists("/tmp/.X%d-lock" % n))
    path = "/tmp/.X11-unix/X%d" % number
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with socket.socket(socket.AF_UNIX) as silent, tempfile.TemporaryDirectory(prefix="korvel-e2e-") as tmp:
        silent.bind(path)
        try:
            silent.listen(8)
            res = subprocess.run([KORVEL], env=clean_env(tmp, DISPLAY=":%d" % number), stdin=subprocess.DEVNULL,
                                 capture_output=True, timeout=SILENT_TIMEOUT)
        except subprocess.TimeoutExpired:
            raise harness.Failure("still waiting for the display %d s later" % SILENT_TIMEOUT) from None
        finally:
            os.unlink(path)
    check(res.returncode == 1, "ended with status %s" % res.returncode)
    check_cause(res.stderr, "korvel: cannot open a window on display :%d: no answer within 5 s\n" % number)


CASES = [
    ("no DISPLAY, stdin closed", run_with_stdin("closed")),
    ("no DISPLAY, stdin /dev/null", run_with_stdin("devnull")),
    ("no DISPLAY, stdin a pipe with one byte", run_with_stdin("one byte")),
    ("no DISPLAY, key arrives later on a pipe", run_with_stdin("open pipe")),
    ("no DISPLAY and no XDG_RUNTIME_DIR", run_with_stdin("devnull", runtime_dir=False)),
    ("no DISPLAY, a relative WAYLAND_DISPLAY and no XDG_RUNTIME_DIR",
     run_with_stdin("devnull", "korvel: cannot open a window: no display (DISPLAY is unset, and "
                    "XDG_RUNTIME_DIR too, which WAYLAND_DISPLAY is relative to)\n",
                    runtime_dir=False, WAYLAND_DISPLAY="wayland-0")),
    ("no DISPLAY, WAYLAND_DISPLAY names no compositor",
     run_with_stdin("devnull", "korvel: cannot open a window: wayland not available\n",
                    WAYLAND_DISPLAY=lambda tmp: os.path.join(tmp, "wayland-0"))),
] + [("SDL_VIDEODRIVER=%s, a driver that shows nothing" % driver,
       run_with_stdin("devnull", "korvel: cannot open a window: the video driver '%s' shows nothing\n" % driver,
                      SDL_VIDEODRIVER=driver)) for driver in ("dummy", "offscreen", "evdev")] + [
    ("no DISPLAY, at a terminal", case_terminal),
    ("no DISPLAY, stdout a full disk", case_full_disk),
    ("DISPLAY a socket that never answers", case_silent_display),
] + [("%s at the key read, then SIGCONT" % name, stop_and_go_on(stop, shell))
     for name, stop, shell in (("SIGTSTP", signal.SIGTSTP, False),
                               ("SIGSTOP and line mode set meanwhile", signal.SIGSTOP, True))]

DISPLAY_CASES = [("stdin /dev/null", {}), ("no XDG_RUNTIME_DIR", {"runtime_dir": False})]
SIGNALS = [signal.SIGINT, signal.SIGTERM, signal.SIGHUP, signal.SIGQUIT]


def main():
    display = unused_display()
    cases = list(CASES)
    cases += [("DISPLAY names no server, %s" % name,
               run_with_stdin("devnull", one_line_naming(display), DISPLAY=display, **env))
              for name, env in DISPLAY_CASES]
    if shutil.which("Xvfb") and shutil.which("xauth"):
        cases.append(("DISPLAY names a server that refuses us", case_refused))
    cases += [("%s at a terminal ends by it, the terminal restored" % signal.Signals(sig).name,
               signal_at_terminal(sig)) for sig in SIGNALS]
    return harness.run_cases(cases, "e2e-nodisplay")


if __name__ == "__main__":
    sys.exit(main())

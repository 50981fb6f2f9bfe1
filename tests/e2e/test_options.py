#!/usr/bin/python3
"""The command line: --help and --version answer on stdout and end with 0
(1, with one line, when stdout cannot take it), anything the program
cannot use says what on stderr, points to --help and ends with 2; none of
them opens a window or touches the terminal's screen."""

import os
import subprocess
import sys
import tempfile

import harness
from harness import check

KORVEL = harness.binary_from_argv()

TRY = "Try 'korvel --help' for more information.\n"
# The project's version, as the build knows it, then the copyright line of
# the licence and the licence in GNU's words.
with open(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "LICENSE")) as f:
    COPYRIGHT = next(line for line in f if line.startswith("Copyright"))
VERSION = ("korvel %s\n" % os.environ.get("KORVEL_VERSION", "(KORVEL_VERSION unset)") + COPYRIGHT
           + "License MIT: <https://opensource.org/licenses/MIT>.\n"
           "This is free software: you are free to change and redistribute it.\n"
           "There is NO WARRANTY, to the extent permitted by law.\n")
BAD_SCALE = "korvel: invalid scale '%s' (a whole number from 1 to 8)"
BAD_WINDOW = "korvel: invalid window id '%s' (0x and hexadecimal digits, or decimal)"

# (arguments, stderr's first line or None when it must be empty, status)
ERRORS = [
    (["--bogus"], "korvel: unrecognized option '--bogus'", 2),
    (["-x"], "korvel: invalid option -- 'x'", 2),
    (["-s"], "korvel: option requires an argument -- 's'", 2),
    (["--scale"], "korvel: option '--scale' requires an argument", 2),
    (["-s", "x"], BAD_SCALE % "x", 2),
    (["--scale=0"], BAD_SCALE % "0", 2),
    (["--scale", "9"], BAD_SCALE % "9", 2),
    (["-s", "-1"], BAD_SCALE % "-1", 2),
    (["-s", "2x"], BAD_SCALE % "2x", 2),
    (["-s", " 2"], BAD_SCALE % " 2", 2),
    (["-s", ""], BAD_SCALE % "", 2),
    (["-s", "99999999999999999999"], BAD_SCALE % "99999999999999999999", 2),
    (["extra"], "korvel: extra operand 'extra'", 2),
    (["-f", "--", "-w"], "korvel: extra operand '-w'", 2),
    (["--help=yes"], "korvel: option '--help' doesn't allow an argument", 2),
    (["-s", "2", "one", "two"], "korvel: extra operand 'one'", 2),
    (["--window-id", "x"], BAD_WINDOW % "x", 2),
    (["-window-id", "0x"], BAD_WINDOW % "0x", 2),
    (["--window-id=0"], BAD_WINDOW % "0", 2),
    (["--window-id", "0x20000000"], BAD_WINDOW % "0x20000000", 2),
    (["--root", "-window-id"], "korvel: option '--window-id' requires an argument", 2),
    (["-roo"], "korvel: invalid option -- 'o'", 2),
]

# The program's counts beyond the settings text: one line, as a bad text.
VALUE_ERRORS = [
    (["--sweeps", "0"], "korvel: invalid sweeps / step '0' (a whole number from 1 to 99)"),
    (["--sweeps=100"], "korvel: invalid sweeps / step '100' (a whole number from 1 to 99)"),
    (["--sweeps", "-1"], "korvel: invalid sweeps / step '-1' (a whole number from 1 to 99)"),
    (["--spirals", "4"], "korvel: invalid number of spirals '4' (a whole number from 1 to 3)"),
    (["--spirals", "1x"], "korvel: invalid number of spirals '1x' (a whole number from 1 to 3)"),
    (["--spirals", ""], "korvel: invalid number of spirals '' (a whole number from 1 to 3)"),
]

# Every option the help must name, and the keys the window takes for itself.
HELP_MENTIONS = ["Usage: korvel", "-f, --fullscreen", "-w, --window", "-s, --scale=N", "1 to 8",
                 "-h, --help", "-V, --version", "F11", "Alt+Enter", "F12", "XDG_PICTURES_DIR",
                 "~/Pictures", "home folder", "--root", "$XSCREENSAVER_WINDOW", "--window-id=ID",
                 "--sweeps=N", "--spirals=N"]


def run(args, stdout=subprocess.PIPE, closed=()):
    # No display: a program that went on past its command line would
    # report the graphics error on stdout.
    with tempfile.TemporaryDirectory(prefix="korvel-options-") as tmp:
        env = {"PATH": "/usr/bin:/bin", "HOME": tmp, "XDG_RUNTIME_DIR": tmp, "LANG": "C.UTF-8"}
        res = subprocess.run([KORVEL] + args, env=env, stdin=subprocess.DEVNULL, stdout=stdout,
                             stderr=subprocess.PIPE, timeout=10, cwd=tmp,
                             preexec_fn=lambda: [os.close(fd) for fd in closed])
    return (res.stdout or b"").decode(), res.stderr.decode(), res.returncode


def error_case(args, first, status):
    def case():
        out, err, code = run(args)
        check(code == status, "status %d, expected %d" % (code, status))
        check(out == "", "printed %r on stdout" % out)
        check(err == first + "\n" + TRY, "stderr %r, expected %r" % (err, first + "\n" + TRY))
    return case


def value_case(args, line):
    def case():
        out, err, code = run(args)
        check(code == 2, "status %d, expected 2" % code)
        check(out == "", "printed %r on stdout" % out)
        check(err == line + "\n", "stderr %r, expected %r" % (err, line + "\n"))
    return case


def answer_case(args, predicate, what):
    def case():
        out, err, code = run(args)
        check(code == 0, "status %d, expected 0" % code)
        check(err == "", "printed %r on stderr" % err)
        problem = predicate(out)
        check(not problem, "%s: %s" % (what, problem))
    return case


def version_problem(out):
    return None if out == VERSION else "printed %r, expected %r" % (out, VERSION)


def help_problem(out):
    words = " ".join(out.split())
    missing = [m for m in HELP_MENTIONS if m not in words]
    if missing:
        return "does not mention %s" % ", ".join(missing)
    if any(len(line) > 79 for line in out.splitlines()):
        return "has lines wider than a terminal"
    return None


def full_disk_case(args):
    """Output that cannot be written fails, as GNU programs do."""
    def case():
        with open("/dev/full", "wb") as full:
            _, err, code = run(args, stdout=full)
        check(code == 1, "status %d, expected 1" % code)
        check(err == "korvel: write error: No space left on device\n", "stderr %r" % err)
    return case


def closed_stdout_case(args):
    """Output to a descriptor closed at start fails as GNU programs have it."""
    def case():
        _, err, code = run(args, closed=(1,))
        check(code == 1, "status %d, expected 1" % code)
        check(err == "korvel: write error: Bad file descriptor\n", "stderr %r" % err)
    return case


CASES = [("%s" % " ".join(args) or "(none)", error_case(args, first, status))
         for args, first, status in ERRORS] + [
    (" ".join(args), value_case(args, line)) for args, line in VALUE_ERRORS] + [
    ("%s" % " ".join(args), answer_case(args, version_problem, "version"))
    for args in (["-V"], ["--version"], ["--vers"], ["-f", "-V"], ["-V", "--bogus"])] + [
    ("%s" % " ".join(args), answer_case(args, help_problem, "help"))
    for args in (["-h"], ["--help"], ["--he"], ["-s", "3", "-h"])] + [
    ("%s to a full disk" % " ".join(args), full_disk_case(args)) for args in (["--help"], ["--version"])] + [
    ("%s with stdout closed" % " ".join(args), closed_stdout_case(args)) for args in (["--help"], ["--version"])]

if __name__ == "__main__":
    sys.exit(harness.run_cases(CASES, "e2e-options"))

#!/usr/bin/python3
"""The display lost from under the program, at every stage, many times
over: the X server killed or the program's connection killed (xdotool
windowkill) ends it within a second with status 1 and one line; the window
destroyed by another client (xdotool windowclose) is a close: status 0,
nothing printed; SIGTERM while the X server is stopped still ends it, by
that signal. Never a hang, never a spin.

Usage: test_lost.py KORVEL [WAY ...], WAY one of the keys of WAYS."""

import concurrent.futures
import signal
import sys

import harness
from harness import check
from screens import at_menu, in_animation, in_drawing, in_field

KORVEL = harness.binary_from_argv()
harness.require_xvfb()

LOST_LINE = "korvel: lost the connection to the display\n"
EXIT_TIMEOUT = 1
# The hang this guards against came in about two of three tries.
REPEATS = 10
PARALLEL = 2


STAGES = [("the menu", at_menu), ("a number field", in_field), ("the drawing", in_drawing),
          ("the animation", in_animation)]


def kill_server(d, app, n):
    # Both an orderly and an abrupt end of the server.
    d.server.send_signal(signal.SIGKILL if n % 2 else signal.SIGTERM)


def kill_connection(d, app, n):
    res = d.run_tool("xdotool", "windowkill", str(app.win.id))
    check(res.returncode == 0, "xdotool windowkill failed: %s" % res.stderr)


def destroy_window(d, app, n):
    res = d.run_tool("xdotool", "windowclose", str(app.win.id))
    check(res.returncode == 0, "xdotool windowclose failed: %s" % res.stderr)


def term_while_frozen(d, app, n):
    d.server.send_signal(signal.SIGSTOP)
    d.frozen = True
    app.signal(signal.SIGTERM)


# name: (what is done, status, stderr)
WAYS = {
    "server": (kill_server, 1, LOST_LINE),
    "windowkill": (kill_connection, 1, LOST_LINE),
    "windowclose": (destroy_window, 0, ""),
    "frozen": (term_while_frozen, -signal.SIGTERM, ""),
}


def describe(status):
    return "%s%s" % (status, " (killed by signal %d)" % -status if status < 0 else "")


def trial(way, stage, n):
    act, expected, line = WAYS[way]
    with harness.Display(size=(800, 600)) as d:
        d.frozen = False
        try:
            app = d.launch(KORVEL)
            app.window()
            stage(app)
            act(d, app, n)
            status = app.wait_exit(EXIT_TIMEOUT)
        finally:
            if d.frozen:
                d.server.send_signal(signal.SIGCONT)
        check(status == expected, "try %d ended with status %s, expected %s; stderr: %r"
              % (n + 1, describe(status), describe(expected), app.stderr()[-300:]))
        check(app.stderr() == line, "try %d printed %r, expected %r" % (n + 1, app.stderr()[-300:], line))


def repeated(way, stage):
    def case():
        with concurrent.futures.ThreadPoolExecutor(PARALLEL) as pool:
            failures = [f.exception() for f in [pool.submit(trial, way, stage, n) for n in range(REPEATS)]]
        failures = [f for f in failures if f is not None]
        if failures:
            raise harness.Failure("%d of %d tries failed; first: %s" % (len(failures), REPEATS, failures[0]))
    return case


def main():
    ways = sys.argv[2:] or list(WAYS)
    cases = [("%s in %s" % (way, name), repeated(way, stage)) for way in ways for name, stage in STAGES]
    return harness.run_cases(cases, "e2e-lost")


if __name__ == "__main__":
    sys.exit(main())

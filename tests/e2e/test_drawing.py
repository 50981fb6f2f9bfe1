#!/usr/bin/python3
"""Closing the window and SIGTERM while the slowest drawing there is goes on
(three bands 0 to 32767 %, 1500 arms each) end the program at once: the
drawing looks at the display at every refresh, so neither waits for the
drawing to end. Each way is tried several times, the request sent as R
starts the run."""

import signal
import sys
import time

import harness
from harness import check
from screens import set_slowest_drawing, start_at_menu

KORVEL = harness.binary_from_argv()
harness.require_xvfb()

TRIES = 3
# Two refreshes are 33 ms; the bound leaves room for a loaded machine and
# for ending the process, and stays far below a drawing that ran to its end
# on a slow machine.
BOUND = 0.25


def ask(way, app):
    if way == "close":
        app.close_window()
    else:
        app.signal(signal.SIGTERM)


def case(way, expected):
    def run():
        with harness.Display(size=(800, 600)) as d:
            for n in range(TRIES):
                app, _, _ = start_at_menu(d, KORVEL)
                try:
                    set_slowest_drawing(app)
                    app.key("r")
                    asked = time.monotonic()
                    ask(way, app)
                    status = app.wait_exit(5)
                    took = time.monotonic() - asked
                    check(status in expected, "try %d ended with status %s, expected %s"
                          % (n + 1, status, " or ".join(map(str, expected))))
                    check(took < BOUND, "try %d ended %.0f ms after the request" % (n + 1, took * 1000))
                finally:
                    app.kill_quietly()
    return run


CASES = [("closing the window during the slowest drawing", case("close", (0,))),
         ("SIGTERM during the slowest drawing", case("sigterm", (-signal.SIGTERM,)))]

if __name__ == "__main__":
    sys.exit(harness.run_cases(CASES, "e2e-drawing"))

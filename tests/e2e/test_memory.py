#!/usr/bin/python3
"""Short of memory (ulimit -v), the program either shows its menu or ends
with status 1 and one line on stderr saying what it could not get; never a
window that stays black, an abort, or silence. The limits tried run from
the smallest at which the program loads at all to the smallest at which the
menu shows, both found here, since they differ from machine to machine."""

import concurrent.futures
import sys

import harness
from harness import check
from screens import default_state, menu_is

KORVEL = harness.binary_from_argv()
harness.require_xvfb()

# Large enough for the 2x window, whose picture memory is what runs out.
SCREEN = (1400, 1100)
WAIT = 10
NO_DISPLAY_LINES = "\nGraphics error: Graphics hardware not detected\nPress any key to halt:"
# The dynamic loader's status when it cannot map the libraries (its message
# varies); the program's own failures are 1.
LOADER_FAILED = 127
# Bisection stops at this resolution (KiB); above the top everything fits.
RESOLUTION = 100
BOTTOM, TOP = 4096, 1 << 20
GRID = 16
PARALLEL = 2


def ended(app, limit):
    status = app.proc.wait(5)
    err, out = app.stderr(), app.stdout()
    if status == LOADER_FAILED:
        return "not loaded"
    what = "at ulimit -v %d" % limit
    check(status == 1, "%s it ended with status %s; stderr: %r" % (what, status, err[-300:]))
    check(err.startswith("korvel: ") and err.endswith("\n") and err.count("\n") == 1,
          "%s stderr was not one line of ours: %r" % (what, err[-300:]))
    check(out in ("", NO_DISPLAY_LINES), "%s stdout was %r" % (what, out[-300:]))
    return "failed"


def outcome(d, limit):
    """'not loaded', 'failed' (status 1, its line) or 'menu'; any other
    outcome fails the test."""
    app = d.launch(KORVEL, memory_kib=limit)
    try:
        try:
            app.window(WAIT)
            app.wait_screen(menu_is(default_state()), WAIT, "the menu")
            return "menu"
        except harness.Failure:
            if app.alive():
                raise harness.Failure("at ulimit -v %d it runs without showing its menu "
                                      "(a black window?)" % limit) from None
            return ended(app, limit)
    finally:
        app.kill_quietly()


def lowest(d, low, high, holds):
    """The lowest limit in (low, high] at which holds(outcome) is true,
    taking it to be false at low and true at high."""
    while high - low > RESOLUTION:
        mid = (low + high) // 2
        if holds(outcome(d, mid)):
            high = mid
        else:
            low = mid
    return high


def alone(limit):
    with harness.Display(size=SCREEN) as d:
        return outcome(d, limit)


def case_every_limit():
    with harness.Display(size=SCREEN) as d:
        check(outcome(d, TOP) == "menu", "no menu even at ulimit -v %d" % TOP)
        menu = lowest(d, BOTTOM, TOP, lambda o: o == "menu")
        loads = lowest(d, BOTTOM, menu, lambda o: o != "not loaded")
    check(loads < menu, "nothing between loading at all (%d) and the menu (%d) to try"
          % (loads, menu))
    limits = sorted({loads + (menu - loads) * i // GRID for i in range(GRID + 1)})
    with concurrent.futures.ThreadPoolExecutor(PARALLEL) as pool:
        seen = list(pool.map(alone, limits))
    print("     loads from %d KiB, menu from %d KiB; outcomes %s" % (
        loads, menu, ", ".join("%d: %s" % pair for pair in zip(limits, seen))))
    check("failed" in seen, "no limit tried made it fail")


CASES = [("every memory limit from loading to the menu", case_every_limit)]

if __name__ == "__main__":
    sys.exit(harness.run_cases(CASES, "e2e-memory"))

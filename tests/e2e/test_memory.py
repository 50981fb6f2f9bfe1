#!/usr/bin/python3
"""Short of memory (ulimit -v), the program either shows its menu or ends
with status 1 and one line on stderr saying what it could not get; never a
window that stays black, an abort, or silence. The limits tried run from
the smallest at which the program loads at all to the smallest at which the
menu shows, both found here, since they differ from machine to machine.

However large the window is made, the picture's memory stays what the
largest scale that fits the screen needs: a 20,000 x 20,000 window shows the
picture at that scale, black around it, and the picture is back after a
storm of resizes."""

import concurrent.futures
import random
import sys
import time

import harness
from harness import check
from screens import default_state, menu_is, menu_problems, menu_spans, start_at_menu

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
# Just above the least that loads, the display's start has too little: the
# X library writes through allocations it never checks there, so every
# limit of that stretch is tried.
DENSE_KIB, DENSE_STEP = 1024, 10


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


def each(limits):
    with harness.Display(size=SCREEN) as d:
        return [outcome(d, limit) for limit in limits]


def case_every_limit():
    with harness.Display(size=SCREEN) as d:
        check(outcome(d, TOP) == "menu", "no menu even at ulimit -v %d" % TOP)
        menu = lowest(d, BOTTOM, TOP, lambda o: o == "menu")
        loads = lowest(d, BOTTOM, menu, lambda o: o != "not loaded")
    check(loads < menu, "nothing between loading at all (%d) and the menu (%d) to try"
          % (loads, menu))
    limits = sorted({loads + (menu - loads) * i // GRID for i in range(GRID + 1)})
    dense = list(range(loads, min(menu, loads + DENSE_KIB), DENSE_STEP))
    with concurrent.futures.ThreadPoolExecutor(PARALLEL) as pool:
        seen = list(pool.map(alone, limits))
        dense_seen = [o for part in pool.map(each, [dense[i::PARALLEL] for i in range(PARALLEL)]) for o in part]
    print("     loads from %d KiB, menu from %d KiB; outcomes %s; %d limits from %d KiB in steps of %d: %s" % (
        loads, menu, ", ".join("%d: %s" % pair for pair in zip(limits, seen)), len(dense), loads, DENSE_STEP,
        ", ".join("%d %s" % (dense_seen.count(o), o) for o in sorted(set(dense_seen)))))
    check("failed" in seen, "no limit tried made it fail")


# A 2x picture fits this screen; the storm's sizes run far past it.
HUGE_SCREEN = (1280, 1024)
HUGE = (20000, 20000)
STORM = 200
TOOL_STORM = 10
# Room for what else a resize may cost (the X library's buffers) beyond the
# largest picture itself, which the peak before the storm already holds: a
# framebuffer of the window's size would take 1.6 GB.
SLACK_KIB = 16 * 1024


def peak_kib(app):
    with open("/proc/%d/status" % app.pid) as f:
        return next(int(line.split()[1]) for line in f if line.startswith("VmHWM:"))


def storm(app, last, rng):
    """Resizes straight through the X connection, as fast as it takes them,
    then one by one as a script's would come, each a picture of its own
    size, ending at `last`; gives the time of the last."""
    def size():
        return rng.randrange(640, HUGE[0]), rng.randrange(480, HUGE[1])
    for _ in range(STORM):
        width, height = size()
        app.win.configure(width=width, height=height)
    app.d.x.sync()
    for _ in range(TOOL_STORM):
        app.resize(*size())
    app.resize(*last)
    return time.monotonic()


def back(app, state, resized, what):
    """Waits until the whole menu shows in the window, read from its part on
    the screen; says how long after the last resize its first letter was
    there (one cell reads quicker than the whole picture)."""
    x, y, text, colour, _ = next(span for span in menu_spans(state) if span[2].strip())
    x += 8 * (len(text) - len(text.lstrip()))

    def letter():
        cap = app.capture_region(x, y, 8, 8)
        return colour in cap.region(x, y, x + 7, y + 7), cap
    cap = harness.wait_until(letter, 10, "the menu's first letter back in %s" % what, interval=0.001)
    print("     the picture back in %s %.0f ms after the last resize" % (what, (cap.time - resized) * 1000))

    def shown():
        cap = app.capture_region(0, 0, 640, 480)
        problems = menu_problems(cap, state)
        return not problems, cap if not problems else "; ".join(problems[:3])
    return harness.wait_until(shown, 10, "the menu back in %s" % what)


def case_huge_window():
    """No window manager: nothing holds the sizes back."""
    from Xlib import X
    rng = random.Random(19)
    with harness.Display(size=HUGE_SCREEN) as d:
        app, state, cap = start_at_menu(d, KORVEL)
        opened = app.size()
        check(cap.factor == 2, "the window opened at %dx" % cap.factor)
        before = peak_kib(app)
        # Its middle on the screen, where the picture is read back from.
        app.win.configure(x=HUGE_SCREEN[0] // 2 - HUGE[0] // 2, y=HUGE_SCREEN[1] // 2 - HUGE[1] // 2)
        resized = storm(app, HUGE, rng)
        harness.wait_until(lambda: (app.size() == HUGE, "%dx%d" % app.size()), 10, "the huge window")
        cap = back(app, state, resized, "the %dx%d window" % HUGE)
        check(cap.factor == 2, "the huge window shows the picture at %dx" % cap.factor)
        # The bands above and below the picture, on the screen, are black.
        for y in (HUGE[1] // 2 - HUGE_SCREEN[1] // 2, HUGE[1] // 2 + 480):
            band = app.win.get_image(HUGE[0] // 2 - 640, y, 1280, HUGE_SCREEN[1] // 2 - 480, X.ZPixmap,
                                     0xFFFFFFFF)
            check(not any(band.data), "the window is not black beyond the picture at row %d" % y)
        app.win.configure(x=0, y=0)
        resized = storm(app, opened, rng)
        back(app, state, resized, "the opening size")
        after = peak_kib(app)
        print("     peak memory %d KiB before the storms, %d KiB after" % (before, after))
        check(after <= before + SLACK_KIB, "the resizes took the peak from %d KiB to %d KiB" % (before, after))
        app.key("q")
        check(app.wait_exit(5) == 0, "Q ended with a non-zero status")


CASES = [("a huge window and storms of resizes", case_huge_window),
         ("every memory limit from loading to the menu", case_every_limit)]

if __name__ == "__main__":
    sys.exit(harness.run_cases(CASES, "e2e-memory"))

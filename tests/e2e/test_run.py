#!/usr/bin/python3
"""R as a person sees it: the screen clears to the spiral bands, which turn
at one palette step per display refresh (60 a second), each band in its own
sense; a key brings the menu back and is carried out there; Q quits."""

import math
import sys

import harness
import pace
from harness import BLACK, WHITE, check, colour_name
from screens import CENTRE, default_state, menu_is, ring_points, spiral_problems, start_at_menu

KORVEL = harness.binary_from_argv()
harness.require_xvfb()

# One ring inside each default band: radius, arms and the sense it turns
# (+1 anticlockwise on the screen, -1 clockwise).
RINGS = [("band 1 (ACW)", 40, 4, +1), ("band 2 (CW)", 100, 6, -1), ("band 3 (ACW)", 190, 6, +1)]


def measure_rates(d, app):
    """The clock the window's updates keep, and each ring's palette steps
    against them, read off the square that holds the rings."""
    rings = [(ring_points(r), arms, sense) for _, r, arms, sense in RINGS]
    reach = max(r for _, r, _, _ in RINGS) + 1
    x0, y0 = CENTRE[0] - reach, CENTRE[1] - reach
    return pace.follow_updates(d, app, lambda: app.capture_region(x0, y0, 2 * reach + 1, 2 * reach + 1), rings)


def only_band_one(cap):
    """The picture of a run with one band: band 1 lit, nothing beyond it."""
    cx, cy = 320, 240
    lit = 0
    for y in range(0, 480, 3):
        for x in range(0, 640, 3):
            r = math.hypot(x - cx, y - cy)
            c = cap.px(x, y)
            if r > 62 and c != BLACK:
                return (False, "(%d,%d) beyond band 1 is %s" % (x, y, colour_name(c)))
            if r < 58:
                if c not in (BLACK, WHITE):
                    return (False, "(%d,%d) in band 1 is %s" % (x, y, colour_name(c)))
                lit += c == WHITE
    return (lit > 100, "only %d white pixels in band 1" % lit)


def case_turning():
    with harness.Display(size=(800, 600)) as d:
        app, _, _ = start_at_menu(d, KORVEL)
        app.key("r")
        app.wait_screen(spiral_problems, 10, "the turning spiral bands")

        clock, counts = measure_rates(d, app)
        print("     the updates' clock: %.2f Hz (%.1f standard errors out of the noise)" % clock, flush=True)
        for (name, _, _, _), (steps, updates, off, _) in zip(RINGS, counts):
            print("     %s: %.0f palette steps in %d updates (worst step %.2f off whole)" % (name, steps, updates, off),
                  flush=True)
        pace.check_clock("the run", clock, counts)
        # Still the same picture: only the palette moved.
        app.wait_screen(spiral_problems, 5, "the spiral bands still shown")

        app.key("space")
        app.wait_screen(menu_is(default_state()), 10, "the menu after a key ended the run")
        app.key("q")
        status = app.wait_exit(5)
        check(status == 0, "Q after a run ended with status %s" % status)


def case_key_is_next_command():
    with harness.Display(size=(800, 600)) as d:
        app, _, _ = start_at_menu(d, KORVEL)
        app.key("r")
        app.wait_screen(spiral_problems, 10, "the turning spiral bands")
        # N ends the animation and then counts the spirals down to one.
        app.key("n")
        one = default_state(nosp=1)
        app.wait_screen(menu_is(one), 10, "the menu showing 1 spiral")
        app.key("r")
        app.wait_screen(only_band_one, 10, "a run with band 1 alone")
        app.key("space")
        app.wait_screen(menu_is(one), 10, "the menu after the run")
        app.key("q")
        status = app.wait_exit(5)
        check(status == 0, "Q ended with status %s" % status)


CASES = [("R turns the spiral, a key returns, Q quits", case_turning),
         ("the key that ends a run is the next command", case_key_is_next_command)]

if __name__ == "__main__":
    sys.exit(harness.run_cases(CASES, "e2e-run"))

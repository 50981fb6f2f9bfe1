#!/usr/bin/python3
"""R as a person sees it: the screen clears to the spiral bands, which turn
at one palette step per display refresh (60 a second), each band in its own
sense; a key brings the menu back and is carried out there; Q quits."""

import math
import sys

import harness
from harness import BLACK, WHITE, check, colour_name
from screens import default_state, menu_is, ring_phase, ring_points, spiral_problems, start_at_menu

KORVEL = harness.binary_from_argv()
harness.require_xvfb()

# One ring inside each default band: radius, arms and the sense it turns
# (+1 anticlockwise on the screen, -1 clockwise).
RINGS = [("band 1 (ACW)", 40, 4, +1), ("band 2 (CW)", 100, 6, -1), ("band 3 (ACW)", 190, 6, +1)]
RATE_RANGE = (50.0, 70.0)
MEASURE_SECONDS = 2.0
# Captures further apart than this could hide a whole turn of the palette
# (7 steps at 60 a second), so such a gap is left out of the count.
MAX_GAP = 0.1


def measure_rates(app):
    """Follows each ring's lit arms over successive captures.

    Returns per ring (steps per second, worst distance of a step count from
    a whole number) and the time covered."""
    rings = [(name, ring_points(r), arms, sense) for name, r, arms, sense in RINGS]
    steps = [0] * len(rings)
    worst = [0.0] * len(rings)
    covered = 0.0
    prev = None
    deadline_frames = 400
    while covered < MEASURE_SECONDS and deadline_frames > 0:
        deadline_frames -= 1
        cap = app.capture()
        phases = [ring_phase(cap, pts, arms) * sense for _, pts, arms, sense in rings]
        if prev is not None:
            gap = cap.time - prev[0]
            if gap <= MAX_GAP:
                covered += gap
                for i, (p0, p1) in enumerate(zip(prev[1], phases)):
                    d = (p1 - p0 + 7) % 14 - 7  # nearest, within half a cycle
                    steps[i] += round(d)
                    worst[i] = max(worst[i], abs(d - round(d)))
        prev = (cap.time, phases)
    check(covered >= MEASURE_SECONDS * 0.75,
          "captures came too far apart to follow the turning (%.2f s covered)" % covered)
    return [(s / covered, w) for s, w in zip(steps, worst)], covered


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

        rates, covered = measure_rates(app)
        for (name, _, _, _), (rate, off) in zip(RINGS, rates):
            print("     %s: %.1f palette steps per second (over %.2f s; worst step %.2f off whole)"
                  % (name, rate, covered, off), flush=True)
        for (name, _, _, _), (rate, off) in zip(RINGS, rates):
            check(RATE_RANGE[0] <= rate <= RATE_RANGE[1],
                  "%s turns at %.1f steps per second, expected about 60 in its own sense"
                  % (name, rate))
            check(off < 0.3, "%s moved by %.2f of a palette step between captures" % (name, off))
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

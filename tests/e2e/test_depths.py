#!/usr/bin/python3
"""Every colour depth a desktop can have, at the smallest and the largest
scale: the menu in the EGA colours at that depth's precision, and the run
turning at 60 palette steps a second. On an 8-bit screen the program either
shows the right picture or ends with its no-display message; never a black
window."""

import os
import subprocess
import sys
import time

import harness
import pace
from harness import COLOUR, check
from screens import ring_points

KORVEL = harness.binary_from_argv()
harness.require_xvfb()

# The menu's colours: black, green, cyan, light grey, light blue, light cyan, yellow.
MENU_INDICES = {0, 2, 3, 7, 9, 11, 14}
SIZES = {1: (800, 600), 4: (2600, 2000)}
RING_RADIUS, RING_ARMS = 40, 4  # one ring of band 1


def nearest_index(colour, tolerance):
    """The default palette index whose colour this is, each channel within
    tolerance of it; None for a colour the palette does not hold."""
    for i, c in enumerate(COLOUR):
        if all(abs(((colour >> s) & 0xFF) - ((c >> s) & 0xFF)) <= tolerance for s in (16, 8, 0)):
            return i
    return None


def menu_problems(cap):
    # The coarsest channel of the window's pixels sets the precision.
    bits = min(top.bit_length() for _, _, top in cap.masks)
    tolerance = max(1, 256 >> bits)
    seen, strange = set(), {}
    for y in range(0, 480, 2):
        for x in range(0, 640, 2):
            c = cap.px(x, y)
            i = nearest_index(c, tolerance)
            if i is None:
                strange[c] = strange.get(c, 0) + 1
            else:
                seen.add(i)
    if strange:
        worst = sorted(strange.items(), key=lambda kv: -kv[1])[:3]
        return False, "colours outside the palette: %s" % ", ".join("#%06X x%d" % kv for kv in worst)
    if seen != MENU_INDICES:
        return False, "menu colour indices %s, expected %s" % (sorted(seen), sorted(MENU_INDICES))
    return True, None


def step_rate(d, app):
    """The clock the window's updates keep, and the palette steps on a ring
    of band 1 against them, from quick reads of the ring alone."""
    x0, y0 = 320 - RING_RADIUS - 2, 240 - RING_RADIUS - 2
    size = 2 * RING_RADIUS + 5
    return pace.follow_updates(d, app, lambda: app.capture_region(x0, y0, size, size),
                               [(ring_points(RING_RADIUS), RING_ARMS, +1)])


def case(depth, scale):
    def run():
        w, h = SIZES[scale]
        with harness.Display(size=(w + 40, h + 40), depth=depth) as d:
            app = d.launch(KORVEL)
            app.window()
            cap = app.wait_screen(menu_problems, 15, "the menu in its colours at %d bits" % depth)
            check(cap.factor == scale, "the window opened at scale %d, not %d" % (cap.factor, scale))
            app.key("r")
            # Band 1's ring lights up: the run is on.
            app.wait_screen(lambda c: any(c.px(x, y) == COLOUR[15] for _, x, y in ring_points(RING_RADIUS)),
                            15, "the spiral bands")
            clock, counts = step_rate(d, app)
            print("     the updates' clock %.2f Hz (%.1f out of the noise); %d steps in %d updates"
                  % (clock + counts[0][:2]), flush=True)
            pace.check_clock("band 1 at %d bits, scale %d" % (depth, scale), clock, counts)
            app.key("q")
            status = app.wait_exit(5)
            check(status == 0, "Q ended with status %s" % status)
    return run


def case_eight_bits():
    with harness.Display(size=(840, 640), depth=8) as d:
        app = d.launch(KORVEL)
        # Either a window with the right menu, or an exit with a message.
        try:
            status = app.proc.wait(10)
        except Exception:  # noqa: BLE001 - still running: it has a window, which must be right
            app.window()
            app.wait_screen(menu_problems, 15, "the menu in its colours at 8 bits")
            app.key("q")
            check(app.wait_exit(5) == 0, "Q did not end the program")
            return
        err = app.stderr()
        check(status == 1, "ended with status %s" % status)
        check(err.startswith("korvel: ") and err.count("\n") == 1, "stderr was not one line of ours: %r" % err)


# A client in an IPC namespace of its own, as in a container that shares the
# X socket: the server cannot reach its shared memory and refuses to attach
# it, and the picture must then go over the connection.
UNSHARE = ["unshare", "--ipc"] if os.geteuid() == 0 else ["unshare", "--user", "--map-root-user", "--ipc"]


def case_memory_out_of_reach():
    if subprocess.run(UNSHARE + ["true"], capture_output=True).returncode != 0:
        print("     (no IPC namespace can be made here: nothing to try)")
        return
    with harness.Display(size=(840, 640), depth=24) as d:
        app = d.launch(UNSHARE[0], *UNSHARE[1:], KORVEL)
        app.window()
        app.wait_screen(menu_problems, 15, "the menu in its colours with no shared memory")
        app.key("q")
        status = app.wait_exit(5)
        check(status == 0, "Q ended with status %s; stderr: %r" % (status, app.stderr()[-300:]))


CASES = [("%d bits at scale %d" % (depth, scale), case(depth, scale))
         for depth in (15, 16, 24, 30) for scale in (1, 4)]
CASES.append(("8 bits: the right picture or the no-display message", case_eight_bits))
CASES.append(("24 bits with the memory out of the server's reach", case_memory_out_of_reach))

if __name__ == "__main__":
    sys.exit(harness.run_cases(CASES, "e2e-depths"))

"""A window another client made, read back as the harness reads the
program's own: the default drawing exactly at some phase of its turn, and
the turning counted step by step, as the screensaver tests see them."""

import cmath
import math
import os
import subprocess
import time

import harness
from harness import BLACK, SCREEN_H, SCREEN_W, WHITE, check, colour_name
from screens import ring_phase, ring_points

# One ring of band 1: where the turning is followed.
RING_RADIUS, RING_ARMS = 40, 4
RING = ring_points(RING_RADIUS)
# Consecutive captures closer than this cannot hide a step count of half a
# cycle (7 steps at 60 a second), so the count between them is exact.
MAX_GAP = 0.09
PACE = 60
# The pace is counted over this long a chain of captures: one step more or
# less is 0.2 of a step a second.
PACE_SECONDS = 5.0


def reference_indices():
    """The default run's drawing as palette indices, as the program draws it
    on the headless backend, row by row."""
    tool = os.environ.get("KORVEL_INDICES")
    check(tool, "KORVEL_INDICES names no drawing tool")
    data = subprocess.run([tool], check=True, timeout=60, capture_output=True).stdout
    check(len(data) == SCREEN_W * SCREEN_H, "the drawing tool gave %d bytes" % len(data))
    return [data[y * SCREEN_W:(y + 1) * SCREEN_W] for y in range(SCREEN_H)]


_REFERENCE = []


def reference():
    if not _REFERENCE:
        _REFERENCE.append(reference_indices())
    return _REFERENCE[0]


class Given:
    """A window another client made, as the harness's program windows are
    read back: win for the captures, d for the display."""

    def __init__(self, display, win):
        self.d, self.win = display, win

    def placement(self):
        g = self.win.get_geometry()
        factor = max(1, min(g.width // SCREEN_W, g.height // SCREEN_H))
        return factor, (g.width - SCREEN_W * factor) // 2, (g.height - SCREEN_H * factor) // 2

    def capture(self):
        factor, ox, oy = self.placement()
        cap = harness.RegionCapture(self, 0, 0, SCREEN_W, SCREEN_H, (factor, ox, oy))
        harness.LAST_CAPTURE[0] = cap
        return cap

    def ring(self):
        """The ring of band 1 alone, quick enough to follow the turning."""
        r = RING_RADIUS + 1
        return harness.RegionCapture(self, 320 - r, 240 - r, 2 * r + 1, 2 * r + 1, self.placement())


def spiral_exact(cap):
    """Every pixel as the default drawing has it at some phase of the turn:
    each index one colour, seven of the fourteen lit, side by side."""
    colours = {}
    drawing = reference()
    for y in range(0, SCREEN_H):
        row = drawing[y]
        for x in range(0, SCREEN_W):
            i = row[x]
            c = cap.px(x, y)
            seen = colours.setdefault(i, c)
            if seen != c:
                return False, "index %d is %s at (%d,%d) and %s elsewhere" % (i, colour_name(c), x, y,
                                                                               colour_name(seen))
    if colours.get(0, BLACK) != BLACK:
        return False, "the background is %s" % colour_name(colours[0])
    lit = [i for i in range(1, 15) if colours.get(i) == WHITE]
    dark = [i for i in range(1, 15) if colours.get(i) == BLACK]
    if len(lit) != 7 or len(dark) != 7:
        return False, "indices lit %s, dark %s" % (lit, dark)
    # The lit ones follow each other round the fourteen.
    starts = [i for i in lit if (i - 2) % 14 + 1 not in lit]
    return (len(starts) == 1, "the lit indices %s are not side by side" % lit)


def surroundings_black(given):
    """The window outside the picture is black (bars and bands)."""
    from Xlib import X
    factor, ox, oy = given.placement()
    g = given.win.get_geometry()
    for x0, y0, w, h in ((0, 0, g.width, oy), (0, oy, ox, SCREEN_H * factor)):
        if w <= 0 or h <= 0:
            continue
        image = given.win.get_image(x0, y0, w, h, X.ZPixmap, 0xFFFFFFFF)
        if any(image.data):
            return False, "the window beside the picture is not black"
    return True, None


# The refresh clocks looked for, and how finely (Hz).
LOWEST, HIGHEST, FINEST = 50.0, 70.0, 0.01
# How far in phase the updates must fall for their clock to be read: times
# at random come to about 1 / sqrt(n), 0.06 for the 300 of a stretch; a
# program on time near 1.
IN_PHASE = 0.15
TRIES = 4


class Updates:
    """The window's updates as the X server times them (DAMAGE), on a
    connection of its own. A program that is late, or loses refreshes on a
    busy machine (a hack runs at nice 10), shifts or leaves out updates,
    which leaves the frequency they keep where it is; a clock of another
    rate moves it."""

    def __init__(self, display, window_id):
        from Xlib import display as xdisplay
        from Xlib.ext import damage
        self.x = xdisplay.Display(display.name)
        self.x.damage_query_version()
        win = self.x.create_resource_object("window", window_id)
        self.damage = win.damage_create(damage.DamageReportRawRectangles)
        self.x.sync()
        self.stamps = []

    def take(self):
        """Takes in the updates reported so far: one time for each, the
        last of its rectangles (the others have the high bit of their
        level set)."""
        while self.x.pending_events():
            event = self.x.next_event()
            if getattr(event, "level", 0x80) & 0x80 == 0:
                self.stamps.append(event.timestamp)

    def clock(self, since=None):
        """The frequency (Hz) at which the updates since `since` (server ms)
        fall most in phase, and how closely (1: all at one phase)."""
        stamps = [t for t in self.stamps if since is None or t >= since]
        check(len(stamps) > 60, "only %d updates of the window were seen" % len(stamps))
        t0 = stamps[0]
        best = (0.0, 0.0)
        for k in range(int(round((HIGHEST - LOWEST) / FINEST)) + 1):
            f = LOWEST + k * FINEST
            w = 2j * math.pi * f / 1000
            z = abs(sum(cmath.exp(w * (t - t0)) for t in stamps)) / len(stamps)
            if z > best[1]:
                best = (f, z)
        return best

    def close(self):
        self.x.close()


def follow_steps(given, seconds, each=None):
    """Palette steps counted over a chain of ring captures at least
    `seconds` long, each close enough to the last to count exactly; a chain
    broken by a slow capture (a loaded machine) starts again; each(), when
    given, is called after every capture. Gives (steps, seconds between the
    first and the last capture)."""
    deadline = time.monotonic() + seconds * 6 + 10
    while time.monotonic() < deadline:
        first = prev = None
        steps = 0
        while True:
            cap = given.ring()
            if each:
                each()
            phase = ring_phase(cap, RING, RING_ARMS)
            if prev is not None:
                if cap.time - prev[0] > MAX_GAP:
                    break
                d = (phase - prev[1] + 7) % 14 - 7
                check(abs(d - round(d)) < 0.3, "the ring moved by %.2f of a step between captures" % d)
                steps += round(d)
            else:
                first = cap.time
            prev = (cap.time, phase)
            if prev[0] - first >= seconds:
                return steps, prev[0] - first
    raise harness.Failure("no chain of captures %.0f s long came %.2f s apart or closer" % (seconds, MAX_GAP))


def check_pace(given, what, window_id=None):
    """60 palette steps a second, as the program's clock keeps them: the
    updates of the window (window_id, by default the given one) fall at
    60 +/- 1 Hz, and the ring turns forward meanwhile. Updates a busy
    machine makes late by a good part of a refresh blur the clock; such a
    stretch is measured again."""
    for _ in range(TRIES):
        updates = Updates(given.d, window_id or given.win.id)
        try:
            steps, took = follow_steps(given, PACE_SECONDS, updates.take)
            updates.take()
            clock, in_phase = updates.clock()
        finally:
            updates.close()
        print("     %s: updates at %.2f Hz (in phase %.2f), %d of them; %d steps in %.3f s (%.1f a second)"
              % (what, clock, in_phase, len(updates.stamps), steps, took, steps / took), flush=True)
        check(steps > 0, "%s: the ring did not turn" % what)
        if in_phase >= IN_PHASE:
            check(abs(clock - PACE) <= 1, "%s turns on a clock of %.2f Hz, not %d" % (what, clock, PACE))
            return
    raise harness.Failure("%s: in %d stretches the updates kept no clear clock" % (what, TRIES))

"""The run's pace as a person with a stopwatch would take it, and as a
loaded machine cannot bend it. On X11 the refresh clock is read from the
server's times of the window's updates (DAMAGE): the frequency near 60 Hz
at which they fall most in phase. A program that is late or loses
refreshes on a busy machine only shifts or leaves out updates, which
leaves that frequency where it is; a clock of another rate moves it. A
server starved of the processor stamps its updates as it gets to them,
which blurs their phase: the measure then goes on until the clock stands
out of that blur. The palette steps counted on the screen meanwhile must
be one an update. Where the updates are the compositor's (Wayland), the
steps are counted on the screen between two reads seconds apart.

Reads that follow a count must come closer than a palette cycle (14
steps); after a longer gap the count starts again."""

import cmath
import math
import time

from harness import Failure, check
from screens import ring_phase

RATE = 60.0
TOLERANCE = 1.0
# Between the first and the last read of a count on the screen: a step or
# two of error at each end is then a fraction of the tolerance.
SECONDS = 6.0
# The palette turns one way, so a count follows it forward: reads may come
# up to a cycle less a step apart (13 steps; 0.18 s is 11 at 60 a second,
# 12.6 at 70), in which the screen may stall and jump as a busy
# compositor's does; a read a little behind the last (one mid-update)
# counts as no step. Further apart the count starts again. A turn the
# wrong way counts as 13 steps a read, far out of range.
MAX_GAP = 0.18
BEHIND = 1
# A step seen this far from a whole number was read mid-update.
MAX_OFF = 0.3
# The clocks looked for, and how finely (Hz): within the main lobe of a
# block's. One outside never stands out, and fails as none.
LOWEST, HIGHEST, FINEST = 55.0, 65.0, 0.05
# The updates are taken in blocks of this many seconds, whose powers at
# each frequency are averaged: noise averages to 1, a clock stands out.
BLOCK = 3.0
# How far the clock must stand out of the noise, in its standard errors
# (the noise's own highest among the frequencies reaches about 6 on a
# starved machine), and the longest the measure may go on for that.
SURE = 8.0
LONGEST = 60.0


def follow(read, rings, seconds=SECONDS, timeout=None):
    """Counts palette steps on each ring over reads that follow one another
    closely for `seconds`.

    read() gives a picture with px(x, y) and the time it was taken; rings
    are (points, arms, sense) as ring_phase takes them, sense +1 for a ring
    that turns anticlockwise. Gives per ring (steps a second in its own
    sense, worst distance of a step from a whole number) and the seconds
    between the first and the last read."""
    timeout = timeout or 4 * seconds
    deadline = time.monotonic() + timeout
    count = Count(rings)
    while time.monotonic() < deadline:
        span = count.add(read())
        if span >= seconds:
            return [(s / span, w) for s, w in zip(count.current[2], count.current[3])], span
    raise Failure("no %.0f s stretch of reads each within %.1f s of the last in %.0f s (%d gaps)"
                  % (seconds, MAX_GAP, timeout, len(count.stretches) - 1))


class Count:
    """Palette steps on rings, over stretches of reads without a gap."""

    def __init__(self, rings):
        self.rings = rings
        self.stretches = []  # [start, end, steps per ring, worst off per ring]
        self.current = None
        self.prev = None

    def add(self, pic):
        """Takes one read in; gives the seconds its stretch has lasted."""
        phases = [ring_phase(pic, points, arms) * sense for points, arms, sense in self.rings]
        if self.prev is None or pic.time - self.prev[0] > MAX_GAP:
            self.current = [pic.time, pic.time, [0] * len(phases), [0.0] * len(phases)]
            self.stretches.append(self.current)
        else:
            for i, (p0, p1) in enumerate(zip(self.prev[1], phases)):
                d = (p1 - p0 + BEHIND) % 14 - BEHIND
                self.current[2][i] += round(d)
                self.current[3][i] = max(self.current[3][i], abs(d - round(d)))
            self.current[1] = pic.time
        self.prev = (pic.time, phases)
        return self.current[1] - self.current[0]

    def covered(self):
        return sum(end - start for start, end, _, _ in self.stretches)


def clock_of(stamps):
    """The frequency (Hz) between LOWEST and HIGHEST at which update times
    (ms) fall most in phase, and how far it stands out of the noise (in
    standard errors): the blocks' powers averaged (Bartlett's way)."""
    blocks, start = [], 0
    for i, t in enumerate(stamps):
        if t - stamps[start] >= BLOCK * 1000:
            blocks.append(stamps[start:i])
            start = i
    if not blocks:
        return 0.0, 0.0
    steps = int(round((HIGHEST - LOWEST) / FINEST)) + 1
    power = [0.0] * steps
    for block in blocks:
        t0 = block[0]
        for k in range(steps):
            w = 2j * math.pi * (LOWEST + k * FINEST) / 1000
            power[k] += abs(sum(cmath.exp(w * (t - t0)) for t in block)) ** 2 / len(block)
    best = max(range(steps), key=lambda k: power[k])
    # Each block's power is about 1 where there is nothing, give or take 1.
    mean = power[best] / len(blocks)
    return LOWEST + best * FINEST, (mean - 1) * math.sqrt(len(blocks))


def follow_updates(d, app, read, rings, seconds=SECONDS):
    """The refresh clock's rate from the window's updates, and per ring the
    steps counted on the screen meanwhile against the updates of those
    stretches: ((clock Hz, standing out), [(steps, updates, worst off)])."""
    from Xlib import display as xdisplay
    from Xlib.ext import damage
    x = xdisplay.Display(d.name)
    seen = []  # (server ms, our ms on receipt)
    count = Count(rings)
    clock = (0.0, 0.0)
    try:
        x.damage_query_version()
        win = x.create_resource_object("window", app.win.id)
        dmg = win.damage_create(damage.DamageReportRawRectangles)
        x.sync()

        def drain():
            while x.pending_events():
                ev = x.next_event()
                # Xlib loads its extension modules apart: the class by name.
                # One update is one report, or the last of several (the
                # level's top bit says more follow); a busy server may make
                # two in one millisecond.
                if type(ev).__name__ == "DamageNotify" and not ev.level & 0x80:
                    seen.append((ev.timestamp, time.monotonic() * 1000))
        began = time.monotonic()
        judged = began + seconds
        while True:
            drain()
            count.add(read())
            now = time.monotonic()
            if now < judged:
                continue
            # Judged now and then, not after every read: that would leave gaps.
            judged = now + BLOCK
            clock = clock_of([server for server, _ in seen])
            if (clock[1] >= SURE and count.covered() >= seconds / 2) or now - began >= LONGEST:
                break
        drain()
        x.damage_destroy(dmg)
    finally:
        x.close()
    check(clock[1] >= SURE, "no clock stands out of the window's %d updates in %.0f s (best %.2f Hz, %.1f)"
          % (len(seen), LONGEST, clock[0], clock[1]))
    check(count.covered() >= seconds / 2, "reads followed the turning for %.1f s only" % count.covered())
    # The server's clock against ours, by the update that reached us quickest.
    offset = min(ours - server for server, ours in seen)
    counts = []
    for ring in range(len(rings)):
        steps = sum(s[2][ring] for s in count.stretches)
        updates = sum(1 for server, _ in seen for start, end, _, _ in count.stretches
                      if start * 1000 < server + offset <= end * 1000)
        worst = max(s[3][ring] for s in count.stretches)
        counts.append((steps, updates, worst, len(count.stretches)))
    return clock, counts


def check_rate(what, rate, off):
    check(abs(rate - RATE) <= TOLERANCE,
          "%s turns at %.2f steps per second, not %.0f +/- %.0f in its own sense" % (what, rate, RATE, TOLERANCE))
    check(off < MAX_OFF, "%s moved by %.2f of a palette step between reads" % (what, off))


def check_clock(what, clock, counts):
    """The updates keep a clock of 60 +/- 1 Hz, and each is one palette step
    on every ring (within a step or two where each stretch's ends meet)."""
    hz, _ = clock
    check(abs(hz - RATE) <= TOLERANCE,
          "%s: the window's updates keep a clock of %.2f Hz, not %.0f +/- %.0f" % (what, hz, RATE, TOLERANCE))
    for n, (steps, updates, off, stretches) in enumerate(counts):
        check(abs(steps - updates) <= 2 * stretches,
              "%s: %d palette steps on ring %d in %d updates, not one an update" % (what, steps, n + 1, updates))
        check(off < MAX_OFF, "%s moved by %.2f of a palette step between reads" % (what, off))

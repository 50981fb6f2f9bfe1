"""The run's pace as a person with a stopwatch would take it, and as a
loaded machine cannot bend it. On X11 the refresh clock is read from the
server's times of the window's updates (DAMAGE): the frequency near 60 Hz
at which they fall most in phase. A program that is late or loses
refreshes on a busy machine only shifts or leaves out updates, which moves
that frequency by nothing; a clock of another rate moves it. The palette
steps counted on the screen meanwhile must then be one an update. Where
the updates are the compositor's (Wayland), the steps are counted on the
screen between two reads seconds apart, the reads in between only
following the count (a palette cycle is 14 steps, so two reads must come
closer than 7 steps' time)."""

import cmath
import math
import time

from harness import Failure, check
from screens import ring_phase

RATE = 60.0
TOLERANCE = 1.0
# Between the first and the last read: a step or two of error at each end
# is then a fraction of the tolerance.
SECONDS = 6.0
# Reads further apart than this could hide half a palette cycle (7 steps
# at 60 a second, 6 at 70), and the count starts again after such a gap.
MAX_GAP = 0.1
# A step seen this far from a whole number was read mid-update.
MAX_OFF = 0.3
# The clocks looked for, and how finely (Hz).
LOWEST, HIGHEST, FINEST = 50.0, 70.0, 0.01


def follow(read, rings, seconds=SECONDS, timeout=None, each=None):
    """Counts palette steps on each ring over reads that follow one another
    closely for `seconds`.

    read() gives a picture with px(x, y) and the time it was taken; rings
    are (points, arms, sense) as ring_phase takes them, sense +1 for a ring
    that turns anticlockwise; each(), when given, is called between reads.
    Gives per ring (steps a second in its own sense, worst distance of a
    step from a whole number), the seconds between the first and the last
    read, and their times."""
    timeout = timeout or 4 * seconds
    deadline = time.monotonic() + timeout
    first = prev = None
    gaps = 0
    while time.monotonic() < deadline:
        if each:
            each()
        pic = read()
        phases = [ring_phase(pic, points, arms) * sense for points, arms, sense in rings]
        if prev is None or pic.time - prev[0] > MAX_GAP:
            if prev is not None:
                gaps += 1
            first, steps, worst = pic.time, [0] * len(rings), [0.0] * len(rings)
        else:
            for i, (p0, p1) in enumerate(zip(prev[1], phases)):
                d = (p1 - p0 + 7) % 14 - 7  # the nearest, within half a cycle
                steps[i] += round(d)
                worst[i] = max(worst[i], abs(d - round(d)))
        prev = (pic.time, phases)
        span = pic.time - first
        if span >= seconds:
            return [(s / span, w) for s, w in zip(steps, worst)], span, (first, pic.time)
    raise Failure("no %.0f s stretch of reads each within %.1f s of the last in %.0f s (%d gaps)"
                  % (seconds, MAX_GAP, timeout, gaps))


def clock_of(stamps):
    """The frequency (Hz) between LOWEST and HIGHEST at which update times
    (ms) fall most in phase, and how much (1: all at one phase)."""
    t0 = stamps[0]
    best = (0.0, 0.0)
    for k in range(int(round((HIGHEST - LOWEST) / FINEST)) + 1):
        f = LOWEST + k * FINEST
        w = 2j * math.pi * f / 1000
        z = abs(sum(cmath.exp(w * (t - t0)) for t in stamps)) / len(stamps)
        if z > best[1]:
            best = (f, z)
    return best


def follow_updates(d, app, read, rings, seconds=SECONDS):
    """The refresh clock's rate from the window's updates, and per ring the
    steps counted on the screen meanwhile against the updates of that
    stretch: ((clock Hz, in phase), [(steps, updates, worst off)])."""
    from Xlib import display as xdisplay
    from Xlib.ext import damage
    x = xdisplay.Display(d.name)
    try:
        x.damage_query_version()
        win = x.create_resource_object("window", app.win.id)
        dmg = win.damage_create(damage.DamageReportRawRectangles)
        x.sync()
        seen = []  # (server ms, our ms on receipt)

        def drain():
            while x.pending_events():
                ev = x.next_event()
                # Xlib loads its extension modules apart: the class by name.
                # One update is one report, or the last of several (the
                # level's top bit says more follow); a busy server may make
                # two in one millisecond.
                if type(ev).__name__ == "DamageNotify" and not ev.level & 0x80:
                    seen.append((ev.timestamp, time.monotonic() * 1000))
        rates, span, (start, end) = follow(read, rings, seconds, each=drain)
        drain()
        x.damage_destroy(dmg)
    finally:
        x.close()
    check(len(seen) > seconds * 10, "only %d updates in %.1f s" % (len(seen), seconds))
    # The server's clock against ours, by the update that reached us quickest.
    offset = min(ours - server for server, ours in seen)
    updates = sum(1 for server, _ in seen if start * 1000 < server + offset <= end * 1000)
    return clock_of([server for server, _ in seen]), [(rate * span, updates, off) for rate, off in rates]


def check_rate(what, rate, off):
    check(abs(rate - RATE) <= TOLERANCE,
          "%s turns at %.2f steps per second, not %.0f +/- %.0f in its own sense" % (what, rate, RATE, TOLERANCE))
    check(off < MAX_OFF, "%s moved by %.2f of a palette step between reads" % (what, off))


def check_clock(what, clock, counts):
    """The updates keep a clock of 60 +/- 1 Hz, and each is one palette step
    on every ring (within a step or two where the stretches' ends meet)."""
    hz, phase = clock
    check(abs(hz - RATE) <= TOLERANCE and phase >= 0.3,
          "%s: the window's updates keep a clock of %.2f Hz (%.2f in phase), not %.0f +/- %.0f"
          % (what, hz, phase, RATE, TOLERANCE))
    for n, (steps, updates, off) in enumerate(counts):
        check(abs(round(steps) - updates) <= 2,
              "%s: %.0f palette steps on ring %d in %d updates, not one an update" % (what, steps, n + 1, updates))
        check(off < MAX_OFF, "%s moved by %.2f of a palette step between reads" % (what, off))

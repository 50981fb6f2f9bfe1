"""The run's pace as a person with a stopwatch would take it: the palette
steps counted on the screen between two reads seconds apart, over the time
between them. Reads in between only follow the count (a palette cycle is
14 steps, so two reads must come closer than 7 steps' time), so a read
that is late or a refresh the display showed late moves the count by a
step or two at most, which over the whole stretch is well inside the
tolerance: a loaded machine neither makes a wrong rate pass nor a right one
fail, and one stretch decides."""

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
    first = prev = None
    gaps = 0
    while time.monotonic() < deadline:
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
            return [(s / span, w) for s, w in zip(steps, worst)], span
    raise Failure("no %.0f s stretch of reads each within %.1f s of the last in %.0f s (%d gaps)"
                  % (seconds, MAX_GAP, timeout, gaps))


def check_rate(what, rate, off):
    check(abs(rate - RATE) <= TOLERANCE,
          "%s turns at %.2f steps per second, not %.0f +/- %.0f in its own sense" % (what, rate, RATE, TOLERANCE))
    check(off < MAX_OFF, "%s moved by %.2f of a palette step between reads" % (what, off))

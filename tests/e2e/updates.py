"""The window's updates as the X server saw them (DAMAGE), for the pace of
the animation: one update a palette step, at the server's own times."""

import time

import harness

REFRESH_MS = 1000 / 60


def missed_steps(stamps):
    """Refreshes that passed without a palette step, from the server's
    times of the window's updates (one per step). Counted over the whole
    stretch, so that an update shown late but in its turn does not count."""
    if len(stamps) < 2:
        return 0
    return max(0, round((stamps[-1] - stamps[0]) / REFRESH_MS) + 1 - len(stamps))


def follow_updates(d, app, until, action, timeout=None):
    """The server's times (ms) of the window's updates after action(), from
    just before it: for until seconds, or, when until is a function, until
    it holds (failing after timeout seconds)."""
    from Xlib import display as xdisplay
    from Xlib.ext import damage
    if not callable(until):
        end = time.monotonic() + until
        until, timeout = (lambda: time.monotonic() >= end), until + 1
    x = xdisplay.Display(d.name)
    try:
        x.damage_query_version()
        win = x.create_resource_object("window", app.win.id)
        dmg = win.damage_create(damage.DamageReportRawRectangles)
        x.sync()
        action()
        stamps = []
        deadline = time.monotonic() + timeout
        while not until():
            harness.check(time.monotonic() < deadline, "no end in %.0f s while following the updates" % timeout)
            while x.pending_events():
                ev = x.next_event()
                # Xlib loads its extension modules apart: the class by name.
                if type(ev).__name__ == "DamageNotify" and (not stamps or ev.timestamp != stamps[-1]):
                    stamps.append(ev.timestamp)
            time.sleep(0.005)
        x.damage_destroy(dmg)
        return stamps
    finally:
        x.close()

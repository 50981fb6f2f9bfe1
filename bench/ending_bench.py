#!/usr/bin/python3
"""How soon the real korvel ends, in Xvfb, when it is told to in ways that
used to hold it up: a Q after a storm of fullscreen toggles (with and
without a window manager) and SIGTERM while the X server is stopped, once
and twice. Each figure is the time from the request (xdotool's start, or
the last kill) to waitpid's answer, against a floor measured the same way
in the same run: as many Shift presses (which the program ignores) before
the Q for the keys, SIGKILL for the signals.

    /usr/bin/python3 bench/ending_bench.py KORVEL [--samples N]

Status 77 when there is no Xvfb. Needs xdotool, xwd, openbox, python3-xlib.
"""

import argparse
import os
import signal
import statistics
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e"))

import harness  # noqa: E402
from harness import Failure, check  # noqa: E402
from screens import start_at_menu  # noqa: E402

STORM = 40
GOAL_MS = 100


def ended_after(app, start):
    status = app.wait_exit(10)
    return time.monotonic() - start, status


def keys(display, binary, sequence):
    app, _, _ = start_at_menu(display, binary)
    app.focus()
    start = time.monotonic()
    res = display.run_tool("xdotool", "key", "--delay", "5", *sequence, timeout=60)
    check(res.returncode == 0, "xdotool key failed: %s" % res.stderr)
    took, status = ended_after(app, start)
    check(status == 0, "Q ended with status %s" % status)
    return took


def signals(display, binary, sigs, frozen):
    app, _, _ = start_at_menu(display, binary)
    if frozen:
        display.server.send_signal(signal.SIGSTOP)
    try:
        for n, sig in enumerate(sigs):
            if n:
                time.sleep(0.01)  # a second signal, not one merged with the first
            start = time.monotonic()
            app.signal(sig)
        took, status = ended_after(app, start)
    finally:
        if frozen:
            display.server.send_signal(signal.SIGCONT)
    check(status == -sigs[-1], "ended with status %s after %s" % (status, sigs))
    return took


# (figure, window manager, what is measured, floor's name); floors first.
FIGURES = [
    ("%d Shift presses, then Q" % STORM, False, lambda d, k: keys(d, k, ["shift"] * STORM + ["q"]), None),
    ("SIGKILL at the menu", False, lambda d, k: signals(d, k, [signal.SIGKILL], False), None),
    ("%d toggles, then Q, no window manager" % STORM, False,
     lambda d, k: keys(d, k, ["F11"] * STORM + ["q"]), "%d Shift presses, then Q" % STORM),
    ("%d toggles, then Q, openbox" % STORM, True,
     lambda d, k: keys(d, k, ["F11"] * STORM + ["q"]), "%d Shift presses, then Q" % STORM),
    ("SIGTERM at the menu", False, lambda d, k: signals(d, k, [signal.SIGTERM], False), "SIGKILL at the menu"),
    ("SIGTERM, X server stopped", False, lambda d, k: signals(d, k, [signal.SIGTERM], True),
     "SIGKILL at the menu"),
    ("SIGTERM twice, X server stopped", False,
     lambda d, k: signals(d, k, [signal.SIGTERM, signal.SIGTERM], True), "SIGKILL at the menu"),
]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("korvel")
    parser.add_argument("--samples", type=int, default=10)
    args = parser.parse_args()
    binary = os.path.abspath(args.korvel)
    harness.require_xvfb("openbox")
    medians = {}
    print("Time from the request to the end of the process (ms), %d samples each\n" % args.samples)
    print("| figure | median | worst | × floor (median) | goal | met |\n|---|---:|---:|---:|---|---|")
    try:
        for name, wm, measure, floor in FIGURES:
            with harness.Display(size=(1000, 700), wm=wm) as d:
                values = [measure(d, binary) * 1e3 for _ in range(args.samples)]
            med, worst = statistics.median(values), max(values)
            medians[name] = med
            if floor is None:
                print("| %s (floor) | %.1f | %.1f | 1 | | |" % (name, med, worst))
                continue
            # The goal counts from the request: beyond the floor's time.
            extra, worst_extra = med - medians[floor], worst - medians[floor]
            met = "yes" if worst_extra <= GOAL_MS else "median only" if extra <= GOAL_MS else "NO"
            print("| %s | %.1f | %.1f | %.2f | ≤ %d ms beyond the floor | %s |"
                  % (name, med, worst, med / max(medians[floor], 1e-3), GOAL_MS, met))
    except Failure as e:
        print("ending_bench: %s" % e)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/python3
"""korvel animating as a Wayland client of weston nested in Xvfb, beside its
X11 window in Xvfb at the same scale in device pixels (1 and 2): the CPU
share of korvel and of the display server or compositor, the palette step
rate followed on captured frames, and the pictures handed to weston a
second by the protocol log. Goals: korvel on weston at most 1.5 times its
CPU share on X11, and 60 ± 1 a second.

    /usr/bin/python3 bench/wayland_bench.py KORVEL [--seconds N]

Status 77 when there is no Xvfb or no weston.
"""

import argparse
import os
import re
import shutil
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e"))

import harness  # noqa: E402
import weston  # noqa: E402
from program_bench import cpu_share, step_rates  # noqa: E402
from screens import default_state, menu_is, spiral_problems  # noqa: E402

CPU_RATIO = 1.5
RATE, RATE_OFF = 60.0, 1.0
# A picture handed to weston, with the log's time stamp in milliseconds.
ATTACH = re.compile(r"\[(\d+\.\d+)\]  -> wl_surface@\d+\.attach\(wl_buffer@")


def animate(d, binary, server, seconds, *args):
    """(korvel's CPU %, the server's CPU %, steps per second of the slowest
    and fastest ring) while the default bands turn, and korvel's CPU % at
    the idle menu before."""
    app = d.launch(binary, *args)
    app.window()
    app.wait_screen(menu_is(default_state()), 15, "the default menu")
    idle = cpu_share(app, server, seconds)[1]
    app.key("r")
    app.wait_screen(spiral_problems, 15, "the turning spiral bands")
    _, share, served = cpu_share(app, server, seconds)
    rates = step_rates(app, seconds)[0]
    app.key("q")  # ends the run, and then the program
    app.wait_exit(5)
    return share, served, min(rates), max(rates), idle


def presents(d, binary, seconds):
    """Pictures a second korvel hands weston while the bands turn (one a
    step), by the protocol log's own clock: what the program does, apart
    from how soon weston shows it."""
    app = d.launch(binary, env={"WAYLAND_DEBUG": "client"})
    app.window()
    app.wait_screen(menu_is(default_state()), 15, "the default menu")
    app.key("r")
    app.wait_screen(spiral_problems, 15, "the turning spiral bands")
    start = len(app.stderr())
    time.sleep(seconds)
    log = app.stderr()[start:]
    app.key("q")
    app.wait_exit(5)
    stamps = [float(t) / 1000 for t in ATTACH.findall(log)]
    return (len(stamps) - 1) / (stamps[-1] - stamps[0])


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("korvel")
    parser.add_argument("--seconds", type=float, default=10)
    args = parser.parse_args()
    harness.require_xvfb()
    if shutil.which("weston") is None:
        print("SKIP: weston is not installed")
        return harness.SKIP
    rows = []
    for scale in (1, 2):
        with harness.Display(size=(1400, 1100)) as d:
            x11 = animate(d, args.korvel, d.server.pid, args.seconds, "--scale=%d" % scale)
        with weston.Weston(output=(800, 600), scale=scale) as d:
            wayland = animate(d, args.korvel, d.weston.pid, args.seconds)
            handed = presents(d, args.korvel, args.seconds)
        rows.append((scale, x11, wayland, handed))
    print("CPU share of korvel at the idle menu and animating the default bands, %.0f s each; steps per"
          " second followed on captured frames, and on Wayland the pictures handed to weston a second\n"
          % args.seconds)
    print("| scale | window | korvel CPU % idle | korvel CPU % animating | server CPU % | steps/s shown (rings) |"
          " pictures/s handed over | goal | met |")
    print("|---:|---|---:|---:|---:|---|---:|---|---|")
    for scale, x11, wayland, handed in rows:
        print("| %d | X11 (Xvfb) | %.1f | %.1f | %.1f | %.1f–%.1f | | 60 ± 1 steps/s | %s |"
              % (scale, x11[4], x11[0], x11[1], x11[2], x11[3], "yes" if on_pace(x11[2], x11[3]) else "NO"))
        ratio = wayland[0] / x11[0] if x11[0] > 0 else float("inf")
        ok = on_pace(handed, handed) and ratio <= CPU_RATIO
        print("| %d | Wayland (weston) | %.1f | %.1f (%.2f × X11) | %.1f | %.1f–%.1f | %.1f |"
              " ≤ %.1f × X11, 60 ± 1 pictures/s | %s |"
              % (scale, wayland[4], wayland[0], ratio, wayland[1], wayland[2], wayland[3], handed, CPU_RATIO,
                 "yes" if ok else "NO"))
    print("\nweston composites on the CPU here (llvmpipe): what it shows trails what it was handed by as much"
          " as it falls behind, which the steps shown take in.")
    return 0


def on_pace(slowest, fastest):
    return abs(slowest - RATE) <= RATE_OFF and abs(fastest - RATE) <= RATE_OFF


if __name__ == "__main__":
    sys.exit(main())

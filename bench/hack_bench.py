#!/usr/bin/python3
"""The screensaver's hack against the program in its own window, turning at
the defaults at 1x and 2x: CPU share (user + system time from /proc over
wall time) of korvel and of the X server, each in an Xvfb of its own. The
hack draws into a window another client made, as a daemon's, through Xlib
alone; the window goes through SDL. Goal: the hack costs no more than 1.25
times the window at the same scale. And the hack in a settings dialog's
320 x 200 preview, the whole picture reduced at every step: goal 3 %, the
animation's in the window.

    /usr/bin/python3 bench/hack_bench.py KORVEL [--seconds N] [--rounds N]

Each figure is the median of the rounds, the window and the hack measured in
turns, so that a machine busy for a while weighs on both alike.

Status 77 when there is no Xvfb.
"""

import argparse
import os
import statistics
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e"))
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import harness  # noqa: E402
from given import Given  # noqa: E402
from harness import Failure, check, wait_until  # noqa: E402
from program_bench import cpu_share  # noqa: E402
from screens import spiral_problems  # noqa: E402

GOAL = 1.25  # the hack's CPU share over the window's
PREVIEW_GOAL = 3.0  # percent of a core


def window_share(binary, scale, seconds):
    with harness.Display(size=(640 * scale + 160, 480 * scale + 120)) as d:
        app = d.launch(binary, "-r", "-s", str(scale))
        app.window()
        app.wait_screen(spiral_problems, 15, "the turning spiral in the window")
        share = cpu_share(app, d.server.pid, seconds)
        app.kill_quietly()
        return share


def hack_share(binary, scale, seconds, size=None):
    from Xlib import X
    width, height = size or (640 * scale, 480 * scale)
    with harness.Display(size=(640 * scale + 160, 480 * scale + 120)) as d:
        screen = d.x.screen()
        win = screen.root.create_window(0, 0, width, height, 0, screen.root_depth,
                                        background_pixel=screen.black_pixel, override_redirect=True,
                                        event_mask=X.ButtonPressMask | X.KeyPressMask)
        win.map()
        d.x.sync()
        app = d.launch(binary, "--root", env={"XSCREENSAVER_WINDOW": hex(win.id)})
        given = Given(d, win)

        def turning():
            check(app.alive(), "the hack ended: %s" % app.stderr())
            if size:
                return any(win.get_image(0, 0, width, height, X.ZPixmap, 0xFFFFFFFF).data)
            return spiral_problems(given.capture())
        wait_until(turning, 15, "the turning spiral in the hack's window")
        share = cpu_share(app, d.server.pid, seconds)
        app.kill_quietly()
        return share


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("korvel")
    parser.add_argument("--seconds", type=float, default=10.0)
    parser.add_argument("--rounds", type=int, default=3)
    args = parser.parse_args()
    binary = os.path.abspath(args.korvel)
    harness.require_xvfb()
    samples = {key: [] for key in ("window 1", "hack 1", "window 2", "hack 2", "preview")}
    try:
        for _ in range(args.rounds):
            for scale in (1, 2):
                samples["window %d" % scale].append(window_share(binary, scale, args.seconds))
                samples["hack %d" % scale].append(hack_share(binary, scale, args.seconds))
            samples["preview"].append(hack_share(binary, 1, args.seconds, (320, 200)))
    except Failure as e:
        print("hack_bench: %s" % e)
        return 1

    def median(key):
        return tuple(statistics.median(s[i] for s in samples[key]) for i in range(3))
    rows = [(scale, median("window %d" % scale), median("hack %d" % scale)) for scale in (1, 2)]
    preview = median("preview")
    print("CPU share turning at the defaults, user + system over wall time, %.0f s each, median of %d\n"
          % (args.seconds, args.rounds))
    print("| scale | window: korvel | window: Xvfb | hack: korvel | hack: Xvfb | hack / window (korvel) "
          "| goal | met |")
    print("|---|---:|---:|---:|---:|---:|---|---|")
    for scale, (w, _, wx), (h, _, hx) in rows:
        ratio = h / w if w > 0 else float("inf")
        print("| %dx | %.2f %% | %.2f %% | %.2f %% | %.2f %% | %.2f | ≤ %.2f | %s |"
              % (scale, w, wx, h, hx, ratio, GOAL, "yes" if ratio <= GOAL else "NO"))
    print("\n| preview | hack: korvel | hack: Xvfb | goal | met |\n|---|---:|---:|---|---|")
    print("| 320 x 200, reduced | %.2f %% | %.2f %% | ≤ %.1f %% | %s |"
          % (preview[0], preview[2], PREVIEW_GOAL, "yes" if preview[0] <= PREVIEW_GOAL else "NO"))
    print()
    return 0


if __name__ == "__main__":
    sys.exit(main())

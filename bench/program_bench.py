#!/usr/bin/python3
"""The real korvel in its own Xvfb display, measured from outside:

- CPU share (user + system time from /proc/PID/stat over wall time) at the
  idle menu, with the number field open (F1) and in the animation (R);
- the palette step rate of the animation, followed on captured frames as
  the end-to-end run test does;
- latency: a key press to the animation's end with the menu on screen,
  start to the first menu frame, and Q to the end of the process;
- the resident set after a run.

Every figure is printed in a table with its goal. Latencies are found by
reading one 8 x 8 cell of the window (the yellow R of "Run") as fast as the
X server answers; the interval between those reads is the resolution.

    /usr/bin/python3 bench/program_bench.py KORVEL [--seconds N] [--samples N]

Status 77 when there is no Xvfb. Needs xdotool, xwd and python3-xlib.
"""

import argparse
import os
import random
import statistics
import subprocess
import sys
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e"))

import harness  # noqa: E402
from harness import BLACK, SCREEN_H, SCREEN_W, WHITE, YELLOW, Failure, check  # noqa: E402
from screens import (default_state, frame_problems, menu_is, ring_phase, ring_points,  # noqa: E402
                     spiral_problems)

CLOCK_TICK = os.sysconf("SC_CLK_TCK")
RUN_HOTKEY = (96, 264)  # the yellow R of "Run"; inside the outer band during a run
# One ring inside each default band: radius, arms, the sense it turns.
RINGS = [("band 1", 40, 4, +1), ("band 2", 100, 6, -1), ("band 3", 190, 6, +1)]
# Captures further apart than this could hide half a turn of the palette.
MAX_GAP = 0.1


# ---------------------------------------------------------------- reading the window

class Probe:
    """Reads small parts of the window straight from the X server."""

    def __init__(self, x, win):
        from Xlib import X
        self.zpixmap = X.ZPixmap
        info = x.display.info
        formats = {f.depth: f.bits_per_pixel for f in info.pixmap_formats}
        check(info.image_byte_order == 0 and formats.get(24) == 32,
              "the display's images are not 32-bit little-endian")
        self.win = win
        g = win.get_geometry()
        self.factor = max(1, min(g.width // SCREEN_W, g.height // SCREEN_H))
        self.ox = (g.width - SCREEN_W * self.factor) // 2
        self.oy = (g.height - SCREEN_H * self.factor) // 2

    def colours(self, x, y, w, h):
        """The set of 0xRRGGBB colours in a rectangle of screen pixels."""
        f = self.factor
        data = self.win.get_image(self.ox + x * f, self.oy + y * f, w * f, h * f,
                                  self.zpixmap, 0xFFFFFFFF).data
        return {int.from_bytes(data[i:i + 3], "little") for i in range(0, len(data), 4)}

    def menu_shown(self):
        seen = self.colours(RUN_HOTKEY[0], RUN_HOTKEY[1], 8, 8)
        return YELLOW in seen and seen <= {YELLOW, BLACK}

    def run_shown(self):
        seen = self.colours(RUN_HOTKEY[0], RUN_HOTKEY[1], 8, 8)
        return YELLOW not in seen and seen <= {WHITE, BLACK}


def poll(predicate, timeout, what, tool=None):
    """Calls predicate back to back until it holds; gives the time it first
    held, the median interval between calls and, when a tool process is
    given, the time that was first seen to have ended (None if not yet)."""
    start = last = time.monotonic()
    gaps = []
    tool_end = None
    while True:
        ok = predicate()
        now = time.monotonic()
        gaps.append(now - last)
        last = now
        if tool is not None and tool_end is None and tool.poll() is not None:
            tool_end = now
        if ok:
            return now, statistics.median(gaps[1:] or gaps), tool_end
        if now - start > timeout:
            raise Failure("timed out after %.0f s waiting for %s" % (timeout, what))


def tool_ended(proc):
    """When the tool process ends (None for no process), watched closely."""
    if proc is None:
        return None
    deadline = time.monotonic() + 10
    while proc.poll() is None:
        check(time.monotonic() < deadline, "xdotool did not end")
        time.sleep(0.0002)
    check(proc.returncode == 0, "xdotool failed with status %s" % proc.returncode)
    return time.monotonic()


# ---------------------------------------------------------------- keys

class Keys:
    """A key press sent through xdotool (timed from its start) or straight
    through the XTEST extension that xdotool itself uses (timed from the
    request)."""

    def __init__(self, d):
        from Xlib import X, XK
        from Xlib.ext import xtest
        self.d, self.X, self.XK, self.xtest = d, X, XK, xtest

    def xdotool(self, name):
        t0 = time.monotonic()
        proc = subprocess.Popen(["xdotool", "key", "--delay", "0", name], env=self.d.env(),
                                stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                stderr=subprocess.DEVNULL)
        return t0, proc

    def direct(self, name):
        x = self.d.x
        code = x.keysym_to_keycode(self.XK.string_to_keysym(name))
        self.xtest.fake_input(x, self.X.KeyPress, code)
        self.xtest.fake_input(x, self.X.KeyRelease, code)
        t0 = time.monotonic()
        x.flush()
        return t0, None


# ---------------------------------------------------------------- /proc

def cpu_seconds(pid):
    """user + system time of the whole process, from /proc/PID/stat."""
    with open("/proc/%d/stat" % pid) as f:
        text = f.read()
    fields = text[text.rindex(")") + 2:].split()  # from field 3, the state
    return (int(fields[11]) + int(fields[12])) / CLOCK_TICK


def run_seconds(pid):
    """Time on a CPU of all the process's threads, to the nanosecond."""
    total = 0
    for tid in os.listdir("/proc/%d/task" % pid):
        try:
            with open("/proc/%d/task/%s/schedstat" % (pid, tid)) as f:
                total += int(f.read().split()[0])
        except (OSError, ValueError, IndexError):
            pass
    return total / 1e9


def cpu_share(app, server, seconds):
    """Percent of one core over `seconds`: korvel by stat, by schedstat, Xvfb."""
    pid = app.pid
    c0, r0, s0, t0 = cpu_seconds(pid), run_seconds(pid), cpu_seconds(server), time.monotonic()
    time.sleep(seconds)
    check(app.alive(), "korvel exited during the measurement")
    c1, r1, s1, t1 = cpu_seconds(pid), run_seconds(pid), cpu_seconds(server), time.monotonic()
    wall = t1 - t0
    return 100 * (c1 - c0) / wall, 100 * (r1 - r0) / wall, 100 * (s1 - s0) / wall


def memory(pid):
    wanted = ("VmRSS", "VmHWM", "RssAnon", "RssFile", "RssShmem")
    found = {}
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            key = line.split(":")[0]
            if key in wanted:
                found[key] = int(line.split()[1]) / 1024  # kB to MiB
    return found


# ---------------------------------------------------------------- measurements

def find_window(d, pid):
    """The program's mapped window, found by its _NET_WM_PID."""
    from Xlib import X
    x = d.x
    atom = x.intern_atom("_NET_WM_PID")
    for win in x.screen().root.query_tree().children:
        try:
            prop = win.get_full_property(atom, X.AnyPropertyType)
            if prop is None or not len(prop.value) or prop.value[0] != pid:
                continue
            g = win.get_geometry()
            if win.get_attributes().map_state == X.IsViewable and g.width >= SCREEN_W and g.height >= SCREEN_H:
                return win
        except Exception:  # noqa: BLE001 - a window may vanish between the calls
            continue
    return None


def step_rates(app, seconds):
    """Palette steps per second of each ring, from xwd captures: the lit
    arms' phase unwrapped from capture to capture, then the least-squares
    slope of the steps counted against the capture times."""
    rings = [(name, ring_points(r), arms, sense) for name, r, arms, sense in RINGS]
    series = [[] for _ in rings]  # (time, cumulative steps)
    counted = [0] * len(rings)
    durations = []
    prev = None
    end = time.monotonic() + seconds
    broken = 0
    while time.monotonic() < end:
        before = time.monotonic()
        cap = app.capture()
        durations.append(time.monotonic() - before)
        phases = [ring_phase(cap, pts, arms) * sense for _, pts, arms, sense in rings]
        if prev is not None and cap.time - prev[0] > MAX_GAP:
            broken += 1  # too far apart to count through: start a new stretch
            prev = None
        if prev is None:
            for i in range(len(rings)):
                series[i].append([])
        else:
            for i, (p0, p1) in enumerate(zip(prev[1], phases)):
                counted[i] += round((p1 - p0 + 7) % 14 - 7)
        for i in range(len(rings)):
            series[i][-1].append((cap.time, counted[i]))
        prev = (cap.time, phases)
    rates = []
    for stretches in series:
        # One slope shared by all stretches, each with its own offset.
        sxx = sxy = 0.0
        span = 0.0
        for pts in stretches:
            if len(pts) < 2:
                continue
            mt = sum(t for t, _ in pts) / len(pts)
            ms = sum(s for _, s in pts) / len(pts)
            sxx += sum((t - mt) ** 2 for t, _ in pts)
            sxy += sum((t - mt) * (s - ms) for t, s in pts)
            span += pts[-1][0] - pts[0][0]
        check(sxx > 0, "too few captures to follow the turning")
        rates.append(sxy / sxx)
    captures = sum(len(s) for s in series[0])
    return rates, captures, statistics.median(durations), span, broken


def wait_run(app, probe):
    poll(probe.run_shown, 10, "the run on screen")


def end_latency(app, probe, keys, method):
    """From a key press during a run to the menu on screen."""
    app.focus()
    time.sleep(random.uniform(0.05, 0.3))  # anywhere in a refresh
    t0, tool = getattr(keys, method)("space")
    seen, interval, tool_end = poll(probe.menu_shown, 5, "the menu after the key", tool)
    if tool is not None and tool_end is None:
        tool_end = tool_ended(tool)
    return seen - t0, interval, None if tool is None else tool_end - t0


def session(binary, seconds, samples, results):
    with harness.Display(size=(800, 600)) as d:
        app = d.launch(binary)
        app.window()
        app.wait_screen(menu_is(default_state()), 15, "the default menu")
        probe = Probe(d.x, app.win)
        check(probe.menu_shown(), "the probe does not see the menu the capture shows")
        keys = Keys(d)

        results["cpu"] = []
        results["cpu"].append(("menu, idle", 0.5) + cpu_share(app, d.server.pid, seconds))
        app.key("F1")
        app.wait_screen(lambda cap: (not frame_problems(cap), "no field frame"), 10, "the F1 field")
        results["cpu"].append(("number field open (F1)", 2.0) + cpu_share(app, d.server.pid, seconds))
        app.key("Escape")
        app.wait_screen(menu_is(default_state()), 10, "the menu after Esc")
        app.key("r")
        app.wait_screen(spiral_problems, 10, "the turning spiral bands")
        results["cpu"].append(("animation at the defaults (R)", 3.0) + cpu_share(app, d.server.pid, seconds))

        results["rates"] = step_rates(app, seconds)

        # The run goes on; each sample ends it with a key and starts it again.
        results["end"] = {"xdotool": [], "direct": []}
        for n in range(2 * samples):
            method = "xdotool" if n % 2 == 0 else "direct"
            wait_run(app, probe)
            results["end"][method].append(end_latency(app, probe, keys, method))
            app.wait_screen(menu_is(default_state()), 10, "the whole menu after the key")
            app.key("r")
        wait_run(app, probe)
        app.key("space")
        app.wait_screen(menu_is(default_state()), 10, "the menu after the last run")
        results["memory"] = memory(app.pid)
        app.key("q")
        check(app.wait_exit(5) == 0, "Q did not end korvel with status 0")


def starts(binary, samples, results):
    """Start to the first menu frame, and Q to the end of the process."""
    results["start"], results["window"], results["quit"] = [], [], {"xdotool": [], "direct": []}
    with harness.Display(size=(800, 600)) as d:
        keys = Keys(d)
        # One start unmeasured: the first one also loads the libraries from disk.
        for n in range(2 * samples + 1):
            t0 = time.monotonic()
            app = d.launch(binary)
            def mapped_window():
                check(app.alive(), "korvel exited at start (status %s)" % app.proc.returncode)
                return find_window(d, app.pid) is not None
            mapped, interval, _ = poll(mapped_window, 15, "the window")
            app.win = find_window(d, app.pid)
            probe = Probe(d.x, app.win)

            def shown():
                try:
                    return probe.menu_shown()
                except Exception:  # noqa: BLE001 - not drawn into yet
                    return False
            seen, interval2, _ = poll(shown, 15, "the first menu frame")
            app.wait_screen(menu_is(default_state()), 10, "the whole default menu")
            if n > 0:
                results["window"].append((mapped - t0, interval, None))
                results["start"].append((seen - t0, interval2, None))

            exited = []
            waiter = threading.Thread(target=lambda: exited.append((app.proc.wait(), time.monotonic())))
            waiter.start()
            app.focus()
            method = "xdotool" if n % 2 == 0 else "direct"
            t0, tool = getattr(keys, method)("q")
            tool_end = tool_ended(tool)
            waiter.join(10)
            check(exited and exited[0][0] == 0, "Q did not end korvel with status 0")
            if n > 0:
                results["quit"][method].append((exited[0][1] - t0, 0.0, None if tool is None else tool_end - t0))


# ---------------------------------------------------------------- report

def verdict(median, worst, limit):
    if worst <= limit:
        return "yes"
    return "median only" if median <= limit else "NO"


def report(results, seconds):
    print("CPU share of korvel in Xvfb, user + system over wall time, %.0f s each\n" % seconds)
    print("| state | korvel (/proc/PID/stat) | korvel (schedstat, ns) | Xvfb | goal | met |")
    print("|---|---:|---:|---:|---|---|")
    for name, goal, stat, sched, server in results["cpu"]:
        print("| %s | %.2f %% | %.2f %% | %.2f %% | ≤ %.1f %% | %s |"
              % (name, stat, sched, server, goal, "yes" if stat <= goal else "NO"))
    print("\n/proc/PID/stat counts in ticks of %.0f ms: %.2f %% of a core over %.0f s.\n"
          % (1000 / CLOCK_TICK, 100 / CLOCK_TICK / seconds, seconds))

    rates, captures, duration, span, broken = results["rates"]
    mean = sum(rates) / len(rates)
    # Standard error of the slope: each capture's moment is known to within
    # its duration, and the count it reads is a whole number of steps.
    resolution = ((60 * duration) ** 2 + 1) ** 0.5 / (span * max(1, captures) ** 0.5)
    print("Palette steps per second of the real korvel, from %d xwd captures over %.1f s\n"
          % (captures, span))
    print("| ring | steps per second |\n|---|---:|")
    for (name, radius, arms, sense), rate in zip(RINGS, rates):
        print("| %s (radius %d, %d arms, %s) | %.3f |" % (name, radius, arms, "ACW" if sense > 0 else "CW", rate))
    print("| mean | %.3f |" % mean)
    print("\nGoal 60.0 ± 0.1: %s (cross-check of the pacing benchmark). A capture takes %.1f ms;"
          " the least-squares slope over all of them has a standard error of about %.3f steps per second;"
          " %d gaps over %.0f ms left out.\n"
          % ("met" if abs(mean - 60) <= 0.1 else "NOT met", duration * 1e3, resolution, broken, MAX_GAP * 1e3))

    print("Latency (ms; the resolution is the median interval between reads of the window)\n")
    print("| figure | key sent by | samples | median | worst | resolution | goal | met |")
    print("|---|---|---:|---:|---:|---:|---|---|")

    def row(name, method, samples, limit):
        values = [s[0] * 1e3 for s in samples]
        res = statistics.median(s[1] for s in samples) * 1e3
        med, worst = statistics.median(values), max(values)
        goal = "≤ %d ms" % limit
        print("| %s | %s | %d | %.1f | %.1f | %s | %s | %s |"
              % (name, method, len(values), med, worst, "%.2f" % res if res else "waitpid", goal,
                 verdict(med, worst, limit)))

    labels = {"xdotool": "xdotool (from its start)", "direct": "XTEST (from the request)"}
    for method in ("xdotool", "direct"):
        row("key during a run → menu on screen", labels[method], results["end"][method], 33)
    row("start → window mapped", "—", results["window"], 150)
    row("start → first menu frame", "—", results["start"], 150)
    for method in ("xdotool", "direct"):
        row("Q → process ended", labels[method], results["quit"][method], 50)
    tools = [s[2] for m in ("end", "quit") for s in results[m]["xdotool"] if s[2] is not None]
    print("\nxdotool's own run time, counted in its rows: median %.1f ms (process start, X"
          " connection, key map).\n" % (statistics.median(tools) * 1e3 if tools else 0))

    mem = results["memory"]
    print("Memory of korvel after a run, back at the menu (MiB)\n")
    print("| figure | MiB | goal | met |\n|---|---:|---|---|")
    print("| resident set (VmRSS) | %.1f | ≤ 40 MB | %s |" % (mem["VmRSS"], "yes" if mem["VmRSS"] * 1.048576 <= 40 else "NO"))
    print("| peak resident set (VmHWM) | %.1f | ≤ 40 MB | %s |" % (mem["VmHWM"], "yes" if mem["VmHWM"] * 1.048576 <= 40 else "NO"))
    print("| of it: anonymous / file-backed / shared memory | %.1f / %.1f / %.1f | | |\n"
          % (mem.get("RssAnon", 0), mem.get("RssFile", 0), mem.get("RssShmem", 0)))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("korvel")
    parser.add_argument("--seconds", type=float, default=10.0)
    parser.add_argument("--samples", type=int, default=20, help="latency samples per way of sending the key")
    args = parser.parse_args()
    binary = os.path.abspath(args.korvel)
    harness.require_xvfb()
    results = {}
    try:
        session(binary, args.seconds, args.samples, results)
        starts(binary, max(2, args.samples // 2), results)
    except Failure as e:
        print("program_bench: %s" % e)
        return 1
    report(results, args.seconds)
    return 0


if __name__ == "__main__":
    sys.exit(main())

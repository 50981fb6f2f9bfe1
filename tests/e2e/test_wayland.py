#!/usr/bin/python3
"""korvel as a native Wayland client of weston nested in Xvfb, at weston's
output scale given as the second argument: the window tests that hold on
any window system run again there (menu, keys, spiral and its pace, F12,
the ways out), and beside them what only Wayland asks: the program picks
Wayland over X11 when both are there, fills the output on F11 and
Alt+Enter and comes back, and ends with one line and status 1 when the
compositor is killed, at every stage. A compositor without a seat (weston's
headless backend) gives the X11 window or one line, never a crash.

Usage: test_wayland.py KORVEL SCALE"""

import os
import re
import shutil
import signal
import subprocess
import sys
import sysconfig
import time

import harness
from harness import check
import pace
import weston

KORVEL = harness.binary_from_argv()
SCALE = int(sys.argv[2]) if len(sys.argv) > 2 else 1
harness.require_xvfb()
if shutil.which("weston") is None:
    print("SKIP: weston is not installed")
    sys.exit(harness.SKIP)


def on_weston(size=(800, 600), wm=False, depth=24):
    """What the window tests ask for, given by weston: an output of that
    size, managed."""
    del wm, depth
    return weston.Weston(output=size, scale=SCALE)


# The window tests take their display from harness.Display when they run.
harness.Display = on_weston
import test_editor  # noqa: E402
import test_exits  # noqa: E402
import test_run  # noqa: E402
import test_screenshot  # noqa: E402
from screens import (CENTRE, at_menu, in_animation, in_drawing, in_field, menu_is,  # noqa: E402
                     ring_points, spiral_problems, start_at_menu)

LOST_LINE = "korvel: lost the connection to the display\n"
# Within one refresh of the compositor's end, and the time the test takes
# to see it.
LOST_TIMEOUT = 1
REPEATS = 3


def case_native():
    """Both DISPLAY and WAYLAND_DISPLAY set: a Wayland window, none on X."""
    with on_weston() as d:
        app, state, cap = start_at_menu(d, KORVEL, env={"x11": True})
        check(cap.factor == SCALE, "the picture is at %dx in device pixels, not %dx" % (cap.factor, SCALE))
        res = d.run_tool("xdotool", "search", "--pid", str(app.pid))
        check(res.stdout.strip() == b"", "korvel has X windows: %s" % res.stdout.decode().split())
        app.key("q")
        check(app.wait_exit(5) == 0, "Q ended with a non-zero status")


def case_app_id():
    """The window's app_id is the desktop entry's name, which shells match
    to find the installed icon: as the protocol log shows it."""
    with on_weston() as d:
        app, _, _ = start_at_menu(d, KORVEL, env={"WAYLAND_DEBUG": "client"})
        ids = re.findall(r'set_app_id\("([^"]*)"\)', app.stderr())
        check(ids and set(ids) == {"korvel"}, "app_id set to %s" % ids)
        app.key("q")
        check(app.wait_exit(5) == 0, "Q ended with a non-zero status")


def case_fits_output():
    """On an output with room for 2x the window opens at 2x, in points:
    2 x SCALE in device pixels."""
    with on_weston(size=(1400, 1100)) as d:
        _, state, cap = start_at_menu(d, KORVEL)
        check(cap.factor == 2 * SCALE, "the picture is at %dx in device pixels, not %dx" % (cap.factor, 2 * SCALE))
        check((cap.width, cap.height) == (1280 * SCALE, 960 * SCALE), "the window is %dx%d" % (cap.width, cap.height))


def pointer_at(app):
    """Where weston last told the window its pointer is, in the window's
    points, from the protocol log; None before it came in."""
    found = re.findall(r"wl_pointer@\d+\.(?:enter\(\d+, wl_surface@\d+,|motion\(\d+,) ([-\d.]+), ([-\d.]+)\)",
                       app.stderr())
    return tuple(map(float, found[-1])) if found else None


def drag_resize(d, app, cap, dx, dy):
    """Weston's own resize: Super and the right button dragged from the
    window's lower right part; the pointer back in its corner after. The
    drag starts once weston has the pointer there: a starved nested weston
    may take the press before the motion, and then resize by the edge where
    its pointer was."""
    x, y = cap.wx + cap.width * 3 // 4, cap.wy + cap.height * 3 // 4
    inside = ((x - cap.wx) / SCALE, (y - cap.wy) / SCALE)

    def tool(*args):
        res = d.run_tool("xdotool", *args)
        check(res.returncode == 0, "xdotool %s failed: %s" % (" ".join(args), res.stderr))

    def pointer_there():
        at = pointer_at(app)
        return (at is not None and max(abs(a - b) for a, b in zip(at, inside)) <= 1,
                "pointer at %s, not %s" % (at, inside))

    tool("mousemove", str(x), str(y))
    harness.wait_until(pointer_there, 10, "weston's pointer on the window")
    for args in (["keydown", "super"], ["mousedown", "3"], ["mousemove", str(x + dx // 2), str(y + dy // 2)],
                 ["mousemove", str(x + dx), str(y + dy)], ["mouseup", "3"], ["keyup", "super"],
                 ["mousemove", str(d.output[0] * SCALE - 1), str(d.output[1] * SCALE - 1)]):
        tool(*args)


# The system's folder of libdecor's frame plugins.
PLUGINS = "/usr/lib/%s/libdecor/plugins-1" % sysconfig.get_config_var("MULTIARCH")


def case_opening_frame():
    """On a 1600 x 1000 output 2x fits a window without a frame: the window
    opens at 2x where no plugin draws one, and at 1x where one does (2x and
    the allowance for a frame of the usual size do not fit)."""
    check(any(name.endswith(".so") for name in os.listdir(PLUGINS)) if os.path.isdir(PLUGINS) else False,
          "no libdecor plugin in %s (tools/setup installs one)" % PLUGINS)
    for plugins, factor in ((None, 2), (PLUGINS, 1)):
        with on_weston(size=(1600, 1000)) as d:
            app = d.launch(KORVEL, env={"LIBDECOR_PLUGIN_DIR": plugins or d.no_plugins})
            app.window()
            # The frame's title bar and borders make the box larger than the
            # picture: its factor is read from the width.
            cap = app.wait_screen(lambda c: (c.width // harness.SCREEN_W == factor * SCALE,
                                             "%dx%d" % (c.width, c.height)), 10,
                                  "a window at %dx with %s" % (factor, plugins or "no plugins"))
            app.key("q")
            check(app.wait_exit(5) == 0, "Q ended with a non-zero status")


def sizes_asked(app):
    """The sizes weston has asked of the window (a resize's; the opening
    configure asks none), from the protocol log."""
    return re.findall(r"xdg_toplevel@\d+\.configure\(([1-9]\d*), (\d+),", app.stderr())


def drag_taken(d, app, cap, dx, dy, tries=3):
    """drag_resize until weston answers with a size: a starved nested
    weston now and then loses the gesture before the window is asked
    anything, which is no fault of the program's."""
    asked = len(sizes_asked(app))
    for _ in range(tries):
        drag_resize(d, app, cap, dx, dy)
        deadline = time.monotonic() + 5
        while time.monotonic() < deadline:
            if len(sizes_asked(app)) > asked:
                return
            time.sleep(0.05)
    raise harness.Failure("weston asked no new size after %d resize drags" % tries)


def case_refits():
    """Made smaller by hand the window shows the picture at 1x; made larger
    again, at the largest whole multiple that fits (the menu read where
    the picture is centred)."""
    with on_weston(size=(1400, 1100)) as d:
        app, state, cap = start_at_menu(d, KORVEL, "--scale=2", env={"WAYLAND_DEBUG": "client"})
        for dx, dy, factor in ((-400, -300, 1), (400, 300, 2)):
            drag_taken(d, app, cap, dx * SCALE, dy * SCALE)
            cap = app.wait_screen(lambda c: (c.factor == factor * SCALE and menu_is(state)(c)[0],
                                             "%dx%d at %dx" % (c.width, c.height, c.factor)), 10,
                                  "the menu at %dx after weston asked for %s" % (factor, sizes_asked(app)[-1:]))
        app.key("q")
        check(app.wait_exit(5) == 0, "Q ended with a non-zero status")


def ring_rate(app):
    """Palette steps a second on a ring of the inner band (and the worst
    step off a whole number), followed on reads of the ring's square
    alone, quick at any scale."""
    _, radius, arms, sense = test_run.RINGS[0]
    x0, y0 = CENTRE[0] - radius - 1, CENTRE[1] - radius - 1
    side = 2 * radius + 3
    [(rate, off)], _ = pace.follow(lambda: app.capture_region(x0, y0, side, side),
                                   [(ring_points(radius), arms, sense)])
    return rate, off


def case_pace():
    """R turns the bands at 60 steps a second, read off weston's output:
    its updates are weston's repaints, so the steps are counted."""
    with on_weston() as d:
        app, state, _ = start_at_menu(d, KORVEL)
        app.key("r")
        app.wait_screen(spiral_problems, 10, "the turning spiral bands")
        rate, off = ring_rate(app)
        print("     %.2f steps per second" % rate, flush=True)
        pace.check_rate("the inner band", rate, off)
        app.key("space")
        app.wait_screen(menu_is(state), 10, "the menu after a key ended the run")
        app.key("q")
        check(app.wait_exit(5) == 0, "Q ended with a non-zero status")


def case_fullscreen(key):
    def case():
        with on_weston(size=(1000, 700)) as d:
            app, state, cap = start_at_menu(d, KORVEL)
            windowed = (cap.width, cap.height)
            full = (1000 * SCALE, 700 * SCALE)
            for _ in range(2):
                app.key(key)
                cap = app.wait_screen(lambda c: (c.width, c.height) == full and menu_is(state)(c), 10,
                                      "the menu filling the output after %s" % key)
                check(cap.factor == SCALE, "the full picture is at %dx, not %dx" % (cap.factor, SCALE))
                app.key(key)
                app.wait_screen(lambda c: (c.width, c.height) == windowed and menu_is(state)(c), 10,
                                "the menu in the window again after %s" % key)
            app.key("q")
            check(app.wait_exit(5) == 0, "Q ended with a non-zero status")
    return case


def expect_lost(app, what):
    """The program ends within a refresh of the compositor's end, with
    the one line and status 1."""
    try:
        status = app.proc.wait(LOST_TIMEOUT)
    except subprocess.TimeoutExpired:
        app.kill_quietly()
        raise harness.Failure("%s: still running %d s after the compositor was killed" % (what, LOST_TIMEOUT))
    check(status == 1 and app.stderr() == LOST_LINE, "%s: status %s, stderr %r" % (what, status, app.stderr()))


def case_compositor_killed(stage):
    def case():
        for n in range(REPEATS):
            with on_weston() as d:
                app = d.launch(KORVEL)
                app.window()
                stage(app)
                d.kill_compositor()
                expect_lost(app, "try %d" % (n + 1))
    return case


# Requests the program sends as its window opens, each followed by a wait
# on the compositor: SDL's and libdecor's waits, which spin for good on a
# dead connection unless the program sees the end itself.
OPENING = [("the surface made", r"create_surface\("), ("the window shown", r"set_app_id\("),
           ("the first configure taken", r"ack_configure\(")]


# A WAYLAND_DEBUG trace line: libwayland's timestamp in brackets.
TRACE = re.compile(r"\[\s*\d+\.\d+\]")


def own_lines(stderr):
    """stderr without the protocol trace. The line about the lost compositor
    comes from the thread that watches the connection, while the main thread
    may still be sending requests (each traced) until the process ends: the
    trace can follow the line, and only the program's lines are in order."""
    return [line for line in stderr.splitlines() if not TRACE.match(line)]


def case_killed_opening(trigger):
    """The compositor stopped as soon as the program sends the request,
    so the program waits on it, then killed."""
    def case():
        for n in range(REPEATS):
            with on_weston() as d:
                app = d.launch(KORVEL, env={"WAYLAND_DEBUG": "client"})
                harness.wait_until(lambda: re.search(trigger, app.stderr()) or not app.alive(), 15,
                                   "the request %s" % trigger, interval=0.002)
                d.weston.send_signal(signal.SIGSTOP)
                d.kill_compositor()
                try:
                    status = app.proc.wait(LOST_TIMEOUT)
                except subprocess.TimeoutExpired:
                    app.kill_quietly()
                    raise harness.Failure("try %d: still running %d s after the compositor was killed"
                                          % (n + 1, LOST_TIMEOUT))
                own = own_lines(app.stderr())
                check(status == 1 and own == [LOST_LINE.strip()],
                      "try %d: status %s, the program's own lines on stderr %r" % (n + 1, status, own))
    return case


def case_seatless():
    """weston's headless backend has no seat: with DISPLAY the X11 window,
    without it one line and status 1, whether or not SDL_VIDEODRIVER asks
    for Wayland."""
    with weston.Weston(headless=True) as d:
        app = d.launch(KORVEL, env={"x11": True})
        win = app.window_on_x()
        check(win is not None, "no X11 window")
        app.signal(signal.SIGTERM)
        app.wait_exit(5)
        for env in ({}, {"SDL_VIDEODRIVER": "wayland"}):
            app = d.launch(KORVEL, env=env)
            status = app.wait_exit(10)
            lines = app.stderr().splitlines()
            check(status == 1 and len(lines) == 1 and "seat" in lines[0],
                  "with %s: status %s, stderr %r" % (env or "defaults", status, app.stderr()))


STAGES = [("the menu", at_menu), ("a number field", in_field), ("the drawing", in_drawing),
          ("the animation", in_animation)]

# The run test's pace, measured here on the inner band's ring alone.
RUN_CASES = ("the key that ends a run is the next command",)

# During a run the X11 test counts the window's updates, which here are
# weston's repaints of its output, at weston's own pace.
SCREENSHOT_CASES = ("at the menu", "a folder that refuses it")

EXIT_WAYS = [w for w in test_exits.WAYS if w[0] != "closing the window"]


def exit_cases():
    def case():
        with on_weston() as d:
            cases = [("%s in %s" % (name, place), test_exits.exit_case(d, place, way, expected))
                     for name, way, expected, places in EXIT_WAYS for place in places]
            check(harness.run_cases(cases, "e2e-wayland-exits") == 0, "a way out failed")
    return case


CASES = [("Wayland before X11, pixels at %dx" % SCALE, case_native),
         ("app_id korvel", case_app_id),
         ("the window fits the output", case_fits_output),
         ("the opening size allows for a frame where one is drawn", case_opening_frame),
         ("the picture re-fits on resize", case_refits)] + \
    [("R turns the bands at 60 steps a second", case_pace)] + \
    [("run: " + name, fn) for name, fn in test_run.CASES if name in RUN_CASES] + \
    [("editor: " + name, fn) for name, fn in test_editor.CASES] + \
    [("screenshot: " + name, fn) for name, fn in test_screenshot.CASES if name in SCREENSHOT_CASES] + \
    [("%s toggles fullscreen" % key, case_fullscreen(key)) for key in ("F11", "alt+Return")] + \
    [("ways out", exit_cases())] + \
    [("compositor killed in %s" % name, case_compositor_killed(stage)) for name, stage in STAGES] + \
    [("compositor killed once %s" % name, case_killed_opening(trigger)) for name, trigger in OPENING] + \
    [("a compositor without a seat", case_seatless)]

if __name__ == "__main__":
    sys.exit(harness.run_cases(CASES, "e2e-wayland-%d" % SCALE))

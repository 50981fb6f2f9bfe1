#!/usr/bin/python3
"""The program as a screensaver's hack, as a person sees it: another X client
(standing in for the daemon) makes a window and hands it over in
$XSCREENSAVER_WINDOW with --root, or by --window-id; the root window without
either. The default spiral is drawn there exactly and turns at 60 palette
steps a second, follows the window's size, shows whole when the window is
smaller than the screen, takes no key, leaves the daemon its input, maps no
window of its own and ends at once on SIGTERM; a stop leaves it turning at
its pace without a burst. Ids that name no window, a destroyed window and a
lost display each end it with one line."""

import math
import signal
import subprocess
import sys
import time

import harness
from given import (MAX_GAP, PACE, RING, RING_ARMS, Given, check_pace, follow_steps, spiral_exact,
                   surroundings_black)
from harness import check, wait_until
from screens import default_state, menu_is, ring_phase

KORVEL = harness.binary_from_argv()
harness.require_xvfb()


def make_window(display, width, height, mask=None):
    """A window of another client, mapped, as a daemon makes it; with
    ButtonPress and the keys selected, as only one client may."""
    from Xlib import X
    x = display.x
    screen = x.screen()
    mask = X.ButtonPressMask | X.KeyPressMask | X.StructureNotifyMask if mask is None else mask
    win = screen.root.create_window(0, 0, width, height, 0, screen.root_depth,
                                    background_pixel=screen.white_pixel, event_mask=mask,
                                    override_redirect=True)
    win.map()
    x.sync()
    return win


def launch_hack(d, *args, env=None):
    return d.launch(KORVEL, *args, env=env)


def wait_exact(app, given, what):
    def look():
        check(app.alive(), "korvel exited with status %s: %s" % (app.proc.returncode, app.stderr().strip()))
        return spiral_exact(given.capture())
    wait_until(look, 15, what)


def end_by_sigterm(app):
    asked = time.monotonic()
    app.signal(signal.SIGTERM)
    status = app.wait_exit(5)
    took = time.monotonic() - asked
    check(status == -signal.SIGTERM, "SIGTERM ended it with status %s" % status)
    check(took < 1.0, "gone %.2f s after SIGTERM" % took)
    check(app.stderr() == "", "it said %r" % app.stderr())


def top_level_windows(d):
    return {w.id for w in d.x.screen().root.query_tree().children}


def case_given_window():
    from Xlib import X, error
    with harness.Display(size=(1600, 1200)) as d:
        win = make_window(d, 800, 600, X.StructureNotifyMask)
        given = Given(d, win)
        before = top_level_windows(d)
        app = launch_hack(d, "--root", env={"XSCREENSAVER_WINDOW": hex(win.id)})
        wait_exact(app, given, "the default spiral, exact, in the given window")
        # The daemon selects the button and the keys after the hack started:
        # only one client may hold ButtonPress.
        refused = error.CatchError(error.BadAccess)
        win.change_attributes(event_mask=X.ButtonPressMask | X.KeyPressMask | X.StructureNotifyMask,
                              onerror=refused)
        d.x.sync()
        check(refused.get_error() is None, "the hack holds input the daemon cannot select now")
        check(surroundings_black(given), "black around the picture")
        check(top_level_windows(d) == before, "a window of its own appeared")
        check_pace(given, "in the given window")

        # Larger: twice the picture, centred, on black.
        win.configure(width=1400, height=1000)
        d.x.sync()
        wait_until(lambda: given.placement()[0] == 2 and spiral_exact(given.capture()), 10,
                   "the spiral at twice its size after the window grew")
        wait_until(lambda: surroundings_black(given), 5, "black around the larger picture")

        # Keys and buttons are the daemon's: nothing changes, and it goes on.
        d.run_tool("xdotool", "windowfocus", str(win.id))
        d.run_tool("xdotool", "mousemove", "--window", str(win.id), "700", "500")
        d.run_tool("xdotool", "key", "--delay", "40", "space", "q", "Escape", "r", "F11", "F12")
        d.run_tool("xdotool", "click", "1")
        steps, _ = follow_steps(given, 0.5)
        check(app.alive(), "a key ended it")
        check(steps > 0, "it stopped turning after the keys")
        check(spiral_exact(given.capture()), "the picture changed after the keys")
        end_by_sigterm(app)


def case_window_id():
    with harness.Display(size=(1024, 768)) as d:
        win = make_window(d, 700, 500)
        given = Given(d, win)
        app = launch_hack(d, "-window-id", str(win.id))
        wait_exact(app, given, "the default spiral in the window given by decimal id")
        check_pace(given, "in the window of --window-id")
        end_by_sigterm(app)


def case_root_window():
    with harness.Display(size=(1400, 1050)) as d:
        given = Given(d, d.x.screen().root)
        before = top_level_windows(d)
        app = launch_hack(d, "-root")
        wait_exact(app, given, "the default spiral, twice its size, on the root window")
        check(given.placement()[0] == 2, "not at twice the size")
        check(top_level_windows(d) == before, "a window of its own appeared")
        end_by_sigterm(app)


def case_small_window():
    """A settings dialog's preview: the whole picture, reduced, centred."""
    with harness.Display(size=(1024, 768)) as d:
        win = make_window(d, 320, 200)
        app = launch_hack(d, "--root", env={"XSCREENSAVER_WINDOW": hex(win.id)})
        # 4:3 in 320 x 200 is 266 x 200, from x = 27.
        w, ox = 266, 27
        from Xlib import X

        def reduced():
            check(app.alive(), "korvel exited with status %s: %s" % (app.proc.returncode, app.stderr().strip()))
            image = win.get_image(0, 0, 320, 200, X.ZPixmap, 0xFFFFFFFF).data
            px = [[int.from_bytes(image[(y * 320 + x) * 4:(y * 320 + x) * 4 + 3], "little") for x in range(320)]
                  for y in range(200)]
            grey = lambda c: (c >> 16) & 0xFF  # noqa: E731 - black and white average to greys
            if any(px[y][x] for y in range(200) for x in list(range(ox - 1)) + list(range(ox + w + 1, 320))):
                return False, "the bars beside the picture are not black"
            # Lit all the way to the top and the bottom, as the outer band
            # touches the screen's edges; black in the corners, beyond it.
            for name, (x, y) in (("top", (ox + w // 2, 1)), ("bottom", (ox + w // 2, 198))):
                if not any(grey(px[y][x + dx]) > 40 for dx in range(-20, 21)):
                    return False, "nothing lit at the %s edge" % name
            for x, y in ((ox + 2, 2), (ox + w - 3, 197)):
                if px[y][x] != 0:
                    return False, "the corner (%d,%d) is lit" % (x, y)
            # The arms show as light and dark round a ring inside band 3.
            ring = [grey(px[100 + int(80 * math.cos(a / 20))][ox + w // 2 + int(80 * math.sin(a / 20))])
                    for a in range(126)]
            if max(ring) - min(ring) < 120:
                return False, "the arms do not show (greys %d to %d round a ring)" % (min(ring), max(ring))
            return True, None
        wait_until(reduced, 15, "the whole picture reduced into 320 x 200")
        end_by_sigterm(app)


# A stop of 63 refreshes, give or take a few: a burst of the steps missed
# would turn the ring on by some 7 to 9 (63 mod 14 and a little) at once,
# which reads as a turn backwards of 5 to 7: the program never turns back,
# however late a loaded machine lets it be.
STOP_FOR = 63 / PACE
BACKWARDS = -3


def turns_through_stop(app, given, stop_at=1.0, total=4.0):
    """Follows the ring through a stop: (the least step seen between two
    captures, seconds stopped), or None when a capture came too late to
    follow."""
    first = prev = stopped = went_on = None
    least = 0.0
    while True:
        cap = given.ring()
        phase = ring_phase(cap, RING, RING_ARMS)
        if prev is None:
            first = cap.time
        else:
            if cap.time - prev[0] > MAX_GAP:
                return None
            least = min(least, (phase - prev[1] + 7) % 14 - 7)
        prev = (cap.time, phase)
        if stopped is None and cap.time - first >= stop_at:
            app.signal(signal.SIGSTOP)
            stopped = time.monotonic()
        elif went_on is None and stopped is not None and time.monotonic() - stopped >= STOP_FOR:
            app.signal(signal.SIGCONT)
            went_on = time.monotonic()
        elif went_on is not None and cap.time - first >= total:
            return least, went_on - stopped


def case_stop_and_continue():
    """SIGSTOP, then SIGCONT: the ring goes on from where it stood, without
    the steps the stop missed, and at its pace."""
    with harness.Display(size=(1024, 768)) as d:
        win = make_window(d, 640, 480)
        given = Given(d, win)
        app = launch_hack(d, "--window-id", hex(win.id))
        wait_exact(app, given, "the default spiral")
        for _ in range(10):
            followed = turns_through_stop(app, given)
            if followed is None:
                continue
            least, stopped_for = followed
            missed = PACE * stopped_for % 14
            # Only a stop whose missed steps would read as a turn backwards.
            if not 6.5 <= missed <= 9.5:
                continue
            print("     around a stop of %.3f s the least step between captures was %.2f" % (stopped_for, least))
            check(least > BACKWARDS, "the ring jumped by %.2f steps after a stop of %.3f s: a burst of the %d missed"
                  % (least, stopped_for, round(PACE * stopped_for)))
            break
        else:
            raise harness.Failure("no stop could be followed: captures too slow")
        check_pace(given, "after a stop")
        end_by_sigterm(app)


def one_line_and_status(app, status, *words):
    got = app.wait_exit(10)
    err = app.stderr()
    check(got == status, "ended with status %s, not %d; said %r" % (got, status, err))
    check(err.count("\n") == 1 and err.startswith("korvel: "), "said %r, not one line" % err)
    for word in words:
        check(word in err, "the line %r does not name %r" % (err, word))


def case_not_a_window():
    """Status 2 and a line naming the id, no window opened instead; a
    malformed --window-id is a command-line error, its line the usual hint's."""
    with harness.Display(size=(800, 600)) as d:
        before = top_level_windows(d)
        win = make_window(d, 100, 100)
        gone = hex(win.id)
        win.destroy()
        d.x.sync()
        cases = [(("--window-id", gone), {}, gone, 1),
                 (("--root",), {"XSCREENSAVER_WINDOW": str(int(gone, 16))}, gone, 1),
                 (("--root",), {"XSCREENSAVER_WINDOW": "wayland:xdg-screensaver-1"}, "wayland:xdg-screensaver-1", 1),
                 (("--root",), {"XSCREENSAVER_WINDOW": "0x"}, "'0x'", 1),
                 (("--window-id", "0x12zz"), {}, "0x12zz", 2),
                 (("-window-id", "-5"), {}, "-5", 2)]
        for args, env, named, lines in cases:
            app = launch_hack(d, *args, env=env)
            status = app.wait_exit(10)
            err = app.stderr()
            check(status == 2, "%s %s ended with status %s, said %r" % (args, env, status, err))
            check(err.count("\n") == lines and err.startswith("korvel: ") and named in err.splitlines()[0],
                  "%s %s said %r" % (args, env, err))
            check(top_level_windows(d) == before, "a window appeared for %s" % (args,))


def turning_in_given_window(d):
    """The hack turning the default spiral in a window handed over as the daemon hands it."""
    win = make_window(d, 700, 500)
    given = Given(d, win)
    app = launch_hack(d, "--root", env={"XSCREENSAVER_WINDOW": hex(win.id)})
    wait_exact(app, given, "the default spiral")
    return win, app


def case_window_destroyed():
    with harness.Display(size=(800, 600)) as d:
        win, app = turning_in_given_window(d)
        win.destroy()
        d.x.sync()
        one_line_and_status(app, 1, "destroyed")


def case_display_lost():
    with harness.Display(size=(800, 600)) as d:
        _, app = turning_in_given_window(d)
        d.server.kill()
        d.server.wait(5)
        one_line_and_status(app, 1, "lost the connection")


def case_wayland_only():
    with harness.Display(size=(800, 600)) as d:
        env = d.env(WAYLAND_DISPLAY="wayland-0")
        del env["DISPLAY"]
        res = subprocess.run([KORVEL, "--root"], env=env, capture_output=True, timeout=10)
        err = res.stderr.decode()
        check(res.returncode == 1, "status %s on a Wayland session, said %r" % (res.returncode, err))
        check(err.count("\n") == 1 and "Wayland" in err, "said %r" % err)


def case_dialog_options():
    """What a screensaver's settings dialog puts on the command line, the
    speed and the number of spirals, goes over the settings text."""
    with harness.Display(size=(800, 600)) as d:
        text = "k1.n2.e1.w3.0,25,4,-270,acw.25,60,6,-180,cw.60,100,6,-180,acw"
        app = d.launch(KORVEL, "--sweeps", "5", "-S", text, "--spirals", "1")
        app.window()
        app.wait_screen(menu_is(default_state(nosp=1, sweeps=5, steps=0)), 10,
                        "the menu with 1 spiral at 5 sweeps / step")
        app.key("q")
        check(app.wait_exit(5) == 0, "Q did not end it with 0")


def case_depth(depth):
    def run():
        with harness.Display(size=(1024, 768), depth=depth) as d:
            win = make_window(d, 800, 600)
            given = Given(d, win)
            app = launch_hack(d, "--root", env={"XSCREENSAVER_WINDOW": hex(win.id)})
            wait_exact(app, given, "the default spiral at depth %d" % depth)
            end_by_sigterm(app)
    return run


CASES = [
    ("the window in XSCREENSAVER_WINDOW", case_given_window),
    ("the window of --window-id", case_window_id),
    ("the root window", case_root_window),
    ("a 320 x 200 preview", case_small_window),
    ("SIGSTOP and SIGCONT", case_stop_and_continue),
    ("ids that name no window", case_not_a_window),
    ("the window destroyed", case_window_destroyed),
    ("the display lost", case_display_lost),
    ("a Wayland-only session", case_wayland_only),
    ("the settings dialog's options", case_dialog_options),
    ("depth 16", case_depth(16)),
    ("depth 30", case_depth(30)),
]

if __name__ == "__main__":
    sys.exit(harness.run_cases(CASES, "e2e-hack"))

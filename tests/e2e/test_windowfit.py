#!/usr/bin/python3
"""The window and the window manager's frame around it fit the screen: the
window opens at the largest whole multiple of 640 x 480 that fits with its
frame (or at the scale asked for, when that fits), the whole frame on the
screen but for side borders that may leave it when only the client area fits
across (so 1280 x 1024 gets 2x), and the whole picture shows in whatever size
it is given."""

import sys

import harness
from harness import check
from screens import default_state, menu_is, start_at_menu

KORVEL = harness.binary_from_argv()
harness.require_xvfb("openbox")

# Each screen with the scale it gets in openbox's frame (borders 1/1/20/5).
SCREENS = {(1280, 960): 1, (1280, 1024): 2, (1920, 1080): 2, (2560, 1440): 2, (3840, 2160): 4}

# (screen, arguments, the scale wanted or None for the largest that fits)
ASKED = [((1920, 1080), ["-s", "1"], 1), ((1920, 1080), ["--scale=8"], 8),
         ((1280, 960), ["--scale", "2"], 2), ((3840, 2160), ["-s", "3"], 3),
         ((1920, 1080), ["--fullscreen", "--window"], None), ((1920, 1080), ["-fws", "1"], 1),
         ((640, 480), [], None)]


def largest_fit(screen, frame):
    _, _, top, bottom = frame
    k = min(screen[0] // 640, (screen[1] - top - bottom) // 480)
    return max(1, k)


def on_screen(screen, frame, x, y, w, h):
    """The frame's whole height on the screen, and its width where that fits
    across, else the client area's; where the client area is too large, the
    frame's top-left corner."""
    left, right, top, bottom = frame
    if w + left + right > screen[0] and w <= screen[0]:
        left = right = 0
    if w > screen[0] or h + top + bottom > screen[1]:
        return x - left >= 0 and y - top >= 0
    return x - left >= 0 and y - top >= 0 and x + w + right <= screen[0] and y + h + bottom <= screen[1]


def check_fit(d, app, screen, wanted=None):
    """The frame on the screen, the client area the expected multiple."""
    def sized():
        # The frame comes and goes with fullscreen: read it with the size.
        frame = app.frame_extents()
        fit = largest_fit(screen, frame)
        k = min(fit, wanted) if wanted else fit
        return app.size() == (640 * k, 480 * k), (frame, fit, k, app.size())
    frame, fit, k, _ = harness.wait_until(sized, 10, "the window at the scale that fits")

    def placed():
        x, y = app.position()
        return on_screen(screen, frame, x, y, 640 * k, 480 * k), \
            "client at (%d, %d), frame %s on a %dx%d screen" % (x, y, frame, screen[0], screen[1])
    harness.wait_until(placed, 10, "the frame on the screen")
    return k, fit


def fit_case(screen, args=(), wanted=None):
    def case():
        with harness.Display(size=screen, wm=True) as d:
            app = d.launch(KORVEL, *args)
            app.window()
            state = default_state()
            k, fit = check_fit(d, app, screen, wanted)
            check(wanted or fit == SCREENS.get(screen, fit), "%dx on %dx%d" % ((fit,) + screen))
            x, y = app.position()
            if x >= 0 and y >= 0 and x + 640 * k <= screen[0] and y + 480 * k <= screen[1]:
                # Otherwise part of it is off the screen, where xwd cannot see.
                cap = app.wait_screen(menu_is(state), 10, "the whole menu at %dx" % k)
                check(cap.factor == k and (cap.ox, cap.oy) == (0, 0),
                      "the picture is %dx at (%d, %d) in the window" % (cap.factor, cap.ox, cap.oy))
            err = app.stderr()
            expected = "" if not wanted or wanted <= fit else \
                "korvel: scale %d does not fit the desktop; the window opens at scale %d\n" % (wanted, k)
            check(err == expected, "stderr %r, expected %r" % (err, expected))
            app.key("q")
            check(app.wait_exit(5) == 0, "Q ended with a non-zero status")
    return case


def case_fullscreen_then_window():
    """-f opens fullscreen; F11 then gives the window that fits."""
    screen = (2560, 1440)
    with harness.Display(size=screen, wm=True) as d:
        app, state, _ = start_at_menu(d, KORVEL, "-f", "--scale=3")
        harness.wait_until(lambda: (app.size() == screen, "%dx%d" % app.size()), 10,
                           "the window filling the screen")
        app.wait_screen(menu_is(state), 10, "the menu in fullscreen")
        app.key("F11")
        check_fit(d, app, screen, 3)
        app.wait_screen(menu_is(state), 10, "the menu in the window")
        check(app.stderr() == "korvel: scale 3 does not fit the desktop; the window opens at scale 2\n",
              "stderr %r" % app.stderr())
        app.key("q")
        check(app.wait_exit(5) == 0, "Q ended with a non-zero status")


def case_given_another_size():
    """A size other than a whole multiple, given by the window manager's
    hand: the picture at the largest factor that fits, centred, whole."""
    with harness.Display(size=(1920, 1080), wm=True) as d:
        app, state, _ = start_at_menu(d, KORVEL)
        for size, factor in [((1000, 800), 1), ((1900, 1000), 2), ((700, 1000), 1)]:
            app.resize(*size)
            harness.wait_until(lambda: (app.size() == size, "%dx%d" % app.size()), 10,
                               "the window at %dx%d" % size)
            cap = app.wait_screen(menu_is(state), 10, "the whole menu in %dx%d" % size)
            check(cap.factor == factor and (cap.ox, cap.oy) == ((size[0] - 640 * factor) // 2,
                                                                (size[1] - 480 * factor) // 2),
                  "picture %dx at (%d, %d) in %dx%d" % (cap.factor, cap.ox, cap.oy, size[0], size[1]))
        app.key("q")
        check(app.wait_exit(5) == 0, "Q ended with a non-zero status")


CASES = [("%dx%d" % s, fit_case(s)) for s in SCREENS] + \
        [("%dx%d %s" % (s + (" ".join(a) or "(1x does not fit)",)), fit_case(s, a, w)) for s, a, w in ASKED] + \
        [("-f, then F11", case_fullscreen_then_window), ("another size given", case_given_another_size)]

if __name__ == "__main__":
    sys.exit(harness.run_cases(CASES, "e2e-windowfit"))

#!/usr/bin/python3
"""Start-up as a person meets it: a window titled KORVEL, as large as whole
multiples of 640 x 480 allow, showing the default menu in its colours."""

import sys

import harness
from harness import check, colour_name
from screens import default_state, learn_glyphs, menu_is, menu_spans, start_at_menu

KORVEL = harness.binary_from_argv()
harness.require_xvfb()

# Sizes of the X screen and the window each should give: the largest whole
# multiple of 640 x 480 that fits.
SCREENS = [((1280, 1024), (1280, 960)), ((800, 600), (640, 480))]


def startup_case(screen, window):
    def case():
        with harness.Display(size=screen) as d:
            app = d.launch(KORVEL)
            app.window()
            name, net_name = app.title()
            check(name == "KORVEL" and net_name in (None, "KORVEL"),
                  "window title is %r / %r, not KORVEL" % (name, net_name))
            wm_class = app.wm_class()
            check(wm_class is not None and wm_class[-1] == "korvel",
                  "window class is %r, not korvel" % (wm_class,))
            state = default_state()
            cap = app.wait_screen(menu_is(state), 10, "the default menu")
            check((cap.width, cap.height) == window,
                  "window is %dx%d on a %dx%d screen, expected %dx%d" %
                  ((cap.width, cap.height) + screen + window))
            centred = ((screen[0] - window[0]) // 2, (screen[1] - window[1]) // 2)
            check(app.position() == centred, "window opened at %s, not centred at %s"
                  % (app.position(), centred))

            # Every character reads the same wherever it is drawn, so the
            # grey columns show the same digits as the selected one.
            glyphs, problems = learn_glyphs(cap, state)
            check(not problems, "; ".join(problems[:3]))

            if cap.factor > 1:
                # Scaled whole: each screen pixel is a uniform f x f block.
                for x, y, text, colour, size in menu_spans(state)[:12]:
                    for dy in range(8 * size):
                        for dx in range(8 * size):
                            wx, wy = cap.ox + (x + dx) * cap.factor, cap.oy + (y + dy) * cap.factor
                            block = {cap.window_pixel(wx + i, wy + j)
                                     for i in range(cap.factor) for j in range(cap.factor)}
                            check(len(block) == 1, "screen pixel (%d,%d) is not one uniform block: %s"
                                  % (x + dx, y + dy, [colour_name(c) for c in block]))
                # The bars around the picture stay black.
                for wy in list(range(0, cap.oy)) + list(range(cap.oy + 480 * cap.factor, cap.height)):
                    for wx in range(0, cap.width, 7):
                        check(cap.window_pixel(wx, wy) == 0, "bar pixel (%d,%d) is not black" % (wx, wy))

            app.key("q")
            status = app.wait_exit(5)
            check(status == 0, "Q at the menu ended with status %s" % status)
    return case


# Window sizes a person might drag it to: whole factors 1, 2, 3 and 1 again,
# mostly with room left over for bars.
RESIZES = [(1000, 900), (1300, 1000), (1920, 1440), (640, 480)]


def case_resized():
    with harness.Display(size=(2000, 1500)) as d:
        app, state, _ = start_at_menu(d, KORVEL)
        for size in RESIZES:
            app.resize(*size)
            harness.wait_until(lambda: (app.size() == size, "%dx%d" % app.size()), 10,
                               "the window to take the size %dx%d" % size)
            cap = app.wait_screen(menu_is(state), 10, "the menu scaled to %dx%d" % size)
            for wx, wy in [(0, 0), (size[0] - 1, size[1] - 1)]:
                check(cap.window_pixel(wx, wy) == 0, "corner (%d,%d) is not black at %dx%d"
                      % ((wx, wy) + size))
        app.key("q")
        check(app.wait_exit(5) == 0, "Q ended with a non-zero status")


CASES = [("start-up on a %dx%d screen" % screen, startup_case(screen, window))
         for screen, window in SCREENS] + [("resized window keeps the picture whole", case_resized)]

if __name__ == "__main__":
    sys.exit(harness.run_cases(CASES, "e2e-startup"))

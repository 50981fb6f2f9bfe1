#!/usr/bin/python3
"""The X server's own screensaver, set to come on after two idle seconds, as
a person sees it beside the program: it comes on at the menu, in a number
field and after a run has ended, and stays off while a run turns; it comes
on over the screensaver's hack, which never holds it off."""

import sys
import time

import harness
from harness import check, wait_until
from screens import field_is, menu_glyphs, menu_is, default_state, spiral_problems, start_at_menu

KORVEL = harness.binary_from_argv()
harness.require_xvfb()

IDLE_SECONDS = 2


def set_saver(d):
    from Xlib import X
    d.x.set_screen_saver(IDLE_SECONDS, 0, X.DefaultBlanking, X.DefaultExposures)
    d.x.sync()


def saver_on(d):
    from Xlib.ext import screensaver
    info = d.x.screen().root.screensaver_query_info()
    return info.state == screensaver.StateOn, "state %d, idle %d ms" % (info.state, info.idle)


def wait_saver(d, what):
    wait_until(lambda: saver_on(d), IDLE_SECONDS * 5 + 5, "the X server's saver to come on %s" % what)


def case_menu_run_field():
    with harness.Display(size=(800, 600)) as d:
        set_saver(d)
        app, state, cap = start_at_menu(d, KORVEL)
        glyphs = menu_glyphs(cap, state)
        wait_saver(d, "at the menu")

        app.key("r")
        app.wait_screen(spiral_problems, 10, "the turning spiral")
        # Well past the idle time the saver would need, it is still off.
        end = time.monotonic() + IDLE_SECONDS * 2 + 1
        while time.monotonic() < end:
            on, detail = saver_on(d)
            check(not on, "the X server's saver came on during a run (%s)" % detail)
            time.sleep(0.1)
        check(app.alive(), "korvel ended during the run")

        app.key("space")
        app.wait_screen(menu_is(default_state()), 10, "the menu after the run")
        wait_saver(d, "at the menu after a run")

        app.key("F1")
        app.wait_screen(field_is("", glyphs), 10, "the number field")
        wait_saver(d, "in a number field")
        app.key("Escape")
        app.key("q")
        check(app.wait_exit(5) == 0, "Q did not end it with status 0")


def case_hack():
    with harness.Display(size=(800, 600)) as d:
        set_saver(d)
        from Xlib import X
        app = d.launch(KORVEL, "--root")
        root = d.x.screen().root

        def drawn():
            check(app.alive(), "the hack ended: %s" % app.stderr())
            return any(root.get_image(80, 60, 640, 480, X.ZPixmap, 0xFFFFFFFF).data)
        wait_until(drawn, 15, "the hack's picture on the root window")
        d.x.force_screen_saver(X.ScreenSaverReset)
        d.x.sync()
        wait_saver(d, "over the hack")
        check(app.alive(), "the hack ended: %s" % app.stderr())
        app.kill_quietly()


CASES = [("the menu, a run and a number field", case_menu_run_field),
         ("the screensaver's hack", case_hack)]

if __name__ == "__main__":
    sys.exit(harness.run_cases(CASES, "e2e-inhibit"))

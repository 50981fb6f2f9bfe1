#!/usr/bin/python3
"""The X server's own screensaver, set to come on after two idle seconds, as
a person sees it beside the program: it comes on at the menu, in a number
field and after a run has ended, and stays off while a run turns; it comes
on over the screensaver's hack, which never holds it off. And the desktop's
screensaver on the session bus: inhibited, in the name of KORVEL, from the
start of a run to its end, and at no other time."""

import os
import subprocess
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


class SessionBus:
    """A D-Bus session bus of our own with the stand-in screensaver on it;
    calls() gives the calls it has had so far."""

    def __init__(self, tmp):
        self.daemon = subprocess.Popen(["dbus-daemon", "--session", "--nofork", "--print-address"],
                                       stdout=subprocess.PIPE, stdin=subprocess.DEVNULL, text=True,
                                       stderr=subprocess.DEVNULL, preexec_fn=harness.die_with_parent)
        self.address = self.daemon.stdout.readline().strip()
        check(self.address, "dbus-daemon gave no address")
        self.log = open(os.path.join(tmp, "screensaver.log"), "w+")
        service = os.path.join(os.path.dirname(os.path.abspath(__file__)), "screensaver_service.py")
        self.service = subprocess.Popen(["/usr/bin/python3", "-B", service], stdout=self.log, stdin=subprocess.DEVNULL,
                                        env={"PATH": "/usr/bin:/bin", "DBUS_SESSION_BUS_ADDRESS": self.address},
                                        preexec_fn=harness.die_with_parent)
        wait_until(lambda: "ready" in self.calls(), 15, "the stand-in screensaver on the bus")

    def calls(self):
        self.log.seek(0)
        return [line.strip() for line in self.log if line.strip() not in ("", "activity")]

    def close(self):
        for proc in (self.service, self.daemon):
            proc.terminate()
            proc.wait(5)
        self.log.close()


def case_session_bus():
    with harness.Display(size=(800, 600)) as d:
        bus = SessionBus(d.tmp)
        try:
            app, state, cap = start_at_menu(d, KORVEL, env={"DBUS_SESSION_BUS_ADDRESS": bus.address})
            glyphs = menu_glyphs(cap, state)
            check(bus.calls() == ["ready"], "the menu inhibited the screensaver: %s" % bus.calls())
            app.key("r")
            app.wait_screen(spiral_problems, 10, "the turning spiral")
            wait_until(lambda: len(bus.calls()) > 1, 10, "the run to inhibit the screensaver")
            check(bus.calls() == ["ready", "inhibit KORVEL|KORVEL: a spiral turning|1"],
                  "the run's calls: %s" % bus.calls())
            app.key("space")
            app.wait_screen(menu_is(default_state()), 10, "the menu after the run")
            wait_until(lambda: len(bus.calls()) > 2, 10, "the end of the run to lift the inhibition")
            app.key("F1")
            app.wait_screen(field_is("", glyphs), 10, "the number field")
            app.key("Escape")
            app.key("q")
            check(app.wait_exit(5) == 0, "Q did not end it with status 0")
            check(bus.calls() == ["ready", "inhibit KORVEL|KORVEL: a spiral turning|1", "uninhibit 1"],
                  "the calls: %s" % bus.calls())
        finally:
            bus.close()


CASES = [("the menu, a run and a number field", case_menu_run_field),
         ("the desktop's screensaver on the session bus", case_session_bus),
         ("the screensaver's hack", case_hack)]

if __name__ == "__main__":
    sys.exit(harness.run_cases(CASES, "e2e-inhibit"))

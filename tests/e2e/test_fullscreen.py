#!/usr/bin/python3
"""Fullscreen under a window manager: Alt+Enter (either Enter) and F11 make
the window fill the screen with the picture scaled and centred, a second
press brings the windowed size back, and the keys never reach the program.
Without a window manager the same, and in neither case does a toggle hold
the program up: a storm of them and a Q, and it has ended at once."""

import signal
import sys

import harness
from harness import check
from screens import field_is, menu_glyphs, menu_is, start_at_menu

KORVEL = harness.binary_from_argv()
harness.require_xvfb("openbox")

# Too small for 2x, so the picture sits centred in black bars when full.
SCREEN = (1000, 700)
TOGGLES = [("Alt+Enter", "alt+Return"), ("Alt+keypad Enter", "alt+KP_Enter"), ("F11", "F11")]
# Longer than the X server's autorepeat delay (660 ms), so the held key
# repeats many times.
HOLD_SECONDS = 1.5


def wait_size(app, size, what):
    harness.wait_until(lambda: (app.size() == size, "%dx%d" % app.size()), 10, what)


def toggle_case(name, key):
    def case():
        with harness.Display(size=SCREEN, wm=True) as d:
            app, state, _ = start_at_menu(d, KORVEL)
            windowed = app.size()
            for round_trip in range(2):
                app.key(key)
                wait_size(app, SCREEN, "the window to fill the screen after %s" % name)
                cap = app.wait_screen(menu_is(state), 10, "the menu scaled to the full screen")
                check((cap.ox, cap.oy) == ((SCREEN[0] - 640) // 2, (SCREEN[1] - 480) // 2),
                      "picture not centred")
                check(not d.cursor_visible(), "the mouse cursor shows in fullscreen")
                app.key(key)
                wait_size(app, windowed, "the windowed size back after a second %s" % name)
                app.wait_screen(menu_is(state), 10, "the menu in the window again")
                check(d.cursor_visible(), "the mouse cursor stays hidden in the window")
            app.key("q")
            check(app.wait_exit(5) == 0, "Q ended with a non-zero status")
    return case


def held_case(name, key):
    def case():
        with harness.Display(size=SCREEN, wm=True) as d:
            app, state, _ = start_at_menu(d, KORVEL)
            windowed = app.size()
            sizes = app.hold(key, HOLD_SECONDS)
            check(SCREEN in sizes, "holding %s never made the window full (sizes %s)"
                  % (name, sorted(set(sizes))))
            after = sizes[sizes.index(SCREEN):]
            check(all(s == SCREEN for s in after),
                  "the window left fullscreen while %s was held: repeats toggle it" % name)
            app.wait_screen(menu_is(state), 10, "the menu scaled to the full screen")
            check(app.size() == SCREEN, "not fullscreen after %s was released" % name)
            app.key(key)
            wait_size(app, windowed, "the windowed size back after %s" % name)
            app.key("q")
            check(app.wait_exit(5) == 0, "Q ended with a non-zero status")
    return case


def case_field_keeps_editing():
    """Alt+Enter in the edit field toggles fullscreen and does not end the
    edit: the field stays open with its cursor blinking and takes digits."""
    with harness.Display(size=SCREEN, wm=True) as d:
        app, state, cap = start_at_menu(d, KORVEL)
        glyphs = menu_glyphs(cap, state)
        windowed = app.size()
        app.key("F1")
        app.wait_screen(field_is("", glyphs), 10, "the edit field")
        app.type("4")
        app.wait_screen(field_is("4", glyphs), 5, "the field showing 4")
        app.key("alt+Return")
        wait_size(app, SCREEN, "fullscreen from the edit field")
        app.wait_screen(field_is("4", glyphs, "on"), 5, "the field still open, cursor shown")
        app.wait_screen(field_is("4", glyphs, "off"), 5, "the field's cursor still blinking")
        app.type("7")
        app.wait_screen(field_is("47", glyphs), 5, "the field taking another digit")
        app.key("alt+Return")
        wait_size(app, windowed, "the windowed size from the edit field")
        app.wait_screen(field_is("47", glyphs), 5, "the field still open in the window")
        app.key("Return")
        state.update(sweeps=47, steps=0)
        app.wait_screen(menu_is(state, glyphs), 10, "the menu showing sweeps 47")
        app.key("q")
        check(app.wait_exit(5) == 0, "Q ended with a non-zero status")


def case_without_window_manager():
    """F11 with nobody to ask: the window covers the screen by itself, and
    goes back to where it was."""
    with harness.Display(size=SCREEN) as d:
        app, state, _ = start_at_menu(d, KORVEL)
        windowed, place = app.size(), app.position()
        for _ in range(2):
            app.key("F11")
            wait_size(app, SCREEN, "the window to cover the screen without a window manager")
            check(app.position() == (0, 0), "the full window is at %s" % (app.position(),))
            cap = app.wait_screen(menu_is(state), 10, "the menu scaled to the full screen")
            check((cap.ox, cap.oy) == ((SCREEN[0] - 640) // 2, (SCREEN[1] - 480) // 2),
                  "picture not centred")
            check(not d.cursor_visible(), "the mouse cursor shows in fullscreen")
            app.key("F11")
            wait_size(app, windowed, "the windowed size back without a window manager")
            check(app.position() == place, "the window came back at %s, not %s"
                  % (app.position(), place))
            app.wait_screen(menu_is(state), 10, "the menu in the window again")
            check(d.cursor_visible(), "the mouse cursor stays hidden in the window")
        app.key("q")
        check(app.wait_exit(5) == 0, "Q ended with a non-zero status")


def wm_gone_case(sig, restart):
    """Openbox ends while the window is fullscreen (and another starts, or
    none): the next F11 gives the windowed size back, the one after it
    fullscreen again. SIGTERM lets openbox put the window back itself."""
    def case():
        with harness.Display(size=SCREEN, wm=True) as d:
            app, state, _ = start_at_menu(d, KORVEL)
            windowed = app.size()
            app.key("F11")
            wait_size(app, SCREEN, "fullscreen")
            app.wait_screen(menu_is(state), 10, "the menu in fullscreen")
            d.kill_wm(sig)
            if restart:
                d.start_wm()
            if sig == signal.SIGTERM and not restart:
                # Openbox gave the window its size back on the way out:
                # already windowed, so F11 makes it full.
                wait_size(app, windowed, "the windowed size that openbox gave back")
                app.key("F11")
                wait_size(app, SCREEN, "fullscreen after openbox went")
            toggle_twice(d, app, state, windowed)
    return case


def case_wm_comes():
    """Fullscreen without a window manager, then openbox starts: F11 gives
    the windowed size back, the next one fullscreen."""
    with harness.Display(size=SCREEN) as d:
        app, state, _ = start_at_menu(d, KORVEL)
        windowed = app.size()
        app.key("F11")
        wait_size(app, SCREEN, "the window to cover the screen")
        d.start_wm()
        toggle_twice(d, app, state, windowed)


def toggle_twice(d, app, state, windowed):
    """From fullscreen: F11 to the windowed size, F11 to fullscreen, Q."""
    def cursor_visible(expected):
        # Once openbox has gone, Xvfb refuses to give the cursor's image
        # (BadAccess) while the window shows the inherited one: that counts
        # as shown.
        from Xlib.error import BadAccess
        try:
            return d.cursor_visible()
        except BadAccess:
            check(expected, "the cursor of the window could not be read in fullscreen")
            return True
    app.key("F11")
    wait_size(app, windowed, "the windowed size back")
    app.wait_screen(menu_is(state), 10, "the menu in the window")
    check(cursor_visible(True), "the mouse cursor stays hidden in the window")
    app.key("F11")
    wait_size(app, SCREEN, "fullscreen again")
    app.wait_screen(menu_is(state), 10, "the menu in fullscreen again")
    check(not cursor_visible(False), "the mouse cursor shows in fullscreen")
    app.key("q")
    check(app.wait_exit(5) == 0, "Q ended with a non-zero status")


# Each toggle used to hold the program up for 90 ms without a window
# manager: the Q after this many came 3.7 s late.
STORM = 40


def storm_case(wm):
    def case():
        with harness.Display(size=SCREEN, wm=wm) as d:
            app, _, _ = start_at_menu(d, KORVEL)
            app.focus()
            res = d.run_tool("xdotool", "key", "--delay", "5", *(["F11"] * STORM + ["q"]), timeout=30)
            check(res.returncode == 0, "xdotool key failed: %s" % res.stderr)
            status = app.wait_exit(1)
            check(status == 0, "Q after the toggles ended with status %s" % status)
    return case


CASES = [("%s toggles fullscreen" % name, toggle_case(name, key)) for name, key in TOGGLES] + \
        [("held %s toggles once" % name, held_case(name, key)) for name, key in TOGGLES[::2]] + \
        [("Alt+Enter in the edit field", case_field_keeps_editing),
         ("F11 without a window manager", case_without_window_manager)] + \
        [("openbox %s while fullscreen%s" % (how, ", another started" if restart else ""),
          wm_gone_case(sig, restart))
         for how, sig in (("killed", signal.SIGKILL), ("ended", signal.SIGTERM)) for restart in (False, True)] + \
        [("fullscreen without a window manager, then openbox", case_wm_comes)] + \
        [("%d toggles and Q %s a window manager" % (STORM, "with" if wm else "without"), storm_case(wm))
         for wm in (True, False)]

if __name__ == "__main__":
    sys.exit(harness.run_cases(CASES, "e2e-fullscreen"))

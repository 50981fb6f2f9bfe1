#!/usr/bin/python3
"""Every way out ends the program with status 0 within a few seconds, from
wherever it is: the menu, the edit field or the turning spiral."""

import signal
import sys

import harness
from harness import check
from screens import default_state, field_is, learn_glyphs, menu_is, spiral_problems

KORVEL = harness.binary_from_argv()
harness.require_xvfb()

EXIT_TIMEOUT = 5


def at_menu(app):
    app.wait_screen(menu_is(default_state()), 10, "the default menu")


def in_field(app):
    state = default_state()
    cap = app.wait_screen(menu_is(state), 10, "the default menu")
    glyphs, _ = learn_glyphs(cap, state)
    app.key("F1")
    app.wait_screen(field_is("", glyphs), 10, "the edit field")


def in_animation(app):
    at_menu(app)
    app.key("r")
    app.wait_screen(spiral_problems, 10, "the turning spiral")


def press_q(app):
    app.key("q")


def q_in_field_then_q(app):
    # In the field q is text: Enter takes it (as 0, which F1 raises to 1) and
    # the menu comes back; the next q quits.
    app.key("q")
    app.key("Return")
    app.wait_screen(menu_is(default_state()), 10, "the menu after q and Enter in the field")
    app.key("q")


def close_window(app):
    app.close_window()


def send(sig):
    return lambda app: app.signal(sig)


PLACES = {"the menu": at_menu, "the edit field": in_field, "the animation": in_animation}
WAYS = [
    ("Q", press_q, ["the menu", "the animation"]),
    ("Q typed in the field, Enter, then Q", q_in_field_then_q, ["the edit field"]),
    ("closing the window", close_window, ["the menu", "the edit field", "the animation"]),
    ("SIGINT", send(signal.SIGINT), ["the menu", "the edit field", "the animation"]),
    ("SIGTERM", send(signal.SIGTERM), ["the menu", "the edit field", "the animation"]),
]


def exit_case(display, place, way):
    def case():
        app = display.launch(KORVEL)
        try:
            app.window()
            PLACES[place](app)
            way(app)
            status = app.wait_exit(EXIT_TIMEOUT)
            check(status == 0, "ended with status %s%s" % (
                status, " (killed by signal %d)" % -status if status < 0 else ""))
        finally:
            app.kill_quietly()
    return case


# Quitting while the window is still being set up, many times over: a rare
# error from the X connection during teardown must not change the status.
QUICK_QUITS = 20


def quick_quits(display):
    def case():
        for n in range(QUICK_QUITS):
            app = display.launch(KORVEL)
            try:
                app.window()
                (close_window if n % 2 else send(signal.SIGTERM))(app)
                status = app.wait_exit(EXIT_TIMEOUT)
                check(status == 0, "quit number %d ended with status %s; stderr: %s"
                      % (n + 1, status, app.stderr().strip()[-300:]))
            finally:
                app.kill_quietly()
    return case


def main():
    # The cases take turns in one display; each starts its own program.
    with harness.Display(size=(800, 600)) as d:
        cases = [("%s in %s" % (name, place), exit_case(d, place, way))
                 for name, way, places in WAYS for place in places]
        cases.append(("%d quits as soon as the window shows" % QUICK_QUITS, quick_quits(d)))
        return harness.run_cases(cases, "e2e-exits")


if __name__ == "__main__":
    sys.exit(main())

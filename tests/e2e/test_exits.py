#!/usr/bin/python3
"""Every way out ends the program within a few seconds, from wherever it
is: the menu, the edit field or the turning spiral. Q and closing the
window give status 0; SIGINT, SIGTERM and SIGHUP end it by that signal, so
the shell sees 130, 143 and 129. Started with its standard descriptors
closed, it still ends on Q."""

import os
import select
import signal
import sys
import time

import harness
from harness import check, wait_until
from screens import at_menu, default_state, in_animation, in_drawing, in_field, menu_is

KORVEL = harness.binary_from_argv()
harness.require_xvfb()

# An end takes milliseconds; a lost request never ends. The wait allows
# far more than either, and more again on a machine so loaded that the
# window took long to show.
EXIT_TIMEOUT = 5


def exit_timeout(launched):
    return max(EXIT_TIMEOUT, 4 * (time.monotonic() - launched))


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


PLACES = {"the menu": at_menu, "the edit field": in_field, "the drawing": in_drawing,
          "the animation": in_animation}
EVERYWHERE = list(PLACES)
# (name, what is done, the status it gives: negative for ending by a signal)
WAYS = [
    ("Q", press_q, 0, ["the menu", "the animation"]),
    ("Q typed in the field, Enter, then Q", q_in_field_then_q, 0, ["the edit field"]),
    ("closing the window", close_window, 0, EVERYWHERE),
] + [(sig.name, send(sig), -sig, EVERYWHERE) for sig in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP)]


def describe(status):
    return "%s%s" % (status, " (killed by signal %d)" % -status if status < 0 else "")


def exit_case(display, place, way, expected):
    def case():
        launched = time.monotonic()
        app = display.launch(KORVEL)
        try:
            app.window()
            PLACES[place](app)
            way(app)
            status = app.wait_exit(exit_timeout(launched))
            check(status == expected, "ended with status %s, expected %s; stderr: %s"
                  % (describe(status), describe(expected), app.stderr().strip()[-300:]))
            check(app.stderr() == "", "printed on stderr: %s" % app.stderr().strip()[-300:])
        finally:
            app.kill_quietly()
    return case


# Quitting while the window is still being set up, many times over: a rare
# error from the X connection during teardown must not change the status.
QUICK_QUITS = 20


def quick_quits(display):
    def case():
        for n in range(QUICK_QUITS):
            launched = time.monotonic()
            app = display.launch(KORVEL)
            try:
                app.window()
                (close_window if n % 2 else send(signal.SIGTERM))(app)
                expected = 0 if n % 2 else -signal.SIGTERM
                status = app.wait_exit(exit_timeout(launched))
                check(status == expected, "quit number %d ended with status %s; stderr: %s"
                      % (n + 1, describe(status), app.stderr().strip()[-300:]))
            finally:
                app.kill_quietly()
    return case


# Standard descriptors closed by whatever started the program: its own
# stderr lines (a scale that does not fit, a saved screenshot) must not
# reach the display connection, which would then never let Q end it.
CLOSED = [("stdout and stderr", ">&- 2>&-"), ("stdin, stdout and stderr", "<&- >&- 2>&-")]
# Only a program that hangs takes this long; a loaded machine does not.
CLOSED_EXIT_TIMEOUT = 20


def closed_descriptors(display, redirections):
    def case():
        home = os.path.join(display.tmp, "home-%d" % len(display.procs))
        pictures = os.path.join(home, "Pictures")
        os.makedirs(pictures)
        app = display.launch("/bin/sh", "-c", 'exec "$0" -s 8 %s' % redirections, KORVEL, cwd=home,
                             env={"HOME": home})
        try:
            app.window()
            app.wait_screen(menu_is(default_state()), 30, "the default menu")
            app.key("F12")
            wait_until(lambda: any(f.endswith(".png") and not f.startswith(".") for f in os.listdir(pictures)),
                       20, "the screenshot in ~/Pictures")
            app.key("q")
            status = app.wait_exit(CLOSED_EXIT_TIMEOUT)
            check(status == 0, "ended with status %s" % describe(status))
        finally:
            app.kill_quietly()
    return case


# Closing the window the moment it maps, before the program has taken in
# anything: the close arrives while the window is still being set up, and
# must not be lost there.
CLOSES_AT_MAP = 10


def mapped_window(x, app, timeout=15):
    """The first window mapped on x's root from now on (the display runs
    korvel alone), as soon as the server reports it."""
    from Xlib import X
    deadline = time.monotonic() + timeout
    while True:
        while x.pending_events():
            ev = x.next_event()
            if ev.type == X.MapNotify:
                return ev.window
        if not app.alive():
            raise harness.Failure("korvel exited with status %s before its window mapped" % app.proc.returncode)
        left = deadline - time.monotonic()
        check(left > 0, "korvel's window did not map within %d s" % timeout)
        select.select([x.fileno()], [], [], min(left, 0.25))


def closes_at_map(display):
    from Xlib import X
    from Xlib import display as xdisplay
    from Xlib.protocol import event

    def case():
        x = xdisplay.Display(display.name)
        try:
            root = x.screen().root
            root.change_attributes(event_mask=X.SubstructureNotifyMask)
            protocols, delete = x.intern_atom("WM_PROTOCOLS"), x.intern_atom("WM_DELETE_WINDOW")
            x.sync()
            for n in range(CLOSES_AT_MAP):
                launched = time.monotonic()
                app = display.launch(KORVEL)
                try:
                    win = mapped_window(x, app)
                    msg = event.ClientMessage(window=win, client_type=protocols,
                                              data=(32, [delete, X.CurrentTime, 0, 0, 0]))
                    win.send_event(msg, event_mask=X.NoEventMask)
                    x.flush()
                    status = app.wait_exit(exit_timeout(launched))
                    check(status == 0, "close number %d ended with status %s; stderr: %s"
                          % (n + 1, describe(status), app.stderr().strip()[-300:]))
                finally:
                    app.kill_quietly()
        finally:
            x.close()
    return case


def main():
    # From a background job or under nohup the suite inherits SIGINT or SIGHUP
    # ignored, and korvel rightly keeps them so: the signal cases need them
    # as a terminal leaves them.
    for sig in (signal.SIGINT, signal.SIGHUP):
        if signal.getsignal(sig) == signal.SIG_IGN:
            signal.signal(sig, signal.SIG_DFL)
    # The cases take turns in one display; each starts its own program.
    with harness.Display(size=(800, 600)) as d:
        cases = [("%s in %s" % (name, place), exit_case(d, place, way, expected))
                 for name, way, expected, places in WAYS for place in places]
        cases.append(("%d quits as soon as the window shows" % QUICK_QUITS, quick_quits(d)))
        cases += [("-s 8, F12 and Q with %s closed" % name, closed_descriptors(d, redirections))
                  for name, redirections in CLOSED]
        cases.append(("%d closes as the window maps" % CLOSES_AT_MAP, closes_at_map(d)))
        return harness.run_cases(cases, "e2e-exits")


if __name__ == "__main__":
    sys.exit(main())

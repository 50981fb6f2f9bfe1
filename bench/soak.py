#!/usr/bin/python3
"""Soak: the real korvel in its own Xvfb display for a set time, driven by
random keys from a seed: menu commands, number fields (F1, F2, S, P, A, T)
given random digits and ended by Enter or Esc, and runs ended by a key. Q only
at the very end. Every action is confirmed on the screen before the next one.

Reports the resident memory (VmRSS) after the warm-up and at the end and the
number of keys handled. Fails (status 1) if the memory grew by more than the
limit after the warm-up, if the program died or stopped answering, or if it
did not end with status 0 after the final Q. Status 77: no Xvfb here.

    /usr/bin/python3 bench/soak.py [KORVEL] [--seconds N] [--seed S]

Needs Xvfb, xdotool and python3-xlib (Debian's /usr/bin/python3).
"""

import argparse
import contextlib
import os
import random
import shutil
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e"))
import harness  # noqa: E402
from harness import Failure  # noqa: E402

SKIP = harness.SKIP
W, H = 640, 480

# Colours of the default palette as the window shows them.
YELLOW, LIGHTCYAN, BLACK = 0xFFFF55, 0x55FFFF, 0x000000

# Where the menu and the field are (screen pixels, the menu's layout).
RUN_HOTKEY = (96, 264)         # the yellow R of "Run"
FIELD_FRAME = (296, 396)       # top-left corner of the number field's frame
COUNT_CELL = (256, 81)         # the number of bands
START_HOTKEY_X = (64, 256, 448)  # the S of "Start" per band column, y 152
DIRECTION_CELL_X = (160, 352, 544)  # a band's direction, y 216


class Korvel:
    def __init__(self, binary, display):
        # So that a sanitized build can be soaked with its options.
        self.env = display.env(**{name: os.environ[name] for name in ("ASAN_OPTIONS", "LSAN_OPTIONS", "UBSAN_OPTIONS")
                                  if name in os.environ})
        self.err_path = os.path.join(display.tmp, "korvel.err")
        with open(self.err_path, "wb") as err:
            self.proc = subprocess.Popen([binary], env=self.env, stdin=subprocess.DEVNULL,
                                         stdout=subprocess.DEVNULL, stderr=err, preexec_fn=harness.die_with_parent)
        self.x = display.x
        self.win = None
        self.keys = 0
        self.sent = []  # the latest keys, for the report of a failure

    def stderr_tail(self):
        with open(self.err_path, "rb") as f:
            return f.read().decode("utf-8", "replace").strip()[-800:]

    def check_alive(self):
        if self.proc.poll() is not None:
            raise Failure("korvel died (status %s); stderr: %s" % (self.proc.returncode, self.stderr_tail()))

    def rss_kib(self):
        with open("/proc/%d/status" % self.proc.pid) as f:
            for line in f:
                if line.startswith("VmRSS:"):
                    return int(line.split()[1])
        raise Failure("no VmRSS for korvel")

    def tool(self, *args):
        return subprocess.run(list(args), env=self.env, stdin=subprocess.DEVNULL, capture_output=True, timeout=20)

    def find_window(self, timeout=20):
        from Xlib import X
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            self.check_alive()
            res = self.tool("xdotool", "search", "--pid", str(self.proc.pid))
            for wid in res.stdout.decode().split():
                win = self.x.create_resource_object("window", int(wid))
                with contextlib.suppress(Exception):
                    geom = win.get_geometry()
                    if win.get_attributes().map_state == X.IsViewable and geom.width >= W and geom.height >= H:
                        self.win = win
                        self.x.set_input_focus(win, X.RevertToParent, X.CurrentTime)
                        self.x.sync()
                        return
            time.sleep(0.1)
        raise Failure("the korvel window did not appear")

    def key(self, *names):
        """Types keys with xdotool (X test extension), as a keyboard would."""
        self.check_alive()
        res = self.tool("xdotool", "key", "--delay", "30", *names)
        if res.returncode != 0:
            raise Failure("xdotool key %s: %s" % (" ".join(names), res.stderr.decode().strip()))
        self.keys += len(names)
        self.sent = (self.sent + [" ".join(names)])[-12:]

    # -- the screen

    def grab(self, x0, y0, w, h):
        """Screen pixels x0..x0+w-1, y0..y0+h-1 as rows of 0xRRGGBB."""
        from Xlib import X
        geom = self.win.get_geometry()
        f = max(1, min(geom.width // W, geom.height // H))
        ox, oy = (geom.width - W * f) // 2, (geom.height - H * f) // 2
        img = self.win.get_image(ox + x0 * f, oy + y0 * f, w * f, h * f, X.ZPixmap, 0xFFFFFFFF)
        data = img.data
        stride = len(data) // (h * f)
        rows = []
        for y in range(h):
            row = data[y * f * stride:(y * f + 1) * stride]
            rows.append(tuple(int.from_bytes(row[x * f * 4:x * f * 4 + 3], "little") for x in range(w)))
        return rows

    def has(self, x0, y0, w, h, colour):
        return any(colour in row for row in self.grab(x0, y0, w, h))

    def menu_shown(self):
        return self.has(RUN_HOTKEY[0], RUN_HOTKEY[1], 8, 8, YELLOW)

    def field_open(self):
        return all(c == LIGHTCYAN for c in self.grab(FIELD_FRAME[0], FIELD_FRAME[1], 40, 1)[0])

    def wait(self, predicate, what, timeout=20):
        deadline = time.monotonic() + timeout
        while True:
            self.check_alive()
            if predicate():
                return
            if time.monotonic() > deadline:
                raise Failure("timed out waiting for %s" % what)
            time.sleep(0.01)


class Soak:
    def __init__(self, app, rng):
        self.app = app
        self.rng = rng
        self.band = 0
        self.handled = 0
        self.runs = self.edits = self.commands = 0

    def menu(self):
        self.app.wait(lambda: self.app.menu_shown() and not self.app.field_open(), "the menu")

    def letter(self, c):
        return c.upper() if self.rng.random() < 0.5 else c

    def number(self):
        r = self.rng.random()
        if r < 0.6:
            text = str(self.rng.randrange(0, 150))
        elif r < 0.8:
            text = self.rng.choice(["0", "1", "99", "100", "1500", "32767", "-32768", "-1", "65536", "999999"])
        else:
            text = "".join(self.rng.choice("0123456789") for _ in range(self.rng.randrange(0, 7)))
        if self.rng.random() < 0.2:
            text = "-" + text
        return [{"-": "minus"}.get(c, c) for c in text[:6]]

    def edit(self):
        command = self.rng.choice(["F1", "F2", self.letter("s"), self.letter("p"), self.letter("a"),
                                   self.letter("t")])
        self.app.key(command)
        self.app.wait(self.app.field_open, "the number field after %s" % command)
        typed = self.number()
        if typed and self.rng.random() < 0.2:
            typed.insert(self.rng.randrange(len(typed) + 1), "BackSpace")
        end = "Escape" if self.rng.random() < 0.15 else "Return"
        self.app.key(*(typed + [end]))
        self.menu()
        self.edits += 1

    def command(self):
        """A menu key whose effect shows: the band chosen, the count, a direction."""
        choice = self.rng.choice(["1", "2", "3", "n", "i", "other"])
        if choice in "123":
            band = int(choice) - 1
            self.app.key(choice)
            self.app.wait(lambda: self.app.has(START_HOTKEY_X[band], 152, 8, 8, YELLOW), "band %d chosen" % (band + 1))
            self.band = band
        elif choice in ("n", "i"):
            cell = (COUNT_CELL[0], COUNT_CELL[1], 8, 8) if choice == "n" else (DIRECTION_CELL_X[self.band], 216, 24, 8)
            before = self.app.grab(*cell)
            self.app.key(self.letter(choice))
            self.app.wait(lambda: self.app.grab(*cell) != before, "the menu to change after %s" % choice)
        else:
            self.app.key(self.rng.choice(["x", "space", "Up", "Home", "F5", "Escape", "Return", "BackSpace"]))
            self.menu()
        self.commands += 1

    def run(self):
        self.app.key(self.letter("r"))
        self.app.wait(lambda: not self.app.menu_shown(), "the run to start")
        time.sleep(self.rng.random() * 0.5)
        # The key that ends the run is the next command; R starts another.
        ending = self.rng.choice(["space", "x", "Return", "r", "n", "1", "2", "3", "i"])
        self.app.key(ending)
        if ending == "r":
            self.app.wait(lambda: not self.app.menu_shown(), "the second run")
            self.app.key("space")
        self.menu()
        if ending in ("1", "2", "3"):
            self.band = int(ending) - 1
        self.runs += 1

    def step(self):
        # The keys of an action count as handled once its effect is seen.
        sent = self.app.keys
        r = self.rng.random()
        if r < 0.35:
            self.edit()
        elif r < 0.75:
            self.command()
        else:
            self.run()
        self.handled += self.app.keys - sent


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("korvel", nargs="?", default=os.path.join(here, "..", "build", "release", "korvel"))
    parser.add_argument("--seconds", type=float, default=600)
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--limit-kib", type=int, default=1024, help="allowed growth after the warm-up")
    args = parser.parse_args()

    binary = os.path.abspath(args.korvel)
    if not os.access(binary, os.X_OK):
        print("soak: not an executable: %s" % binary)
        return 2
    if shutil.which("Xvfb") is None:
        print("SKIP: Xvfb is not installed")
        return SKIP
    for tool in ("xdotool",):
        if shutil.which(tool) is None:
            print("soak: %s is missing" % tool)
            return 2

    with harness.Display(size=(800, 600)) as display:
        return soak(binary, display, args)


def soak(binary, display, args):
    app = None
    try:
        app = Korvel(binary, display)
        app.find_window()
        soak = Soak(app, random.Random(args.seed))
        soak.menu()
        # Warm-up: every kind of action once, so that what is made on first
        # use is in the baseline.
        soak.run()
        for command in ("F1", "F2", "s", "p", "a", "t"):
            app.key(command)
            app.wait(app.field_open, "the field")
            app.key("1", "Return")
            soak.menu()
        for key in ("2", "n", "i", "1"):
            app.key(key)
        soak.band = 0
        soak.menu()
        time.sleep(0.5)
        start_rss = app.rss_kib()
        peak = start_rss
        soak.runs = soak.edits = soak.commands = 0
        started = time.monotonic()
        while time.monotonic() - started < args.seconds:
            soak.step()
            peak = max(peak, app.rss_kib())
        soak.menu()
        time.sleep(0.5)
        end_rss = app.rss_kib()
        elapsed = time.monotonic() - started
        app.key("q")
        try:
            status = app.proc.wait(15)
        except subprocess.TimeoutExpired:
            raise Failure("korvel still running 15 s after Q")
        growth = end_rss - start_rss
        print("soak: %.0f s, seed %d: %d keys handled in %d runs, %d edits and %d menu commands"
              % (elapsed, args.seed, soak.handled, soak.runs, soak.edits, soak.commands))
        print("soak: VmRSS after warm-up %d KiB, at the end %d KiB (growth %+d KiB, peak %d KiB); exit status %d"
              % (start_rss, end_rss, growth, peak, status))
        if status != 0:
            print("FAIL: korvel ended with status %d; stderr: %s" % (status, app.stderr_tail()))
            return 1
        if growth > args.limit_kib:
            print("FAIL: memory grew by %d KiB after the warm-up (limit %d KiB)" % (growth, args.limit_kib))
            return 1
        return 0
    except Failure as e:
        print("FAIL: %s" % e)
        if app is not None:
            print("      the last keys sent: %s" % " | ".join(app.sent))
        return 1
    finally:
        if app is not None and app.proc.poll() is None:
            app.proc.kill()
            app.proc.wait(5)


if __name__ == "__main__":
    sys.exit(main())

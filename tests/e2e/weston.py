"""Weston, Debian's reference Wayland compositor, nested in an Xvfb of our
own: the x11 backend gives a real seat, xdotool types into its output window
and xwd reads the composited output back. Each compositor has its own
socket and runtime folder. The headless backend gives a compositor without
a seat.

Weston's shell here draws no panel and a plain background of a colour the
program never shows, so the program's window is what differs from it.
"""

import os
import signal
import subprocess
import time

import harness
from harness import Capture, Failure, Korvel, check, wait_until

# Nowhere in the 16-colour palette.
BACKGROUND = 0x203040
# Wider than weston's cursor, narrower than any window.
CURSOR = 64

CONFIG = """[core]
idle-time=0
[shell]
background-color=0xff%06x
panel-position=none
locking=false
animation=none
close-animation=none
startup-animation=none
focus-animation=none
[input-method]
path=
""" % BACKGROUND


class Weston(harness.Display):
    """Xvfb with weston in it; the program started in it is a Wayland
    client of weston's (DISPLAY unset unless x11=True)."""

    def __init__(self, output=(800, 600), scale=1, headless=False):
        w, h = output
        # Room beside the output window, where the pointer goes so that
        # weston draws no cursor over the picture.
        super().__init__(size=(w * scale + 32, h * scale + 32))
        self.output = output
        self.scale = scale
        self.headless = headless
        self.weston = None
        self.socket = None
        self.runtime = None
        self.output_win = None

    def __enter__(self):
        super().__enter__()
        try:
            self._start_weston()
        except BaseException:
            self.__exit__(None, None, None)
            raise
        return self

    def _start_weston(self):
        self.runtime = os.path.join(self.tmp, "runtime")
        os.mkdir(self.runtime, 0o700)
        self.no_plugins = os.path.join(self.tmp, "no-plugins")
        os.mkdir(self.no_plugins)
        # Now and then, under a heavy load, weston's shell never draws; a
        # second compositor in its place does.
        for attempt in (1, 2):
            try:
                self._launch_weston(attempt)
                return
            except Failure as e:
                if attempt == 2:
                    raise Failure("%s; weston's log ends: %s" % (e, self.log()[-500:])) from None
                self._stop_weston()
                # Its window's id may come again with the next one's.
                wait_until(lambda: self._find_output() is None, 10, "the first weston's window to go")
                self.output_win = None

    def _launch_weston(self, attempt):
        self.socket = "korvel-%d-%d" % (self.number, attempt)
        config = os.path.join(self.tmp, "weston.ini")
        with open(config, "w") as f:
            f.write(CONFIG)
        w, h = self.output
        backend = "headless-backend.so" if self.headless else "x11-backend.so"
        args = ["weston", "--backend=" + backend, "--socket=" + self.socket, "--config=" + config,
                "--width=%d" % w, "--height=%d" % h, "--scale=%d" % self.scale]
        env = self.env(XDG_RUNTIME_DIR=self.runtime)
        with open(os.path.join(self.tmp, "weston.log"), "wb") as log:
            self.weston = subprocess.Popen(args, env=env, stdin=subprocess.DEVNULL, stdout=log, stderr=log,
                                           preexec_fn=harness.die_with_parent)
        path = os.path.join(self.runtime, self.socket)

        def ready():
            if self.weston.poll() is not None:
                raise Failure("weston exited at start: %s" % self.log()[-500:])
            return os.path.exists(path)
        wait_until(ready, 20, "weston's socket")
        if self.headless:
            return
        self.output_win = wait_until(self._find_output, 20, "weston's output window")
        # The shell is up once its background shows.
        wait_until(lambda: self._background_shows(), 20, "weston's background")
        # Weston's pointer in the output's last corner, where its cursor
        # shows one pixel and never covers a window.
        self.run_tool("xdotool", "mousemove", str(w * self.scale - 1), str(h * self.scale - 1))
        # X's keyboard focus on weston from the start: a key typed as the
        # focus arrives can be taken for one held already, and dropped.
        self.run_tool("xdotool", "windowfocus", "--sync", str(self.output_win.id))
        wait_until(lambda: getattr(self.x.get_input_focus().focus, "id", None) == self.output_win.id, 10,
                   "X's focus on weston")

    def _find_output(self):
        from Xlib import X
        for win in self.x.screen().root.query_tree().children:
            try:
                geometry = win.get_geometry()
                if win.get_attributes().map_state == X.IsViewable and \
                        geometry.width == self.output[0] * self.scale:
                    return win
            except Exception:  # noqa: BLE001 - gone meanwhile
                continue
        return None

    def _background_shows(self):
        res = self.run_tool("xwd", "-id", str(self.output_win.id), "-silent")
        if res.returncode != 0:
            return False
        frame = OutputFrame(res.stdout)
        harness.LAST_CAPTURE[0] = frame
        # Corners weston's pointer never covers: before its first motion it
        # shows at the top-left, and it is put at the bottom-right.
        w, h = frame.width, frame.height
        return all(frame.window_pixel(x, y) == BACKGROUND for x, y in ((w - 1, 0), (0, h - 1)))

    def log(self):
        with open(os.path.join(self.tmp, "weston.log"), "rb") as f:
            return f.read().decode(errors="replace")

    def app_env(self, x11=False, **extra):
        # No frame unless a case asks for libdecor's plugins: the cases find
        # the window by its picture's edges.
        extra.setdefault("LIBDECOR_PLUGIN_DIR", self.no_plugins)
        env = self.env(XDG_RUNTIME_DIR=self.runtime, WAYLAND_DISPLAY=self.socket, **extra)
        if not x11:
            del env["DISPLAY"]
        return env

    def launch(self, binary, *args, cwd=None, env=None, memory_kib=None):
        app = WestonKorvel(self, binary, args, cwd, env or {}, memory_kib)
        self.procs.append(app)
        return app

    def kill_compositor(self):
        self.weston.send_signal(signal.SIGKILL)
        # Gone for good, however long a loaded machine takes to reap it.
        self.weston.wait(60)

    def _stop_weston(self):
        if self.weston is not None and self.weston.poll() is None:
            self.weston.terminate()
            try:
                self.weston.wait(5)
            except subprocess.TimeoutExpired:
                self.weston.kill()
                self.weston.wait(5)

    def __exit__(self, *exc):
        self._stop_weston()
        return super().__exit__(*exc)


# Captures of weston's output find the picture's factor themselves.
UNBOUNDED = (1 << 30, 1 << 30)


class OutputCapture(Capture):
    """weston's output, read as the screen that the program's window on it
    shows: the window is where the output differs from the background, the
    whole output when fullscreen."""

    def __init__(self, data):
        super().__init__(data, UNBOUNDED)
        self.full_width, self.full_height = self.width, self.height
        left, top, right, bottom = self._window_box()
        self.wx, self.wy = left, top
        self.width, self.height = right - left, bottom - top
        self.factor = max(1, min(self.width // harness.SCREEN_W, self.height // harness.SCREEN_H))
        self.ox = (self.width - harness.SCREEN_W * self.factor) // 2
        self.oy = (self.height - harness.SCREEN_H * self.factor) // 2

    def _window_box(self):
        """left, top, right, bottom of the window: the rows and columns
        with more than a cursor's worth of pixels not the background."""
        w, h = self.width, self.height
        corners = [(x, y) for x in (0, w - 1) for y in (0, h - 1)]
        background = [(x, y) for x, y in corners if Capture.window_pixel(self, x, y) == BACKGROUND]
        if not background:
            return 0, 0, w, h
        x, y = background[0]
        raw = bytes(self.data[y * self.bpl + x * self.bpp:y * self.bpl + (x + 1) * self.bpp])
        rows = [y for y in range(h)
                if w - bytes(self.data[y * self.bpl:y * self.bpl + w * self.bpp]).count(raw) > CURSOR]
        if not rows:
            raise harness.NoPicture("no window on weston's output")
        top, bottom = rows[0], rows[-1] + 1
        middle = (top + bottom) // 2
        columns = [x for x in range(w) if Capture.window_pixel(self, x, middle) != BACKGROUND]
        if not columns:
            raise harness.NoPicture("nothing but the background across the middle of weston's output")
        return columns[0], top, columns[-1] + 1, bottom

    def window_pixel(self, x, y):
        return Capture.window_pixel(self, self.wx + x, self.wy + y)


class OutputFrame(Capture):
    """weston's whole output as read, window or not: what a failed case
    keeps when its capture found no window."""

    def __init__(self, data):
        super().__init__(data, UNBOUNDED)
        self.factor, self.ox, self.oy = 1, 0, 0
        self.shape = (self.width, self.height)


class WestonKorvel(Korvel):
    """The program as a Wayland client: its window is the picture on
    weston's output; keys go to weston's output window, which hands them to
    the window it focused (the program's, once mapped)."""

    def window(self, timeout=15):
        def shown():
            if not self.alive():
                raise Failure("korvel exited with status %s before its window appeared; stderr: %s"
                              % (self.proc.returncode, self.stderr().strip()[-500:]))
            return self._box_found()
        wait_until(shown, timeout, "the korvel window to appear")
        self.win = self.d.output_win
        return self.win

    def _box_found(self):
        res = self.d.run_tool("xwd", "-id", str(self.d.output_win.id), "-silent")
        if res.returncode != 0:
            return False
        try:
            cap = OutputCapture(res.stdout)
        except harness.NoPicture as e:
            return (False, str(e))
        return (cap.width >= harness.SCREEN_W and cap.height >= harness.SCREEN_H,
                "a box of %dx%d at (%d,%d)" % (cap.width, cap.height, cap.wx, cap.wy))

    def window_on_x(self, timeout=15):
        """The program's own X window, when it took X11 after all."""
        return Korvel.window(self, timeout)

    def size(self):
        cap = self.capture()
        return cap.width, cap.height

    def capture_region(self, x0, y0, w, h):
        """Screen pixels x0..x0+w-1, y0..y0+h-1 alone, read straight from
        weston's output window where the last capture found the picture."""
        cap = self.last or self.capture()
        return harness.RegionCapture(self, x0, y0, w, h, (cap.factor, cap.wx + cap.ox, cap.wy + cap.oy))

    def capture(self):
        check(self.alive(), "korvel exited (status %s) while a capture was due" % self.proc.returncode)
        before = time.monotonic()
        res = self.d.run_tool("xwd", "-id", str(self.d.output_win.id), "-silent")
        after = time.monotonic()
        check(res.returncode == 0 and res.stdout, "xwd failed: %s" % res.stderr.decode().strip())
        # The frame this capture read is the one a failure reports, even
        # when it shows no window.
        harness.LAST_CAPTURE[0] = OutputFrame(res.stdout)
        cap = OutputCapture(res.stdout)
        cap.time = (before + after) / 2
        self.last = cap
        harness.LAST_CAPTURE[0] = cap
        return cap

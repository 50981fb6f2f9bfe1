"""Drive the real korvel binary the way a person would: in its own Xvfb
display, keys typed with xdotool, the window captured with xwd and read back
as the 640 x 480 screen it shows.

Standard library plus python3-xlib only. Every test script takes the path of
the korvel binary as its first argument and returns 0 (all passed), 1 (some
case failed) or 77 (skipped: no Xvfb here).
"""

import contextlib
import ctypes
import importlib.util
import os
import random
import resource
import select
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import traceback

SKIP = 77
SCREEN_W, SCREEN_H = 640, 480

# Displays kept free for sessions run by hand; never start a server there.
RESERVED_DISPLAYS = {57, 58, 59}
# Numbers no test's server takes, for the tests that need a display name
# with no server behind it while others start servers side by side.
SERVERLESS_DISPLAYS = range(900, 1000)


def rgb_of_ega(value):
    """0xRRGGBB shown for a six-bit EGA colour value."""
    def channel(high, low):
        return ((value >> high) & 1) * 0xAA + ((value >> low) & 1) * 0x55
    return channel(2, 5) << 16 | channel(1, 4) << 8 | channel(0, 3)


DEFAULT_PALETTE = [0, 1, 2, 3, 4, 5, 20, 7, 56, 57, 58, 59, 60, 61, 62, 63]
COLOUR = [rgb_of_ega(v) for v in DEFAULT_PALETTE]
BLACK, BLUE, GREEN, CYAN, RED, MAGENTA, BROWN, LIGHTGREY = COLOUR[0:8]
DARKGREY, LIGHTBLUE, LIGHTGREEN, LIGHTCYAN, LIGHTRED, LIGHTMAGENTA, YELLOW, WHITE = COLOUR[8:16]

COLOUR_NAMES = {c: n for n, c in [
    ("black", BLACK), ("blue", BLUE), ("green", GREEN), ("cyan", CYAN), ("red", RED),
    ("magenta", MAGENTA), ("brown", BROWN), ("lightgrey", LIGHTGREY), ("darkgrey", DARKGREY),
    ("lightblue", LIGHTBLUE), ("lightgreen", LIGHTGREEN), ("lightcyan", LIGHTCYAN),
    ("lightred", LIGHTRED), ("lightmagenta", LIGHTMAGENTA), ("yellow", YELLOW), ("white", WHITE)]}


def colour_name(c):
    return COLOUR_NAMES.get(c, "#%06X" % c)


class Failure(Exception):
    pass


class NoPicture(Failure):
    """A capture that does not show the program's picture yet (its window
    still on its way): a wait on the screen tries again."""


# The latest capture of any program, kept for the report of a failed case.
LAST_CAPTURE = [None]


def check(condition, message):
    if not condition:
        raise Failure(message)


def wait_until(predicate, timeout=10.0, what="condition", interval=0.02):
    """Polls predicate until it returns something truthy and returns that.

    predicate may also return (ok, detail); detail of the last try goes into
    the failure message so a timeout says what was seen instead.
    """
    deadline = time.monotonic() + timeout
    detail = None
    while True:
        result = predicate()
        if isinstance(result, tuple) and len(result) == 2 and isinstance(result[0], bool):
            ok, detail = result
            if ok:
                return detail if detail is not None else True
        elif result:
            return result
        if time.monotonic() >= deadline:
            raise Failure("timed out after %.0f s waiting for %s%s" %
                          (timeout, what, "" if detail is None else " (last seen: %s)" % (detail,)))
        time.sleep(interval)


def require_xvfb(*more_tools):
    if shutil.which("Xvfb") is None:
        print("SKIP: Xvfb is not installed")
        sys.exit(SKIP)
    missing = [tool for tool in ("xdotool", "xwd") + more_tools if shutil.which(tool) is None]
    if importlib.util.find_spec("Xlib") is None:
        missing.append("python3-xlib")
    if missing:
        raise SystemExit("missing: %s" % ", ".join(missing))


def die_with_parent():
    # A test killed by its timeout must not leave servers or programs behind.
    PR_SET_PDEATHSIG = 1
    try:
        ctypes.CDLL(None, use_errno=True).prctl(PR_SET_PDEATHSIG, signal.SIGKILL)
    except OSError:
        pass


# ---------------------------------------------------------------- capture

def channel_masks(masks):
    """(mask, shift, largest value) of each of the red, green and blue masks."""
    out = []
    for mask in masks:
        shift = (mask & -mask).bit_length() - 1
        out.append((mask, shift, mask >> shift))
    return out


def shown_factor(width, height, screen):
    """The whole factor a window of width x height shows the screen at: the
    largest that fits it, but never more than fits the X screen of size
    screen, as a window made larger than the screen shows it."""
    most = max(1, min(screen[0] // SCREEN_W, screen[1] // SCREEN_H))
    return max(1, min(width // SCREEN_W, height // SCREEN_H, most))


def decode_pixel(raw, masks):
    """0xRRGGBB of a raw pixel value, each channel widened to 8 bits."""
    out = 0
    for mask, shift, top in masks:
        out = out << 8 | ((raw & mask) >> shift) * 255 // top
    return out


class ScreenImage:
    """A picture read as the 640 x 480 screen; px(x, y) gives 0xRRGGBB."""

    # What rgb() and save() give: the screen, unless a capture holds more.
    shape = (SCREEN_W, SCREEN_H)

    def region(self, x0, y0, x1, y1):
        """Counts of colours among screen pixels x0..x1, y0..y1 (inclusive)."""
        counts = {}
        for y in range(y0, y1 + 1):
            for x in range(x0, x1 + 1):
                c = self.px(x, y)
                counts[c] = counts.get(c, 0) + 1
        return counts

    def mask(self, x0, y0, w, h, colour):
        """The cell's pixels of one colour, as a tuple of row strings."""
        return tuple("".join("#" if self.px(x0 + x, y0 + y) == colour else "."
                             for x in range(w)) for y in range(h))

    def rgb(self):
        out = bytearray()
        for y in range(self.shape[1]):
            for x in range(self.shape[0]):
                c = self.px(x, y)
                out += bytes((c >> 16, (c >> 8) & 0xFF, c & 0xFF))
        return bytes(out)

    def save_ppm(self, path):
        with open(path, "wb") as f:
            f.write(b"P6\n%d %d\n255\n" % self.shape + self.rgb())


class Capture(ScreenImage):
    """One xwd image of the window, read as the 640 x 480 screen it shows on
    an X screen of size screen."""

    def __init__(self, data, screen):
        fields = [int.from_bytes(data[i * 4:i * 4 + 4], "big") for i in range(25)]
        (header_size, version, pixmap_format, _depth, width, height, _xoffset, byte_order,
         _unit, _bit_order, _pad, bits_per_pixel, bytes_per_line, visual_class,
         red_mask, green_mask, blue_mask, _bits_per_rgb, _entries, ncolors,
         _ww, _wh, _wx, _wy, _border) = fields
        check(version == 7, "not an XWD version 7 file")
        check(pixmap_format == 2, "XWD image is not a ZPixmap")
        check(bits_per_pixel in (16, 24, 32), "XWD image has %d bits per pixel" % bits_per_pixel)
        check(visual_class in (4, 5), "XWD image is not TrueColor/DirectColor")
        self.width, self.height = width, height
        self.bpp = bits_per_pixel // 8
        self.bpl = bytes_per_line
        self.order = "little" if byte_order == 0 else "big"
        start = header_size + ncolors * 12
        self.data = memoryview(data)[start:start + bytes_per_line * height]
        check(len(self.data) == bytes_per_line * height, "XWD image data is truncated")
        self.masks = channel_masks((red_mask, green_mask, blue_mask))
        standard = (red_mask, green_mask, blue_mask) == (0xFF0000, 0xFF00, 0xFF)
        self.words = None
        if standard and self.bpp == 4 and self.bpl % 4 == 0 and self.order == sys.byteorder:
            self.words = self.data.cast("I")
        # The window scales the screen by a whole factor, centred, black bars.
        self.factor = shown_factor(width, height, screen)
        self.ox = (width - SCREEN_W * self.factor) // 2
        self.oy = (height - SCREEN_H * self.factor) // 2

    def window_pixel(self, x, y):
        if self.words is not None:
            return self.words[y * (self.bpl >> 2) + x] & 0xFFFFFF
        off = y * self.bpl + x * self.bpp
        return decode_pixel(int.from_bytes(self.data[off:off + self.bpp], self.order), self.masks)

    def px(self, x, y):
        """Colour of screen pixel (x, y) as 0xRRGGBB."""
        return self.window_pixel(self.ox + x * self.factor, self.oy + y * self.factor)

    def save(self, stem):
        """Writes the capture as stem.png through the program's own PNG
        writer (KORVEL_FRAMEPNG, set by CTest), else as stem.ppm; gives the
        path."""
        tool = os.environ.get("KORVEL_FRAMEPNG")
        if tool:
            path = stem + ".png"
            subprocess.run([tool, str(self.shape[0]), str(self.shape[1]), path], input=self.rgb(), check=True)
        else:
            path = stem + ".ppm"
            self.save_ppm(path)
        return path


class RegionCapture(ScreenImage):
    """Part of the window as the screen pixels it shows (see capture_region)."""

    def __init__(self, app, x0, y0, w, h, placement=None):
        """placement: (factor, ox, oy) of the screen in app.win, when the
        picture does not fill it as a whole multiple centred."""
        from Xlib import X
        x = app.d.x
        if placement is None:
            geometry = app.win.get_geometry()
            factor = shown_factor(geometry.width, geometry.height, app.d.size)
            placement = (factor, (geometry.width - SCREEN_W * factor) // 2, (geometry.height - SCREEN_H * factor) // 2)
        self.factor, ox, oy = placement
        self.x0, self.y0 = x0, y0
        before = time.monotonic()
        image = app.win.get_image(ox + x0 * self.factor, oy + y0 * self.factor, w * self.factor,
                                  h * self.factor, X.ZPixmap, 0xFFFFFFFF)
        self.time = (before + time.monotonic()) / 2
        visual_id = app.win.get_attributes().visual
        masks = None
        for depth in x.screen().allowed_depths:
            for v in depth.visuals:
                if v.visual_id == visual_id:
                    masks = (v.red_mask, v.green_mask, v.blue_mask)
        check(masks is not None, "the window's visual was not found")
        bpp = next(f.bits_per_pixel for f in x.display.info.pixmap_formats if f.depth == image.depth)
        self.bpp = bpp // 8
        pad = next(f.scanline_pad for f in x.display.info.pixmap_formats if f.depth == image.depth)
        bits = w * self.factor * bpp
        self.bpl = (bits + pad - 1) // pad * pad // 8
        self.data = image.data
        self.masks = channel_masks(masks)

    def px(self, x, y):
        off = (y - self.y0) * self.factor * self.bpl + (x - self.x0) * self.factor * self.bpp
        return decode_pixel(int.from_bytes(self.data[off:off + self.bpp], sys.byteorder), self.masks)


# ---------------------------------------------------------------- display

class Display:
    """An Xvfb server of our own, optionally with openbox running in it."""

    def __init__(self, size=(800, 600), wm=False, depth=24):
        self.size = size
        self.wm = wm
        self.depth = depth
        self.tmp = tempfile.mkdtemp(prefix="korvel-e2e-")
        os.chmod(self.tmp, 0o700)
        self.procs = []
        self.server = None
        self.wm_proc = None
        self.x = None
        self.number = None

    @property
    def name(self):
        return ":%d" % self.number

    def env(self, **extra):
        env = {"PATH": "/usr/bin:/bin", "HOME": self.tmp, "XDG_RUNTIME_DIR": self.tmp,
               "LANG": "C.UTF-8", "DISPLAY": self.name}
        env.update(extra)
        return env

    def __enter__(self):
        try:
            self._start_server()
            from Xlib import display as xdisplay
            self.x = xdisplay.Display(self.name)
            if self.wm:
                self._start_wm()
        except BaseException:
            self.__exit__(None, None, None)
            raise
        return self

    def _start_server(self):
        log_path = os.path.join(self.tmp, "xvfb.log")
        with open(log_path, "wb") as log:
            self._try_servers(log)
        if self.server is None:
            with open(log_path, "rb") as f:
                tail = f.read().decode(errors="replace").strip()[-500:]
            raise Failure("could not start Xvfb: %s" % tail)

    def _try_servers(self, log):
        rng = random.SystemRandom()  # displays started side by side in threads pick apart
        for _ in range(20):
            n = rng.randrange(100, SERVERLESS_DISPLAYS.start)
            if n in RESERVED_DISPLAYS or os.path.exists("/tmp/.X11-unix/X%d" % n) \
                    or os.path.exists("/tmp/.X%d-lock" % n):
                continue
            rfd, wfd = os.pipe()
            w, h = self.size
            proc = subprocess.Popen(
                ["Xvfb", ":%d" % n, "-screen", "0", "%dx%dx%d" % (w, h, self.depth), "-nolisten", "tcp",
                 "-noreset", "-displayfd", str(wfd)],
                stdin=subprocess.DEVNULL, stdout=log, stderr=log, pass_fds=(wfd,),
                preexec_fn=die_with_parent)
            os.close(wfd)
            ready = b""
            deadline = time.monotonic() + 15
            while time.monotonic() < deadline and proc.poll() is None:
                r, _, _ = select.select([rfd], [], [], 0.1)
                if r:
                    chunk = os.read(rfd, 64)
                    if not chunk:
                        break
                    ready += chunk
                    if ready.endswith(b"\n"):
                        break
            os.close(rfd)
            if ready.strip() and proc.poll() is None:
                self.server = proc
                self.number = int(ready.strip())
                return
            # Lost a race for that number, or the server failed: try another.
            with contextlib.suppress(Exception):
                proc.kill()
                proc.wait(5)

    def _start_wm(self):
        with open(os.path.join(self.tmp, "openbox.log"), "wb") as log:
            self.wm_proc = subprocess.Popen(["openbox", "--sm-disable"], env=self.env(),
                                            stdin=subprocess.DEVNULL, stdout=log, stderr=log,
                                            preexec_fn=die_with_parent)
        atom = self.x.intern_atom("_NET_SUPPORTING_WM_CHECK")
        root = self.x.screen().root

        def wm_ready():
            check(self.wm_proc.poll() is None, "openbox exited at start")
            prop = root.get_full_property(atom, 0)
            return prop is not None and len(prop.value) > 0
        wait_until(wm_ready, 15, "openbox to manage the display")
        # Openbox announces itself before it is done starting, and a map
        # request that comes in between is dropped for good: ask again until
        # it maps a window of ours.
        from Xlib import X
        probe = root.create_window(0, 0, 10, 10, 0, self.x.screen().root_depth)

        def probe_mapped():
            if probe.get_attributes().map_state == X.IsViewable:
                return True
            probe.map()
            self.x.flush()
            return False
        wait_until(probe_mapped, 15, "openbox to map a window", interval=0.1)
        probe.destroy()
        self.x.sync()

    def start_wm(self):
        """Starts openbox now, on a display that has none."""
        self.wm = True
        self._start_wm()

    def kill_wm(self, sig=signal.SIGKILL):
        """Ends openbox by a signal (by default one it cannot tidy up after)
        and waits until it has gone."""
        self.wm_proc.send_signal(sig)
        self.wm_proc.wait(10)
        self.wm_proc, self.wm = None, False

    def __exit__(self, *exc):
        for proc in self.procs:
            proc.kill_quietly()
        if self.x is not None:
            with contextlib.suppress(Exception):
                self.x.close()
        for proc in (self.wm_proc, self.server):
            if proc is not None and proc.poll() is None:
                proc.terminate()
                try:
                    proc.wait(5)
                except subprocess.TimeoutExpired:
                    proc.kill()
                    proc.wait(5)
        if self.server is not None and self.server.poll() is not None:
            # A server killed outright (as some tests do) leaves its socket
            # and lock behind, and the numbers would run out.
            for leftover in ("/tmp/.X11-unix/X%d" % self.number, "/tmp/.X%d-lock" % self.number):
                with contextlib.suppress(OSError):
                    os.unlink(leftover)
        shutil.rmtree(self.tmp, ignore_errors=True)
        return False

    def app_env(self, **extra):
        """The program's environment: the display's, with extra."""
        return self.env(**extra)

    def cursor_visible(self):
        """Whether the pointer's cursor, wherever it is, shows any pixel."""
        if not getattr(self, "_xfixes", False):
            self.x.xfixes_query_version()
            self._xfixes = True
        image = self.x.xfixes_get_cursor_image(self.x.screen().root)
        return any(p >> 24 for p in image.cursor_image)

    def run_tool(self, *args, timeout=10):
        return subprocess.run(list(args), env=self.env(), stdin=subprocess.DEVNULL,
                              capture_output=True, timeout=timeout)

    def launch(self, binary, *args, cwd=None, env=None, memory_kib=None):
        """korvel started with args, in cwd, with env added to the display's
        and its address space limited to memory_kib, as by ulimit -v."""
        app = Korvel(self, binary, args, cwd, env or {}, memory_kib)
        self.procs.append(app)
        return app


# ---------------------------------------------------------------- program

class Korvel:
    def __init__(self, display, binary, args=(), cwd=None, env=None, memory_kib=None):
        self.d = display
        self.out_path = os.path.join(display.tmp, "korvel-%d.out" % len(display.procs))
        self.err_path = self.out_path[:-4] + ".err"

        def setup():
            die_with_parent()
            if memory_kib is not None:
                resource.setrlimit(resource.RLIMIT_AS, (memory_kib * 1024, memory_kib * 1024))
        with open(self.out_path, "wb") as out, open(self.err_path, "wb") as err:
            self.proc = subprocess.Popen([binary, *args], env=display.app_env(**(env or {})),
                                         stdin=subprocess.DEVNULL, stdout=out, stderr=err,
                                         cwd=cwd, preexec_fn=setup)
        self.pid = self.proc.pid
        self.win = None
        self.last = None

    def stderr(self):
        with open(self.err_path, "rb") as f:
            return f.read().decode("utf-8", "replace")

    def stdout(self):
        with open(self.out_path, "rb") as f:
            return f.read().decode("cp437")

    def kill_quietly(self):
        if self.proc.poll() is None:
            self.proc.kill()
            with contextlib.suppress(Exception):
                self.proc.wait(5)

    def alive(self):
        return self.proc.poll() is None

    # -- the window

    def window(self, timeout=15):
        """The program's mapped top-level window, found by its pid."""
        from Xlib import X

        def find():
            if not self.alive():
                raise Failure("korvel exited with status %s before its window appeared; stderr: %s"
                              % (self.proc.returncode, self.stderr().strip()[-500:]))
            res = self.d.run_tool("xdotool", "search", "--pid", str(self.pid))
            for line in res.stdout.decode().split():
                win = self.d.x.create_resource_object("window", int(line))
                try:
                    attrs = win.get_attributes()
                    geom = win.get_geometry()
                except Exception:
                    continue
                if attrs.map_state == X.IsViewable and geom.width >= SCREEN_W \
                        and geom.height >= SCREEN_H:
                    return win
            return None
        self.win = wait_until(find, timeout, "the korvel window to appear")
        return self.win

    def title(self):
        utf8 = self.d.x.intern_atom("UTF8_STRING")
        prop = self.win.get_full_property(self.d.x.intern_atom("_NET_WM_NAME"), utf8)
        net = prop.value.decode() if prop is not None and isinstance(prop.value, bytes) else None
        return self.win.get_wm_name(), net

    def wm_class(self):
        return self.win.get_wm_class()

    def size(self):
        g = self._read_window(self.win.get_geometry)
        return g.width, g.height

    def _read_window(self, request):
        """request() about the window; the window's loss a failure that says
        whether the program ended (its status and stderr) or lives on
        without the window it showed, which it never makes anew."""
        from Xlib.error import BadDrawable, BadWindow
        try:
            return request()
        except (BadWindow, BadDrawable):
            try:
                status = self.proc.wait(2)
            except subprocess.TimeoutExpired:
                raise Failure("korvel's window 0x%x is gone while korvel still runs" % self.win.id) from None
            raise Failure("korvel's window 0x%x is gone: korvel ended with status %s; stderr: %r"
                          % (self.win.id, status, self.stderr().strip()[-500:])) from None

    def focus(self, timeout=5):
        """Makes sure typed keys reach our window."""
        from Xlib import X

        def ours(w):
            while w not in (None, 0, X.PointerRoot) and hasattr(w, "id"):
                if w.id == self.win.id:
                    return True
                try:
                    w = w.query_tree().parent
                except Exception:
                    return False
            return False

        def focused():
            if ours(self.d.x.get_input_focus().focus):
                return True
            tool = "windowactivate" if self.d.wm else "windowfocus"
            self.d.run_tool("xdotool", tool, str(self.win.id))
            return False
        wait_until(focused, timeout, "keyboard focus on the korvel window", interval=0.1)

    def hold(self, keys, seconds, watch=None):
        """Holds a key combination down, as a person leaning on it, for the
        given time; returns what watch() (by default the window size) gave
        every few milliseconds meanwhile."""
        watch = watch or self.size
        self.focus()
        seen = []
        res = self.d.run_tool("xdotool", "keydown", keys)
        check(res.returncode == 0, "xdotool keydown %s failed: %s" % (keys, res.stderr))
        try:
            end = time.monotonic() + seconds
            while time.monotonic() < end:
                seen.append(watch())
                time.sleep(0.02)
        finally:
            self.d.run_tool("xdotool", "keyup", keys)
        return seen

    def frame_extents(self, timeout=5):
        """(left, right, top, bottom) of the window manager's frame."""
        atom = self.d.x.intern_atom("_NET_FRAME_EXTENTS")

        def extents():
            prop = self.win.get_full_property(atom, 0)
            return tuple(prop.value) if prop is not None and len(prop.value) == 4 else None
        return wait_until(extents, timeout, "the window manager's frame extents")

    def position(self):
        """Top-left corner of the window on the X screen."""
        pos = self._read_window(lambda: self.d.x.screen().root.translate_coords(self.win, 0, 0))
        return pos.x, pos.y

    def resize(self, width, height):
        res = self.d.run_tool("xdotool", "windowsize", str(self.win.id), str(width), str(height))
        check(res.returncode == 0, "xdotool windowsize failed: %s" % res.stderr)

    def key(self, *keys):
        self.focus()
        res = self.d.run_tool("xdotool", "key", "--delay", "40", *keys)
        check(res.returncode == 0, "xdotool key %s failed: %s" % (keys, res.stderr))

    def type(self, text):
        self.focus()
        res = self.d.run_tool("xdotool", "type", "--delay", "60", text)
        check(res.returncode == 0, "xdotool type %r failed: %s" % (text, res.stderr))

    def capture(self):
        check(self.alive(), "korvel exited (status %s) while a capture was due"
              % self.proc.returncode)
        before = time.monotonic()
        res = self.d.run_tool("xwd", "-id", str(self.win.id), "-silent")
        after = time.monotonic()
        check(res.returncode == 0 and res.stdout, "xwd failed: %s" % res.stderr.decode().strip())
        cap = Capture(res.stdout, self.d.size)
        cap.time = (before + after) / 2
        self.last = cap
        LAST_CAPTURE[0] = cap
        return cap

    def capture_region(self, x0, y0, w, h):
        """Screen pixels x0..x0+w-1, y0..y0+h-1 alone, read straight from
        the X server: quick enough to follow the animation at any scale.
        Gives an object with px(x, y) as a Capture has it."""
        return RegionCapture(self, x0, y0, w, h)

    def wait_screen(self, predicate, timeout=10, what="the screen"):
        """Polls captures until predicate(capture) holds; returns the capture."""
        def once():
            try:
                cap = self.capture()
            except NoPicture as e:
                return (False, str(e))
            result = predicate(cap)
            if isinstance(result, tuple):
                return (True, cap) if result[0] else (False, result[1])
            return cap if result else None
        return wait_until(once, timeout, what)

    # -- ways out

    def close_window(self):
        from Xlib import X
        from Xlib.protocol import event
        x = self.d.x
        msg = event.ClientMessage(window=self.win, client_type=x.intern_atom("WM_PROTOCOLS"),
                                  data=(32, [x.intern_atom("WM_DELETE_WINDOW"), X.CurrentTime,
                                             0, 0, 0]))
        self.win.send_event(msg, event_mask=X.NoEventMask)
        x.flush()

    def signal(self, sig):
        self.proc.send_signal(sig)

    def wait_exit(self, timeout=5):
        try:
            return self.proc.wait(timeout)
        except subprocess.TimeoutExpired:
            self.kill_quietly()
            raise Failure("korvel still running %.0f s after it was told to end" % timeout)


# ---------------------------------------------------------------- runner

def run_cases(cases, artefact_prefix):
    """Runs (name, function) pairs, reporting each; 0 when all passed."""
    failed = []
    for name, fn in cases:
        started = time.monotonic()
        LAST_CAPTURE[0] = None
        try:
            fn()
        except Exception as e:  # noqa: BLE001 - a case's fault must not stop the others
            failed.append(name)
            print("FAIL %s: %s" % (name, e), flush=True)
            if not isinstance(e, Failure):
                traceback.print_exc()
            cap = LAST_CAPTURE[0]
            if cap is not None:
                stem = "%s-%s" % (artefact_prefix, name.replace(" ", "_").replace("/", "_"))
                with contextlib.suppress(Exception):
                    print("     last capture saved as %s" % os.path.abspath(cap.save(stem)))
        else:
            print("ok   %s (%.1f s)" % (name, time.monotonic() - started), flush=True)
    if failed:
        print("%d of %d cases failed: %s" % (len(failed), len(cases), ", ".join(failed)))
        return 1
    print("all %d cases passed" % len(cases))
    return 0


def binary_from_argv():
    if len(sys.argv) < 2:
        raise SystemExit("usage: %s PATH-TO-KORVEL" % sys.argv[0])
    path = os.path.abspath(sys.argv[1])
    if not os.access(path, os.X_OK):
        raise SystemExit("not an executable: %s" % path)
    return path

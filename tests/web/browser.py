"""Drive the web edition the way a visitor would: the page served from
127.0.0.1 by Python's own server, opened in headless Chromium, keys typed
through the browser's input and the screen read back from a screenshot of
the canvas. The native program on the headless backend (web_expect) says
what each screen should be.

Every test script takes the site folder and the web_expect binary as its
arguments and returns 0 (all passed), 1 (some case failed) or 77 (skipped:
no Chromium, chromedriver or selenium here).
"""

import base64
import contextlib
import importlib.util
import math
import os
import shutil
import socket
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))

import harness  # noqa: E402
from harness import SCREEN_H, SCREEN_W, Failure, check, wait_until  # noqa: E402
from pngread import read_png  # noqa: E402

CHROMIUM = "/usr/bin/chromium"
CHROMEDRIVER = "/usr/bin/chromedriver"

# Browser set-ups the page must work in, as (flags, query): WebGL (drawn in
# software, as on a machine without a GPU, where the page would pick the 2D
# canvas unless told), software WebGL left to the page's choice, and a
# browser without WebGL.
WEBGL = (["--enable-unsafe-swiftshader"], "?display=webgl")
SOFTWARE_WEBGL = (["--enable-unsafe-swiftshader"], "")
NO_WEBGL = (["--disable-3d-apis"], "")


def arguments():
    if len(sys.argv) < 3:
        raise SystemExit("usage: %s SITE-DIR WEB_EXPECT" % sys.argv[0])
    site, expect = (os.path.abspath(a) for a in sys.argv[1:3])
    for tool in (CHROMIUM, CHROMEDRIVER):
        if shutil.which(tool) is None:
            print("SKIP: %s is not installed" % tool)
            sys.exit(harness.SKIP)
    if importlib.util.find_spec("selenium") is None:
        print("SKIP: python3-selenium is not installed")
        sys.exit(harness.SKIP)
    if not os.path.exists(os.path.join(site, "index.html")) or not os.access(expect, os.X_OK):
        raise SystemExit("missing: %s/index.html or %s" % (site, expect))
    return site, expect


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


@contextlib.contextmanager
def server(site):
    """The site on http://127.0.0.1:PORT/ for as long as the block runs."""
    port = free_port()
    proc = subprocess.Popen([sys.executable, "-m", "http.server", "--bind", "127.0.0.1", str(port)],
                            cwd=site, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                            preexec_fn=harness.die_with_parent)
    try:
        def listening():
            with socket.socket() as s:
                return s.connect_ex(("127.0.0.1", port)) == 0
        wait_until(listening, 10, "the local web server")
        yield "http://127.0.0.1:%d/" % port
    finally:
        proc.kill()
        proc.wait()


class Shot(harness.ScreenImage):
    """The canvas as the browser shows it, read as the 640 x 480 screen."""

    def __init__(self, rows, factor=1):
        self.rows, self.factor = rows, factor

    def blurred(self):
        """The first pixel whose colour differs from its screen pixel's at a
        scale above 1 (smoothing, a seam), or None."""
        f = self.factor
        for y, row in enumerate(self.rows):
            top = self.rows[y - y % f]
            for x in range(0, len(row), f):
                c = top[x]
                if any(v != c for v in row[x:x + f]):
                    return x, y
        return None

    def px(self, x, y):
        return self.rows[y * self.factor][x * self.factor]


# What a returning visitor's browser keeps, set before the page's scripts run.
VISITED = ("try { localStorage.setItem('korvel.keys', 'closed'); localStorage.setItem('korvel.notice', 'off'); }"
           " catch (e) {}")


class Page:
    """One headless Chromium with the page open."""

    KEYS = None  # selenium's names for the keys, filled in on first use

    def __init__(self, url, setup=WEBGL, size=(800, 700), flags=(), visited=True, load=True, device=None):
        """visited: as a visitor who has closed the keys panel and turned the
        photosensitivity notice off, so that neither stands in the way.
        device: (CSS width, height, device pixel ratio, touch) emulated, as
        a phone or a HiDPI screen shows the page."""
        from selenium import webdriver
        from selenium.webdriver.chrome.service import Service
        self.profile = tempfile.mkdtemp(prefix="korvel-web-")
        options = webdriver.ChromeOptions()
        options.binary_location = CHROMIUM
        args = ["--headless=new", "--no-first-run", "--disable-background-networking",
                "--disable-component-update", "--disable-sync", "--user-data-dir=" + self.profile,
                "--window-size=%d,%d" % size]
        if os.geteuid() == 0:
            args.append("--no-sandbox")  # Chromium refuses to run as root otherwise
        for a in args + setup[0] + list(flags):
            options.add_argument(a)
        options.set_capability("goog:loggingPrefs", {"browser": "ALL"})
        self.driver = webdriver.Chrome(service=Service(CHROMEDRIVER), options=options)
        if visited:
            self.driver.execute_cdp_cmd("Page.addScriptToEvaluateOnNewDocument", {"source": VISITED})
        if device:
            width, height, ratio, touch = device
            self.driver.execute_cdp_cmd("Emulation.setDeviceMetricsOverride", {
                "width": width, "height": height, "deviceScaleFactor": ratio, "mobile": touch})
            if touch:
                self.driver.execute_cdp_cmd("Emulation.setTouchEmulationEnabled", {"enabled": True, "maxTouchPoints": 5})
        self.url = url + setup[1]
        if load:
            self.load()
        else:
            self.driver.set_script_timeout(300)
            self.driver.get(self.url)

    def close(self):
        with contextlib.suppress(Exception):
            self.driver.quit()
        shutil.rmtree(self.profile, ignore_errors=True)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

    def load(self):
        self.driver.get(self.url)
        wait_until(lambda: self.stats()["menuShown"] >= 0, 30, "the first menu frame")

    def js(self, script, *args):
        return self.driver.execute_script(script, *args)

    def stats(self):
        return self.js("return window.korvelPage || {menuShown: -1}")

    def type(self, *tokens):
        """Keys as web_expect names them: F1, F2, Enter, Esc, Backspace, Delete, text."""
        from selenium.webdriver.common.action_chains import ActionChains
        from selenium.webdriver.common.keys import Keys
        named = {"F1": Keys.F1, "F2": Keys.F2, "Enter": Keys.RETURN, "Esc": Keys.ESCAPE,
                 "Backspace": Keys.BACKSPACE, "Delete": Keys.DELETE, "F11": Keys.F11, "F12": Keys.F12}
        chain = ActionChains(self.driver)
        for t in tokens:
            chain.send_keys(named.get(t, t))
        chain.perform()

    def type_at_menu(self, *groups):
        """Types each group of keys once the menu waits again: the program's
        type-ahead holds 15 keystrokes, as the PC's did."""
        for group in groups:
            waits = self.stats()["keyWaits"]
            self.type(*group)
            wait_until(lambda: self.stats()["keyWaits"] > waits, 20, "the menu after %s" % " ".join(group))

    def canvas_box(self):
        """The canvas's place in CSS pixels, the device pixel ratio and the
        canvas's own size: [left, top, width, height, ratio, pixels wide]."""
        return self.js("var c = document.getElementById('screen'), r = c.getBoundingClientRect();"
                       "return [r.left, r.top, r.width, r.height, devicePixelRatio, c.width];")

    def picture(self):
        """Where the page puts the picture, in device pixels: x, y, w, h,
        whether it is a whole multiple, and the device pixel ratio."""
        return self.stats()["picture"]

    def device_pixels(self):
        """The picture as the browser shows it, one value for each device
        pixel (a screenshot at device resolution of the picture's place):
        (rows, picture)."""
        p = self.picture()
        r = p["ratio"]
        png = self.driver.execute_cdp_cmd("Page.captureScreenshot", {
            "format": "png", "clip": {"x": p["x"] / r, "y": p["y"] / r, "width": p["w"] / r, "height": p["h"] / r,
                                      "scale": 1}})
        w, h, rows = read_png(base64.b64decode(png["data"]))
        check((w, h) == (p["w"], p["h"]), "screenshot %dx%d of a picture of %dx%d device pixels" % (w, h, p["w"], p["h"]))
        return rows, p

    def shot(self):
        """Screenshot of the picture in device pixels, checked to show the
        screen at a whole multiple."""
        p = self.picture()
        check(p["whole"] and p["w"] % SCREEN_W == 0 and p["w"] * SCREEN_H == p["h"] * SCREEN_W,
              "the picture is %s, not a whole multiple" % p)
        rows, _ = self.device_pixels()
        shot = Shot(rows, p["w"] // SCREEN_W)
        harness.LAST_CAPTURE[0] = shot
        return shot

    def tolerance(self):
        """How far an edge's blend may be from the linear one: the 2D canvas
        weighs neighbours in coarser steps than WebGL."""
        return 24 if self.stats()["display"] == "2d" else 2

    def picture_differs(self, expected):
        rows, p = self.device_pixels()
        return picture_differs(rows, p, expected, self.tolerance())

    def layout(self):
        """CSS rectangles [left, top, right, bottom] of the window, the
        picture and what the page shows around it (the ones shown)."""
        return self.js(
            "var out = {window: [0, 0, innerWidth, innerHeight]}, p = korvelPage.picture, r = p.ratio;"
            "out.picture = [p.x / r, p.y / r, (p.x + p.w) / r, (p.y + p.h) / r];"
            "['keys', 'keys-open', 'strip', 'settings-notice', 'update'].forEach(function (id) {"
            "  var e = document.getElementById(id); if (e.hidden) return;"
            "  var b = e.getBoundingClientRect(); out[id] = [b.left, b.top, b.right, b.bottom]; });"
            "return out;")

    def errors(self):
        return [e["message"] for e in self.driver.get_log("browser") if e["level"] == "SEVERE"]


def sharp_axis(device, screen, m):
    """For each device pixel along one axis of a picture `device` pixels long:
    the two screen pixels it takes its colour from and the second one's
    weight, when the screen is enlarged m times without smoothing and
    brought down to `device` pixels linearly."""
    out = []
    for d in range(device):
        u = (d + 0.5) * screen * m / device - 0.5
        i = math.floor(u)
        a = min(max(math.floor((i + 0.5) / m), 0), screen - 1)
        b = min(max(math.floor((i + 1.5) / m), 0), screen - 1)
        out.append((a, b, u - i))
    return out


def picture_differs(rows, picture, expected, tolerance):
    """Where a device-pixel read-back of the picture differs from the
    expected screen as the page must show it, or None. A whole multiple:
    every device pixel its screen pixel's colour. Sharp: a device pixel
    within one screen pixel has exactly its colour, one on an edge between
    neighbours a blend of theirs, within tolerance of the linear one (the
    2D canvas weighs in steps of its own)."""
    w, h = picture["w"], picture["h"]
    if picture["whole"]:
        f = w // SCREEN_W
        xs, ys = [(x // f, x // f, 0.0) for x in range(w)], [(y // f, y // f, 0.0) for y in range(h)]
    else:
        m = -(-w // SCREEN_W)
        xs, ys = sharp_axis(w, SCREEN_W, m), sharp_axis(h, SCREEN_H, m)
    colour = [expected.palette[i] for i in expected.indices]
    count, first = 0, None
    for y, (ay, by, ty) in enumerate(ys):
        row, top, bottom = rows[y], ay * SCREEN_W, by * SCREEN_W
        for x, (ax, bx, tx) in enumerate(xs):
            got = row[x]
            c = (colour[top + ax], colour[top + bx], colour[bottom + ax], colour[bottom + bx])
            if got == c[0] and c[0] == c[1] == c[2] == c[3]:
                continue
            pure = c[0] == c[1] == c[2] == c[3]
            for shift in (16, 8, 0):
                v = [(k >> shift) & 255 for k in c]
                want = (v[0] * (1 - tx) + v[1] * tx) * (1 - ty) + (v[2] * (1 - tx) + v[3] * tx) * ty
                if abs(((got >> shift) & 255) - want) > (1 if pure else tolerance):
                    count += 1
                    if first is None:
                        first = (x, y, got, c)
                    break
    if count == 0:
        return None
    x, y, got, c = first
    return "%d device pixels of %dx%d wrong, first (%d,%d) #%06X for screen colours %s" % (
        count, w, h, x, y, got, " ".join("#%06X" % k for k in c))


class Expected:
    """The native program's screen for a list of keys."""

    def __init__(self, tool, *tokens):
        with tempfile.NamedTemporaryFile(prefix="korvel-expect-") as f:
            subprocess.run([tool, f.name] + list(tokens), check=True, timeout=60)
            data = f.read()
        check(len(data) == SCREEN_W * SCREEN_H + 64, "web_expect wrote %d bytes" % len(data))
        self.indices = data[:SCREEN_W * SCREEN_H]
        self.palette = [int.from_bytes(data[SCREEN_W * SCREEN_H + 4 * i:][:4], "little") for i in range(16)]

    def seen(self, shot):
        """For each palette index, the colours the shot has where the screen
        has that index: {index: {colour: (count, first pixel)}}."""
        seen = {}
        for y in range(SCREEN_H):
            row = self.indices[y * SCREEN_W:(y + 1) * SCREEN_W]
            for x in range(SCREEN_W):
                colours = seen.setdefault(row[x], {})
                c = shot.px(x, y)
                count, first = colours.get(c, (0, (x, y)))
                colours[c] = (count + 1, first)
        return seen

    def matches(self, shot, palette=None, seen=None):
        """(True, None) when the shot is this screen in the palette given (its
        own by default), else (False, what differs)."""
        palette = palette or self.palette
        seen = seen if seen is not None else self.seen(shot)
        count, first = 0, None
        for index, colours in seen.items():
            for colour, (n, xy) in colours.items():
                if colour != palette[index]:
                    count += n
                    if first is None or xy[::-1] < first[0][::-1]:
                        first = (xy, colour, palette[index])
        if count == 0:
            return True, None
        (x, y), got, want = first
        return False, "%d pixels differ, first (%d,%d) is #%06X, not #%06X" % (count, x, y, got, want)


# While the spiral turns, indices 1-14 are lit in a window of seven that
# moves on by one each step; the background stays black.
def turning_palettes(palette):
    dark, lit = palette[0], palette[15]
    for start in range(14):
        window = {(start + j) % 14 + 1 for j in range(7)}
        yield start, [palette[0]] + [lit if i in window else dark for i in range(1, 15)] + [palette[15]]


def spiral_matches(expected, shot):
    """(True, phase) when the shot is the expected drawing in one of the
    turning palettes, else (False, what differs from the nearest one)."""
    seen = expected.seen(shot)
    best = None
    for start, palette in turning_palettes(expected.palette):
        ok, detail = expected.matches(shot, palette, seen)
        if ok:
            return True, start
        count = int(detail.split()[0])
        if best is None or count < best[0]:
            best = (count, detail)
    return False, "nearest phase: " + best[1]


def wait_screen(page, expected, what, timeout=20):
    wait_until(lambda: expected.matches(page.shot()), timeout, what)


def wait_picture(page, expected, what, timeout=20):
    """Waits until the picture is the expected screen, device pixel for
    device pixel, whole multiple or sharp-scaled."""
    wait_until(lambda: (lambda d: (d is None, d))(page.picture_differs(expected)), timeout, what)


def overlaps(a, b):
    return a[0] < b[2] - 0.01 and b[0] < a[2] - 0.01 and a[1] < b[3] - 0.01 and b[1] < a[3] - 0.01


def covered(layout):
    """What lies over the picture or over another of the page's things, or
    outside the window, as text; empty when nothing does."""
    out = []
    win = layout["window"]
    names = sorted(n for n in layout if n != "window")
    for k, name in enumerate(names):
        box = layout[name]
        if box[0] < -0.01 or box[1] < -0.01 or box[2] > win[2] + 0.01 or box[3] > win[3] + 0.01:
            out.append("%s %s outside the window %s" % (name, box, win))
        for other in names[k + 1:]:
            if overlaps(box, layout[other]):
                out.append("%s %s over %s %s" % (name, box, other, layout[other]))
    return out


def wait_spiral(page, expected, timeout=60):
    """Waits until the run turns and the canvas is the expected drawing."""
    start = page.stats()["paletteChanges"]
    wait_until(lambda: page.stats()["paletteChanges"] > start + 2, timeout, "the spiral turning")
    return wait_until(lambda: spiral_matches(expected, page.shot()), 10, "the native drawing")


__all__ = ["Expected", "Failure", "harness", "Page", "Shot", "arguments", "check", "picture_differs", "server",
           "spiral_matches",
           "read_png", "turning_palettes", "wait_screen", "wait_spiral", "wait_until", "WEBGL", "NO_WEBGL",
           "SOFTWARE_WEBGL", "VISITED", "wait_picture", "covered"]

#!/usr/bin/python3
"""Settings shared through the page's address: a link with settings opens
the menu they set (the same menu the native program shows for the keys
that set them), one that asks for the run starts it (and leaves the address once it has), the address follows
every change in place and a reload keeps it; a bad fragment is reported on
the page and the defaults stay. F12 saves the desktop's indexed PNG with
the settings, Shift+F12 in a run the looping cycle, pictures of one second
are named apart, and a flood of F12
presses never holds the page's main thread up for more than a refresh."""

import base64
import io
import sys

from browser import (WEBGL, Expected, Page, Shot, arguments, check, harness, read_png, server, turning_palettes,
                     wait_screen, wait_spiral, wait_until)

SITE, EXPECT = arguments()

DEFAULTS = "k1.n3.e1.w1.0,25,4,-270,acw.25,60,6,-180,cw.60,100,6,-180,acw"
EDITED = "k1.n2.e3.t3.0,25,4,-270,acw.10,90,13,720,acw.60,100,1,-180,cw"
# The keys that set EDITED at the menu, as web_expect takes them.
EDITED_KEYS = ["N", "N", "2", "S", "10", "Enter", "P", "90", "Enter", "A", "13", "Enter", "T", "720", "Enter", "I",
               "3", "A", "1", "Enter", "I", "F2", "3", "Enter"]
REFRESH_MS = 1000 / 60
HEARTBEAT_MS = 10
TRIES = 3


def link(fragment):
    return (WEBGL[0], WEBGL[1] + "#" + fragment)


def fragment(page):
    return page.js("return location.hash")


def last_file(page):
    """The bytes of the page's last saved picture."""
    script = ("var done = arguments[arguments.length - 1], r = new FileReader();"
              "r.onload = function () { done(r.result.split(',')[1]); };"
              "r.readAsDataURL(korvelShare.last.blob);")
    return base64.b64decode(page.driver.execute_async_script(script))


def saves(page):
    return page.js("return korvelShare.saves")


def case_link():
    """The settings from a link, in the menu and kept in the address."""
    with Page(URL, link(EDITED)) as page:
        wait_screen(page, Expected(EXPECT, *EDITED_KEYS), "the menu the link's settings make")
        check(fragment(page) == "#" + EDITED, "the address holds %s" % fragment(page))
        # Another link followed in the same page starts from its settings.
        page.js("location.hash = arguments[0]", DEFAULTS.replace("n3", "n1"))
        wait_screen(page, Expected(EXPECT, "N"), "the menu of a link followed in the page")


def case_follow_and_reload():
    """Each change replaces the address's fragment, and a reload starts
    from there."""
    with Page(URL, WEBGL) as page:
        check(fragment(page) == "#" + DEFAULTS, "the address holds %s at the start" % fragment(page))
        entries = page.js("return history.length")
        page.type_at_menu(["N"], ["2"], ["A", "9", "Enter"])
        want = DEFAULTS.replace("n3.e1", "n1.e2").replace("60,6,-180,cw", "60,9,-180,cw")
        wait_until(lambda: fragment(page) == "#" + want, 10, "the address to follow the edits")
        check(page.js("return history.length") == entries, "the edits added history entries")
        page.driver.refresh()
        wait_until(lambda: page.stats()["menuShown"] >= 0, 30, "the menu after the reload")
        wait_screen(page, Expected(EXPECT, "N", "2", "A", "9", "Enter"), "the edited menu after the reload")


def case_run_link():
    """&run starts the run of the link's settings, with no menu first."""
    with Page(URL, WEBGL) as page:
        # Another query, so the browser loads the page anew.
        page.driver.get(URL + WEBGL[1] + "&again=1#" + EDITED + "&run")
        wait_until(lambda: page.stats()["firstPresent"] >= 0, 30, "the page's first frame")
        wait_spiral(page, Expected(EXPECT, *EDITED_KEYS, "R"))
        check(page.stats()["keyWaits"] == 0, "the menu came before the run")
        # Once started, the run leaves the address: a reload gives the menu.
        check(fragment(page) == "#" + EDITED, "the address is %s once the run turns" % fragment(page))
        page.driver.refresh()
        wait_until(lambda: page.stats()["menuShown"] >= 0, 30, "the menu after the reload")
        wait_screen(page, Expected(EXPECT, *EDITED_KEYS), "the link's menu after the reload")


def case_bad_fragment():
    with Page(URL, link("k1.n3.e1.w1.0,25,x")) as page:
        wait_screen(page, Expected(EXPECT), "the default menu")
        notice = page.js("var n = document.getElementById('settings-notice'); return n ? n.textContent : ''")
        check("spiral 1 arms" in notice and "k1.n3.e1.w1.0,25,x" in notice, "the page says %r" % notice)
        check(fragment(page) == "#" + DEFAULTS, "the address holds %s" % fragment(page))


def channels(indices, palette):
    """The red, green and blue bytes of a screen of indices in a palette."""
    return [indices.translate(bytes((c >> shift) & 255 for c in palette) + bytes(240)) for shift in (16, 8, 0)]


def phase_of(frame, run):
    """Which of the run's turning palettes the frame shows the run's
    picture in, or None."""
    got = [band.tobytes() for band in frame.convert("RGB").split()]
    for start, palette in turning_palettes(run.palette):
        if channels(run.indices, palette) == got:
            return start
    return None


def case_pictures():
    """F12 at the menu: an indexed PNG with the settings, the screen as
    shown; Shift+F12 in the run: the whole cycle, looping, in steps of the
    run; the same settings text opens the same menu as on the desktop."""
    from PIL import Image
    with Page(URL, link(EDITED)) as page:
        menu = Expected(EXPECT, *EDITED_KEYS)
        wait_screen(page, menu, "the menu the link's settings make")
        page.type("F12")
        wait_until(lambda: saves(page) == 1, 10, "the PNG")
        data = last_file(page)
        with Image.open(io.BytesIO(data)) as im:
            check(im.mode == "P" and im.size == (640, 480), "the PNG is %s %s" % (im.mode, im.size))
            check(im.info.get("korvel-settings") == EDITED, "its text chunk says %r" % im.info)
        width, height, rows = read_png(data)
        ok, detail = menu.matches(Shot(rows))
        check(ok, "the PNG is not the screen: %s" % detail)

        page.type("r")
        run = Expected(EXPECT, *EDITED_KEYS, "R")
        wait_spiral(page, run)
        from selenium.webdriver.common.action_chains import ActionChains
        from selenium.webdriver.common.keys import Keys
        ActionChains(page.driver).key_down(Keys.SHIFT).send_keys(Keys.F12).key_up(Keys.SHIFT).perform()
        wait_until(lambda: saves(page) == 2, 20, "the animation")
        data = last_file(page)
        with Image.open(io.BytesIO(data)) as im:
            check(im.info.get("korvel-settings") == EDITED, "its text chunk says %r" % im.info)
            check(im.info.get("loop") == 0, "loops %r times" % im.info.get("loop"))
            # Three steps a refresh: the window comes round after 14 frames.
            check(im.n_frames == 14, "%d frames" % im.n_frames)
            phases, total = [], 0
            for i in range(im.n_frames):
                im.seek(i)
                total += im.info["duration"]
                phase = phase_of(im, run)
                check(phase is not None, "frame %d is not the run's picture in any of its palettes" % i)
                phases.append(phase)
            check(abs(total - 14 * 1000 / 60) < 0.01, "the frames last %g ms" % total)
            steps = {(b - a) % 14 for a, b in zip(phases, phases[1:] + phases[:1])}
            check(steps == {3}, "the frames move the lit window by %s" % sorted(steps))


# The longest gap of a 10 ms heartbeat while PRESSES F12 keydowns are sent in
# one task and the pictures they ask for are made, and how many were made.
FLOOD = """
var done = arguments[arguments.length - 1], presses = arguments[0];
var last = performance.now(), longest = 0;
var beat = setInterval(function () {
  var t = performance.now();
  longest = Math.max(longest, t - last);
  last = t;
}, %d);
setTimeout(function () {
  var start = korvelShare.saves;
  for (var i = 0; i < presses; i++) window.dispatchEvent(new KeyboardEvent("keydown", { code: "F12", key: "F12" }));
  var until = performance.now() + 500;
  (function settle() {
    if (korvelShare.busy || performance.now() < until) return setTimeout(settle, 50);
    clearInterval(beat);
    done([longest, korvelShare.saves - start]);
  })();
}, 100);
""" % HEARTBEAT_MS


def case_flood():
    """1,000 F12 keydowns in one task, at the menu and in a run: the
    heartbeat's longest gap stays within two refreshes of its longest with
    a single press, measured just before: one picture's own tasks and, in a
    run, the program's frames; the second refresh is for sending the 1,000
    events in one task, which a loaded machine stretches past one. A try is
    repeated, since the load can change between the two."""
    with Page(URL, WEBGL) as page:
        page.driver.set_script_timeout(60)
        for what in ("menu", "run"):
            if what == "run":
                page.type("r")
                wait_spiral(page, Expected(EXPECT, "R"))
            results = []
            for _ in range(TRIES):
                alone, _ = page.driver.execute_async_script(FLOOD, 1)
                longest, made = page.driver.execute_async_script(FLOOD, 1000)
                check(made >= 1, "the flood saved no picture")
                bound = alone + 2 * REFRESH_MS
                results.append((round(alone, 1), round(longest, 1), made))
                if longest <= bound:
                    break
            print("     at the %s: longest gap with one press, with the flood, pictures made: %s" % (what, results))
            check(longest <= bound, "at the %s the flood stalled the page: %s ms" % (what, results))


# The page's clock held at one second, then moved on by one.
HOLD_CLOCK = """
var real = Date, at = new real(2027, 0, 2, 3, 4, 5).getTime();
window.korvelClock = function (ms) { at += ms; };
window.Date = function () { return new real(at); };
"""


def case_names():
    """Pictures saved in one second are named as the desktop names them:
    korvel-YYYYMMDD-HHMMSS.png, then -2, -3; the next second starts again."""
    with Page(URL, WEBGL) as page:
        page.js(HOLD_CLOCK)
        names = []
        for step in (0, 0, 0, 1000):
            page.js("korvelClock(arguments[0])", step)
            done = saves(page)
            page.type("F12")
            wait_until(lambda: saves(page) == done + 1, 10, "picture %d" % (done + 1))
            names.append(page.js("return korvelShare.last.name"))
        want = ["korvel-20270102-030405.png", "korvel-20270102-030405-2.png", "korvel-20270102-030405-3.png",
                "korvel-20270102-030406.png"]
        check(names == want, "the pictures are named %s" % names)


def main():
    global URL
    with server(SITE) as URL:
        return harness.run_cases([("settings from a link", case_link),
                                  ("the address follows and a reload keeps it", case_follow_and_reload),
                                  ("a link that asks for the run", case_run_link),
                                  ("a bad fragment", case_bad_fragment),
                                  ("F12 and Shift+F12 pictures", case_pictures),
                                  ("names within a second", case_names),
                                  ("a flood of F12", case_flood)], "web-share")


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/python3
"""The page as a window on the screen: the largest whole multiple of
640 x 480 that fits, in device pixels and without smoothing, re-fitted when
the window changes; F11 and Alt+Enter toggle fullscreen; F12 downloads the
screen as a PNG; none of these reach the program."""

import glob
import os
import shutil
import sys
import tempfile

from browser import WEBGL, Expected, Page, Shot, arguments, check, harness, read_png, server, wait_screen, wait_until

SITE, EXPECT = arguments()
URL = None  # the local server's, set in main

# (window size, extra flags, canvas pixels wide). Headless Chromium gives
# the page its window less 143 pixels of height.
FITS = [
    ((800, 700), [], 640),
    ((1400, 1150), [], 1280),
    ((800, 700), ["--force-device-scale-factor=2"], 1280),
]


def fits():
    menu = Expected(EXPECT)
    for size, flags, wide in FITS:
        with Page(URL, WEBGL, size, flags) as page:
            what = "%dx%d %s" % (size[0], size[1], " ".join(flags))
            wait_until(lambda: page.canvas_box()[5] == wide, 10, "a canvas %d pixels wide at %s" % (wide, what))
            wait_screen(page, menu, "the native menu at " + what)
            blur = page.shot().blurred()
            check(blur is None, "at %s, device pixel %s differs from its screen pixel" % (what, blur))


def refits():
    menu = Expected(EXPECT)
    with Page(URL, WEBGL, (1400, 1150)) as page:
        for size, wide in [((800, 700), 640), ((1400, 1150), 1280)]:
            page.driver.set_window_size(*size)
            wait_until(lambda: page.canvas_box()[5] == wide, 10, "a canvas %d pixels wide" % wide)
            wait_screen(page, menu, "the native menu re-fitted to %dx%d" % size)
        # Too small for even one multiple: the largest 4:3 that fits.
        page.driver.set_window_size(500, 500)
        def shrunk():
            _, _, w, h, _, _ = page.canvas_box()
            inner = page.js("return [innerWidth, innerHeight]")
            return (w <= inner[0] and h <= inner[1] and abs(w * 3 - h * 4) < 2 and
                    (abs(w - inner[0]) < 1 or abs(h - inner[1]) < 1)), (w, h, inner)
        wait_until(shrunk, 10, "the screen shrunk to the window")


def fullscreen():
    from selenium.webdriver.common.action_chains import ActionChains
    from selenium.webdriver.common.keys import Keys
    with Page(URL, WEBGL) as page:
        def full(want):
            wait_until(lambda: page.js("return !!document.fullscreenElement") == want, 10,
                       "fullscreen %s" % ("on" if want else "off"))
        page.type("F11")
        full(True)
        page.type("F11")
        full(False)
        ActionChains(page.driver).key_down(Keys.ALT).send_keys(Keys.RETURN).key_up(Keys.ALT).perform()
        full(True)
        ActionChains(page.driver).key_down(Keys.ALT).send_keys(Keys.RETURN).key_up(Keys.ALT).perform()
        full(False)
        # In the number field too; what is typed there is untouched.
        page.type("F1", "4", "F11", "2", "Enter")
        full(True)
        wait_screen(page, Expected(EXPECT, "F1", "42", "Enter"), "the menu after 42 typed around F11")


def screenshot():
    downloads = tempfile.mkdtemp(prefix="korvel-downloads-")
    try:
        with Page(URL, WEBGL) as page:
            page.driver.execute_cdp_cmd("Browser.setDownloadBehavior", {"behavior": "allow", "downloadPath": downloads})
            keys = ["F2", "7", "Enter"]
            page.type(*keys)
            menu = Expected(EXPECT, *keys)
            wait_screen(page, menu, "the menu after an edit")
            page.type("F12")
            files = wait_until(lambda: glob.glob(os.path.join(downloads, "korvel-*.png")), 10, "the PNG download")
            with open(files[0], "rb") as f:
                width, height, rows = read_png(f.read())
            check((width, height) == (640, 480), "the PNG is %dx%d" % (width, height))
            ok, detail = menu.matches(Shot(rows))
            check(ok, "the PNG is not the screen: %s" % detail)
            page.type("F1", "3", "Enter")
            wait_screen(page, Expected(EXPECT, *keys, "F1", "3", "Enter"), "the menu after F12 and an edit")
    finally:
        shutil.rmtree(downloads, ignore_errors=True)


def main():
    global URL
    with server(SITE) as URL:
        return harness.run_cases([("fits the window", fits), ("re-fits when it changes", refits),
                                  ("F11 and Alt+Enter", fullscreen), ("F12 screenshot", screenshot)], "web-window")


if __name__ == "__main__":
    sys.exit(main())

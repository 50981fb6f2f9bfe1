#!/usr/bin/python3
"""The page as a window on the screen: the largest whole multiple of
640 x 480 that fits, in device pixels and without smoothing, or where none
fills the room (phones, small windows) the largest 4:3 picture, sharp-scaled;
at device pixel ratios 1 to 3 and on emulated phones with touch, read back
device pixel for device pixel; re-fitted when the window changes; F11 and
Alt+Enter toggle fullscreen; F12 downloads the screen as a PNG; none of these
reach the program."""

import glob
import os
import shutil
import sys
import tempfile

from browser import (NO_WEBGL, WEBGL, Expected, Page, Shot, arguments, check, covered, harness, read_png, server,
                     wait_picture, wait_screen, wait_until)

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
        # Too small for even one multiple: the largest 4:3 that fits beside
        # or below the Keys button, sharp-scaled.
        page.driver.set_window_size(500, 500)
        def shrunk():
            p, layout = page.picture(), page.layout()
            win, box = layout["window"], layout["picture"]
            fills = abs(box[2] - box[0] - (win[2] - layout["keys-open"][2] + layout["keys-open"][0] - 8)) < 1 or \
                abs(box[3] - box[1] - win[3]) < 1 or abs(box[2] - box[0] - win[2]) < 1 or \
                abs(box[3] - box[1] - (win[3] - layout["keys-open"][3] + layout["keys-open"][1] - 8)) < 1
            return (not p["whole"] and p["w"] * 3 == p["h"] * 4 and fills and not covered(layout)), (p, layout)
        wait_until(shrunk, 10, "the screen shrunk to the window")
        wait_picture(page, menu, "the menu sharp-scaled at 500x500")


# (CSS width, height, device pixel ratio, touch): the picture the page must
# give, in device pixels, and whether at a whole multiple. Phones upright
# and on their side (the key strip below), then desktop windows at the
# usual ratios: a whole multiple where one fills about nine tenths of the
# room, else sharp.
DEVICES = [
    ((390, 844, 3, True), (1168, 876, False)),
    ((844, 390, 3, True), (1228, 921, False)),
    ((412, 915, 2.625, True), (1080, 810, False)),
    ((700, 540, 1, False), (640, 480, True)),
    ((1280, 800, 1, False), (1064, 798, False)),
    ((1280, 800, 1.25, False), (1280, 960, True)),
    ((999, 777, 1.5, False), (1280, 960, True)),
    ((1280, 800, 2, False), (1920, 1440, True)),
    ((800, 600, 2.625, False), (1920, 1440, True)),
    ((1280, 800, 2.625, False), (2560, 1920, True)),
    ((700, 540, 3, False), (1920, 1440, True)),
    ((1280, 800, 3, False), (3200, 2400, True)),
]


def devices():
    """Each device's picture read back at device resolution and compared
    with the native menu scaled exactly: whole multiples pixel for pixel,
    sharp ones with each edge blurred over one device pixel at most; with
    WebGL and with the 2D canvas."""
    menu = Expected(EXPECT)
    for device, (w, h, whole) in DEVICES:
        for setup in (WEBGL, NO_WEBGL):
            with Page(URL, setup, device=device) as page:
                what = "%gx%g at %g%s, %s" % (device[0], device[1], device[2], " with touch" if device[3] else "",
                                              page.stats()["display"])
                p = page.picture()
                print("     %s: picture %dx%d device pixels, %s" % (what, p["w"], p["h"], "whole" if p["whole"] else "sharp"))
                check((p["w"], p["h"], p["whole"]) == (w, h, whole), "at %s the picture is %s, not %dx%d %s" % (
                    what, p, w, h, "whole" if whole else "sharp"))
                check(not covered(page.layout()), "at %s: %s" % (what, covered(page.layout())))
                wait_picture(page, menu, "the native menu at " + what)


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
                                  ("phones and device pixel ratios", devices),
                                  ("F11 and Alt+Enter", fullscreen), ("F12 screenshot", screenshot)], "web-window")


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/python3
"""The page as a visitor meets it: the keys panel open on a first visit,
closed and remembered; the photosensitivity notice before the first run
(and, with reduced motion asked for, before every run); no error in the
console over a visit with Q, a new start and leaving mid-run; the picture,
whole or sharp, read back device pixel for device pixel at odd window sizes
and a device pixel ratio of 1.5;
the key strip where there is touch and no keyboard, with its picture,
animation and fullscreen buttons and the keys panel listing what it offers;
the manifest, the icons (192 and 512 px, maskable) and the service worker,
the page again with its server gone, and the line a new version brings."""

import os
import sys

from browser import (VISITED, WEBGL, Expected, Page, arguments, check, covered, harness, server, wait_picture, wait_screen,
                     wait_spiral, wait_until)

SITE, EXPECT = arguments()


def expect(*tokens):
    return Expected(EXPECT, *tokens)


def shown(page, element):
    return page.js("return !document.getElementById(arguments[0]).hidden", element)


def click(page, element):
    from selenium.webdriver.common.by import By
    page.driver.find_element(By.ID, element).click()


def page_ms(page, ms):
    """Lets ms of the page's own time pass: for what must not happen."""
    t0 = page.js("return performance.now()")
    wait_until(lambda: page.js("return performance.now()") - t0 >= ms, ms / 1000 + 10, "time to pass", interval=0.05)


def turning(page, keys=()):
    try:
        wait_spiral(page, expect(*keys, "R"))
    except harness.Failure as e:
        raise harness.Failure("%s; the page: %s, notice shown %s, focus %s" % (
            e, page.stats(), shown(page, "notice"), page.js("return [document.hasFocus(), document.activeElement.id]")))


def keys_panel(url):
    with Page(url, WEBGL, visited=False) as page:
        check(shown(page, "keys") and not shown(page, "keys-open"), "no keys panel on a first visit")
        text = page.js("return document.getElementById('keys').textContent")
        for words in ["draw the spirals and turn them", "quit", "in a run, ends the run and then quits",
                      "number of spirals drawn", "fullscreen on and off", "Shift+F12", "animated PNG"]:
            check(words in text, "the keys panel does not say %r" % words)
        text = page.js("return document.getElementById('keys').innerText")
        check("Picture" not in text, "with a keyboard the keys panel lists the touch buttons")
        # The keys stay the program's while it shows.
        page.type("F1", "3", "Enter")
        click(page, "keys-close")
        check(not shown(page, "keys") and shown(page, "keys-open"), "the keys panel did not close")
        wait_screen(page, expect("F1", "3", "Enter"), "the menu after keys typed beside the panel")
        page.load()
        check(not shown(page, "keys"), "the keys panel came back after a reload")
        click(page, "keys-open")
        check(shown(page, "keys"), "the Keys button did not open the panel")
        page.load()
        check(shown(page, "keys"), "the panel opened again was not remembered")


def notice_first_run(url):
    with Page(url, WEBGL, visited=False) as page:
        click(page, "keys-close")
        for visit in ("first", "second"):
            page.type("r")
            wait_until(lambda: shown(page, "notice"), 20, "the notice before the %s visit's first run" % visit)
            steps = page.stats()["paletteChanges"]
            page_ms(page, 500)
            check(page.stats()["paletteChanges"] == steps, "the spiral turned behind the notice")
            if visit == "second":
                click(page, "notice-off")
            click(page, "notice-go")
            check(not shown(page, "notice"), "the notice stayed")
            turning(page)
            page.type(" ")
            wait_screen(page, expect(), "the menu after the run")
            page.type("r")  # the visit's second run: no notice
            turning(page)
            check(page.stats()["notices"] == 1, "%d notices in one visit" % page.stats()["notices"])
            page.type(" ")
            wait_screen(page, expect(), "the menu after the second run")
            page.load()
        page.type("r")  # turned off: no notice on a new visit
        turning(page)
        check(page.stats()["notices"] == 0, "the notice came back after it was turned off")


def notice_reduced_motion(url):
    # A visitor who turned the notice off, in a browser asking for reduced motion.
    with Page(url, WEBGL) as page:
        page.driver.execute_cdp_cmd("Emulation.setEmulatedMedia", {
            "features": [{"name": "prefers-reduced-motion", "value": "reduce"}]})
        for run in range(1, 4):
            page.type("r")
            wait_until(lambda: page.stats()["notices"] == run, 20, "the notice before run %d" % run)
            check(not shown(page, "notice-again"), "'don't show again' offered with reduced motion")
            if run < 3:
                click(page, "notice-go")
                turning(page)
                page.type(" ")
                wait_screen(page, expect(), "the menu after run %d" % run)
        # Esc at the notice: back to the menu, the run never turning.
        steps = page.stats()["paletteChanges"]
        page.type("Esc")
        wait_screen(page, expect(), "the menu after Esc at the notice")
        check(page.stats()["paletteChanges"] - steps <= 2, "the run turned after Esc at the notice")


def no_console_errors(url):
    with Page(url, WEBGL) as page:
        for _ in range(2):
            page.type("r")
            turning(page)
            page.type("q")  # ends the run, then quits
            wait_until(lambda: page.stats()["exitStatus"] == 0, 10, "the program to end with status 0")
            page.type("Enter")
            wait_until(lambda: page.stats()["running"], 10, "a new run")
            wait_screen(page, expect(), "the new start's menu")
        page.type("r")
        turning(page)
        page.driver.get("about:blank")  # leaving mid-run
        errors = page.errors()
        check(not errors, "errors in the console: %s" % errors)
        # A tab of its own closed mid-run.
        first = page.driver.current_window_handle
        page.driver.switch_to.new_window("tab")
        page.driver.execute_cdp_cmd("Page.addScriptToEvaluateOnNewDocument", {"source": VISITED})
        page.load()
        page.type("r")
        turning(page)
        page.driver.close()
        page.driver.switch_to.window(first)
        errors = page.errors()
        check(not errors, "errors in the console after closing a tab: %s" % errors)


# (window size, flags): odd sizes, and a device pixel ratio of 1.5 (the
# browser's own, not emulated).
ODD = [((801, 701), []), ((1003, 778), []), ((917, 651), ["--force-device-scale-factor=1.5"]),
       ((1301, 1037), ["--force-device-scale-factor=1.5"]), ((555, 457), ["--force-device-scale-factor=1.5"])]


def whole_device_pixels(url):
    menu = expect()
    for size, flags in ODD:
        with Page(url, WEBGL, size, flags) as page:
            what = "%dx%d %s" % (size[0], size[1], " ".join(flags))
            p = page.picture()
            print("     %s: picture %dx%d device pixels, %s" % (what, p["w"], p["h"], "whole" if p["whole"] else "sharp"))
            check(p["w"] * 3 == p["h"] * 4, "at %s the picture is not 4:3: %s" % (what, p))
            wait_picture(page, menu, "the native menu at " + what)


def touch(url):
    for size in [(1000, 800), (420, 900)]:  # a landscape window and a portrait phone
        with Page(url, WEBGL, size) as page:
            page.driver.execute_cdp_cmd("Emulation.setTouchEmulationEnabled", {"enabled": True, "maxTouchPoints": 5})
            page.load()
            check(shown(page, "strip"), "no key strip with touch and no keyboard at %dx%d" % size)
            check(not covered(page.layout()), "at %dx%d: %s" % (size[0], size[1], covered(page.layout())))

            def tap(*codes):
                for code in codes:
                    r = page.js("var r = document.querySelector('#strip [data-' + arguments[0] + ']')"
                                ".getBoundingClientRect(); return [r.left + r.width / 2, r.top + r.height / 2];", code)
                    point = [{"x": r[0], "y": r[1]}]
                    page.driver.execute_cdp_cmd("Input.dispatchTouchEvent", {"type": "touchStart", "touchPoints": point})
                    page.driver.execute_cdp_cmd("Input.dispatchTouchEvent", {"type": "touchEnd", "touchPoints": []})

            keys = ["F1", "42", "Enter"]
            waits = page.stats()["keyWaits"]
            tap('code="F1"', 'code="Digit4"', 'code="Digit2"', 'code="Enter"')
            wait_until(lambda: page.stats()["keyWaits"] > waits, 20, "the menu after the taps")
            wait_picture(page, expect(*keys), "the menu after F1 42 Enter tapped")
            # The page's own buttons: a picture, and fullscreen.
            tap('page="picture"')
            wait_until(lambda: page.js("return korvelShare.saves") == 1, 10, "the picture the Picture button saves")
            tap('page="fullscreen"')
            wait_until(lambda: page.js("return !!document.fullscreenElement"), 10, "fullscreen from its button")
            tap('page="fullscreen"')
            wait_until(lambda: not page.js("return !!document.fullscreenElement"), 10, "fullscreen off from its button")
            tap('code="KeyR"')
            wait_until(lambda: page.stats()["paletteChanges"] > 10, 20, "the spiral turning")
            tap('page="animation"')
            wait_until(lambda: page.js("return korvelShare.saves") == 2, 20, "the animation its button saves")
            check(page.js("return korvelShare.last.name").endswith(".png"), "the animation's name")
            tap('code="Escape"')
            wait_until(lambda: page.stats()["keyWaits"] > waits + 1, 20, "the menu after the run")
            check(shown(page, "strip"), "the strip went away")
            # The keys panel lists what the strip offers, not the keyboard's keys.
            click(page, "keys-open")
            text = page.js("return document.getElementById('keys').innerText")
            for words in ["Picture", "Animation", "Esc also ends a run"]:
                check(words in text, "on touch the keys panel does not say %r" % words)
            for words in ["F11", "Shift+F12", "Del deletes"]:
                check(words not in text, "on touch the keys panel lists %r" % words)


def offline():
    with server(SITE) as url:
        page = Page(url, WEBGL)
        manifest = page.js("var l = document.querySelector('link[rel=manifest]'); return l && l.href;")
        check(manifest, "no manifest linked")
        icons = page.driver.execute_async_script(
            "var done = arguments[arguments.length - 1];"
            "fetch(arguments[0]).then(function (r) { return r.json(); }).then(function (m) {"
            "  return Promise.all(m.icons.map(function (icon) { return new Promise(function (ok) {"
            "    var i = new Image(); i.onload = function () { ok([icon.sizes, i.naturalWidth + 'x' + i.naturalHeight]); };"
            "    i.onerror = function () { ok([icon.sizes, 'none']); }; i.src = icon.src; }); }));"
            "}).then(done, function (e) { done(String(e)); });", manifest)
        check(isinstance(icons, list) and len(icons) >= 6, "the manifest's icons: %s" % icons)
        for sizes, got in icons:
            check(sizes == got, "icon %s is %s" % (sizes, got))
        listed = page.driver.execute_async_script(
            "var done = arguments[arguments.length - 1];"
            "fetch(arguments[0]).then(function (r) { return r.json(); }).then(function (m) {"
            "  done(m.icons.map(function (i) { return [i.sizes, i.purpose || 'any']; })); });", manifest)
        for want in (["192x192", "any"], ["512x512", "any"], ["512x512", "maskable"]):
            check(want in listed, "the manifest lists no %s icon for %s: %s" % (want[0], want[1], listed))
        favicon = page.js("return document.querySelector('link[rel=icon]').href")
        check("icons/" in favicon, "the favicon is %s" % favicon)
        wait_until(lambda: page.js("return !!navigator.serviceWorker.controller"), 20, "the service worker")
        page.load()
    try:
        # The server has stopped.
        page.load()
        page.type("F2", "3", "Enter")
        wait_screen(page, expect("F2", "3", "Enter"), "the menu offline after an edit")
        errors = page.errors()
        check(not errors, "errors in the console offline: %s" % errors)
    finally:
        page.close()


def new_version():
    """A returning visitor after a new build: the kept page, and a line
    saying that a reload brings the new version; the reload brings it, and
    no line then. The line covers nothing."""
    import shutil
    import tempfile
    site = tempfile.mkdtemp(prefix="korvel-site-")
    try:
        shutil.copytree(SITE, site, dirs_exist_ok=True)
        with server(site) as url, Page(url, WEBGL) as page:
            wait_until(lambda: page.js("return !!navigator.serviceWorker.controller"), 20, "the service worker")
            page.load()
            page_ms(page, 1000)
            check(not shown(page, "update"), "a new version told of with none made")
            with open(os.path.join(site, "index.html")) as f:
                text = f.read()
            with open(os.path.join(site, "index.html"), "w") as f:
                f.write(text.replace("<title>KORVEL</title>", "<title>KORVEL, rebuilt</title>"))
            page.load()
            check(page.driver.title == "KORVEL", "the new page (%r) came before the kept one" % page.driver.title)
            wait_until(lambda: shown(page, "update"), 20, "the line about the new version")
            check("reload for the new version" in page.js("return document.getElementById('update').textContent").lower(),
                  "the line says %r" % page.js("return document.getElementById('update').textContent"))
            check(not covered(page.layout()), "the line covers: %s" % covered(page.layout()))
            page.driver.find_element("id", "update-reload").click()
            wait_until(lambda: page.driver.title == "KORVEL, rebuilt", 20, "the new version after the reload")
            wait_until(lambda: page.stats()["menuShown"] >= 0, 30, "the menu of the new version")
            page_ms(page, 1000)
            check(not shown(page, "update"), "the line came back with the new version")
    finally:
        shutil.rmtree(site, ignore_errors=True)


def main():
    with server(SITE) as url:
        cases = [("keys panel", lambda: keys_panel(url)), ("notice before the first run", lambda: notice_first_run(url)),
                 ("notice with reduced motion", lambda: notice_reduced_motion(url)),
                 ("no console errors", lambda: no_console_errors(url)),
                 ("no console errors from disk", lambda: no_console_errors("file://%s/index.html" % SITE)),
                 ("whole device pixels", lambda: whole_device_pixels(url)), ("touch key strip", lambda: touch(url))]
        return harness.run_cases(cases + [("installable and offline", offline), ("a new version", new_version)],
                                 "web-visit")


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/python3
"""The page for a visitor on the keyboard alone or with a screen reader, and
for one who must not see the flashing: the keys panel opened and closed
with Tab, Enter and Space, none of which reaches the program; the
photosensitivity notice taking the focus and keeping it (Tab goes round
inside it, no key but its own start control's starts the run, Esc goes back
to the menu, the focus goes back to the picture), and nothing of the run on
the picture until it is answered; under reduced motion its slow run; the
accessibility tree's names and roles; and nothing over the picture at the
sizes where the keys panel or the settings line once covered it."""

import sys

from browser import (WEBGL, Expected, Page, arguments, check, covered, harness, picture_differs, server, wait_screen,
                     wait_spiral, wait_until)

SITE, EXPECT = arguments()
URL = None  # the local server's, set in main
EDITED = "k1.n2.e3.t3.0,25,4,-270,acw.10,90,13,720,acw.60,100,1,-180,cw"
KEYS_CLOSED = "try { localStorage.setItem('korvel.keys', 'closed'); } catch (e) {}"


def expect(*tokens):
    return Expected(EXPECT, *tokens)


def press(page, *keys, shift=False):
    """Keys pressed on whatever has the focus, as a keyboard would."""
    from selenium.webdriver.common.action_chains import ActionChains
    from selenium.webdriver.common.keys import Keys
    chain = ActionChains(page.driver)
    if shift:
        chain.key_down(Keys.SHIFT)
    for k in keys:
        chain.send_keys(getattr(Keys, k, k))
    if shift:
        chain.key_up(Keys.SHIFT)
    chain.perform()


def focused(page):
    return page.js("return document.activeElement.id")


def shown(page, element):
    return page.js("return !document.getElementById(arguments[0]).hidden", element)


def page_ms(page, ms):
    """Lets ms of the page's own time pass: for what must not happen."""
    t0 = page.js("return performance.now()")
    wait_until(lambda: page.js("return performance.now()") - t0 >= ms, ms / 1000 + 10, "time to pass", interval=0.05)


def first_visit(page_url=None, **kw):
    """A first visit with the keys panel closed: the notice stands before the first run."""
    page = Page(page_url or URL, WEBGL, visited=False, load=False, **kw)
    page.driver.execute_cdp_cmd("Page.addScriptToEvaluateOnNewDocument", {"source": KEYS_CLOSED})
    page.load()
    return page


def under_notice(page):
    """The picture's device pixels as they are under the notice."""
    # Hidden, and two frames drawn since, so that the screenshot has it so.
    page.driver.execute_async_script(
        "var done = arguments[arguments.length - 1];"
        "window.korvelFocus = document.activeElement;"
        "document.getElementById('notice').style.visibility = 'hidden';"
        "requestAnimationFrame(function () { requestAnimationFrame(function () { done(); }); });")
    try:
        return page.device_pixels()
    finally:
        # Hiding it took the focus from its control: given back.
        page.js("document.getElementById('notice').style.visibility = ''; if (window.korvelFocus) korvelFocus.focus();")


def no_run_shown(page, menu):
    """Under the notice the picture is the menu or black: nothing of the run."""
    check(page.stats()["runShown"] == 0, "%d screens of the run shown" % page.stats()["runShown"])
    menu_or_black(page, menu)


def menu_or_black(page, menu):
    rows, p = under_notice(page)
    if all(v == 0 for row in rows for v in row):
        return
    differs = picture_differs(rows, p, menu, page.tolerance())
    check(differs is None, "the picture under the notice is neither the menu nor black: %s" % differs)


def keys_panel():
    """Tab reaches the panel's Close and the Keys button; Enter and Space
    press them; the program gets none of those keys, and the focus goes
    back to the picture."""
    with Page(URL, WEBGL, visited=False) as page:
        check(focused(page) == "screen", "the focus is on %r at the start" % focused(page))
        queued = page.stats()["queued"]
        steps = [("TAB", "keys-close", True), ("ENTER", "screen", False), ("TAB", "keys-open", False),
                 ("SPACE", "screen", True), ("TAB", "keys-close", True), ("SPACE", "screen", False)]
        for key, where, panel in steps:
            press(page, key)
            wait_until(lambda: focused(page) == where and shown(page, "keys") == panel, 10,
                       "the focus on %s and the panel %s after %s" % (where, "open" if panel else "closed", key))
        check(page.stats()["queued"] == queued, "%d keys of the page's controls reached the program" % (
            page.stats()["queued"] - queued))
        page.type("F1", "3", "Enter")
        wait_screen(page, expect("F1", "3", "Enter"), "the menu after keys typed at the picture")


def notice_keyboard():
    """The notice by keyboard alone: the focus moves in, Tab and Shift+Tab
    go round its controls, other keys do nothing at all, Space ticks the
    box, Enter on Start turning starts the run and the focus is back on the
    picture."""
    menu = expect()
    with first_visit() as page:
        page.type("r")
        wait_until(lambda: shown(page, "notice"), 20, "the notice")
        check(focused(page).startswith("notice-"), "the focus is on %r, not in the notice" % focused(page))
        no_run_shown(page, menu)
        steps, queued = page.stats()["paletteChanges"], page.stats()["queued"]
        press(page, "x", "r", "5", "F1", "ARROW_DOWN", "PAGE_DOWN", "HOME", "F2", "BACKSPACE")
        page_ms(page, 500)
        check(shown(page, "notice"), "a stray key answered the notice")
        check(page.stats()["paletteChanges"] == steps, "the run turned after stray keys at the notice")
        check(page.stats()["queued"] == queued, "stray keys at the notice reached the program")
        no_run_shown(page, menu)
        ring = ["notice-off", "notice-go", "notice-back"]
        start = ring.index(focused(page))
        for n in range(1, 7):
            press(page, "TAB")
            check(focused(page) == ring[(start + n) % 3], "Tab %d went to %r" % (n, focused(page)))
        for n in range(1, 4):
            press(page, "TAB", shift=True)
            check(focused(page) == ring[(start - n) % 3], "Shift+Tab %d went to %r" % (n, focused(page)))
        while focused(page) != "notice-off":
            press(page, "TAB")
        press(page, "SPACE")
        check(page.js("return document.getElementById('notice-off').checked"), "Space did not tick the box")
        press(page, "TAB", "ENTER")
        wait_until(lambda: not shown(page, "notice"), 10, "the notice to go")
        wait_spiral(page, expect("R"))
        check(focused(page) == "screen", "the focus is on %r after the notice" % focused(page))
        page.type(" ")
        wait_screen(page, menu, "the menu after the run")
        page.load()
        page.type("r")
        wait_spiral(page, expect("R"))
        check(page.stats()["notices"] == 0, "the notice came back after 'don't show again' was ticked")


def notice_back():
    """Esc, and Enter on Back (where the focus starts), go back to the menu:
    the run never turns nor shows, and the focus is on the picture."""
    menu = expect()
    for how in ("Esc", "Enter on Back"):
        with first_visit() as page:
            page.type("r")
            wait_until(lambda: shown(page, "notice"), 20, "the notice")
            waits = page.stats()["keyWaits"]
            if how == "Esc":
                press(page, "ESCAPE")
            else:
                check(focused(page) == "notice-back", "the focus starts on %r, not Back" % focused(page))
                press(page, "ENTER")
            wait_until(lambda: page.stats()["keyWaits"] > waits, 20, "the menu after %s" % how)
            wait_screen(page, menu, "the menu after %s" % how)
            check(page.stats()["runShown"] == 0, "the run showed after %s at the notice" % how)
            check(focused(page) == "screen", "after %s the focus is on %r" % (how, focused(page)))
            check(not shown(page, "notice"), "the notice stayed after %s" % how)


def notice_link():
    """A link straight into a run: black until the notice is answered, and
    the run's picture once it is; the address then drops "&run", so that a
    reload gives the menu of the same settings."""
    settings = Expected(EXPECT, "N", "N", "2", "S", "10", "Enter", "P", "90", "Enter", "A", "13", "Enter", "T", "720",
                        "Enter", "I", "3", "A", "1", "Enter", "I", "F2", "3", "Enter")
    page = Page(URL, WEBGL, visited=False, load=False)
    try:
        page.driver.execute_cdp_cmd("Page.addScriptToEvaluateOnNewDocument", {"source": KEYS_CLOSED})
        page.driver.get(URL + WEBGL[1] + "#" + EDITED + "&run")
        wait_until(lambda: page.stats().get("notices") == 1 and shown(page, "notice"), 30, "the notice")
        rows, _ = under_notice(page)
        lit = sum(v != 0 for row in rows for v in row)
        check(lit == 0, "%d device pixels of the picture lit behind the notice" % lit)
        check(page.js("return location.hash").endswith("&run"), "the address lost &run before the run started")
        page.driver.find_element("id", "notice-go").click()
        run = Expected(EXPECT, "N", "N", "2", "S", "10", "Enter", "P", "90", "Enter", "A", "13", "Enter", "T", "720",
                       "Enter", "I", "3", "A", "1", "Enter", "I", "F2", "3", "Enter", "R")
        wait_spiral(page, run)
        check(page.js("return location.hash") == "#" + EDITED, "the address is %s once the run has started" %
              page.js("return location.hash"))
        page.driver.refresh()
        wait_until(lambda: page.stats()["menuShown"] >= 0, 30, "the menu after the reload")
        wait_screen(page, settings, "the link's menu after the reload")
        check(page.stats()["notices"] == 0, "a reload went into the run")
    finally:
        page.close()


def reduced_motion():
    """With reduced motion asked for, the notice offers a slow run beside
    the full one (in the Tab ring); it turns these spirals at 4 sweeps /
    step, and comes back to a menu that says so."""
    with Page(URL, WEBGL) as page:
        page.driver.execute_cdp_cmd("Emulation.setEmulatedMedia", {
            "features": [{"name": "prefers-reduced-motion", "value": "reduce"}]})
        page.type("r")
        wait_until(lambda: shown(page, "notice"), 20, "the notice")
        check(shown(page, "notice-slow"), "no slow run offered")
        no_run_shown(page, expect())
        seen = set()
        for _ in range(4):
            press(page, "TAB")
            seen.add(focused(page))
        check(seen == {"notice-go", "notice-slow", "notice-back"}, "Tab goes round %s" % sorted(seen))
        while focused(page) != "notice-slow":
            press(page, "TAB")
        press(page, "ENTER")
        wait_spiral(page, expect("F1", "4", "Enter", "R"))
        check(page.stats()["notices"] == 1, "%d notices for one slow run" % page.stats()["notices"])
        hash_ = page.js("return location.hash")
        check(".w4." in hash_, "the slow run's settings are %s, not 4 sweeps / step" % hash_)
        page.type(" ")
        wait_screen(page, expect("F1", "4", "Enter"), "the menu after the slow run")


def run_from_run():
    """With reduced motion, R in a run ends it and starts the next, which
    has its own notice, and nothing of it shows before."""
    with Page(URL, WEBGL) as page:
        page.driver.execute_cdp_cmd("Emulation.setEmulatedMedia", {
            "features": [{"name": "prefers-reduced-motion", "value": "reduce"}]})
        page.type("r")
        wait_until(lambda: shown(page, "notice"), 20, "the first run's notice")
        page.driver.find_element("id", "notice-go").click()
        wait_spiral(page, expect("R"))
        page.type("r")
        wait_until(lambda: page.stats()["notices"] == 2 and shown(page, "notice"), 20, "the next run's notice")
        menu_or_black(page, expect())
        page.driver.find_element("id", "notice-go").click()
        wait_spiral(page, expect("R"))


def tree():
    """The accessibility tree (Chromium's, through CDP): the picture, every
    button and the strip named, the notice an alert dialog."""
    def nodes(page):
        page.driver.execute_cdp_cmd("Accessibility.enable", {})
        out = []
        for n in page.driver.execute_cdp_cmd("Accessibility.getFullAXTree", {})["nodes"]:
            if n.get("ignored"):
                continue
            out.append((n.get("role", {}).get("value", ""), n.get("name", {}).get("value", "")))
        return out

    with Page(URL, WEBGL, visited=False, device=(390, 844, 3, True)) as page:
        got = nodes(page)
        check(any(role == "application" and "KORVEL's screen" in name for role, name in got),
              "the picture has no role and name: %s" % got)
        unnamed = [n for n in got if n[0] == "button" and not n[1].strip()]
        check(not unnamed, "buttons without a name: %s" % unnamed)
        for want in [("group", "KORVEL's keys"), ("button", "Backspace"), ("button", "Minus"),
                     ("button", "Close the keys"), ("button", "Save the screen as a picture")]:
            check(want in got, "no %s named %r in %s" % (want[0], want[1], got))
        check(not any(role == "button" and name in ("\u232B", "\u2212") for role, name in got),
              "a button is named by its symbol alone")
        page.type("r")
        wait_until(lambda: shown(page, "notice"), 20, "the notice")
        got = nodes(page)
        for want in [("alertdialog", "Photosensitivity warning"), ("checkbox", "Don't show this again"),
                     ("button", "Start turning"), ("button", "Back to the menu (Esc)")]:
            check(want in got, "no %s named %r at the notice: %s" % (want[0], want[1], got))


# (CSS width, height, device pixel ratio, touch): where the keys panel once
# covered the menu, and phones.
LAYOUTS = [(800, 600, 1, False), (999, 777, 1.5, False), (1280, 800, 1, False), (640, 480, 1, False),
           (390, 844, 3, True), (844, 390, 3, True)]


def nothing_covers():
    """The keys panel open and closed, and the settings line: beside or
    below the picture, never over it nor over each other; the line goes
    once the settings change, or closed by its button from the keyboard."""
    for device in LAYOUTS:
        for visited in (False, True):
            with Page(URL, WEBGL, visited=visited, device=device) as page:
                what = "%gx%g at %g, panel %s" % (device[0], device[1], device[2], "open" if not visited else "closed")
                check(shown(page, "keys") != visited, "the panel is not %s" % ("closed" if visited else "open"))
                layout = page.layout()
                check(not covered(layout), "at %s: %s" % (what, covered(layout)))
                if not visited:
                    # The panel shows its rows, not one line of them.
                    box = layout["keys"]
                    check(box[3] - box[1] >= 100 and box[2] - box[0] >= 200, "at %s the panel is %s" % (what, box))
    bad = "#k1.n3.e1.w1.0,25,x"
    for how in ("a change", "its button"):
        with Page(URL, (WEBGL[0], WEBGL[1] + bad), size=(800, 700)) as page:
            wait_until(lambda: shown(page, "settings-notice"), 10, "the settings line")
            layout = page.layout()
            check(not covered(layout), "with the settings line: %s" % covered(layout))
            before = page.picture()
            if how == "a change":
                page.type_at_menu(["N"])
            else:
                for _ in range(10):
                    if page.js("return document.activeElement.closest('#settings-notice') !== null"):
                        break
                    press(page, "TAB")
                press(page, "ENTER")
                check(focused(page) == "screen", "the focus is on %r after closing the line" % focused(page))
            wait_until(lambda: not shown(page, "settings-notice"), 10, "the line to go after %s" % how)
            after = page.picture()
            check(after["y"] < before["y"] or after["h"] > before["h"], "the picture kept the line's room: %s" % after)
            check(not covered(page.layout()), "after the line went: %s" % covered(page.layout()))


def main():
    global URL
    with server(SITE) as URL:
        return harness.run_cases([("keys panel by keyboard", keys_panel), ("notice by keyboard", notice_keyboard),
                                  ("notice: back to the menu", notice_back), ("notice before a link's run", notice_link),
                                  ("reduced motion's slow run", reduced_motion),
                                  ("reduced motion: a run from a run", run_from_run), ("accessibility tree", tree),
                                  ("nothing covers the picture", nothing_covers)], "web-access")


if __name__ == "__main__":
    sys.exit(main())

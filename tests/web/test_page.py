#!/usr/bin/python3
"""The page in headless Chromium against the native program: the menu's
pixels as the headless backend draws them, edits by F1, F2, typed digits and
Enter, Q to the ended page and its button to start again; with WebGL and,
for a browser without it, the 2D canvas; and the page opened from disk."""

import sys

from browser import NO_WEBGL, SOFTWARE_WEBGL, WEBGL, Expected, Page, arguments, check, harness, server, wait_screen, wait_until

SITE, EXPECT = arguments()

# Key scripts for the menu, as typed in the page and by web_expect.
EDITS = [
    ["F1", "5", "Enter"],
    ["F2", "12", "Enter"],
    ["F1", "0", "Enter"],  # clamped to 1
    ["F2", "250", "Enter"],  # clamped to 99
    ["N", "2", "A", "77", "Enter"],
    ["3", "T", "-45", "Backspace", "0", "Enter", "I"],
    ["S", "12", "Esc", "P", "9", "Enter"],
    ["S", "123", "Backspace", "Delete", "4", "Enter"],
]


def expect(*tokens):
    return Expected(EXPECT, *tokens)




def cases_for(url, setup, display):
    def open_page():
        page = Page(url, setup)
        check(page.stats()["display"] == display, "the page drew with %s, not %s" % (page.stats()["display"], display))
        return page

    def menu():
        with open_page() as page:
            wait_screen(page, expect(), "the native menu")
            focus = page.js("return [document.activeElement.id, document.getElementById('hint').hidden]")
            check(focus == ["screen", True], "focus and hint on load: %s" % focus)
            check(not page.errors(), "errors in the console: %s" % page.errors())

    def edits():
        with open_page() as page:
            for script in EDITS:
                page.load()
                page.type(*script)
                wait_screen(page, expect(*script), "the menu after %s" % " ".join(script))

    def quit_and_again():
        with open_page() as page:
            wait_screen(page, expect(), "the native menu")
            page.type("q")
            wait_until(lambda: page.stats()["exitStatus"] == 0, 10, "the program to end with status 0")
            shown = page.js("var e = document.getElementById('ended');"
                            "return [!e.hidden, e.textContent, document.getElementById('screen').hidden,"
                            " document.activeElement.id]")
            check(shown[0] and "KORVEL has ended" in shown[1], "the ended page is not shown: %s" % shown)
            check(shown[2], "the canvas still shows")
            check(shown[3] == "again", "the button to start again has no focus")
            page.type("Enter")  # presses the focused button
            wait_until(lambda: page.stats()["running"], 10, "a new run")
            page.type("F1", "7", "Enter")
            wait_screen(page, expect("F1", "7", "Enter"), "the new run's menu after an edit")

    return [("%s: menu" % display, menu), ("%s: edits" % display, edits),
            ("%s: quit and start again" % display, quit_and_again)]


def from_disk():
    # One file holds the module, so the page works opened from a folder.
    with Page("file://%s/index.html" % SITE, WEBGL) as page:
        page.type("F2", "3", "Enter")
        wait_screen(page, expect("F2", "3", "Enter"), "the menu after an edit")


def software_gl():
    # WebGL drawn by the CPU costs more than the 2D canvas: the page takes that.
    with server(SITE) as url, Page(url, SOFTWARE_WEBGL) as page:
        check(page.stats()["display"] == "2d", "software WebGL drew with %s" % page.stats()["display"])
        wait_screen(page, expect(), "the native menu")


def main():
    with server(SITE) as url:
        cases = cases_for(url, WEBGL, "webgl") + cases_for(url, NO_WEBGL, "2d") + [("from disk", from_disk),
                                                                                 ("software WebGL", software_gl)]
        return harness.run_cases(cases, "web-page")


if __name__ == "__main__":
    sys.exit(main())

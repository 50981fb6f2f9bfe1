#!/usr/bin/python3
"""The run in the page: the native picture after R, the palette stepping
60 times a second by the program's own clock (30 with two sweeps a step),
back in step without a burst after the page was frozen as a hidden tab is,
and a key back to the menu; in the browser set-ups that draw with the 2D
canvas. CTest runs it alone: on a machine busy with other tests no timer
keeps its pace."""

import sys

from browser import (NO_WEBGL, SOFTWARE_WEBGL, Expected, Page, arguments, check, harness, server, wait_screen,
                     wait_spiral, wait_until)

SITE, EXPECT = arguments()


def steps_per_second(page, seconds):
    """Palette steps shown per second over a stretch, timed by the page."""
    t0, n0 = page.js("return [performance.now(), korvelPage.paletteChanges]")
    wait_until(lambda: page.js("return performance.now()") - t0 >= seconds * 1000, seconds + 10, "time to pass",
               interval=0.1)
    t1, n1 = page.js("return [performance.now(), korvelPage.paletteChanges]")
    return (n1 - n0) * 1000 / (t1 - t0)


def frozen_for(page, seconds):
    """Freezes the page as the browser does a hidden tab, then wakes it."""
    page.driver.execute_cdp_cmd("Page.setWebLifecycleState", {"state": "frozen"})
    t0 = harness.time.monotonic()
    wait_until(lambda: harness.time.monotonic() - t0 >= seconds, seconds + 5, "the freeze", interval=0.1)
    page.driver.execute_cdp_cmd("Page.setWebLifecycleState", {"state": "active"})


# (keys at the menu, steps a second)
RATES = [([], 60), (["F1", "2", "Enter"], 30)]


def cases_for(url, setup, display):
    def run():
        with Page(url, setup) as page:
            check(page.stats()["display"] == display, "the page drew with %s" % page.stats()["display"])
            start_menu = Expected(EXPECT)
            for keys, rate in RATES:
                page.load()
                wait_screen(page, start_menu, "the native menu")
                page.type_at_menu(*([keys] if keys else []))
                page.type("r")
                wait_spiral(page, Expected(EXPECT, *keys, "R"))
                seen = steps_per_second(page, 5)
                check(rate - 1 <= seen <= rate + 1, "%.2f palette steps a second, not %d" % (seen, rate))
            before = page.stats()["paletteChanges"]
            frozen_for(page, 2)
            during = page.stats()["paletteChanges"] - before
            check(during < 30, "%d palette steps while frozen: the page was not" % during)
            # A burst would show the missed steps at once, and the pace
            # after is held as before.
            seen = steps_per_second(page, 5)
            check(rate - 1 <= seen <= rate + 1, "%.2f palette steps a second after the freeze" % seen)
            page.type(" ")
            wait_screen(page, Expected(EXPECT, *keys), "the menu after a key ended the run")
    return [("%s, %s: run" % (" ".join(setup[0]), display), run)]


def main():
    with server(SITE) as url:
        # The display the page picks where WebGL is drawn in software, as
        # here, and a browser without WebGL. Forced WebGL on SwiftShader needs
        # most of a core to keep up: the pictures test shows it turning.
        return harness.run_cases(cases_for(url, SOFTWARE_WEBGL, "2d") + cases_for(url, NO_WEBGL, "2d"), "web-run")


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/python3
"""The run's picture in the page against the native drawing, pixel for
pixel, for a table of settings and their extremes: the WebAssembly build's
arithmetic and maths library must not move a single point."""

import sys

from browser import WEBGL, Expected, Page, arguments, harness, server, wait_spiral

SITE, EXPECT = arguments()


def edit(command, value):
    return [[command, value, "Enter"]]


def menu(*commands):
    return [[c] for c in commands]


# Keys typed at the menu before R, each group when the menu waits.
SETTINGS = [
    ("defaults", []),
    ("one arm", edit("A", "1")),
    ("thirteen arms, second band", menu("2") + edit("A", "13")),
    ("no twist", edit("T", "0")),
    ("two turns of twist", menu("3") + edit("T", "720")),
    ("band from 10 to 90 %", edit("S", "10") + edit("P", "90")),
    ("turned and one band", menu("I", "N")),
    ("two bands, the second turned", menu("N", "N", "2", "I")),
    # Extremes, with the menu's clamps applied.
    ("1500 arms", edit("A", "1500")),
    ("32767 arms are 1500", menu("2") + edit("A", "32767")),
    ("twist 32767", edit("T", "32767")),
    ("twist -32768", menu("3") + edit("T", "-32768")),
    ("stop at 32767 fills the corners", menu("3") + edit("P", "32767")),
    ("start at 32767 draws nothing", edit("S", "32767")),
    ("start typed -32768 is 0", menu("2") + edit("S", "-32768")),
    ("one band at every extreme",
     menu("N") + edit("S", "-32768") + edit("P", "32767") + edit("A", "32767") + edit("T", "-32768") + menu("I")),
]


def main():
    with server(SITE) as url, Page(url, WEBGL) as page:
        def case(keys):
            def run():
                page.load()
                page.type_at_menu(*keys)
                page.type("r")
                wait_spiral(page, Expected(EXPECT, *[k for group in keys for k in group], "R"))
            return run
        return harness.run_cases([(name, case(keys)) for name, keys in SETTINGS], "web-pictures")


if __name__ == "__main__":
    sys.exit(main())

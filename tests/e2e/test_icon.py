#!/usr/bin/python3
"""The X11 window carries the program's icon: _NET_WM_ICON holds the sizes
task bars and window switchers show, each pixel for pixel the installed
icon of that size (the same drawing, built beside the program in icons/).

Usage: test_icon.py KORVEL"""

import os
import sys

import harness
from harness import check
from pngread import Png
from screens import start_at_menu

KORVEL = harness.binary_from_argv()
harness.require_xvfb()

SIZES = [16, 32, 48, 64, 128]
ICONS = os.path.join(os.path.dirname(KORVEL), "icons")


def icons_of(values):
    """{size: ARGB pixels} from a _NET_WM_ICON property's values."""
    out, i = {}, 0
    while i + 2 <= len(values):
        w, h = values[i], values[i + 1]
        check(w > 0 and h > 0 and i + 2 + w * h <= len(values), "a malformed icon entry at item %d" % i)
        check(w == h and w not in out, "icon entry of %dx%d" % (w, h))
        out[w] = list(values[i + 2:i + 2 + w * h])
        i += 2 + w * h
    check(i == len(values), "%d items left over after the icons" % (len(values) - i))
    return out


def installed(size):
    png = Png(os.path.join(ICONS, "%dx%d" % (size, size), "apps", "korvel.png"))
    check(png.colour_type == 6, "the installed %d px icon is not RGBA" % size)
    return [line[i + 3] << 24 | line[i] << 16 | line[i + 1] << 8 | line[i + 2]
            for line in png.lines for i in range(0, len(line), 4)]


def case_icon():
    with harness.Display(size=(800, 600)) as d:
        app, _, _ = start_at_menu(d, KORVEL)
        atom = d.x.intern_atom("_NET_WM_ICON")
        prop = harness.wait_until(lambda: app.win.get_full_property(atom, 0), 5, "_NET_WM_ICON on the window")
        check(prop.format == 32 and prop.property_type == d.x.intern_atom("CARDINAL"),
              "_NET_WM_ICON is not 32-bit CARDINALs")
        icons = icons_of(prop.value)
        check(sorted(icons) == SIZES, "sizes %s, expected %s" % (sorted(icons), SIZES))
        for size in SIZES:
            differ = sum(a != b for a, b in zip(icons[size], installed(size)))
            check(differ == 0, "%d of the %d px icon's pixels differ from the installed one" % (differ, size))
            check(any(p >> 24 == 255 for p in icons[size]), "the %d px icon has no opaque pixel" % size)
        app.key("q")
        check(app.wait_exit(5) == 0, "Q ended with a non-zero status")


CASES = [("the window's icon in every size", case_icon)]

if __name__ == "__main__":
    sys.exit(harness.run_cases(CASES, "e2e-icon"))

#!/usr/bin/python3
"""The drawing built for the page (WebAssembly SIMD) against the native
build, band by band over the pixel tests' settings, their extremes, bands
near the truncation boundaries, random ones, bands whose last circle turns
onto an axis and bands found with points a hair from a pixel's edge: every
picture's hash the same, and the page's sine and cosine the same bits as
natively. The program runs in headless Chromium on the headless backend."""

import subprocess
import sys

from browser import Page, arguments, check, harness, server, wait_until

SITE, EXPECT = arguments()
CHECKS, NATIVE = sys.argv[3:5]


def pictures(line):
    """A line without its fallback count, which follows each build's own
    sine and cosine."""
    return line.rsplit(",", 1)[0]


def same_pictures():
    native = subprocess.run([NATIVE], check=True, capture_output=True, text=True, timeout=300).stdout.splitlines()
    check(native[-1] == "done", "the native drawings did not finish")
    with server(CHECKS) as url, Page(url + "run.html?drawings", ([], ""), visited=False, load=False) as page:
        wait_until(lambda: page.js("return window.exitStatus") is not None, 540, "the page's drawings")
        web = page.js("return window.lines")
    check(len(web) == len(native), "%d lines in the page, %d natively" % (len(web), len(native)))
    differ = [(n, w) for n, w in zip(native, web) if pictures(n) != pictures(w)]
    kinds = {}
    for n, _ in differ:
        kinds[n.split(" ", 1)[0]] = kinds.get(n.split(" ", 1)[0], 0) + 1
    check(not differ, "%d bands differ (%s), first: native %s; page %s"
          % ((len(differ), ", ".join("%s %d" % k for k in sorted(kinds.items()))) + (differ[0] if differ else ("", ""))))
    fallbacks = sum(int(w.rsplit(",", 1)[1].split()[0]) for w in web if w.endswith("again exactly"))
    bands = sum(w.endswith("again exactly") for w in web)
    print("%d bands and the sine and cosine the same; %d points computed again exactly in the page" % (bands, fallbacks))


if __name__ == "__main__":
    sys.exit(harness.run_cases([("the page's pictures are the native ones", same_pictures)], "web-drawings"))

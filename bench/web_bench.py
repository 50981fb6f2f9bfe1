#!/usr/bin/python3
"""The web edition in headless Chromium: its size, the page load to the
first menu frame, the CPU of all the browser's processes at the menu and
while the spiral turns, and the drawing itself timed in the page against
the native drawing, case by case of render_bench's table. Floors from the
same run: an empty page's load and CPU in the same browser, a page putting
ready pictures, and the native drawing.

    bench/web_bench.py [--build DIR] [--seconds S] [--rounds N] [--repeats R] [--native-bench FILE]

DIR is a test build (default build/tests) holding the web edition in DIR/web,
its drawing programs in DIR/wasm/checks and web_expect; `sh tools/setup
test` makes one. FILE is the native render_bench (default
build/bench/bench/render_bench, built there when missing).
"""

import argparse
import base64
import gzip
import os
import re
import statistics
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(ROOT, "tests", "web"))

from browser import NO_WEBGL, WEBGL, Page, server, wait_until  # noqa: E402

TICKS = os.sysconf("SC_CLK_TCK")
EMPTY = "data:text/html,<body style='background:black'>"
# The least a page can do to show a new 640 x 480 picture every 1/60 s: two
# ready pictures put in turn on a canvas, by a timer to absolute deadlines.
FLIPPING = ("data:text/html,<body style='margin:0;background:black'><canvas id=c width=640 height=480></canvas>"
            "<script>var x=c.getContext('2d'),a=x.createImageData(640,480),b=x.createImageData(640,480),n=0,"
            "t=performance.now();new Uint32Array(a.data.buffer).fill(0xff000000);"
            "new Uint32Array(b.data.buffer).fill(0xffffffff);function f(){x.putImageData(n++%2?a:b,0,0);"
            "t+=1000/60;setTimeout(f,Math.max(0,t-performance.now()));}f();</script>")


def gz(data):
    return len(gzip.compress(data, 9))


def sizes(site):
    js = open(os.path.join(site, "korvel.js"), "rb").read()
    match = re.search(rb"data:application/octet-stream;base64,([A-Za-z0-9+/=]+)", js)
    wasm = base64.b64decode(match.group(1)) if match else b""
    glue = js.replace(match.group(0), b"") if match else js
    page = open(os.path.join(site, "index.html"), "rb").read()
    return [("korvel.js as shipped (wasm inside, base64)", len(js), gz(js)),
            ("  of which WebAssembly", len(wasm), gz(wasm)),
            ("  of which JavaScript", len(glue), gz(glue)),
            ("index.html", len(page), gz(page))]


def browser_pids(page):
    """Every process under chromedriver: the browser and its helpers."""
    root = page.driver.service.process.pid
    children = {}
    for pid in os.listdir("/proc"):
        if not pid.isdigit():
            continue
        try:
            with open("/proc/%s/stat" % pid) as f:
                parent = int(f.read().rsplit(")", 1)[1].split()[1])
        except OSError:
            continue
        children.setdefault(parent, []).append(int(pid))
    found, todo = [], [root]
    while todo:
        pid = todo.pop()
        for child in children.get(pid, []):
            found.append(child)
            todo.append(child)
    return found


def cpu_ticks(pids):
    """{pid: (kind, user + system ticks)} of the processes still there."""
    out = {}
    for pid in pids:
        try:
            with open("/proc/%d/stat" % pid) as f:
                fields = f.read().rsplit(")", 1)[1].split()
            with open("/proc/%d/cmdline" % pid, "rb") as f:
                kind = re.search(rb"--type=([a-z-]+)", f.read())
            out[pid] = (kind.group(1).decode() if kind else "browser", int(fields[11]) + int(fields[12]))
        except OSError:
            pass
    return out


def cpu_share(page, seconds):
    """Percent of one core the browser's processes used over `seconds`, in
    all and by kind of process (those alive throughout)."""
    pids = browser_pids(page)
    t0, c0 = time.monotonic(), cpu_ticks(pids)
    time.sleep(seconds)  # the measurement's own span, not a wait for the page
    t1, c1 = time.monotonic(), cpu_ticks(pids)
    kinds = {}
    for pid, (kind, ticks) in c1.items():
        if pid in c0:
            kinds[kind] = kinds.get(kind, 0) + ticks - c0[pid][1]
    scale = 100.0 / TICKS / (t1 - t0)
    return sum(kinds.values()) * scale, ", ".join("%s %.1f" % (k, v * scale) for k, v in sorted(kinds.items()))


def load_times(page, runs):
    """Navigation start to the first menu frame, in ms."""
    out = []
    for _ in range(runs):
        page.load()
        out.append(page.stats()["menuShown"])
    return out


def empty_load_times(page, runs):
    out = []
    for _ in range(runs):
        page.driver.get(EMPTY)
        out.append(page.js("var t = performance.getEntriesByType('navigation')[0];"
                           "return t ? t.loadEventEnd : performance.now();"))
    return out


def browser_draw_ms(page):
    """From the R key press to the last change of the screen's pixels."""
    page.load()
    page.js("window.korvelBench = {}; addEventListener('keydown', function (e) {"
            " if (e.key === 'r') korvelBench.pressed = performance.now(); }, true);")
    page.type("r")
    changes = page.stats()["paletteChanges"]
    wait_until(lambda: page.stats()["paletteChanges"] > changes + 30, 120, "the spiral turning")
    return page.stats()["pixelsShown"] - page.js("return korvelBench.pressed")


def native_draw_ms(expect, runs):
    """web_expect's run to the first refresh of the animation, less its run
    to the menu: the native drawing."""
    def timed(*keys):
        with tempfile.NamedTemporaryFile() as f:
            t0 = time.perf_counter()
            subprocess.run([expect, f.name] + list(keys), check=True)
            return (time.perf_counter() - t0) * 1000
    return [timed("R") - timed() for _ in range(runs)]


def render_table(lines):
    """render_bench's table: {case: (ms, fallback points)}, and the line
    naming its vector floor."""
    header, rows, floor = None, {}, ""
    for line in lines:
        if line.startswith("Drawing,"):
            floor = line.split("vector floor: ", 1)[-1].split(" sine")[0]
        cells = [c.strip() for c in line.strip().strip("|").split("|")]
        if cells[0] == "case":
            header = cells
        elif header and len(cells) == len(header) and not cells[0].startswith("-"):
            rows[cells[0]] = (float(cells[header.index("ms")]), int(cells[header.index("fallback points")]))
    return rows, floor


def native_render(path, rounds):
    if not os.path.exists(path):
        build = os.path.dirname(os.path.dirname(path))
        subprocess.run(["cmake", "-S", ROOT, "-B", build, "-DCMAKE_BUILD_TYPE=Release", "-DKORVEL_BENCH=ON",
                        "-DKORVEL_TESTS=OFF"], check=True, stdout=subprocess.DEVNULL)
        subprocess.run(["cmake", "--build", build, "--target", "render_bench", "-j", str(os.cpu_count() or 2)],
                       check=True, stdout=subprocess.DEVNULL)
    out = subprocess.run([path, str(rounds)], check=True, capture_output=True, text=True).stdout
    return render_table(out.splitlines())


def page_render(checks, rounds):
    """render_bench built for the page (WebAssembly SIMD), run in it."""
    with server(checks) as url, Page(url + "run.html?render_bench&%d" % rounds, ([], ""), visited=False,
                                     load=False) as page:
        wait_until(lambda: page.js("return window.exitStatus") is not None, 1200, "the page's render_bench",
                   interval=1)
        return render_table(page.js("return window.lines"))


def drawing(args):
    """Each case drawn natively and in the page, in turns: the machine's
    speed drifts over minutes, so each side keeps its best median over
    --repeats runs of both."""
    sides = {"native": lambda: native_render(args.native_bench, args.rounds),
             "web": lambda: page_render(os.path.join(args.build, "wasm", "checks"), args.rounds)}
    best, floors = {"native": {}, "web": {}}, {}
    for _ in range(args.repeats):
        for side, run in sides.items():
            rows, floors[side] = run()
            for case, (ms, fallbacks) in rows.items():
                if case not in best[side] or ms < best[side][case][0]:
                    best[side][case] = (ms, fallbacks)
    native, web = best["native"], best["web"]
    native_floor, web_floor = floors["native"], floors["web"]
    print("\n## The drawing itself, in the page (WebAssembly SIMD) and natively\n")
    print("render_bench's cases, the best of %d runs of each side in turns, each the median of %d rounds; sine and "
          "cosine: %s natively, %s in the page.\n" % (args.repeats, args.rounds, native_floor, web_floor))
    print("| case | page ms | native ms | ratio (goal <= 2) | met | fallback points in the page | natively |")
    print("|---|---:|---:|---:|---|---:|---:|")
    for case, (ms, fallbacks) in web.items():
        nms, nfallbacks = native.get(case, (float("nan"), 0))
        ratio = ms / nms
        print("| %s | %.2f | %.2f | %.2f | %s | %d | %d |" % (case, ms, nms, ratio, "yes" if ratio <= 2 else "NO",
                                                             fallbacks, nfallbacks))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", default=os.path.join(ROOT, "build", "tests"))
    parser.add_argument("--seconds", type=float, default=10)
    parser.add_argument("--rounds", type=int, default=7)
    parser.add_argument("--repeats", type=int, default=3, help="runs of each side of the drawing's table, in turns")
    parser.add_argument("--native-bench", default=os.path.join(ROOT, "build", "bench", "bench", "render_bench"))
    parser.add_argument("--drawing-only", action="store_true", help="only the drawing's table")
    args = parser.parse_args()
    if args.drawing_only:
        drawing(args)
        return 0
    site = os.path.join(args.build, "web")
    expect = os.path.join(args.build, "tests", "web", "web_expect")

    print("## Size\n\n| file | bytes | gzipped |\n|---|---:|---:|")
    for name, raw, packed in sizes(site):
        print("| %s | %d | %d |" % (name, raw, packed))

    with server(site) as url:
        for setup, display in ((WEBGL, "WebGL (drawn in software)"), (NO_WEBGL, "2D canvas")):
            with Page(url, setup) as page:
                loads = load_times(page, 5)
                empty = empty_load_times(page, 5)
                print("\n## %s\n" % display)
                print("| figure | value | floor (empty page, same browser) | ratio |\n|---|---:|---:|---:|")
                lm, em = statistics.median(loads), statistics.median(empty)
                print("| page load to first menu frame, median of 5 | %.0f ms | %.0f ms | %.1f |" % (lm, em, lm / em))
                page.driver.get(EMPTY)
                idle, _ = cpu_share(page, args.seconds)
                page.load()
                menu, menu_kinds = cpu_share(page, args.seconds)
                print("| CPU of all browser processes at the menu (goal <= 1 %%) | %.2f %% | %.2f %% | %.1f |"
                      % (menu, idle, menu / idle if idle else float("inf")))
                page.type("r")
                changes = page.stats()["paletteChanges"]
                wait_until(lambda: page.stats()["paletteChanges"] > changes + 30, 120, "the spiral turning")
                turning, turning_kinds = cpu_share(page, args.seconds)
                page.driver.get(FLIPPING)
                flipping, _ = cpu_share(page, args.seconds)
                print("| CPU of all browser processes while turning (goal <= 5 %%) | %.2f %% | %.2f %% | %.1f |"
                      % (turning, idle, turning / idle if idle else float("inf")))
                print("| the same against a page putting ready 640 x 480 pictures 60 times a second (goal <= 1.2) "
                      "| %.2f %% | %.2f %% | %.2f |" % (turning, flipping, turning / flipping))
                print("| by process, at the menu / turning (%% of a core) | %s / %s | | |" % (menu_kinds, turning_kinds))
                if setup is WEBGL:
                    page.load()
                    drawn = [browser_draw_ms(page) for _ in range(3)]
                    native = native_draw_ms(expect, 5)
                    bm, nm = statistics.median(drawn), statistics.median(native)
                    print("| default drawing, R to the last pixel shown, median of 3 | %.0f ms | %.1f ms native "
                          "| %.1f |" % (bm, nm, bm / nm))
    drawing(args)
    return 0


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/python3
"""F12 where things are against it. Another writer in the pictures folder
swapping files for symlinks as they appear: no file but the program's own
is written, and every picture saved is a regular PNG; the same where the
filesystem has no files without names, where a picture whose hidden name
was taken away says so. A thousand presses at once: one writer, at most
one core, a line for each refused press, and the run keeps its pace.
Short of memory (ulimit -v) from where the menu first shows to 14 MiB
above: a picture saved or one line why not, and Q still ends it with
status 0.

Usage: test_screenshot_hostile.py KORVEL [WAY ...], WAY one of race,
nolinks, flood, memory."""

import concurrent.futures
import os
import re
import stat
import subprocess
import sys
import time

import harness
from harness import check
from pngread import Png
from screens import default_state, menu_is, spiral_problems, start_at_menu
from updates import follow_updates, missed_steps

KORVEL = harness.binary_from_argv()
harness.require_xvfb()

SAVED = re.compile(r"^korvel: screenshot saved as (.*/korvel-\d{8}-\d{6}(-\d+)?\.png)( with settings \S+)?$")
# The queue's length in the program: a press while that many wait is refused.
WAITING = 4
REFUSED = "korvel: screenshot not taken: %d are still being written" % WAITING
PNG_SIGNATURE = b"\x89PNG\r\n\x1a\n"


def lines(app):
    return app.stderr().splitlines()


def wait_lines(app, count, timeout, what):
    harness.wait_until(lambda: (len(lines(app)) >= count, "%d lines" % len(lines(app))), timeout, what)
    return lines(app)


def png_problem(path):
    """Why path is not a regular file holding the screen as a PNG, or None."""
    info = os.lstat(path)
    if not stat.S_ISREG(info.st_mode):
        return "%s is not a regular file (mode %o)" % (path, info.st_mode)
    with open(path, "rb") as f:
        if f.read(8) != PNG_SIGNATURE:
            return "%s is not a PNG" % path
    png = Png(path)
    if (png.width, png.height) != (640, 480):
        return "%s is %dx%d" % (path, png.width, png.height)
    return None


# ---------------------------------------------------------------- race

PRESSES = 100
TAKEN_AWAY = re.compile(r"^korvel: cannot save the screenshot in .*/\.korvel-\d+-\d+\.tmp: "
                        r"another program removed it while it was written$")
VICTIM_TEXT = b"the victim's own text\n"


def race(unnamed, lacking=()):
    """PRESSES pictures, one after another, with the swapper in the folder;
    without unnamed files the program writes through hidden names of its
    own, which the swapper then swaps; lacking says what else the
    filesystem lacks, as nounnamed.py takes it."""
    here = os.path.dirname(os.path.abspath(__file__))
    with harness.Display() as d:
        shots = os.path.join(d.tmp, "Pictures")
        os.makedirs(shots)
        victim = os.path.join(d.tmp, "victim")
        with open(victim, "wb") as f:
            f.write(VICTIM_TEXT)
        swapper = subprocess.Popen([sys.executable, "-B", os.path.join(here, "swapper.py"), shots, victim],
                                   stdout=subprocess.PIPE, text=True, preexec_fn=harness.die_with_parent)
        try:
            check(swapper.stdout.readline() == "ready\n", "the swapper did not start")
            command = [KORVEL] if unnamed else [sys.executable, "-B", os.path.join(here, "nounnamed.py"), *lacking,
                                                KORVEL]
            app, _, _ = start_at_menu(d, *command)
            for n in range(1, PRESSES + 1):
                app.key("F12")
                wait_lines(app, n, 20, "the line of press %d" % n)
            app.key("q")
            check(app.wait_exit(5) == 0, "Q ended with a non-zero status")
        finally:
            swapper.terminate()
            done = swapper.communicate(timeout=5)[0].splitlines()
        with open(victim, "rb") as f:
            check(f.read() == VICTIM_TEXT, "the victim was written to")
        saved = [SAVED.match(line) for line in lines(app) if SAVED.match(line)]
        lost = [line for line in lines(app) if TAKEN_AWAY.match(line)]
        check(len(saved) + (0 if unnamed else len(lost)) == PRESSES, "lines neither saved nor taken away: %s"
              % [line for line in lines(app) if not SAVED.match(line) and not TAKEN_AWAY.match(line)][:3])
        for m in saved:
            problem = png_problem(m.group(1))
            check(problem is None, problem)
        swapped = [line.split()[1] for line in done if line.startswith("swapped")]
        planted = [line.split()[1] for line in done if line.startswith("planted")]
        check(not unnamed or not swapped, "files that were not finished pictures appeared: %s" % swapped[:3])
        for name in swapped + planted:
            link = os.path.join(shots, name)
            check(os.path.islink(link) and os.readlink(link) == victim, "the symlink %s was changed" % name)
        names = {os.path.basename(m.group(1)) for m in saved}
        check(set(os.listdir(shots)) == names | set(planted) | set(swapped), "the folder holds more: %s"
              % sorted(set(os.listdir(shots)) - names - set(planted) - set(swapped))[:3])
        print("     %d saved, %d symlinks planted in their way, %d hidden files swapped, %d pictures lost"
              % (len(saved), len(planted), len(swapped), len(lost)))


# ---------------------------------------------------------------- flood

FLOOD = 1000
# Milliseconds from one press to the next: X11 takes a release and a press
# less than 2 ms apart for a key held down, which F12 ignores.
DELAY = 4
# The writer's one core, and the program's own few per cent beside it.
MOST_CORES = 1.1
TRIES = 3


def cpu_seconds(pid):
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def flood(d, app, key):
    """FLOOD presses of key in a row: the server's times of the window's
    updates while they are typed, and the program's share of a core."""
    app.focus()
    state = {}

    def start():
        state["cpu"], state["wall"] = cpu_seconds(app.pid), time.monotonic()
        state["typing"] = subprocess.Popen(["xdotool", "key", "--delay", str(DELAY)] + [key] * FLOOD,
                                           env=d.env(), stdin=subprocess.DEVNULL,
                                           stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    stamps = follow_updates(d, app, lambda: state["typing"].poll() is not None, start, timeout=120)
    share = (cpu_seconds(app.pid) - state["cpu"]) / (time.monotonic() - state["wall"])
    check(state["typing"].returncode == 0, "xdotool failed: %s" % state["typing"].stderr.read())
    return stamps, share


def case_flood():
    with harness.Display(size=(800, 600)) as d:
        shots = os.path.join(d.tmp, "Pictures")
        os.makedirs(shots)
        app, _, _ = start_at_menu(d, KORVEL)
        app.key("r")
        app.wait_screen(lambda c: spiral_problems(c), 10, "the spiral turning")
        results = []
        for _ in range(TRIES):
            # The same typing, of a key the program never sees, beside it.
            quiet, _ = flood(d, app, "Shift_L")
            stamps, share = flood(d, app, "F12")
            check(share <= MOST_CORES, "%.2f cores while %d presses were typed" % (share, FLOOD))
            results.append((missed_steps(quiet), missed_steps(stamps), round(share, 2)))
            if results[-1][1] <= results[-1][0]:
                break
        print("     (missed steps with Shift, with F12, cores): %s" % results)
        check(any(b <= a for a, b, _ in results),
              "refreshes without a palette step, (Shift flood, F12 flood), in %d tries: %s"
              % (len(results), results))
        app.wait_screen(lambda c: spiral_problems(c), 5, "the spiral still turning")
        # Q waits for the pictures still queued: then every line is in.
        app.key("q")
        check(app.wait_exit(30) == 0, "Q ended with a non-zero status")
        got = lines(app)
        saved = [line for line in got if SAVED.match(line)]
        refused = got.count(REFUSED)
        check(len(saved) + refused == len(got),
              "lines neither saved nor refused: %s" % [x for x in got if x != REFUSED and not SAVED.match(x)][:3])
        check(FLOOD * len(results) // 10 <= len(got) <= FLOOD * len(results),
              "%d lines for %d presses" % (len(got), FLOOD * len(results)))
        check(len(saved) >= WAITING, "only %d pictures saved" % len(saved))
        check(len(os.listdir(shots)) == len(saved), "%d files for %d saved lines"
              % (len(os.listdir(shots)), len(saved)))
        print("     %d presses seen, %d saved, %d refused" % (len(got), len(saved), refused))


# ---------------------------------------------------------------- memory

SCREEN = (1400, 1100)
WAIT = 10
RESOLUTION = 100  # KiB
STEP = 512
ABOVE = 14 * 1024
PARALLEL = 4
# Around the least limit the menu shows at, the start itself may still run
# short on one try and not the next.
MARGIN = 1024
NOT_SAVED = re.compile(r"^korvel: (cannot save the screenshot|screenshot not taken)\b.*: [^\n]+$")


def shows_menu(d, limit):
    app = d.launch(KORVEL, memory_kib=limit)
    try:
        app.window(WAIT)
        app.wait_screen(menu_is(default_state()), WAIT, "the menu")
        return True
    except harness.Failure:
        return False
    finally:
        app.kill_quietly()


def least_for_menu():
    with harness.Display(size=SCREEN) as d:
        low, high = 4096, 1 << 20
        check(shows_menu(d, high), "no menu even at ulimit -v %d" % high)
        while high - low > RESOLUTION:
            mid = (low + high) // 2
            low, high = (low, mid) if shows_menu(d, mid) else (mid, high)
        return high


def shot_at(limit, menu):
    """'saved', 'not saved (why)' or 'no menu' at the limit."""
    what = "at ulimit -v %d" % limit
    with harness.Display(size=SCREEN) as d:
        home = os.path.join(d.tmp, "Pictures")
        os.makedirs(home)
        app = d.launch(KORVEL, memory_kib=limit)
        try:
            app.window(WAIT)
            app.wait_screen(menu_is(default_state()), WAIT, "the menu")
        except harness.Failure:
            check(limit < menu + MARGIN, "%s no menu: status %s, %r" % (what, app.proc.poll(), app.stderr()))
            return "no menu"
        app.key("F12")
        line = wait_lines(app, 1, 20, "%s a line for the screenshot" % what)[0]
        saved, not_saved = SAVED.match(line), NOT_SAVED.match(line)
        check(saved or not_saved, "%s the line %r says neither where nor why not (status %s)"
              % (what, line, app.proc.poll()))
        app.key("q")
        status = app.wait_exit(5)
        check(status == 0, "%s Q after F12 ended with status %s; stderr %r" % (what, status, app.stderr()))
        check(len(lines(app)) == 1, "%s more than one line: %r" % (what, app.stderr()))
        if not_saved:
            return "not saved (%s)" % line.rsplit(": ", 1)[1]
        problem = png_problem(saved.group(1))
        check(problem is None, "%s %s" % (what, problem))
        return "saved"


def case_memory():
    menu = least_for_menu()
    limits = list(range(menu, menu + ABOVE + 1, STEP))
    with concurrent.futures.ThreadPoolExecutor(PARALLEL) as pool:
        seen = list(pool.map(lambda limit: shot_at(limit, menu), limits))
    print("     menu from %d KiB; %s" % (menu, ", ".join(
        "%d: %s" % pair for pair in zip(limits, seen))))
    check(seen.count("no menu") < len(seen) // 2, "mostly no menu: %s" % seen)


WAYS = {
    "race": [("another writer in the folder", lambda: race(True)),
             ("another writer, no unnamed files", lambda: race(False))],
    "nolinks": [("another writer, no links", lambda: race(False, ["--no-links"])),
                ("another writer, no links nor refusing to replace", lambda: race(False, ["--no-noreplace"]))],
    "flood": [("a thousand presses", case_flood)],
    "memory": [("every memory limit above the menu", case_memory)],
}

if __name__ == "__main__":
    ways = sys.argv[2:] or list(WAYS)
    sys.exit(harness.run_cases([case for way in ways for case in WAYS[way]], "e2e-screenshot-hostile"))

#!/usr/bin/python3
"""F12 as a person uses it: at the menu, in a number field and during a run
it saves the screen as it looks, as an indexed 640 x 480 PNG in the pictures
folder (else the home folder, the current one only with no home), says
where on stderr and is never seen by the
program: the field stays open, the run goes on without a missed palette
step. A folder that refuses the file gets one line naming it and why, and
nothing else changes."""

import contextlib
import os
import re
import shutil
import signal
import subprocess
import sys
import time

import harness
from harness import check
from pngread import Png
from screens import (FIELD_Y, cursor_columns, field_is, menu_glyphs, menu_is, spiral_problems,
                     start_at_menu)
from updates import follow_updates, missed_steps

KORVEL = harness.binary_from_argv()
harness.require_xvfb()

SCREEN = (1920, 1080)
SAVED = re.compile(r"^korvel: screenshot saved as (.*/korvel-\d{8}-\d{6}(-\d+)?\.png)( with settings \S+)?\n$")
# Palette steps followed before and after F12 during a run, and tries.
FOLLOW_SECONDS = 1.0
TRIES = 3


def saved_path(app, count=1):
    """Waits for the count-th line on stderr and gives its path."""
    def lines():
        text = app.stderr()
        got = text.splitlines(keepends=True)
        return len(got) >= count, text
    harness.wait_until(lines, 20, "korvel to report the screenshot on stderr")
    line = app.stderr().splitlines(keepends=True)[count - 1]
    m = SAVED.match(line)
    check(m is not None, "stderr line %r is not a saved screenshot" % line)
    return m.group(1)


def png_problems(path, cap):
    """Where the picture differs from the window's capture scaled down."""
    png = Png(path)
    if (png.width, png.height, png.colour_type) != (640, 480, 3):
        return "picture is %dx%d of colour type %d" % (png.width, png.height, png.colour_type)
    if len(png.palette) > 16:
        return "palette of %d entries" % len(png.palette)
    for y in range(480):
        for x in range(640):
            if png.px(x, y) != cap.px(x, y):
                return "pixel (%d,%d) is #%06X, the window shows #%06X" % (x, y, png.px(x, y), cap.px(x, y))
    return None


def home_with(d, folder):
    """A pictures folder under the test's home, made."""
    path = os.path.join(d.tmp, folder)
    os.makedirs(path, exist_ok=True)
    return path


def case_menu():
    """At the menu, into the folder user-dirs.dirs names."""
    with harness.Display(size=SCREEN) as d:
        shots = home_with(d, "Bilder")
        home_with(d, "Pictures")  # not this one: the file says otherwise
        os.makedirs(os.path.join(d.tmp, ".config"))
        with open(os.path.join(d.tmp, ".config", "user-dirs.dirs"), "w") as f:
            f.write('# written by xdg-user-dirs-update\nXDG_PICTURES_DIR="$HOME/Bilder"\n')
        app, state, cap = start_at_menu(d, KORVEL)
        app.key("F12")
        path = saved_path(app)
        check(os.path.dirname(path) == shots, "saved in %s, not %s" % (path, shots))
        check(os.listdir(shots) == [os.path.basename(path)],
              "the folder holds %s" % os.listdir(shots))
        problem = png_problems(path, cap)
        check(problem is None, problem)
        app.wait_screen(menu_is(state), 5, "the menu as it was")
        app.key("q")
        check(app.wait_exit(5) == 0, "Q ended with a non-zero status")


def case_field():
    """In a number field, into the current folder: no pictures folder and
    no home."""
    with harness.Display(size=SCREEN) as d:
        here = home_with(d, "work")
        app, state, cap = start_at_menu(d, KORVEL, cwd=here, env={"HOME": ""})
        glyphs = menu_glyphs(cap, state)
        app.key("F1")
        app.type("4")
        cap = app.wait_screen(field_is("4", glyphs, "off"), 5, "the field with 4, cursor hidden")
        app.key("F12")
        path = saved_path(app)
        check(os.path.dirname(path) == here, "saved as %s, not in the current folder" % path)
        app.wait_screen(field_is("4", glyphs, "on"), 5, "the field still open, cursor blinking")
        # The picture is the field as the capture showed it, but for the
        # cursor, which may have blinked on meanwhile.
        cursor = {(x, y) for x in cursor_columns(1) for y in range(FIELD_Y, FIELD_Y + 8)}
        picture = Png(path)
        differ = [(x, y) for y in range(480) for x in range(640)
                  if picture.px(x, y) != cap.px(x, y) and (x, y) not in cursor]
        check(not differ, "the picture differs from the window at %s" % differ[:5])
        app.type("2")
        app.key("Return")
        state.update(sweeps=42, steps=0)
        app.wait_screen(menu_is(state, glyphs), 10, "the menu showing sweeps 42")
        app.key("q")
        check(app.wait_exit(5) == 0, "Q ended with a non-zero status")


def case_home():
    """No pictures folder: into the home folder, not the current one."""
    with harness.Display(size=SCREEN) as d:
        here = home_with(d, "checkout")
        app, _, _ = start_at_menu(d, KORVEL, cwd=here)
        app.key("F12")
        path = saved_path(app)
        check(os.path.dirname(path) == d.tmp, "saved as %s, not in the home folder %s" % (path, d.tmp))
        check(os.listdir(here) == [], "the current folder holds %s" % os.listdir(here))
        app.key("q")
        check(app.wait_exit(5) == 0, "Q ended with a non-zero status")


def case_run():
    """During a run, into ~/Pictures: the run goes on, every step made. A
    loaded machine may miss a refresh now and then on its own, so each try
    compares the second after F12 with the second after a key the program
    never sees, just before it."""
    with harness.Display(size=(800, 600)) as d:
        shots = home_with(d, "Pictures")
        app, state, _ = start_at_menu(d, KORVEL)
        app.key("r")
        app.wait_screen(lambda c: spiral_problems(c), 10, "the spiral turning")
        results = []
        for n in range(1, TRIES + 1):
            # The same typing, of a key that gives the program nothing.
            before = follow_updates(d, app, FOLLOW_SECONDS, lambda: app.key("Shift_L"))
            after = follow_updates(d, app, FOLLOW_SECONDS, lambda: app.key("F12"))
            path = saved_path(app, n)
            check(os.path.dirname(path) == shots, "saved as %s, not in ~/Pictures" % path)
            problem = spiral_problems(Png(path))
            check(problem[0], "the picture is not the turning spiral: %s" % (problem[1],))
            app.wait_screen(lambda c: spiral_problems(c), 5, "the spiral still turning")
            for stamps in (before, after):
                check(len(stamps) > FOLLOW_SECONDS * 40,
                      "only %d updates in %.1f s" % (len(stamps), FOLLOW_SECONDS))
            results.append((missed_steps(before), missed_steps(after)))
            if results[-1][1] <= results[-1][0]:
                break
        check(any(a <= b for b, a in results),
              "refreshes without a palette step (before, after F12), in %d tries: %s" % (len(results), results))
        app.key("q")
        check(app.wait_exit(5) == 0, "Q ended with a non-zero status")


def refusing_folder(d):
    """A folder that takes no new file, even from root."""
    path = home_with(d, "Pictures")
    os.chmod(path, 0o555)
    try:
        with open(os.path.join(path, "probe"), "w"):
            pass
        os.unlink(os.path.join(path, "probe"))
    except OSError:
        return path
    # Root writes anywhere but in sysfs.
    return "/sys/kernel" if os.path.isdir("/sys/kernel") else None


def case_refused():
    with harness.Display(size=SCREEN) as d:
        target = refusing_folder(d)
        if target is None:
            print("     (no folder refuses files here; left out)")
            return
        before = sorted(os.listdir(target))
        app, state, cap = start_at_menu(d, KORVEL, env={"XDG_PICTURES_DIR": target})
        app.key("F12")
        harness.wait_until(lambda: app.stderr() != "", 10, "a line on stderr")
        err = app.stderr()
        # No file has a name yet: the folder is what was tried.
        m = re.match(r"^korvel: cannot save the screenshot in %s: (.+)\n$" % re.escape(target), err)
        check(m is not None, "stderr %r does not name the folder and the reason" % err)
        check(sorted(os.listdir(target)) == before, "the folder changed: %s" % os.listdir(target))
        app.wait_screen(menu_is(state), 5, "the menu as it was")
        app.key("n")
        state.update(nosp=1)
        app.wait_screen(menu_is(state), 5, "the menu taking keys")
        app.key("q")
        check(app.wait_exit(5) == 0, "Q ended with a non-zero status")
        check(app.stderr() == err, "more on stderr: %r" % app.stderr())


@contextlib.contextmanager
def exfat(d):
    """A folder on a real exFAT filesystem, through FUSE on a loop device of
    an image in the test's folder; None where this machine cannot mount one."""
    tools = ("mkfs.exfat", "mount.exfat-fuse", "losetup")
    if os.geteuid() != 0 or not os.path.exists("/dev/fuse") or any(shutil.which(t) is None for t in tools):
        yield None
        return
    image, mount = os.path.join(d.tmp, "exfat.img"), os.path.join(d.tmp, "exfat")
    os.mkdir(mount)
    with open(image, "wb") as f:
        f.truncate(32 << 20)
    made = subprocess.run(["mkfs.exfat", image], capture_output=True)
    loop = subprocess.run(["losetup", "--find", "--show", image], capture_output=True, text=True)
    if made.returncode != 0 or loop.returncode != 0:
        yield None
        return
    device = loop.stdout.strip()
    try:
        if subprocess.run(["mount.exfat-fuse", device, mount], capture_output=True).returncode != 0:
            yield None
            return
        try:
            yield mount
        finally:
            subprocess.run(["umount", mount], capture_output=True)
    finally:
        subprocess.run(["losetup", "--detach", device], capture_output=True)


def ended_pid():
    """The number of a process that has ended, no process's for now."""
    proc = subprocess.Popen(["true"])
    proc.wait()
    return proc.pid


def emulated(option):
    @contextlib.contextmanager
    def folder(d):
        yield home_with(d, "Pictures")
    return folder, [sys.executable, "-B", os.path.join(os.path.dirname(os.path.abspath(__file__)), "nounnamed.py"),
                    option, KORVEL]


# Filesystems without a second name for a file: how the pictures folder is
# made there, and the program run as there.
WITHOUT_LINKS = [("FAT's calls (no links)", emulated("--no-links")),
                 ("FUSE's calls (no links, no refusing to replace)", emulated("--no-noreplace")),
                 ("a real exFAT over FUSE", (exfat, [KORVEL]))]


def case_without_links(place, command):
    """F12 and Shift+F12 save there as anywhere, never over a name taken;
    a hidden file or folder that a killed writer left is removed once it is
    safe, one written just now is left alone."""
    def case():
        with harness.Display(size=SCREEN) as d, place(d) as folder:
            if folder is None:
                print("     (no exFAT can be mounted here: left out)")
                return
            killed = ended_pid()
            old, recent, left = (os.path.join(folder, ".korvel-%d-%d.tmp" % (killed, n)) for n in (0, 1, 2))
            # Hidden files as earlier versions left them, and the private
            # folder a killed writer now leaves.
            os.mkdir(left, 0o700)
            for path, age in ((old, 3600), (recent, 0), (os.path.join(left, "picture"), 3600)):
                with open(path, "wb") as f:
                    f.write(b"\x89PNG half")
                os.utime(path, (time.time() - age, time.time() - age))
            app, state, cap = start_at_menu(d, *command, env={"XDG_PICTURES_DIR": folder})
            app.key("F12")
            still = saved_path(app)
            problem = png_problems(still, cap)
            check(problem is None, problem)
            app.key("shift+F12")
            second = saved_path(app, 2)
            check(Png(second).width == 640, "the second picture is no 640-wide PNG")
            app.key("q")
            check(app.wait_exit(5) == 0, "Q ended with a non-zero status")
            # Once the program has ended: its writer tidies up after the line.
            names = sorted(os.listdir(folder))
            expected = sorted([os.path.basename(still), os.path.basename(second), os.path.basename(recent)])
            check(names == expected, "the folder holds %s, not %s" % (names, expected))
            check(len(app.stderr().splitlines()) == 2, "more on stderr: %r" % app.stderr())
    return case


PRESSES = 4
ENDED = re.compile(r"^korvel: animation taken at \d\d:\d\d:\d\d not saved: the program ended first$")
LOST = "korvel: lost the connection to the display"

# Ends that come while pictures are written: how, and the status and last
# line they give.
ENDS = [("SIGTERM", lambda d, app: app.signal(signal.SIGTERM), -signal.SIGTERM, None),
        ("SIGHUP", lambda d, app: app.signal(signal.SIGHUP), -signal.SIGHUP, None),
        ("the display lost", lambda d, app: d.server.kill(), 1, LOST)]


def case_end_while_written(end, status, last):
    """Shift+F12 four times in a run, and the end while the first is still
    being written (its hidden file there): every picture is written before
    the end or said not to be, a line each, and the end as it would be
    without them."""
    def case():
        here = os.path.dirname(os.path.abspath(__file__))
        with harness.Display(size=SCREEN) as d:
            folder = home_with(d, "Pictures")
            app = d.launch(sys.executable, "-B", os.path.join(here, "nounnamed.py"), KORVEL, "-r",
                           env={"XDG_PICTURES_DIR": folder})
            app.window()
            app.wait_screen(spiral_problems, 10, "the turning spiral")
            # The presses wait in the connection while the program is
            # stopped, and it takes them all at once: an end that came
            # between them would meet presses it never read.
            app.signal(signal.SIGSTOP)
            app.key(*["shift+F12"] * PRESSES)
            d.x.sync()
            app.signal(signal.SIGCONT)
            harness.wait_until(lambda: any(n.endswith(".tmp") for n in os.listdir(folder)) or app.stderr(), 20,
                               "a picture being written")
            end(d, app)
            code = app.wait_exit(15)
            lines = app.stderr().splitlines()
            check(code == status, "ended with status %s, not %s; stderr %r" % (code, status, app.stderr()))
            pictures = lines[:-1] if last else lines
            check(not last or lines[-1:] == [last], "the last line is %r, not %r" % (lines[-1:], last))
            # None refused: four is what the queue holds, the one in writing included.
            check(len(pictures) == PRESSES, "%d lines for %d pictures asked for: %r" % (len(pictures), PRESSES, lines))
            saved = []
            for line in pictures:
                m = re.match(r"^korvel: animation saved as (%s/korvel-\d{8}-\d{6}(-\d+)?\.png) with settings \S+$"
                             % re.escape(folder), line)
                check(m is not None or ENDED.match(line), "a line neither saved nor not: %r" % line)
                if m:
                    saved.append(os.path.basename(m.group(1)))
                    check(Png(m.group(1)).width == 640, "%s is no 640-wide PNG" % line)
            names = sorted(n for n in os.listdir(folder) if not n.endswith(".tmp"))
            check(names == sorted(saved), "the folder holds %s, the lines say %s" % (names, saved))
            print("     %d saved, %d not" % (len(saved), len(pictures) - len(saved)))
    return case


CASES = [("at the menu", case_menu), ("in a number field", case_field), ("with no pictures folder", case_home),
         ("during a run", case_run),
         ("a folder that refuses it", case_refused)] + \
    [("on a filesystem with %s" % name, case_without_links(*how)) for name, how in WITHOUT_LINKS] + \
    [("%s while pictures are written" % name, case_end_while_written(*how)) for name, *how in ENDS]

if __name__ == "__main__":
    sys.exit(harness.run_cases(CASES, "e2e-screenshot"))

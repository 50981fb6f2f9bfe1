#!/usr/bin/python3
"""Settings shared as text, as a person uses them: -S opens the menu they
set and --run goes straight into a run that a key ends; a text or a picture
that cannot be used gets one line naming the problem and status 2, with no
window. F12's picture carries the settings, and --settings-from it opens
the same menu again. Shift+F12 in a run saves one whole palette cycle that
Pillow decodes frame by frame: each frame is a picture the window showed,
the delays add up to the cycle, it loops for ever; at the menu it is F12."""

import os
import re
import resource
import struct
import subprocess
import sys
import tempfile
import zlib

import harness
from harness import check
from pngread import Png
from screens import default_state, menu_is, spiral_problems
from test_screenshot import FOLLOW_SECONDS, TRIES
from updates import follow_updates, missed_steps

KORVEL = harness.binary_from_argv()

DEFAULTS = "k1.n3.e1.w1.0,25,4,-270,acw.25,60,6,-180,cw.60,100,6,-180,acw"
EDITED = "k1.n2.e3.t3.0,25,4,-270,acw.10,90,13,720,acw.60,100,1,-180,cw"
EDITED_STATE = default_state(nosp=2, esp=2, sweeps=0, steps=3, bands=[
    {"start": 0, "stop": 25, "arms": 4, "twist": -270, "direc": 1},
    {"start": 10, "stop": 90, "arms": 13, "twist": 720, "direc": 1},
    {"start": 60, "stop": 100, "arms": 1, "twist": -180, "direc": -1},
])
SAVED = re.compile(r"^korvel: (screenshot|animation) saved as (.*/korvel-\d{8}-\d{6}(-\d+)?\.png)"
                   r" with settings (\S+)\n$")
SIZE_GOAL = 150 * 1024  # bytes, for the defaults' animation
# 59 bytes of a PNG whose text chunk says it holds 2 GiB.
IHDR = b"IHDR" + struct.pack(">IIBBBBB", 640, 480, 4, 3, 0, 0, 0)
HUGE_TEXT = b"\x89PNG\r\n\x1a\n" + struct.pack(">I", 13) + IHDR + struct.pack(">I", zlib.crc32(IHDR)) + \
    struct.pack(">I", 0x7FFFFFFF) + b"tEXtkorvel-settings\0k1"
# What a start refused takes at most, in KiB: no buffer of the size a file declares.
MOST_KIB = 64 * 1024


def run_alone(args, cwd):
    """korvel without a display: a start that went on past its settings
    would report the graphics error and end with 1."""
    env = {"PATH": "/usr/bin:/bin", "HOME": cwd, "LANG": "C.UTF-8"}
    res = subprocess.run([KORVEL] + args, env=env, stdin=subprocess.DEVNULL, capture_output=True,
                         timeout=10, cwd=cwd)
    return res.stdout.decode(), res.stderr.decode(), res.returncode


# (arguments, the one line on stderr or None for the graphics error, status)
COMMAND_LINES = [
    (["-S", "k1.n3.e1.w1.0,25,x"], "korvel: settings 'k1.n3.e1.w1.0,25,x': spiral 1 arms: 'x' is not a whole number", 2),
    (["--settings=k9"], "korvel: settings 'k9': version: 'k9' is not k1", 2),
    (["--settings", ""], "korvel: settings '': version: missing", 2),
    (["-r", "-S", DEFAULTS + ".x"], "korvel: settings '%s.x': spiral 3 direction: nothing may follow it" % DEFAULTS, 2),
    (["--settings-from", "missing.png"],
     "korvel: cannot take the settings from missing.png: No such file or directory", 2),
    (["--settings-from", "text.png"], "korvel: cannot take the settings from text.png: not a PNG picture", 2),
    (["--settings-from", "plain.png"],
     "korvel: cannot take the settings from plain.png: no korvel-settings text in it", 2),
    # Not waited on, and not taken whole into memory.
    (["--settings-from", "fifo.png"], "korvel: cannot take the settings from fifo.png: not a regular file", 2),
    (["--settings-from", "huge.png"], "korvel: cannot take the settings from huge.png: a damaged PNG picture", 2),
    # Of a long text its start alone, and C1 controls as C0 ones.
    (["-S", "k1\u009b2J" + "x" * 100000],
     "korvel: settings 'k1?2J%s...': version: too long" % ("x" * 115), 2),
    (["-S", DEFAULTS], None, 1),
    (["--run", "--settings", EDITED], None, 1),
]


def case_command_lines():
    with tempfile.TemporaryDirectory(prefix="korvel-share-") as tmp:
        with open(os.path.join(tmp, "text.png"), "w") as f:
            f.write(DEFAULTS)
        from PIL import Image
        Image.new("P", (4, 4)).save(os.path.join(tmp, "plain.png"))  # a PNG without the chunk
        os.mkfifo(os.path.join(tmp, "fifo.png"))
        with open(os.path.join(tmp, "huge.png"), "wb") as f:
            f.write(HUGE_TEXT)
        check(len(HUGE_TEXT) == 59, "the huge text's PNG is %d bytes" % len(HUGE_TEXT))
        for args, line, status in COMMAND_LINES:
            out, err, code = run_alone(args, tmp)
            most = resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss
            check(most < MOST_KIB, "%s: a start took %d KiB" % (args[:2], most))
            check(code == status, "%s: status %d, expected %d" % (args, code, status))
            if line is not None:
                check(out == "" and err == line + "\n", "%s: stdout %r, stderr %r, expected %r" % (args, out, err, line))
            else:
                check("Graphics error" in out, "%s did not go on to start graphics: %r" % (args, out))
        out, _, code = run_alone(["--help"], tmp)
        for words in ("-S, --settings=TEXT", "--settings-from=FILE.png", "-r, --run", "Shift+F12",
                      "korvel -S " + DEFAULTS):
            check(code == 0 and words in out, "--help does not say %r" % words)


def picture(app, count):
    """The count-th line on stderr: (kind, path, settings)."""
    harness.wait_until(lambda: len(app.stderr().splitlines()) >= count, 20, "korvel to report the picture")
    line = app.stderr().splitlines(keepends=True)[count - 1]
    m = SAVED.match(line)
    check(m is not None, "stderr line %r does not say what was saved with which settings" % line)
    return m.group(1), m.group(2), m.group(4)


def case_screenshot_round_trip():
    """-S opens its menu; F12's picture carries the text, which libpng's
    reader and --settings-from read back to the same menu."""
    with harness.Display(size=(800, 600)) as d:
        app = d.launch(KORVEL, "-s", "1", "-S", EDITED, cwd=d.tmp)
        app.window()
        cap = app.wait_screen(menu_is(EDITED_STATE), 10, "the menu of the settings given")
        app.key("F12")
        kind, path, text = picture(app, 1)
        check((kind, text) == ("screenshot", EDITED), "saved a %s with settings %s" % (kind, text))
        check(Png(path).palette, "the picture is not indexed")
        from PIL import Image
        with Image.open(path) as im:
            check(im.info.get("korvel-settings") == EDITED, "the PNG's text chunk says %r" % im.info)
        app.key("q")
        check(app.wait_exit(5) == 0, "Q ended with a non-zero status")

        again = d.launch(KORVEL, "-s", "1", "--settings-from", path, cwd=d.tmp)
        again.window()
        back = again.wait_screen(menu_is(EDITED_STATE), 10, "the menu of the picture's settings")
        check(back.rgb() == cap.rgb(), "the menu from the picture differs from the one it was taken at")
        again.key("q")
        check(again.wait_exit(5) == 0, "Q ended with a non-zero status")


def case_run_at_start():
    """--run shows the spiral turning without a menu first; a key ends the
    run and is carried out at the menu."""
    with harness.Display(size=(800, 600)) as d:
        app = d.launch(KORVEL, "-s", "1", "--run", cwd=d.tmp)
        app.window()
        app.wait_screen(spiral_problems, 10, "the turning spiral")
        app.key("n")
        app.wait_screen(menu_is(default_state(nosp=1)), 10, "the menu after N ended the run")
        app.key("q")
        check(app.wait_exit(5) == 0, "Q ended with a non-zero status")


def frames_of(path):
    """Every frame of an animated PNG as RGB bytes, its delays in ms, the
    loop count and the settings it carries."""
    from PIL import Image
    frames, delays = [], []
    with Image.open(path) as im:
        check(im.format == "PNG" and im.size == (640, 480), "%s is a %s of %s" % (path, im.format, im.size))
        loop, text = im.info.get("loop"), im.info.get("korvel-settings")
        for i in range(getattr(im, "n_frames", 1)):
            im.seek(i)
            delays.append(im.info.get("duration"))
            frames.append(im.convert("RGB").tobytes())
    return frames, delays, loop, text


def case_animation():
    """Shift+F12 in a run of the defaults: 14 frames of 1/60 s, looping,
    each a picture the window showed, all 14 different; at the menu a still."""
    with harness.Display(size=(800, 600)) as d:
        app = d.launch(KORVEL, "-s", "1", "-r", cwd=d.tmp)
        app.window()
        app.wait_screen(spiral_problems, 10, "the turning spiral")
        app.key("shift+F12")
        kind, path, text = picture(app, 1)
        check((kind, text) == ("animation", DEFAULTS), "saved a %s with settings %s" % (kind, text))
        size = os.path.getsize(path)
        check(size <= SIZE_GOAL, "the defaults' animation is %d bytes, more than %d" % (size, SIZE_GOAL))
        frames, delays, loop, text = frames_of(path)
        check(text == DEFAULTS, "the file's settings are %r" % text)
        check(loop == 0, "loops %r times, not for ever" % loop)
        check(len(frames) == 14 and len(set(frames)) == 14, "%d frames, %d different" % (len(frames), len(set(frames))))
        check(abs(sum(delays) - 14 * 1000 / 60) < 0.01 and len(set(delays)) == 1,
              "delays %s ms do not make 14 equal refreshes" % delays)
        # Pictures of the window while it turns: each is one of the frames.
        for n in range(3):
            shown = app.wait_screen(spiral_problems, 10, "the spiral still turning").rgb()
            check(shown in frames, "capture %d of the run is none of the animation's frames" % n)
        app.key("Escape")
        cap = app.wait_screen(menu_is(default_state()), 10, "the menu after Esc")
        app.key("shift+F12")
        kind, path, text = picture(app, 2)
        check(kind == "screenshot", "Shift+F12 at the menu saved a %s" % kind)
        frames, _, _, _ = frames_of(path)
        check(frames == [cap.rgb()], "the picture at the menu is not the menu as shown")
        app.key("q")
        check(app.wait_exit(5) == 0, "Q ended with a non-zero status")


def case_pace():
    """The run loses no palette step while its cycle is written: the second
    after Shift+F12 against the second after a key the program never sees,
    as F12's test has it."""
    with harness.Display(size=(800, 600)) as d:
        app = d.launch(KORVEL, "-s", "1", "-r", cwd=d.tmp)
        app.window()
        app.wait_screen(spiral_problems, 10, "the turning spiral")
        results = []
        for n in range(1, TRIES + 1):
            before = follow_updates(d, app, FOLLOW_SECONDS, lambda: app.key("Shift_L"))
            after = follow_updates(d, app, FOLLOW_SECONDS, lambda: app.key("shift+F12"))
            kind, _, _ = picture(app, n)
            check(kind == "animation", "Shift+F12 in the run saved a %s" % kind)
            for stamps in (before, after):
                check(len(stamps) > FOLLOW_SECONDS * 40, "only %d updates in %.1f s" % (len(stamps), FOLLOW_SECONDS))
            results.append((missed_steps(before), missed_steps(after)))
            if results[-1][1] <= results[-1][0]:
                break
        check(any(a <= b for b, a in results),
              "refreshes without a palette step (before, after Shift+F12), in %d tries: %s" % (len(results), results))
        app.key("q")
        check(app.wait_exit(5) == 0, "Q ended with a non-zero status")


CASES = [("command lines and their statuses", case_command_lines),
         ("F12's settings back through --settings-from", case_screenshot_round_trip),
         ("--run goes straight into a run", case_run_at_start),
         ("Shift+F12 saves one palette cycle", case_animation),
         ("the run keeps its pace while the cycle is written", case_pace)]

if __name__ == "__main__":
    harness.require_xvfb()
    sys.exit(harness.run_cases(CASES, "e2e-share"))

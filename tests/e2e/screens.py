"""What korvel's screens look like to a person, as checks on a Capture:
the menu with its colours and values, the framed number field with its
blinking cursor, and the spiral picture with the phase of its turning.
"""

import cmath
import copy
import math

from harness import (BLACK, CYAN, GREEN, LIGHTBLUE, LIGHTCYAN, LIGHTGREY, LIGHTRED,
                     WHITE, YELLOW, check, colour_name)

DEGREE = "\u00b0"  # drawn from code page 437's 0xF8

DEFAULT_STATE = {
    "sweeps": 1, "steps": 1, "nosp": 3, "esp": 0,
    "bands": [
        {"start": 0, "stop": 25, "arms": 4, "twist": -270, "direc": 1},
        {"start": 25, "stop": 60, "arms": 6, "twist": -180, "direc": -1},
        {"start": 60, "stop": 100, "arms": 6, "twist": -180, "direc": 1},
    ],
}


def default_state(**changes):
    state = copy.deepcopy(DEFAULT_STATE)
    state.update(changes)
    return state


def menu_spans(state):
    """(x, y, text, colour, size) of everything the menu draws."""
    spans = [
        (192, 1, "***", LIGHTBLUE, 2), (240, 1, " ", LIGHTBLUE, 2),
        (256, 1, "KORVEL", LIGHTCYAN, 2), (352, 1, " ", LIGHTCYAN, 2),
        (368, 1, "***", LIGHTBLUE, 2),
    ]
    lines = [
        (49, [("F1", YELLOW), (" sweeps / step  : ", GREEN), ("%d" % state["sweeps"], CYAN),
              ("  (screen sweeps)", GREEN)]),
        (65, [("F2", YELLOW), (" steps / sweep  : ", GREEN), ("%d" % state["steps"], CYAN),
              ("  (steps)", GREEN)]),
        (81, [("N", YELLOW), ("umber of spirals : ", GREEN), ("%d" % state["nosp"], CYAN)]),
        (105, [("1", YELLOW), (",", GREEN), ("2", YELLOW), (",", GREEN), ("3", YELLOW),
               (" Edit spiral : ", GREEN), ("%d" % (state["esp"] + 1), CYAN)]),
        (264, [("R", YELLOW), ("un", GREEN)]),
        (280, [("Q", YELLOW), ("uit", GREEN)]),
    ]
    for i, band in enumerate(state["bands"]):
        x = i * 192 + 64
        direction = "ACW" if band["direc"] > 0 else "CW"
        lines_of_band = [
            (152, [("S", YELLOW), ("tart     : ", GREEN), ("%d %%" % band["start"], CYAN)]),
            (168, [("Sto", GREEN), ("P", YELLOW), ("      : ", GREEN), ("%d %%" % band["stop"], CYAN)]),
            (184, [("A", YELLOW), ("rms      : ", GREEN), ("%d" % band["arms"], CYAN)]),
            (200, [("T", YELLOW), ("wist     : ", GREEN), ("%d %s" % (band["twist"], DEGREE), CYAN)]),
            (216, [("D", GREEN), ("I", YELLOW), ("rection : ", GREEN), (direction, CYAN)]),
        ]
        for y, parts in lines_of_band:
            cx = x
            for text, colour in parts:
                spans.append((cx, y, text, colour if i == state["esp"] else LIGHTGREY, 1))
                cx += 8 * len(text)
    for y, parts in lines:
        cx = 96
        for text, colour in parts:
            spans.append((cx, y, text, colour, 1))
            cx += 8 * len(text)
    return spans


def text_problems(cap, spans, glyphs=None, limit=6):
    """What differs between the capture and the text spans (empty: none)."""
    problems = []
    for x, y, text, colour, size in spans:
        cell = 8 * size
        for n, ch in enumerate(text):
            cx = x + n * cell
            seen = cap.region(cx, y, cx + cell - 1, y + cell - 1)
            lit = {c: k for c, k in seen.items() if c != BLACK}
            where = "%r of %r at (%d,%d)" % (ch, text, cx, y)
            if ch == " ":
                if lit:
                    problems.append("%s should be blank, has %s" % (where, _names(lit)))
            elif set(lit) != {colour}:
                problems.append("%s should be %s, has %s" % (where, colour_name(colour),
                                                            _names(lit) or "nothing"))
            elif glyphs is not None and size == 1 and ch in glyphs:
                if cap.mask(cx, y, 8, 8, colour) != glyphs[ch]:
                    problems.append("%s is not the glyph %r" % (where, ch))
            if len(problems) >= limit:
                return problems
    return problems


def _names(counts):
    return "+".join(colour_name(c) for c in sorted(counts))


_BACKGROUND_POINTS = {}


def background_points(spans, allow, step=2):
    """Sample points outside every text cell and every allowed area."""
    key = (tuple(spans), tuple(allow), step)
    if key not in _BACKGROUND_POINTS:
        covered = bytearray(640 * 480)
        for x, y, text, _, size in spans:
            for yy in range(max(0, y), min(480, y + 8 * size)):
                for xx in range(max(0, x), min(640, x + 8 * size * len(text))):
                    covered[yy * 640 + xx] = 1
        for x0, y0, x1, y1 in allow:
            for yy in range(y0, y1 + 1):
                for xx in range(x0, x1 + 1):
                    covered[yy * 640 + xx] = 1
        _BACKGROUND_POINTS[key] = [(x, y) for y in range(0, 480, step) for x in range(0, 640, step)
                                   if not covered[y * 640 + x]]
    return _BACKGROUND_POINTS[key]


def menu_problems(cap, state, glyphs=None, allow=()):
    """Differences from the menu for this state: its texts, and black
    everywhere else (except in the allowed areas)."""
    spans = menu_spans(state)
    problems = text_problems(cap, spans, glyphs)
    for x, y in background_points(spans, allow):
        c = cap.px(x, y)
        if c != BLACK:
            problems.append("(%d,%d) should be black, is %s" % (x, y, colour_name(c)))
            break
    return problems


def menu_is(state, glyphs=None, allow=()):
    """A wait_screen predicate: the menu shows exactly this state."""
    def predicate(cap):
        problems = menu_problems(cap, state, glyphs, allow)
        return (not problems, "; ".join(problems[:3]))
    return predicate


def learn_glyphs(cap, state):
    """Glyph shapes of the single-size characters the menu shows.

    The same character drawn at two places must look the same; returns
    (glyphs, problems).
    """
    glyphs, problems = {}, []
    for x, y, text, colour, size in menu_spans(state):
        if size != 1:
            continue
        for n, ch in enumerate(text):
            if ch == " ":
                continue
            m = cap.mask(x + 8 * n, y, 8, 8, colour)
            if ch in glyphs and glyphs[ch] != m:
                problems.append("%r at (%d,%d) differs from the same character elsewhere"
                                % (ch, x + 8 * n, y))
            glyphs.setdefault(ch, m)
    return glyphs, problems


def start_at_menu(display, binary, *args, **launch):
    """korvel started in display, its window found and the default menu on
    it: (app, state, capture)."""
    app = display.launch(binary, *args, **launch)
    app.window()
    state = default_state()
    cap = app.wait_screen(menu_is(state), 10, "the default menu")
    return app, state, cap


def set_slowest_drawing(app):
    """Sets every band to 0 ... 32767 % with 1500 arms, through the menu:
    the slowest drawing there is. The keys queue up; the menu is checked
    once they are all in."""
    state = default_state()
    for band in range(3):
        app.key(str(band + 1))
        state["esp"] = band
        for key, field, value in (("s", "start", 0), ("p", "stop", 32767), ("a", "arms", 1500)):
            app.key(key)
            app.type(str(value))
            app.key("Return")
            state["bands"][band][field] = value
    app.wait_screen(menu_is(state), 10, "the menu with every band at 0 ... 32767 %, 1500 arms")


# The stages a program can be caught in, each reached from a fresh start.

def at_menu(app):
    app.wait_screen(menu_is(default_state()), 10, "the default menu")


def in_field(app):
    state = default_state()
    cap = app.wait_screen(menu_is(state), 10, "the default menu")
    glyphs, _ = learn_glyphs(cap, state)
    app.key("F1")
    app.wait_screen(field_is("", glyphs), 10, "the edit field")


def in_drawing(app):
    """R after the slowest setting; nothing is waited for after R, so what
    follows happens while the drawing is under way."""
    at_menu(app)
    set_slowest_drawing(app)
    app.key("r")


def in_animation(app):
    at_menu(app)
    app.key("r")
    app.wait_screen(spiral_problems, 10, "the turning spiral")


def menu_glyphs(cap, state):
    """The menu's glyphs; fails when a character differs between places."""
    glyphs, problems = learn_glyphs(cap, state)
    check(not problems, "; ".join(problems[:3]))
    return glyphs


# ---------------------------------------------------------------- edit field

FIELD_X, FIELD_Y = 300, 400
FIELD_FRAME = (296, 396, 350, 411)  # six 8 x 8 cells, frame 4 pixels out


def frame_problems(cap):
    x0, y0, x1, y1 = FIELD_FRAME
    problems = []
    edge = [(x, y0) for x in range(x0, x1 + 1)] + [(x, y1) for x in range(x0, x1 + 1)] + \
           [(x0, y) for y in range(y0, y1 + 1)] + [(x1, y) for y in range(y0, y1 + 1)]
    wrong = [(x, y) for x, y in edge if cap.px(x, y) != LIGHTCYAN]
    if wrong:
        problems.append("frame pixel (%d,%d) is %s, not lightcyan" %
                        (wrong[0] + (colour_name(cap.px(*wrong[0])),)))
    # Just outside the frame the menu's black background stays.
    ring = [(x, y0 - 1) for x in range(x0 - 1, x1 + 2)] + [(x, y1 + 1) for x in range(x0 - 1, x1 + 2)]
    stray = [(x, y) for x, y in ring if cap.px(x, y) != BLACK]
    if stray:
        problems.append("(%d,%d) outside the frame is %s" % (stray[0] + (colour_name(cap.px(*stray[0])),)))
    return problems


def field_text_problems(cap, text, glyphs):
    """The field shows text in white, then nothing but the cursor."""
    problems = []
    for n in range(6):
        cx = FIELD_X + 8 * n
        if n < len(text):
            m = cap.mask(cx, FIELD_Y, 8, 8, WHITE)
            if m != glyphs[text[n]]:
                problems.append("field cell %d is not a white %r" % (n, text[n]))
    # Past the text only the cursor bar may be lit.
    cursor = cursor_columns(len(text))
    for y in range(FIELD_Y, FIELD_Y + 8):
        for x in range(FIELD_X + 8 * len(text), FIELD_X + 48):
            c = cap.px(x, y)
            if c != BLACK and not (x in cursor and c == LIGHTRED):
                problems.append("field pixel (%d,%d) is %s" % (x, y, colour_name(c)))
                return problems
    return problems


def cursor_columns(length):
    left = FIELD_X + 8 * length
    return (left, left + 1)


def cursor_state(cap, length):
    """'on', 'off', or None when the bar is neither wholly shown nor gone."""
    colours = {cap.px(x, y) for x in cursor_columns(length) for y in range(FIELD_Y, FIELD_Y + 8)}
    if colours == {LIGHTRED}:
        return "on"
    if colours == {BLACK}:
        return "off"
    return None


def field_is(text, glyphs, cursor=None):
    def predicate(cap):
        problems = frame_problems(cap) + field_text_problems(cap, text, glyphs)
        if cursor is not None and cursor_state(cap, len(text)) != cursor:
            problems.append("cursor is %s, not %s" % (cursor_state(cap, len(text)), cursor))
        return (not problems, "; ".join(problems[:3]))
    return predicate


# ---------------------------------------------------------------- spiral

CENTRE = (320, 240)


def spiral_problems(cap, outer=240, step=3):
    """While turning, the bands are black and white only, about half lit,
    and nothing shows outside the outermost band."""
    lit = total = 0
    cx, cy = CENTRE
    for y in range(0, 480, step):
        for x in range(0, 640, step):
            r = math.hypot(x - cx, y - cy)
            c = cap.px(x, y)
            if r < outer - 2:
                if c not in (BLACK, WHITE):
                    return (False, "(%d,%d) inside the bands is %s" % (x, y, colour_name(c)))
                total += 1
                lit += c == WHITE
            elif r > outer + 2 and c != BLACK:
                return (False, "(%d,%d) outside the bands is %s" % (x, y, colour_name(c)))
    share = lit / total
    if not 0.3 < share < 0.7:
        return (False, "%.0f %% of the band pixels are white" % (share * 100))
    return (True, None)


def ring_points(radius, count=720):
    pts = []
    cx, cy = CENTRE
    for k in range(count):
        theta = 2 * math.pi * k / count
        # Angle 0 is straight down and grows anticlockwise on the screen.
        pts.append((theta, int(round(cx + radius * math.sin(theta))),
                    int(round(cy + radius * math.cos(theta)))))
    return pts


def ring_phase(cap, points, arms):
    """Where the lit arms stand on a ring, in palette steps (mod 14):
    the phase of the pattern's arms-fold harmonic around the ring."""
    z = 0j
    for theta, x, y in points:
        if cap.px(x, y) == WHITE:
            z += cmath.exp(-1j * arms * theta)
    return -cmath.phase(z) * 14 / (2 * math.pi)

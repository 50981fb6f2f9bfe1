#!/usr/bin/python3
"""Typing numbers into the framed field, as a person sees it: the frame and
the blinking cursor, the typed digits, and the menu's values afterwards,
read back glyph by glyph against the digits the default menu shows."""

import copy
import sys

import harness
from harness import check
from screens import FIELD_FRAME, field_is, menu_glyphs, menu_is, menu_problems, start_at_menu

KORVEL = harness.binary_from_argv()
harness.require_xvfb()


def setting(**changes):
    def apply(state):
        state.update(changes)
    return apply


def band(index, **changes):
    def apply(state):
        state["bands"][index].update(changes)
    return apply


# Each row: what is done at the menu, the keys typed into the field (None:
# the command opens no field), and how the menu's values change. The rows
# run one after the other in one program, each from the state the one
# before left.
COMMANDS = [
    ("F1 5 Enter", ["F1"], "5", setting(sweeps=5, steps=0)),
    ("F2 3 Enter", ["F2"], "3", setting(steps=3, sweeps=0)),
    ("F1 left empty while sweeps is 0", ["F1"], "", setting(sweeps=1, steps=1)),
    ("F1 12 BackSpace 7 Enter", ["F1"], "12\b7", setting(sweeps=17, steps=0)),
    ("F1 100 clamps to 99", ["F1"], "100", setting(sweeps=99, steps=0)),
    ("a 2000 clamps arms to 1500", ["a"], "2000", band(0, arms=1500)),
    ("Esc keeps the value", ["A"], "7\x1b", band(0, arms=1500)),
    ("2 selects band 2", ["2"], None, setting(esp=1)),
    ("i turns band 2 the other way", ["i"], None, band(1, direc=1)),
    ("s -7 gives start 0", ["s"], "-7", band(1, start=0)),
    ("t 45 sets the twist", ["T"], "45", band(1, twist=45)),
    ("n counts the spirals from 3 to 1", ["n"], None, setting(nosp=1)),
    ("n twice more comes back to 3", ["n", "n"], None, setting(nosp=3)),
]

KEY_NAMES = {"\b": "BackSpace", "\x1b": "Escape", "-": "minus"}


def typed_keys(text):
    """xdotool key names for typed text, and the text the field then shows."""
    keys, shown = [], ""
    for ch in text:
        keys.append(KEY_NAMES.get(ch, ch))
        if ch == "\b":
            shown = shown[:-1]
        elif ch != "\x1b":
            shown += ch
    return keys, shown


def case_field():
    """F1 opens the framed field over the menu, the cursor blinks, a typed
    digit shows in white and Enter closes it with the new values shown."""
    with harness.Display(size=(800, 600)) as d:
        app, state, cap = start_at_menu(d, KORVEL)
        glyphs = menu_glyphs(cap, state)

        app.key("F1")
        # The menu stays around the field; only the field's area is new.
        empty_field = field_is("", glyphs, "on")

        def field_over_menu(cap):
            problems = menu_problems(cap, state, glyphs, allow=[FIELD_FRAME])
            return empty_field(cap) if not problems else (False, "; ".join(problems[:3]))
        app.wait_screen(field_over_menu, 10, "the empty field over the menu, cursor shown")
        app.wait_screen(field_is("", glyphs, "off"), 5, "the cursor to blink off")
        app.wait_screen(field_is("", glyphs, "on"), 5, "the cursor to blink on again")

        app.type("5")
        app.wait_screen(field_is("5", glyphs, "on"), 5, "a white 5 with the cursor after it")
        app.wait_screen(field_is("5", glyphs, "off"), 5, "the cursor after the 5 to blink off")

        app.key("Return")
        state.update(sweeps=5, steps=0)
        app.wait_screen(menu_is(state, glyphs), 10, "the menu showing sweeps 5 and steps 0")
        app.key("q")
        check(app.wait_exit(5) == 0, "Q ended with a non-zero status")


def case_commands():
    """Each command of the table, with the field's contents while typing."""
    with harness.Display(size=(800, 600)) as d:
        app, state, cap = start_at_menu(d, KORVEL)
        glyphs = menu_glyphs(cap, state)
        for name, command, text, change in COMMANDS:
            try:
                app.key(*command)
                if text is not None:
                    app.wait_screen(field_is("", glyphs), 5, "the field to open")
                    keys, shown = typed_keys(text)
                    ends_itself = text.endswith("\x1b")
                    if keys:
                        app.key(*keys)
                    if not ends_itself:
                        app.wait_screen(field_is(shown, glyphs), 5, "the field showing %r" % shown)
                        app.key("Return")
                before = copy.deepcopy(state)
                change(state)
                check(text is not None or state != before, "row changes nothing")
                app.wait_screen(menu_is(state, glyphs), 10, "the menu after it")
            except harness.Failure as e:
                raise harness.Failure("%s: %s" % (name, e)) from None
            print("     ok: %s" % name, flush=True)
        app.key("q")
        check(app.wait_exit(5) == 0, "Q ended with a non-zero status")


CASES = [("the framed field", case_field), ("commands with their fields", case_commands)]

if __name__ == "__main__":
    sys.exit(harness.run_cases(CASES, "e2e-editor"))

#!/usr/bin/env python3
"""Regenerates platform/core/font.cpp, the built-in 8 x 8 code page 437 font.

Most bitmaps come from the 8-line VGA console fonts of Debian's
console-setup-linux package (/usr/share/consolefonts); the glyphs those fonts
lack or get wrong are drawn below.  Usage:

    tools/make_font.py [FONTDIR] [OUTPUT]

FONTDIR defaults to /usr/share/consolefonts, OUTPUT to platform/core/font.cpp
next to this script.
"""

import gzip
import os
import sys
import unicodedata

# Code page 437: the graphic characters the PC shows for 0x01-0x1F and 0x7F,
# ASCII for 0x20-0x7E and Python's codec for the upper half.
LOW = "☺☻♥♦♣♠•◘○◙♂♀♪♫☼►◄↕‼¶§▬↨↑↓→←∟↔▲▼"
CP437 = (["\0"] + list(LOW) + [chr(c) for c in range(0x20, 0x7F)] + ["⌂"]
         + [bytes([c]).decode("cp437") for c in range(0x80, 0x100)])
assert len(CP437) == 256

BASE = "Uni2-VGA8"
# Glyphs the base font only has as a stand-in for another character.
TAKEN_FROM = {
    0x1E: "FullGreek-VGA8",  # ▲ (the base shows ↑)
    0x1F: "FullGreek-VGA8",  # ▼ (the base shows ↓)
    0xF7: "Lat2-VGA8",       # ≈ with the strokes of ~ (the base's is hairline)
}
BLANK = {0x00, 0x20, 0xFF}


def rows(*art):
    """Eight strings of '#' and '.', top row first, to eight row bytes."""
    assert len(art) == 8 and all(len(r) == 8 for r in art), art
    return bytes(int(r.replace("#", "1").replace(".", "0"), 2) for r in art)


def hexrows(text):
    data = bytes.fromhex(text)
    assert len(data) == 8
    return data


# Box drawing.  Single lines: vertical in columns 3-4, horizontal in row 3.
# Double lines: vertical in columns 2-3 and 5-6, horizontal in rows 2 and 4,
# so that a single line runs into the middle of a double one.  The fonts
# draw the mixed single/double joints as fallbacks or with hairlines, so the
# whole range is drawn here to keep every line on the same rows and columns.
BOX = {
    0xB3: "1818181818181818", 0xB4: "181818f818181818", 0xB5: "1818f818f8181818",
    0xB6: "363636f636363636", 0xB7: "000000fe36363636", 0xB8: "0000f818f8181818",
    0xB9: "3636f606f6363636", 0xBA: "3636363636363636", 0xBB: "0000fe06f6363636",
    0xBC: "3636f606fe000000", 0xBD: "363636fe00000000", 0xBE: "1818f818f8000000",
    0xBF: "000000f818181818", 0xC0: "1818181f00000000", 0xC1: "181818ff00000000",
    0xC2: "000000ff18181818", 0xC3: "1818181f18181818", 0xC4: "000000ff00000000",
    0xC5: "181818ff18181818", 0xC6: "18181f181f181818", 0xC7: "3636363736363636",
    0xC8: "363637303f000000", 0xC9: "00003f3037363636", 0xCA: "3636f700ff000000",
    0xCB: "0000ff00f7363636", 0xCC: "3636373037363636", 0xCD: "0000ff00ff000000",
    0xCE: "3636f700f7363636", 0xCF: "1818ff00ff000000", 0xD0: "363636ff00000000",
    0xD1: "0000ff00ff181818", 0xD2: "000000ff36363636", 0xD3: "3636363f00000000",
    0xD4: "18181f181f000000", 0xD5: "00001f181f181818", 0xD6: "0000003f36363636",
    0xD7: "363636ff36363636", 0xD8: "1818ff18ff181818", 0xD9: "181818f800000000",
    0xDA: "0000001f18181818",
}

DRAWN = {code: hexrows(text) for code, text in BOX.items()}
DRAWN.update({
    # The fonts have no pointers, only the narrower ▶ ◀ filed under → ←.
    0x10: rows("#.......",
               "###.....",
               "#####...",
               "#######.",
               "#####...",
               "###.....",
               "#.......",
               "........"),
    0x11: rows("......#.",
               "....###.",
               "..#####.",
               "#######.",
               "..#####.",
               "....###.",
               "......#.",
               "........"),
    0x9E: rows("####....",  # ₧: P with a small t
               "##.##.#.",
               "##.##.#.",
               "####.###",
               "##....#.",
               "##....#.",
               "##.....#",
               "........"),
    0xA9: rows("........",  # ⌐: ¬ turned over
               "........",
               "........",
               "#######.",
               "##......",
               "##......",
               "........",
               "........"),
    # The Greek and mathematical block of these fonts holds bitmaps of other
    # characters (box pieces, ß under α, ≡ under π, ...), so it is drawn here.
    0xE0: rows("........",  # α
               "........",
               ".###.##.",
               "##.###..",
               "##..#...",
               "##.###..",
               ".###.##.",
               "........"),
    0xE2: rows("#######.",  # Γ, with the serifs of F
               ".##...#.",
               ".##.....",
               ".##.....",
               ".##.....",
               ".##.....",
               "####....",
               "........"),
    0xE3: rows("........",  # π
               "........",
               "#######.",
               ".##.##..",
               ".##.##..",
               ".##.##..",
               ".##.##..",
               "........"),
    0xE4: rows("#######.",  # Σ
               "##...##.",
               ".##.....",
               "..##....",
               ".##.....",
               "##...##.",
               "#######.",
               "........"),
    0xE5: rows("........",  # σ
               "........",
               ".######.",
               "##.##...",
               "##.##...",
               "##.##...",
               ".###....",
               "........"),
    0xE7: rows("........",  # τ
               "........",
               ".######.",
               "##.##...",
               "...##...",
               "...##...",
               "....###.",
               "........"),
    0xE8: rows("...##...",  # Φ
               ".######.",
               "##.##.##",
               "##.##.##",
               "##.##.##",
               ".######.",
               "...##...",
               "........"),
    0xE9: rows("..###...",  # Θ
               ".##.##..",
               "##...##.",
               "#######.",
               "##...##.",
               ".##.##..",
               "..###...",
               "........"),
    0xEA: rows("..###...",  # Ω
               ".##.##..",
               "##...##.",
               "##...##.",
               ".##.##..",
               ".##.##..",
               "###.###.",
               "........"),
    0xEB: rows("..####..",  # δ
               ".##.....",
               "..###...",
               ".##.##..",
               "##...##.",
               "##...##.",
               ".#####..",
               "........"),
    0xEC: rows("........",  # ∞
               "........",
               ".######.",
               "##.##.##",
               "##.##.##",
               ".######.",
               "........",
               "........"),
    0xED: rows(".....##.",  # φ, also used as the empty set
               "....##..",
               ".######.",
               "##.##.##",
               "##.##.##",
               ".######.",
               ".##.....",
               "##......"),
    0xEE: rows("........",  # ε
               "........",
               "..####..",
               ".##.....",
               ".#####..",
               ".##.....",
               "..####..",
               "........"),
    0xEF: rows("........",  # ∩
               ".#####..",
               "##...##.",
               "##...##.",
               "##...##.",
               "##...##.",
               "##...##.",
               "........"),
    0xF0: rows("........",  # ≡, as wide as =
               ".######.",
               "........",
               ".######.",
               "........",
               ".######.",
               "........",
               "........"),
    # The integral halves stack into one sign, on the columns of │.
    0xF4: rows("....###.",
               "...##.##",
               "...##.##",
               "...##...",
               "...##...",
               "...##...",
               "...##...",
               "...##..."),
    0xF5: rows("...##...",
               "...##...",
               "...##...",
               "...##...",
               "...##...",
               "##.##...",
               "##.##...",
               ".###...."),
    0xF9: rows("........",  # ∙, centred like ·
               "........",
               "........",
               "...##...",
               "...##...",
               "........",
               "........",
               "........"),
    0xFB: rows("....####",  # √, with strokes as wide as the font's
               "....##..",
               "....##..",
               "##..##..",
               ".##.##..",
               "..####..",
               "...###..",
               "........"),
    0xFC: rows("##.##...",  # ⁿ, with the strokes of ²
               ".##.##..",
               ".##.##..",
               ".##.##..",
               ".##.##..",
               "........",
               "........",
               "........"),
})


def load_psf(path):
    """A PSF1 or PSF2 console font: {character: bitmap of its primary glyph}.

    Only glyphs whose first Unicode entry is the character count: the later
    entries of a glyph are stand-ins (╣ drawn as ┤ and the like)."""
    data = gzip.open(path).read() if path.endswith(".gz") else open(path, "rb").read()
    if data[:2] == b"\x36\x04":
        mode, height = data[2], data[3]
        count, size, offset = (512 if mode & 1 else 256), height, 4
        width, has_table = 8, bool(mode & 6)
    elif data[:4] == b"\x72\xb5\x4a\x86":
        fields = [int.from_bytes(data[i:i + 4], "little") for i in range(4, 32, 4)]
        _, offset, flags, count, size, height, width = fields
        has_table = bool(flags & 1)
    else:
        raise SystemExit(f"{path}: not a PSF font")
    if (width, height, size) != (8, 8, 8) or not has_table:
        raise SystemExit(f"{path}: not an 8 x 8 font with a Unicode table")
    glyphs = [data[offset + i * size:offset + (i + 1) * size] for i in range(count)]
    table, p, psf1 = {}, offset + count * size, data[:2] == b"\x36\x04"
    for glyph in glyphs:
        chars = []
        while True:
            if psf1:
                value, p = int.from_bytes(data[p:p + 2], "little"), p + 2
                if value == 0xFFFF:
                    break
                if value == 0xFFFE:  # combining sequences follow: skip them
                    while int.from_bytes(data[p:p + 2], "little") != 0xFFFF:
                        p += 2
                    continue
                chars.append(chr(value))
            else:
                if data[p] == 0xFF:
                    p += 1
                    break
                if data[p] == 0xFE:
                    while data[p] != 0xFF:
                        p += 1
                    continue
                end = p + 1
                while end < len(data) and data[end] & 0xC0 == 0x80:
                    end += 1
                chars.append(data[p:end].decode("utf-8"))
                p = end
        if chars:
            table.setdefault(chars[0], glyph)
    return table


def name(code):
    if code == 0:
        return "NULL (blank)"
    ch = CP437[code]
    label = unicodedata.name(ch, "") or f"U+{ord(ch):04X}"
    return label if code in (0x20, 0xFF) else f"{ch} {label}"


def build(fontdir):
    fonts = {}

    def font(n):
        if n not in fonts:
            fonts[n] = load_psf(os.path.join(fontdir, n + ".psf.gz"))
        return fonts[n]

    glyphs = []
    for code in range(256):
        if code in BLANK:
            glyph = bytes(8)
        elif code in DRAWN:
            glyph = DRAWN[code]
        else:
            source = TAKEN_FROM.get(code, BASE)
            glyph = font(source).get(CP437[code])
            if glyph is None:
                raise SystemExit(f"{source} has no glyph for 0x{code:02X} {CP437[code]}")
        if (code in BLANK) != (not any(glyph)):
            raise SystemExit(f"0x{code:02X}: blank where it should not be, or the reverse")
        glyphs.append(glyph)
    return glyphs


HEADER = """\
// The built-in 8 x 8 font: all 256 characters of code page 437, in the style
// of the IBM PC's VGA text font.  One line per glyph: eight rows, top first,
// bit 7 the leftmost pixel.
//
// Generated by tools/make_font.py; change the script and run it again rather
// than editing the rows here.  The bitmaps come from the console fonts of
// Debian's console-setup-linux package: Uni2-VGA8, with ▲ ▼ from
// FullGreek-VGA8 and ≈ from Lat2-VGA8.  Its copyright file says of them:
// "All console fonts are public domain by nature."  Drawn for this project in
// the same style, where those fonts have no glyph, only a stand-in for another
// character, a wrong bitmap, or hairline strokes:
// {drawn}.
// Box drawing keeps single lines in columns 3-4 and row 3, double lines in
// columns 2-3 and 5-6 and rows 2 and 4, so frames join across cells.
"""


def render(glyphs):
    drawn = sorted(DRAWN)
    ranges, i = [], 0
    while i < len(drawn):
        j = i
        while j + 1 < len(drawn) and drawn[j + 1] == drawn[j] + 1:
            j += 1
        ranges.append(f"0x{drawn[i]:02X}" if i == j else f"0x{drawn[i]:02X}-0x{drawn[j]:02X}")
        i = j + 1
    listing = ", ".join(ranges)
    header = HEADER.replace("{drawn}", listing)
    out = [header, '#include "font.h"', "", "namespace korvel {", "",
           "const std::array<Glyph, 256> kFont8x8{{"]
    for code, glyph in enumerate(glyphs):
        data = ", ".join(f"0x{b:02X}" for b in glyph)
        out.append(f"    {{{{{data}}}}},  // 0x{code:02X} {name(code)}")
    out += ["}};", "", "}  // namespace korvel", ""]
    return "\n".join(out)


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    fontdir = sys.argv[1] if len(sys.argv) > 1 else "/usr/share/consolefonts"
    output = sys.argv[2] if len(sys.argv) > 2 else os.path.join(here, "..", "platform", "font.cpp")
    text = render(build(fontdir))
    with open(output, "w", encoding="utf-8") as f:
        f.write(text)


if __name__ == "__main__":
    main()

// Draws all 256 glyphs of the built-in font on a 16 x 16 grid, with frames
// of box-drawing characters and a few lines of text beside it, and writes the
// picture as PNG:  fontsheet OUT.png [SIZE]   (SIZE 1 or 2, default 2).
// Row label = high hex digit of the code, column label = low digit.  Each
// glyph sits on a blue square the size of its cell so that one can see which
// edges it reaches.
#include <cstdio>
#include <cstdlib>

#include "graphics.h"
#include "headless.h"
#include "png.h"

namespace {

const char kHex[] = "0123456789ABCDEF";

void hline(int x, int y, int length) {
    moveto(x, y);
    linerel(length - 1, 0);
}

void vline(int x, int y, int length) {
    moveto(x, y);
    linerel(0, length - 1);
}

// Every box-drawing character of the code page, in frames whose lines must
// join across neighbouring cells.
const char* const kFrames[] = {
    "\xC9\xCD\xCD\xD1\xCD\xCD\xBB \xDA\xC4\xC4\xD2\xC4\xC4\xBF",
    "\xBA  \xB3  \xBA \xB3  \xBA  \xB3",
    "\xC7\xC4\xC4\xC5\xC4\xC4\xB6 \xC6\xCD\xCD\xCE\xCD\xCD\xB5",
    "\xBA  \xB3  \xBA \xB3  \xBA  \xB3",
    "\xC8\xCD\xCD\xCF\xCD\xCD\xBC \xC0\xC4\xC4\xD0\xC4\xC4\xD9",
    "",
    "\xC9\xCD\xCB\xCD\xBB \xDA\xC4\xC2\xC4\xBF",
    "\xCC\xCD\xCE\xCD\xB9 \xC3\xC4\xC5\xC4\xB4",
    "\xC8\xCD\xCA\xCD\xBC \xC0\xC4\xC1\xC4\xD9",
    "",
    "\xD6\xC4\xD2\xC4\xB7 \xD5\xCD\xD1\xCD\xB8",
    "\xC7\xC4\xD7\xC4\xB6 \xC6\xCD\xD8\xCD\xB5",
    "\xD3\xC4\xD0\xC4\xBD \xD4\xCD\xCF\xCD\xBE",
    "",
    "\xB0\xB0\xB1\xB1\xB2\xB2\xDB\xDB\xDC\xDC\xDF\xDF\xDD\xDE",
    "",
    "Hxgjpqy 0123",
    "\x8E\x99\x9A \x84\x94\x81 \x8F\x86 25\xF8\x43",  // 25°C
    "\xE0\xE1\xE3\xE4\xE6\xEA \xEC\xEF\xF0\xF1\xF6\xF7\xFB",
};

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2 || argc > 3) {
        std::fprintf(stderr, "usage: %s OUT.png [SIZE]\n", argv[0]);
        return 2;
    }
    const int size = argc == 3 ? std::atoi(argv[2]) : 2;
    if (size != 1 && size != 2) {
        std::fprintf(stderr, "%s: SIZE must be 1 or 2\n", argv[0]);
        return 2;
    }

    korvel::headless::reset();
    int driver = VGA, mode = VGAHI;
    initgraph(&driver, &mode, "");
    if (graphresult() != grOk) {
        std::fprintf(stderr, "%s: %s\n", argv[0], grapherrormsg(graphresult()));
        return 1;
    }

    const int cell = 8 * size;
    const int pitch = cell + 6;
    const int left = 16, top = 16;  // room for the labels
    const int span = 16 * pitch;

    // Labels in single size, whatever the size of the glyphs.
    settextstyle(0, 0, 1);
    setcolor(14);
    for (int i = 0; i < 16; ++i) {
        const char label[2] = {kHex[i], '\0'};
        outtextxy(left + i * pitch + (pitch - 8) / 2, top - 12, label);
        outtextxy(left - 12, top + i * pitch + (pitch - 8) / 2, label);
    }

    setcolor(8);
    for (int i = 0; i <= 16; ++i) {
        hline(left, top + i * pitch, span + 1);
        vline(left + i * pitch, top, span + 1);
    }

    settextstyle(0, 0, size);
    for (int code = 0; code < 256; ++code) {
        const int x = left + (code % 16) * pitch + 3;
        const int y = top + (code / 16) * pitch + 3;
        setfillstyle(1, 1);
        bar(x, y, x + cell - 1, y + cell - 1);
        // Code 0 ends a string and cannot be drawn; its glyph is blank anyway.
        const char text[2] = {static_cast<char>(code), '\0'};
        setcolor(15);
        outtextxy(x, y, text);
    }

    const int sideX = left + span + 12;
    int y = top;
    setcolor(15);
    for (const char* line : kFrames) {
        outtextxy(sideX, y, line);
        y += cell;
    }

    // The same text turned, reading upwards from the bottom of the screen.
    settextstyle(0, 1, size);
    setcolor(10);
    outtextxy(getmaxx() - cell, getmaxy() - cell - 4, "Vertical gjpqy");

    if (!korvel::writePng(korvel::headless::screen(), argv[1])) {
        std::fprintf(stderr, "%s: cannot write %s\n", argv[0], argv[1]);
        return 1;
    }
    closegraph();
    return 0;
}
